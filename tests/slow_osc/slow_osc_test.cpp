// slow_osc driven through its built library by the stand-in host.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "plughost/plughost.h"
#include "tests/common/module_test.h"

using namespace plughost;

namespace {

enum Row : int {
  kGate = 0, kOnOff = 1, kRetrigger = 2, kWaveshape = 3, kCustomId = 4, kOscOut = 5,
  kPitch = 6, kCustomMode = 7, kSliderMode = 8, kSlider0 = 9, kSmooth = 17, kHzMode = 18,
  kHalfSpeed = 19,
};

constexpr int kCustom = 32;
constexpr int kRandom = 100;

std::shared_ptr<Library> Lib() { return testkit::LoadModule("slow_osc"); }

// At 64 kHz in Hz mode a "Pitch" of 100 steps the phase by 2^24: one table value per
// sample, with no interpolation, so the output is the active table itself.
constexpr float kTableRate = 64000.0f;
constexpr double kOneValuePerSample = 100.0;

std::unique_ptr<Instance> MakeOpen(float rate, int32_t block, Options o = {}) {
  return testkit::OpenInstance(Lib(), rate, block, o);
}

// Switched on and reading one table value per sample from phase 0.
std::unique_ptr<Instance> TableReader(int shape, int32_t block = 256) {
  auto inst = MakeOpen(kTableRate, block);
  inst->Set(kHzMode, 1, 0);
  inst->Set(kPitch, kOneValuePerSample, 0);
  inst->Set(kWaveshape, shape, 0);
  inst->Set(kOnOff, 1, 0);
  return inst;
}

// The active table (256 values) as the output plays it.
std::vector<float> ActiveTable(Instance& inst) {
  const int64_t from = inst.Clock();
  inst.RunSamples(256);
  const auto& out = inst.Captured(kOscOut);
  return std::vector<float>(out.begin() + from, out.begin() + from + 256);
}

// Harmonic k at value n, as the oscillator's tables hold it.
float Harmonic(int k, int n) {
  const double pi = 4.0 * std::atan(1.0);
  const double q = static_cast<float>(256.0 / k);
  return static_cast<float>(std::sin(n / q * pi * 2.0));
}

// The output of a table read with linear interpolation at phase n × increment.
float Interpolated(const std::vector<float>& table, uint32_t phase) {
  const uint32_t i = phase >> 24;
  const float f = static_cast<float>(phase & 0xFFFFFFu) * (1.0f / 16777216.0f);
  return (1.0f - f) * table[i] + f * table[(i + 1) & 255];
}

std::vector<float> SineTable() {
  std::vector<float> t(256);
  for (int n = 0; n < 256; ++n) t[static_cast<std::size_t>(n)] = Harmonic(1, n);
  return t;
}

TEST(SlowOscPins, IdentityAndTable) {
  const Identity id = ReadIdentity(*Lib());
  EXPECT_EQ(id.result, 1);
  EXPECT_EQ(id.name, "slow_osc");
  EXPECT_EQ(id.id, "slow_osc");
  EXPECT_EQ(id.module_flags, 0x100);
  EXPECT_FALSE(id.wrote_extra_flags);
  EXPECT_EQ(ReadIdentity(*Lib(), 1).kit_version, 2230);
  EXPECT_EQ(Lib()->MakeModule(0, 2, nullptr, 0), nullptr);

  Instance inst(Lib());
  const auto& rows = inst.Rows();
  ASSERT_EQ(rows.size(), 20u);
  const char* range = "5,-5,5,-5";
  testkit::ExpectAudioRows(rows, {
      {0, "Gate", DR_IN, DT_FSAMPLE, "0", nullptr},
      {1, "S1 OFF/ON", DR_IN, DT_CHOICE, "0", "OFF=0,ON=1"},
      {2, "Retrigger", DR_IN, DT_CHOICE, "1", "OFF=0,ON=1"},
      {3, "Waveshape", DR_IN, DT_CHOICE, "0",
       "Sine=0,Cosine=1,Triangle=2,Saw=3,Square=4,Ramp=5, SawSin=6,TriSaw=7,TriSin=8,"
       "TriSquare=9,Peak=10,Double Peak=11,Dome=12,Inverse Dome=13,Razor 1=14,Razor 2=15,"
       "Jump 1=16,Jump 2=17,Pulse 1=18,Pulse 2=19,Pulse 3=20,Pulse 4=21,Saw Curve=22,"
       "Sin Fade=23,TriSin 2=24,Alarm 1=25,Alarm 2=26,Dome Pulse=27,SinRamp=28,"
       "SinPartial 1=29,SinPartial 2=30,SinPartial 3=31,Custom=32,Random=100"},
      {4, "Custom ID", DR_IN, DT_CHOICE, "0", "range: 0,150"},
      {5, "OSC Out", DR_OUT, DT_FSAMPLE, nullptr, nullptr},
      {6, "Pitch", DR_IN, DT_FSAMPLE, "0", nullptr},
      {7, "Custom Mode", DR_IN, DT_CHOICE, "0", "Levels=0,Partials=1"},
      {8, "Slider Mode", DR_IN, DT_CHOICE, "0", "OFF=0,ON=1"},
      {9, "Slider 0", DR_IN, DT_FSAMPLE, "0", nullptr},
      {10, "Slider 1", DR_IN, DT_FSAMPLE, "0", range},
      {11, "Slider 2", DR_IN, DT_FSAMPLE, "0", range},
      {12, "Slider 3", DR_IN, DT_FSAMPLE, "0", range},
      {13, "Slider 4", DR_IN, DT_FSAMPLE, "0", range},
      {14, "Slider 5", DR_IN, DT_FSAMPLE, "0", range},
      {15, "Slider 6", DR_IN, DT_FSAMPLE, "0", range},
      {16, "Slider 7", DR_IN, DT_FSAMPLE, "0", range},
      {17, "Smooth", DR_IN, DT_CHOICE, "31", "range: 0,31"},
      {18, "Hz Mode", DR_IN, DT_CHOICE, "0", "KHz=0,Hz=1"},
      {19, "Half Speed", DR_IN, DT_CHOICE, "0", "OFF=0,ON=1"},
  });
}

// ---------------------------------------------------------------------------------------
// Rate

// After open the multiplier is 1 (Hz mode at full speed) until "Hz Mode" or "Half Speed"
// is reported: "Pitch" 1.0 at 44.1 kHz steps the phase by 243478.
TEST(SlowOscRate, IncrementsFollowRateAndSampleRate) {
  struct Case {
    float rate;
    double pitch;
    uint32_t increment;
  } cases[] = {
      {44100.0f, 1.0, 243478u}, {48000.0f, 1.0, 223696u}, {44100.0f, 100.0, 24347887u},
  };
  const std::vector<float> sine = SineTable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.increment);
    Options o;
    o.initial_events = false;
    auto inst = MakeOpen(c.rate, 1000, o);
    inst->Set(kPitch, c.pitch, 0);
    inst->Set(kOnOff, 1, 0);
    inst->RunBlocks(12);
    const auto& out = inst->Captured(kOscOut);
    for (uint32_t n : {0u, 1u, 77u, 5000u, 11999u}) {
      EXPECT_FLOAT_EQ(out[n], Interpolated(sine, n * c.increment)) << n;
    }
  }
}

TEST(SlowOscRate, HzModeAndHalfSpeedChooseTheMultiplier) {
  struct Case {
    int hz, half;
    double pitch;  // each gives x = 100, one table value per sample at 64 kHz
  } cases[] = {{0, 0, 0.1}, {0, 1, 0.2}, {1, 0, 100.0}, {1, 1, 200.0}};
  const std::vector<float> sine = SineTable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz * 2 + c.half);
    auto inst = MakeOpen(kTableRate, 256);
    inst->Set(kOnOff, 1, 0);
    inst->Set(kPitch, c.pitch, 0);
    inst->Set(kHzMode, c.hz, 0);
    inst->Set(kHalfSpeed, c.half, 0);
    EXPECT_EQ(ActiveTable(*inst), sine);
  }
}

// A streaming "Pitch" is read at the first sample of each process call only.
TEST(SlowOscRate, StreamingPitchIsReadOncePerCall) {
  auto inst = MakeOpen(kTableRate, 64);
  inst->Set(kOnOff, 1, 0);
  inst->Set(kHzMode, 1, 0);
  // 100 (one value per sample) for the first block, then 50 from sample 70 on.
  inst->Stream(kPitch, [](int64_t k) { return k < 70 ? 100.0f : 50.0f; }, 0);
  inst->RunBlocks(3);
  const std::vector<float> sine = SineTable();
  const auto& out = inst->Captured(kOscOut);
  for (int n = 0; n < 128; ++n) ASSERT_EQ(out[n], sine[n]) << n;  // the 2nd call began at 100
  for (int n = 128; n < 192; ++n) {
    ASSERT_FLOAT_EQ(out[n], Interpolated(sine, 128u * (1u << 24) + (n - 128u) * (1u << 23))) << n;
  }
}

// Whole blocks rendered in fours equal runs of single steps, whatever the block size.
TEST(SlowOscRate, BlockSizesRenderTheSameSamples) {
  std::vector<std::vector<float>> outputs;
  for (int32_t block : {1023, 64, 7, 1}) {
    auto inst = MakeOpen(44100.0f, block);
    inst->Set(kOnOff, 1, 0);
    inst->Set(kPitch, 0.37, 0);
    inst->Set(kWaveshape, 14, 0);
    inst->Set(kGate, 0.5, 300);  // an event splits a run
    inst->RunSamples(4100);
    outputs.emplace_back(inst->Captured(kOscOut).begin(), inst->Captured(kOscOut).begin() + 4100);
  }
  for (std::size_t i = 1; i < outputs.size(); ++i) EXPECT_EQ(outputs[i], outputs[0]) << i;
}

// ---------------------------------------------------------------------------------------
// Static shapes

TEST(SlowOscShapes, NormalisedRows) {
  const std::vector<float> sine = ActiveTable(*TableReader(0));
  EXPECT_EQ(sine, SineTable());
  EXPECT_EQ(sine[64], 1.0f);
  EXPECT_EQ(sine[192], -1.0f);

  const std::vector<float> cosine = ActiveTable(*TableReader(1));
  for (int n = 0; n < 256; ++n) ASSERT_EQ(cosine[n], -sine[n]) << n;

  const std::vector<float> triangle = ActiveTable(*TableReader(2));
  EXPECT_EQ(triangle[0], 0.0f);
  EXPECT_LT(triangle[1], 0.0f);
  EXPECT_NEAR(triangle[64], -1.0f, 1e-6f);
  EXPECT_EQ(triangle[192], 1.0f);

  const std::vector<float> saw = ActiveTable(*TableReader(3));
  const std::vector<float> ramp = ActiveTable(*TableReader(5));
  EXPECT_EQ(saw[0], 0.0f);
  EXPECT_EQ(saw[1], 1.0f);
  EXPECT_EQ(*std::max_element(saw.begin(), saw.end()), 1.0f);
  EXPECT_NEAR(saw[255], -1.000002f, 1e-6f);
  EXPECT_LT(saw[255], -1.0f);
  // Ramp is its own sum, its mirror up to the peak each is divided by.
  for (int n = 0; n < 256; ++n) ASSERT_NEAR(ramp[n], -saw[n], 1e-5f) << n;
  EXPECT_LT(ramp[1], -0.999998f);

  // Divided by the largest value, not the largest magnitude.
  struct Low {
    int shape;
    float lowest;
  } lows[] = {{24, -1.204f}, {27, -1.078f}, {23, -1.045f}};
  for (const Low& l : lows) {
    const std::vector<float> t = ActiveTable(*TableReader(l.shape));
    EXPECT_FLOAT_EQ(*std::max_element(t.begin(), t.end()), 1.0f) << l.shape;
    EXPECT_NEAR(*std::min_element(t.begin(), t.end()), l.lowest, 1e-3f) << l.shape;
  }

  const std::vector<float> dome = ActiveTable(*TableReader(12));
  EXPECT_EQ(dome[0], -1.0f);
  EXPECT_EQ(dome[128], 1.0f);
  EXPECT_NEAR(dome[255], -0.975f, 1e-3f);
  const std::vector<float> inverse = ActiveTable(*TableReader(13));
  EXPECT_EQ(inverse[0], 1.0f);  // -dome divided by its own peak 0.5 at index 0

  // Double Peak: 0.6·Sine + 0.5·raw Triangle, whose raw peak is about 0.117; the raw
  // triangle's own peak is the sum of 1/k² over odd k.
  double triangle_peak = 0.0;
  for (int k = 1; k < 128; k += 2) triangle_peak += 1.0 / (static_cast<double>(k) * k);
  const std::vector<float> double_peak = ActiveTable(*TableReader(11));
  const auto top = std::max_element(double_peak.begin(), double_peak.end());
  EXPECT_FLOAT_EQ(*top, 1.0f);
  const std::size_t m = static_cast<std::size_t>(top - double_peak.begin());
  EXPECT_NEAR(0.6 * sine[m] + 0.5 * triangle_peak * triangle[m], 0.117, 1e-3);

  const std::vector<float> pulse = ActiveTable(*TableReader(18));
  EXPECT_EQ(std::count(pulse.begin(), pulse.begin() + 16, 1.0f), 16);
  EXPECT_EQ(std::count(pulse.begin() + 16, pulse.end(), -1.0f), 240);
}

// The active table's guard is its own value 0: the last step of Pulse 1 runs from -1.0
// back to +1.0.
TEST(SlowOscShapes, GuardValueIsTheTablesOwnStart) {
  auto inst = MakeOpen(kTableRate, 512);
  inst->Set(kHzMode, 1, 0);
  inst->Set(kPitch, 50.0, 0);  // half a table value per sample
  inst->Set(kWaveshape, 18, 0);
  inst->Set(kOnOff, 1, 0);
  inst->RunBlocks(1);
  const auto& out = inst->Captured(kOscOut);
  EXPECT_EQ(out[510], -1.0f);
  EXPECT_EQ(out[511], 0.0f);  // halfway from -1 to +1
}

TEST(SlowOscShapes, ShapesOutsideTheListKeepTheActiveTable) {
  auto inst = TableReader(3);
  const std::vector<float> saw = ActiveTable(*inst);
  for (int shape : {50, 33, -3, 99}) {
    SCOPED_TRACE(shape);
    inst->Set(kWaveshape, shape);
    EXPECT_EQ(ActiveTable(*inst), saw);
  }
}

// ---------------------------------------------------------------------------------------
// Custom shapes

std::unique_ptr<Instance> CustomReader(int id, int mode, int smooth) {
  auto inst = TableReader(kCustom);
  inst->Set(kSmooth, smooth, 0);
  inst->Set(kCustomMode, mode, 0);
  inst->Set(kCustomId, id, 0);
  return inst;
}

TEST(SlowOscCustom, LevelsOfPresetZero) {
  auto inst = CustomReader(0, 0, 0);
  const std::vector<float> t = ActiveTable(*inst);
  const float levels[8] = {0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f, 0.4f, 0.001f};
  const float scale = 1.0f / 0.4f;
  for (int n = 0; n < 256; ++n) ASSERT_EQ(t[n], levels[n / 32] * scale) << n;
  EXPECT_EQ(t[6 * 32], 1.0f);
  EXPECT_FLOAT_EQ(t[7 * 32], 0.0025f);

  // "Custom ID" 150 (or any number outside 0..149) keeps the values of the last build.
  for (int id : {150, -1, 3000}) {
    inst->Set(kCustomId, id);
    EXPECT_EQ(ActiveTable(*inst), t) << id;
  }
}

TEST(SlowOscCustom, SmoothRampsTowardsTheNextLevel) {
  const std::vector<float> t = ActiveTable(*CustomReader(0, 0, 31));
  const float scale = 1.0f / 0.4f;
  // Segment 0 ramps from the lifted 0.001 towards 0.1 in 31 values, then holds 0.1.
  const float step = (0.1f - 0.001f) / 31.0f;
  float v = 0.001f;
  for (int j = 0; j < 31; ++j) {
    ASSERT_EQ(t[j], v * scale) << j;
    v += step;
  }
  EXPECT_EQ(t[31], 0.1f * scale);
  EXPECT_EQ(t[32], 0.1f * scale);  // segment 1 starts from 0.1
  EXPECT_LT(t[33], t[32]);

  // Smoothing beyond a segment still writes 32 values a segment (a whole-segment ramp).
  EXPECT_EQ(ActiveTable(*CustomReader(0, 0, 32)), ActiveTable(*CustomReader(0, 0, 500)));
  EXPECT_EQ(ActiveTable(*CustomReader(0, 0, 0)), ActiveTable(*CustomReader(0, 0, -7)));
}

TEST(SlowOscCustom, AllNegativePresetsAreScaledByTheLiftedFirstValue) {
  const std::vector<float> t = ActiveTable(*CustomReader(62, 0, 0));
  EXPECT_FLOAT_EQ(t[7 * 32], 1.0f);
  EXPECT_NEAR(t[5 * 32], -956.36f, 0.01f);
  EXPECT_NEAR(t[0], -446.045f, 0.01f);
}

TEST(SlowOscCustom, PartialsAreHarmonicAmplitudes) {
  const float a[8] = {0.001f, 1.0f, -1.0f, 0.8f, -0.8f, 0.6f, -0.6f, 0.4f};  // preset 1
  std::vector<float> expected(256);
  for (int n = 0; n < 256; ++n) {
    float sum = 0.0f;
    for (int k = 0; k < 8; ++k) sum += a[k] * Harmonic(k + 1, n);
    expected[static_cast<std::size_t>(n)] = sum;
  }
  const float peak = *std::max_element(expected.begin(), expected.end());
  const std::vector<float> t = ActiveTable(*CustomReader(1, 1, 31));
  for (int n = 0; n < 256; ++n) ASSERT_NEAR(t[n], expected[n] / peak, 1e-5f) << n;
  EXPECT_FLOAT_EQ(*std::max_element(t.begin(), t.end()), 1.0f);
}

// Before any build the custom table is silent.
TEST(SlowOscCustom, CustomBeforeAnyBuildIsSilent) {
  Options o;
  o.initial_events = false;
  auto inst = MakeOpen(44100.0f, 256, o);
  inst->Set(kWaveshape, kCustom, 0);
  inst->Set(kOnOff, 1, 0);
  inst->RunBlocks(4);
  for (float v : inst->Captured(kOscOut)) ASSERT_EQ(v, 0.0f);
}

// Preset 2 draws its values from a source seeded with the clock's second: builds within
// one second give the same table.
TEST(SlowOscCustom, RandomPresetDrawsLevelsInRange) {
  auto inst = CustomReader(2, 0, 0);
  std::vector<float> first, second;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto before = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    inst->Set(kCustomId, 2);
    first = ActiveTable(*inst);
    inst->Set(kCustomMode, 0);  // builds again
    second = ActiveTable(*inst);
    const auto after = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    if (before == after) break;
  }
  EXPECT_EQ(first, second);
  EXPECT_FLOAT_EQ(*std::max_element(first.begin(), first.end()), 1.0f);
  for (int seg = 0; seg < 8; ++seg)
    for (int j = 1; j < 32; ++j) ASSERT_EQ(first[seg * 32 + j], first[seg * 32]);
}

// ---------------------------------------------------------------------------------------
// Sliders

TEST(SlowOscSliders, SliderModeBuildsFromTheSlidersForAnyShape) {
  auto inst = TableReader(3);  // Saw selected
  inst->Set(kSmooth, 0, 0);
  const float values[8] = {0.0f, 0.5f, -0.25f, 0.25f, 0.1f, -0.1f, 0.2f, 0.4f};
  for (int k = 0; k < 8; ++k) inst->Set(kSlider0 + k, values[k], 0);
  inst->Set(kSliderMode, 1, 0);
  const std::vector<float> t = ActiveTable(*inst);
  for (int seg = 0; seg < 8; ++seg) {
    const float level = seg == 7 ? 0.001f : values[seg + 1];
    ASSERT_EQ(t[seg * 32], level * (1.0f / 0.5f)) << seg;
  }
  // Off again: the selected shape plays.
  inst->Set(kSliderMode, 0);
  EXPECT_EQ(ActiveTable(*inst), ActiveTable(*TableReader(3)));
}

// No positive value: the table is played as built, and stays finite.
TEST(SlowOscSliders, NoPositivePeakLeavesTheTableUnscaled) {
  auto inst = TableReader(kCustom);
  inst->Set(kSmooth, 0, 0);
  inst->Set(kSlider0, -0.2, 0);
  for (int k = 1; k < 8; ++k) inst->Set(kSlider0 + k, -0.1, 0);
  inst->Set(kSliderMode, 1, 0);
  const std::vector<float> t = ActiveTable(*inst);
  EXPECT_EQ(t[0], -0.1f);
  EXPECT_EQ(t[7 * 32], -0.2f);
}

// Streaming sliders are read at the first sample of every call; a one-off change of any
// slider stops following them all.
TEST(SlowOscSliders, StreamingSlidersRebuildEveryCall) {
  auto inst = TableReader(kCustom, 64);
  inst->Set(kSmooth, 0, 0);
  inst->Set(kSliderMode, 1, 0);
  inst->Set(kSlider0 + 2, -0.5, 0);
  inst->Stream(kSlider0 + 1, [](int64_t k) { return k < 64 ? 0.5f : k < 400 ? 0.25f : 0.125f; }, 0);
  inst->RunBlocks(5);
  const auto& out = inst->Captured(kOscOut);
  EXPECT_EQ(out[0], 1.0f);           // 0.5 / 0.5
  EXPECT_EQ(out[32], -1.0f);         // -0.5 / 0.5
  EXPECT_EQ(out[256 + 0], 1.0f);     // rebuilt from 0.25 in every call since sample 64
  EXPECT_EQ(out[256 + 32], -2.0f);   // -0.5 / 0.25
  // A one-off value on another slider: following stops, slider 1 keeps 0.25.
  inst->Set(kSlider0 + 3, 0.0, 320);
  inst->RunBlocks(5);
  EXPECT_EQ(out[512 + 32], -2.0f);
  EXPECT_EQ(out[512 + 64], 0.0f);
}

// ---------------------------------------------------------------------------------------
// Switch and gate

TEST(SlowOscSwitch, OffClearsTheBlockAndSleeps) {
  auto inst = TableReader(0, 128);
  inst->RunBlocks(1);
  inst->ClearCalls();
  inst->Set(kOnOff, 0, 128 + 40);
  inst->RunBlocks(3);
  const auto& out = inst->Captured(kOscOut);
  const std::vector<float> sine = SineTable();
  // The whole block reads 0.0, from its element 0.
  for (std::size_t n = 128; n < out.size(); ++n) ASSERT_EQ(out[n], 0.0f) << n;
  const auto states = inst->CallsOf(AUDIO_HOST_SET_PIN_STATE);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].value, PS_ONE_CHANGE);
  EXPECT_EQ(states[0].clock, 168);
  EXPECT_TRUE(inst->asleep());

  // A gate while off only reselects the sleeping process: no output, no announcement.
  inst->ClearCalls();
  inst->Set(kGate, 0.5, inst->Clock() + 3);
  inst->RunBlocks(2);
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SET_PIN_STATE), 0);
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_PROCESS_CHANGED), 0);
  EXPECT_TRUE(inst->asleep());
  for (std::size_t n = 128; n < out.size(); ++n) ASSERT_EQ(out[n], 0.0f) << n;

  // On again: streaming from the phase where it stopped rendering.
  inst->ClearCalls();
  inst->Set(kOnOff, 1, inst->Clock());
  inst->RunBlocks(1);
  const auto on = inst->CallsOf(AUDIO_HOST_SET_PIN_STATE);
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0].value, PS_STREAMING);
  EXPECT_EQ(out[out.size() - 128], sine[168]);
}

// A host that shrinks the block after open: the clear stays inside the live block.
TEST(SlowOscSwitch, OffClearsOnlyTheLiveBlock) {
  auto inst = TableReader(0, 256);
  inst->RunBlocks(1);
  inst->SetBlockSize(16);
  float* out = inst->Buffer(kOscOut);
  out[16] = 7.0f;  // just past the live block, inside the first allocation if it stayed
  inst->Set(kOnOff, 0, inst->Clock() + 3);
  inst->RunBlocks(1);
  for (int n = 0; n < 16; ++n) EXPECT_EQ(inst->Buffer(kOscOut)[n], 0.0f) << n;
}

TEST(SlowOscSwitch, GateRestartsTheCycleWhenRetriggerIsOn) {
  for (int retrigger : {1, 0}) {
    SCOPED_TRACE(retrigger);
    auto inst = TableReader(3, 64);
    inst->Set(kRetrigger, retrigger, 0);
    inst->Set(kGate, 0.0009, 100);  // 0.001 or less: nothing
    inst->Set(kGate, 0.001, 150);  // the float nearest 0.001 lies above it
    inst->RunBlocks(4);
    const std::vector<float> saw = ActiveTable(*TableReader(3));
    const auto& out = inst->Captured(kOscOut);
    for (int n = 0; n < 150; ++n) ASSERT_EQ(out[n], saw[n]) << n;
    for (int n = 150; n < 256; ++n) ASSERT_EQ(out[n], saw[retrigger ? n - 150 : n]) << n;
    const auto states = inst->CallsOf(AUDIO_HOST_SET_PIN_STATE);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().value, PS_STREAMING);
    EXPECT_EQ(states.back().clock, 150);
  }
}

// ---------------------------------------------------------------------------------------
// Random shape

TEST(SlowOscRandom, OneNewValuePerCycleAndASharedHoldFlag) {
  auto a = TableReader(kRandom, 257);
  a->RunBlocks(1);
  // Samples 0..255 hold one value (drawn at sample 0 unless another instance held the flag);
  // sample 256 passes index 0 again after index 1 re-armed the flag: a new value.
  const auto& out = a->Captured(kOscOut);
  for (int n = 1; n < 256; ++n) ASSERT_EQ(out[n], out[0]) << n;
  EXPECT_NE(out[256], out[255]);
  EXPECT_GE(out[256], -0.5f);
  EXPECT_LE(out[256], 0.5f);

  // A's draw at sample 256 holds the library-wide flag: a second instance passing index 0
  // now keeps its start value 0.0; once it passes index 1 its next cycle draws.
  auto b = TableReader(kRandom, 1);
  b->RunBlocks(257);
  const auto& bo = b->Captured(kOscOut);
  EXPECT_EQ(bo[0], 0.0f);
  EXPECT_EQ(bo[255], 0.0f);
  EXPECT_NE(bo[256], 0.0f);

  std::vector<float> values;
  for (int cycle = 0; cycle < 20; ++cycle) {
    a->RunBlocks(1);
    values.push_back(a->Captured(kOscOut).back());
  }
  for (std::size_t i = 1; i < values.size(); ++i) EXPECT_NE(values[i], values[i - 1]) << i;
}

// The random shape skips the rate and slider following: a streaming "Pitch" is not taken.
TEST(SlowOscRandom, StreamingPitchIsNotFollowed) {
  auto inst = TableReader(kRandom, 64);
  inst->Stream(kPitch, [](int64_t) { return 50.0f; }, 0);  // followed, this would halve the rate
  inst->RunBlocks(5);
  const auto& out = inst->Captured(kOscOut);
  for (int n = 2; n < 256; ++n) ASSERT_EQ(out[n], out[1]) << n;
  EXPECT_NE(out[256], out[255]);
}

}  // namespace
