// tone_sculptor driven through its built library by the stand-in host. Where an exact figure
// is needed, a filter bank configured as the module should have configured its own serves as
// the reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "effects/filter_bank/filter_bank.h"
#include "plughost/alloc_hook.h"
#include "plughost/plughost.h"
#include "tests/common/module_test.h"

using namespace plughost;
using filter_bank::StereoFilterBank;

namespace {

using testkit::Bits;
using testkit::Noise;

// Pin indices in the order the module lists its rows; IdentityAndTable checks this numbering
// against the names, and every Set, Stream and Captured call below addresses pins through it.
enum Row : int {
  kOnOff = 0, kMode = 1, kCascade = 2, kLimit = 3, kGate = 4, kLeftIn = 5, kRightIn = 6,
  kLeftOut = 7, kRightOut = 8, kCutoff = 9, kResonance = 10, kGainCombDamp = 11,
  kMinFreq = 12, kMaxFreq = 13, kVolume = 14, kPan = 15, kVelocity = 16, kVelocityAmount = 17,
  kFreqSmooth = 18, kVolSmooth = 19, kPanSmooth = 20, kAttack = 21, kRelease = 22,
  kVelToFilter = 23, kEnvMode = 24, kDriveAmount = 25, kDriveOnOff = 26, kFilterDisable = 27,
};

// One sample rate shared by each instance and by each reference bank, so both compute the same
// filter coefficients.
constexpr float kRate = 48000.0f;

// Loads the library through testkit on every call; each instance and ReadIdentity get it from
// here.
std::shared_ptr<Library> Lib() {
  return testkit::LoadModule("tone_sculptor");
}

// The module's exponential control curve between the two bounds.
float Map(float v, float lo = 0.0f, float hi = 1.0f) {
  // v is clamped into [lo, hi] before the curve, so values outside the bounds give the same result
  // as the nearer bound.
  if (v < lo) {
    v = lo;
  } else if (v > hi) {
    v = hi;
  }
  // exp(2v - 1) runs from e^-1 at v = 0 to e at v = 1; the next line maps that range onto [lo,
  // hi]. With the default bounds, v = 0.5 gives (1 - 0.3679) / 2.3504, about 0.269, so the middle
  // of the control lands near a quarter of the range.
  const float curve = static_cast<float>(std::exp(static_cast<double>(2.0f * v - 1.0f)));
  const float w = lo + (curve - 0.367879441f) / (2.71828183f - 0.367879441f) * (hi - lo);
  // Any result below 0 is returned as 0.
  return w < 0.0f ? 0.0f : w;
}

// Clamp bounds the mapped values as the module does: resonance to [0, 0.99] and cutoff to [0.01,
// 0.97] in CheckAgainstReference.
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// An open instance at full velocity and volume, centre pan, no smoothing.
std::unique_ptr<Instance> MakeOpen(int32_t block = 64, Options options = {}) {
  // Sample rate and block size are set before Open. The Set calls at clock 0 then act from the
  // first sample, which lets every test compare exact gains from sample 0.
  auto inst = std::make_unique<Instance>(Lib(), options);
  inst->SetSampleRate(kRate);
  inst->SetBlockSize(block);
  inst->Open();
  inst->Set(kVelocity, 1.0, 0);
  inst->Set(kVolume, 1.0, 0);
  // Zero smoothing, and Vel->Filter at 0, keep gains and cutoff fixed from the first sample, so a
  // fixed reference bank can match the output sample for sample.
  inst->Set(kFreqSmooth, 0.0, 0);
  inst->Set(kVolSmooth, 0.0, 0);
  inst->Set(kPanSmooth, 0.0, 0);
  inst->Set(kVelToFilter, 0.0, 0);
  return inst;
}

// Left gets Noise(c, 1) and right Noise(c, 2); the expectations rebuild the same sequences from
// the clock to predict each output sample.
void StreamNoise(Instance& inst, int64_t from = 0) {
  inst.Stream(kLeftIn, [](int64_t c) { return Noise(c, 1); }, from);
  inst.Stream(kRightIn, [](int64_t c) { return Noise(c, 2); }, from);
}

// ---------------------------------------------------------------------------------------
// Identity and pins

TEST(ToneSculptorPins, IdentityAndTable) {
  const Identity id = ReadIdentity(*Lib());
  EXPECT_EQ(id.result, 1);
  EXPECT_EQ(id.name, "tone_sculptor");
  EXPECT_EQ(id.id, "tone_sculptor");
  EXPECT_TRUE(id.wrote_module_flags);
  EXPECT_EQ(id.module_flags, 0x100);
  EXPECT_FALSE(id.wrote_extra_flags);
  // With these arguments the library is expected to refuse to create a module and return null.
  EXPECT_EQ(Lib()->MakeModule(0, 2, nullptr, 0), nullptr);

  Instance inst(Lib());
  const auto& rows = inst.Rows();
  // 28 rows, one per Row entry. Row 1 is left out of the table and checked on its own below,
  // because its choice text is long.
  ASSERT_EQ(rows.size(), 28u);
  testkit::ExpectAudioRows(rows, {
      {0, "OFF/ON", DR_IN, DT_CHOICE, "1", "OFF=0,ON=1", 0},
      {2, "Cascade", DR_IN, DT_CHOICE, "0", "range: 0,8", 0},
      {3, "Limit", DR_IN, DT_CHOICE, "1", "OFF=0,ON=1", 0},
      {4, "Gate", DR_IN, DT_FSAMPLE, nullptr, nullptr, 0},
      {5, "Left", DR_IN, DT_FSAMPLE, nullptr, nullptr, IO_FLAG_200},
      {6, "Right", DR_IN, DT_FSAMPLE, nullptr, nullptr, IO_FLAG_200},
      {7, "Left", DR_OUT, DT_FSAMPLE, nullptr, nullptr, 0},
      {8, "Right", DR_OUT, DT_FSAMPLE, nullptr, nullptr, 0},
      {9, "Cutoff", DR_IN, DT_FSAMPLE, "10", "10,0,10,0", 0},
      {10, "Resonance", DR_IN, DT_FSAMPLE, "0", "10,0,10,0", 0},
      {11, "Gain/Comb Damp", DR_IN, DT_FSAMPLE, "2", "10,0,10,0", 0},
      {12, "Min Freq", DR_IN, DT_FSAMPLE, "0", "10,0,10,0", 0},
      {13, "Max Freq", DR_IN, DT_FSAMPLE, "10", "10,0,10,0", 0},
      {14, "Volume", DR_IN, DT_FSAMPLE, "8", "10,0,10,0", 0},
      {15, "Pan", DR_IN, DT_FSAMPLE, "0", "5,-5,5,-5", 0},
      {16, "velocity", DR_IN, DT_FSAMPLE, "0", "10,0,10,0", 0},
      {17, "Velocity amount", DR_IN, DT_FSAMPLE, "0", "10,0,10,0", 0},
      {18, "Freq Smooth Amt", DR_IN, DT_FLOAT32, "0.1", "10,0,10,0", 0},
      {19, "Vol/Pan Smooth Amt", DR_IN, DT_FLOAT32, "0.1", "10,0,10,0", 0},
      {20, "Pan Smooth Amt", DR_IN, DT_FLOAT32, "0.1", "10,0,10,0", 0},
      {21, "Attack", DR_IN, DT_FSAMPLE, "0", "10,0,10,0", 0},
      {22, "Release", DR_IN, DT_FSAMPLE, "5", "10,0,10,0", 0},
      {23, "Vel->Filter", DR_IN, DT_FSAMPLE, "2", "5,-5,5,-5", 0},
      {24, "Env Mode", DR_IN, DT_CHOICE, "0", "OFF=0,Reset=1,Pickup=2", 0},
      {25, "Drive Amount", DR_IN, DT_FSAMPLE, "0", "10,0,10,0", 0},
      {26, "Drive OFF/ON", DR_IN, DT_CHOICE, "0", "OFF=0,ON=1", 0},
      {27, "Filter Disable", DR_IN, DT_CHOICE, "0", "OFF=0,ON=1", 0},
  });
  EXPECT_EQ(rows[1].name, "Mode");
  EXPECT_EQ(rows[1].default_text, "0");
  EXPECT_EQ(rows[1].detail,
            "Low Pass 1=0,Hi Pass 1=1,Band Pass 1=2,Low Pass 2=3,Hi Pass 4=4,Band Pass 2=5,"
            "Peak 1=6,Notch 1=7,All Pass=8,Peak 2=9,Low Shelf=10, Hi Shelf=11,Moog LP 1a=12,"
            "Moog LP 1b=13,Moog LP 1c 3=14,Moog 2 LP=15,Moog 2 HP=16,Moog 2 BP=17,Comb=18");
  // The Mode list must parse into 19 entries valued 0 to 18 in order; this is why kMode values
  // such as 18 (Comb) and 15 can be used directly in the filter cases.
  const auto modes = ParseChoiceList(rows[1].detail);
  ASSERT_EQ(modes.size(), 19u);
  for (int i = 0; i < 19; ++i) EXPECT_EQ(modes[i].value, i);
  EXPECT_EQ(modes[18].name, "Comb");
}

// ---------------------------------------------------------------------------------------
// Gains, pan and drive (filter disabled, so the output shows the gains alone)

TEST(ToneSculptorGain, VelocityVolumeAndPan) {
  // Expected per-channel gains on plain noise. Centre pan at full volume gives 0.5 per side. Pan
  // and volume beyond their ranges act as their limits, so 3.0 matches 0.5 pan and 1.0 volume. The
  // larger of velocity and velocity amount is used: 0.6 × 0.5 = 0.3.
  struct Case {
    const char* what;
    double velocity, velocity_amount, volume, pan;
    float left_gain, right_gain;
  } cases[] = {
      {"centre", 1.0, 0.0, 1.0, 0.0, 0.5f, 0.5f},
      {"pan +5 V", 1.0, 0.0, 1.0, 0.5, 0.99f, 1.0f - 0.99f},
      {"pan -5 V", 1.0, 0.0, 1.0, -0.5, 0.01f, 1.0f - 0.01f},
      {"pan beyond +5 V", 1.0, 0.0, 1.0, 3.0, 0.99f, 1.0f - 0.99f},
      {"volume half", 1.0, 0.0, 0.5, 0.0, 0.25f, 0.25f},
      {"volume above 10 V", 1.0, 0.0, 3.0, 0.0, 0.5f, 0.5f},
      {"velocity amount is the larger", 0.2, 0.6, 1.0, 0.0, 0.3f, 0.3f},
      {"no velocity: silent", 0.0, 0.0, 1.0, 0.0, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto inst = MakeOpen();
    // With the filter disabled, each output is its input times the gains.
    inst->Set(kFilterDisable, 1, 0);
    inst->Set(kVelocity, c.velocity, 0);
    inst->Set(kVelocityAmount, c.velocity_amount, 0);
    inst->Set(kVolume, c.volume, 0);
    inst->Set(kPan, c.pan, 0);
    StreamNoise(*inst);
    inst->RunBlocks(4);
    const auto& left = inst->Captured(kLeftOut);
    const auto& right = inst->Captured(kRightOut);
    // 256 samples are the four blocks just run, and the check covers both channels.
    for (int64_t k = 0; k < 256; ++k) {
      ASSERT_FLOAT_EQ(left[k], Noise(k, 1) * c.left_gain) << k;
      ASSERT_FLOAT_EQ(right[k], Noise(k, 2) * c.right_gain) << k;
    }
  }
}

TEST(ToneSculptorGain, DriveCurve) {
  struct Case {
    double amount;
    // Negative amounts act as 0, and 1.0 is held at 0.999 so that k = 2c / (1 - c) stays finite (k
    // = 1998).
    float c;  // the amount as used
  } cases[] = {{0.0, 0.0f}, {0.5, 0.5f}, {1.0, 0.999f}, {-0.3, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    auto inst = MakeOpen();
    inst->Set(kFilterDisable, 1, 0);
    inst->Set(kDriveOnOff, 1, 0);
    inst->Set(kDriveAmount, c.amount, 0);
    StreamNoise(*inst);
    inst->RunBlocks(2);
    // Worked case, amount 0.5: k = 2 and makeup = 0.6, so an input y = 0.5 gives (3 × 0.5 / (1 +
    // 1)) × 0.6 = 0.45. y is the noise after the 0.5 centre-pan gain, so drive acts after the
    // gains.
    const float k = 2.0f * c.c / (1.0f - c.c);
    const float makeup = 1.0f - 0.8f * c.c;
    const auto& left = inst->Captured(kLeftOut);
    for (int64_t n = 0; n < 128; ++n) {
      const float y = Noise(n, 1) * 0.5f;
      ASSERT_FLOAT_EQ(left[n], ((k + 1.0f) * y / (1.0f + k * std::fabs(y))) * makeup) << n;
    }
    // At amount 0 the curve reduces to y × 1, and the sample must match bit for bit, not just to
    // within ULPs.
    if (c.c == 0.0f) {
      EXPECT_EQ(left[5], Noise(5, 1) * 0.5f);
    }
  }
}

// Volume is smoothed when its amount gives a step of at most 0.00499: it starts from 0 and
// moves one step per call.
TEST(ToneSculptorSmoothing, VolumeRampsOneStepPerCall) {
  auto inst = MakeOpen(64);
  inst->Set(kFilterDisable, 1, 0);
  // Input 1.0 at centre pan makes each output sample vol × 0.5; block 0 starts at 0.00495 × 0.5 =
  // 0.002475.
  inst->Set(kVolSmooth, 0.1, 0);  // step 0.00495
  inst->Stream(kLeftIn, [](int64_t) { return 1.0f; }, 0);
  inst->Stream(kRightIn, [](int64_t) { return 1.0f; }, 0);
  inst->RunBlocks(3);
  const auto& left = inst->Captured(kLeftOut);
  float vol = 0.0f;
  for (int block = 0; block < 3; ++block) {
    vol += 0.00495f;
    EXPECT_FLOAT_EQ(left[block * 64], vol * 0.5f) << block;
    // First and last sample of a block are equal, so the volume changes only between calls and
    // holds for the whole block.
    EXPECT_EQ(left[block * 64 + 63], left[block * 64]);
  }
}

// Amounts above 10 act as 10: the smoothed cutoff stops where it is instead of running away
// (mode 0 has no floor, so a cutoff below 0 would show).
TEST(ToneSculptorSmoothing, AmountsAboveTenHoldTheCutoff) {
  // Amounts 10 and 25 must give bit-identical output over 20 blocks (1280 samples).
  std::vector<float> outputs[2];
  const double amounts[2] = {10.0, 25.0};
  for (int i = 0; i < 2; ++i) {
    auto inst = MakeOpen(64);
    inst->Set(kMode, 0, 0);
    inst->Set(kFreqSmooth, amounts[i], 0);
    StreamNoise(*inst);
    inst->RunBlocks(20);
    outputs[i] = inst->Captured(kLeftOut);
  }
  ASSERT_EQ(outputs[0].size(), outputs[1].size());
  for (std::size_t k = 0; k < outputs[0].size(); ++k) {
    ASSERT_EQ(Bits(outputs[0][k]), Bits(outputs[1][k])) << k;
  }
  // The held cutoff is the smoother's start, 0: a two-pole low-pass at 0 Hz.
  StereoFilterBank ref;
  ref.SetSampleRate(kRate);
  // Map(0) is 0, so resonance is 0. The cutoff is set to 0 directly, not clamped to 0.01 as in the
  // filter cases, and ProcessPair runs with mode 0.
  ref.SetResonance(Clamp(Map(0.0f), 0.0f, 0.99f), 0);
  ref.SetCutoff(0.0f, 0);
  for (int64_t k = 0; k < 1280; ++k) {
    // The reference input is the noise after the 0.5 centre-pan gain, the level that reaches the
    // filter.
    float pair[2] = {Noise(k, 1) * 0.5f, Noise(k, 2) * 0.5f};
    ref.ProcessPair(pair, 0);
    ASSERT_EQ(Bits(outputs[0][k]), Bits(pair[0])) << k;
  }
}

// ---------------------------------------------------------------------------------------
// The filter path against a reference bank

struct FilterCase {
  const char* what;
  int16_t mode;
  int16_t cascade;
  double cutoff, resonance, gain;
  double min_freq = 0.0, max_freq = 1.0;
  // The bounds passed to Map for cutoff and resonance: max freq 0.5 lowers the upper bound to 0.5,
  // and min freq 0.7 above max 0.5 becomes 0.49, held 0.01 below max.
  float map_min = 0.0f, map_max = 1.0f;  // the bounds the module should have taken
  // When set, the left input is silence and the left output must match a reference fed zeros.
  bool left_silent = false;
};

// Runs the module for 30 blocks with fixed settings, then replays the same input through a bank
// set up from the same case. Both channels must match bit for bit, which holds only because
// MakeOpen turns smoothing off.
void CheckAgainstReference(const FilterCase& c) {
  SCOPED_TRACE(c.what);
  auto inst = MakeOpen(64);
  inst->Set(kMode, c.mode, 0);
  inst->Set(kCascade, c.cascade, 0);
  inst->Set(kMaxFreq, c.max_freq, 0);
  inst->Set(kMinFreq, c.min_freq, 0);
  inst->Set(kCutoff, c.cutoff, 0);
  inst->Set(kResonance, c.resonance, 0);
  inst->Set(kGainCombDamp, c.gain, 0);
  if (c.left_silent) {
    inst->Stream(kLeftIn, [](int64_t) { return 0.0f; }, 0);
    inst->Stream(kRightIn, [](int64_t k) { return Noise(k, 2); }, 0);
  } else {
    StreamNoise(*inst);
  }
  inst->RunBlocks(30);

  StereoFilterBank ref;
  ref.SetSampleRate(kRate);
  ref.SetMode(c.mode);
  ref.SetCascade(c.cascade);
  // Worked case, cutoff 0.6 with bounds 0..1: (e^0.2 - e^-1) / (e - e^-1) is about 0.363, inside
  // [0.01, 0.97], so the clamp leaves it unchanged.
  ref.SetResonance(Clamp(Map(static_cast<float>(c.resonance), c.map_min, c.map_max), 0, 0.99f),
                   c.mode);
  ref.SetGain(static_cast<float>(c.gain), c.mode);
  ref.SetCutoff(Clamp(Map(static_cast<float>(c.cutoff), c.map_min, c.map_max), 0.01f, 0.97f),
                c.mode);
  const auto& left = inst->Captured(kLeftOut);
  const auto& right = inst->Captured(kRightOut);
  // 30 × 64 = 1920 samples. The reference keeps its own state across them, as the module does
  // across blocks.
  for (int64_t k = 0; k < 30 * 64; ++k) {
    float pair[2] = {c.left_silent ? 0.0f : Noise(k, 1) * 0.5f, Noise(k, 2) * 0.5f};
    ref.ProcessPair(pair, c.mode);
    ASSERT_EQ(Bits(left[k]), Bits(pair[0])) << k;
    ASSERT_EQ(Bits(right[k]), Bits(pair[1])) << k;
  }
}

TEST(ToneSculptorFilter, MatchesTheReferenceBank) {
  const FilterCase cases[] = {
      {"low pass 2", 3, 0, 0.6, 0.3, 0.2},
      {"eight stages from cascade 8", 7, 8, 0.5, 0.6, 0.2},
      {"peak 2 with gain", 9, 2, 0.4, 0.5, 0.7},
      {"comb", 18, 0, 0.7, 0.5, 0.3},
      {"ladder", 15, 1, 0.8, 0.9, 0.2},
      {"max freq lowers the input first", 3, 0, 0.8, 0.0, 0.2, 0.0, 0.5, 0.0f, 0.5f},
      {"min freq held below max freq", 3, 0, 0.3, 0.0, 0.2, 0.7, 0.5, 0.5f - 0.01f, 0.5f},
      {"right filtered with left at 0", 4, 1, 0.5, 0.4, 0.2, 0.0, 1.0, 0.0f, 1.0f, true},
  };
  for (const FilterCase& c : cases) CheckAgainstReference(c);
}

// Mode 13 at the highest resonance runs away within the pins' ranges; the bank restarts the
// channel from silence instead of putting out Inf and NaN for good.
TEST(ToneSculptorFilter, RunawayResonanceStaysFinite) {
  // 3000 blocks are 192000 samples, four seconds at 48 kHz, with inputs doubled to drive the
  // feedback harder.
  auto inst = MakeOpen(64);
  inst->Set(kMode, 13, 0);
  inst->Set(kCascade, 3, 0);
  inst->Set(kCutoff, 0.8, 0);
  inst->Set(kResonance, 1.0, 0);
  inst->Stream(kLeftIn, [](int64_t k) { return Noise(k, 1) * 2.0f; }, 0);
  inst->Stream(kRightIn, [](int64_t k) { return Noise(k, 2) * 2.0f; }, 0);
  inst->RunBlocks(3000);
  for (float v : inst->Captured(kLeftOut)) ASSERT_TRUE(std::isfinite(v));
}

// ---------------------------------------------------------------------------------------
// Silence detection and sleep

struct Sleeps {
  // Clocks at which the module asked the host to sleep, in call order.
  std::vector<int64_t> clocks;
};

Sleeps SleepClocks(Instance& inst) {
  Sleeps s;
  for (const HostCall& c : inst.CallsOf(AUDIO_HOST_SLEEP)) s.clocks.push_back(c.clock);
  return s;
}

// Quiet pairs count whether consecutive or not; the 5002nd fires the detector, and one block
// later the module announces steady outputs and sleeps.
TEST(ToneSculptorSleep, DetectorFiresOnTheQuietPairAfter5001Counted) {
  struct Case {
    const char* what;
    std::function<float(int64_t)> left;
    // Sample index of the quiet pair that fires. Pairs 2000 to 2999 are loud and not counted, so
    // the count reaches 5001 a thousand samples later, at 6001.
    int64_t firing_pair;
  } cases[] = {
      {"silence", [](int64_t) { return 0.0f; }, 5001},
      {"negative left counts as quiet", [](int64_t) { return -0.5f; }, 5001},
      {"loud burst does not restart the count",
       [](int64_t k) { return (k >= 2000 && k < 3000) ? 0.5f : 0.0f; }, 6001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto inst = MakeOpen(64);
    inst->Set(kFilterDisable, 1, 0);
    inst->Stream(kLeftIn, c.left, 0);
    inst->Stream(kRightIn, [](int64_t) { return 0.0f; }, 0);
    inst->ClearCalls();
    inst->RunBlocks(200);
    const auto changes = inst->CallsOf(AUDIO_HOST_PROCESS_CHANGED);
    ASSERT_EQ(changes.size(), 1u);
    // 5001 / 64 = 78, so the change is reported at clock 4992, the start of the block holding that
    // pair, and the sleep at 5056. For 6001 these are 5952 and 6016.
    const int64_t firing_block = c.firing_pair / 64;
    EXPECT_EQ(changes[0].clock, firing_block * 64);
    const Sleeps sleeps = SleepClocks(*inst);
    ASSERT_EQ(sleeps.clocks.size(), 1u);  // the host stops calling after it
    EXPECT_EQ(sleeps.clocks[0], (firing_block + 1) * 64);
    const auto states = inst->CallsOf(AUDIO_HOST_SET_PIN_STATE);
    ASSERT_GE(states.size(), 2u);
    // The last two pin-state calls must mark left then right output as one change, at the sleep's
    // clock.
    const HostCall& left = states[states.size() - 2];
    const HostCall& right = states.back();
    EXPECT_EQ(left.index, kLeftOut);
    EXPECT_EQ(right.index, kRightOut);
    EXPECT_EQ(left.value, PS_ONE_CHANGE);
    EXPECT_EQ(right.value, PS_ONE_CHANGE);
    EXPECT_EQ(left.clock, sleeps.clocks[0]);
    EXPECT_TRUE(inst->asleep());
  }
}

TEST(ToneSculptorSleep, CountdownRepeatsUntilAnInputOrGateChoosesAgain) {
  Options o;
  // Keeps the host calling after a sleep request, so each call that sleeps is counted.
  o.stop_after_sleep = false;
  auto inst = MakeOpen(64, o);
  inst->Set(kFilterDisable, 1, 0);
  inst->Stream(kLeftIn, [](int64_t) { return 0.0f; }, 0);
  inst->Stream(kRightIn, [](int64_t) { return 0.0f; }, 0);
  inst->RunBlocks(100);
  // Silence from clock 0 fires in block 78, so blocks 79 to 99 each sleep: 21 calls.
  EXPECT_EQ(SleepClocks(*inst).clocks.size(), 100u - 79u);  // every call from block 79 on

  // A gate trigger without an envelope mode changes nothing.
  inst->ClearCalls();
  inst->Set(kGate, 0.5, inst->Clock());
  inst->RunBlocks(2);
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SLEEP), 2);

  // With "Env Mode" Reset it chooses again: streaming inputs bring back the plain process.
  inst->Set(kEnvMode, 1, inst->Clock());
  // Gate to 0 and back to 0.5 gives a fresh trigger once Env Mode is Reset; one PROCESS_CHANGED
  // and no sleep follow in ten blocks.
  inst->Set(kGate, 0.0, inst->Clock());
  inst->Set(kGate, 0.5, inst->Clock());
  inst->ClearCalls();
  inst->RunBlocks(10);
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SLEEP), 0);
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_PROCESS_CHANGED), 1);
}

TEST(ToneSculptorSleep, WakesOnAnInputChange) {
  auto inst = MakeOpen(64);
  inst->Set(kFilterDisable, 1, 0);
  inst->Stream(kLeftIn, [](int64_t) { return 0.0f; }, 0);
  inst->Stream(kRightIn, [](int64_t) { return 0.0f; }, 0);
  inst->RunBlocks(100);
  ASSERT_TRUE(inst->asleep());
  inst->ClearCalls();
  // The noise starts at the current clock, so Captured (indexed from clock 0) holds Noise(k, 1) at
  // absolute sample k.
  inst->Stream(kLeftIn, [](int64_t k) { return Noise(k, 1); }, inst->Clock());
  inst->RunBlocks(5);
  EXPECT_FALSE(inst->asleep());
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SLEEP), 0);
  const auto states = inst->CallsOf(AUDIO_HOST_SET_PIN_STATE);
  // Waking marks the outputs again: two pin-state calls, the first PS_STREAMING.
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].value, PS_STREAMING);
  const auto& left = inst->Captured(kLeftOut);
  // The last sample equals the input times the 0.5 centre gain, so the gain path is back at its
  // pre-sleep value.
  EXPECT_EQ(left.back(), Noise(static_cast<int64_t>(left.size()) - 1, 1) * 0.5f);
}

TEST(ToneSculptorSleep, SwitchedOffWritesSilenceAndSleepsOnEveryCall) {
  Options o;
  o.stop_after_sleep = false;
  auto inst = MakeOpen(64, o);
  StreamNoise(*inst);
  inst->RunBlocks(2);
  inst->ClearCalls();
  // After two blocks the clock is 128, so the switch-off lands at sample 138; sample 137 still
  // carries noise.
  inst->Set(kOnOff, 0, inst->Clock() + 10);
  inst->RunBlocks(4);
  const auto states = inst->CallsOf(AUDIO_HOST_SET_PIN_STATE);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].value, PS_ONE_CHANGE);
  // One sleep for each of the four calls, including the block where the switch happens mid-block.
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SLEEP), 4);
  const auto& left = inst->Captured(kLeftOut);
  EXPECT_NE(left[128 + 9], 0.0f);
  for (int64_t k = 128 + 10; k < 6 * 64; ++k) ASSERT_EQ(left[k], 0.0f) << k;
}

TEST(ToneSculptorRealTime, ProcessingAllocatesNothing) {
  if (!AllocationHookActive()) GTEST_SKIP() << "allocation hook off in this build";
  // Counts inside the module's process and event calls only, not the host's own work.
  static std::optional<CountScope> counting;
  Options o;
  bool armed = false;
  o.module_call_hook = [&armed](bool before, int kind, int32_t) {
    // Audio dispatch calls are not counted, and nothing is counted until armed.
    if (!armed || kind == kCallAudioDispatch) return;
    if (before) {
      counting.emplace();
    } else {
      counting.reset();
    }
  };
  auto inst = MakeOpen(64, o);
  inst->Set(kMode, 18, 0);
  inst->Set(kDriveOnOff, 1, 0);
  StreamNoise(*inst);
  inst->RunBlocks(2);
  // Two blocks run first, and the counter is reset after them, so setup work before arming is not
  // counted.
  ResetCountedAllocations();
  armed = true;
  // Cascade, mode, smoothing and switch-off changes land inside the armed blocks at offsets 3, 7,
  // 9 and 500, covering event handling, a change of filter type from Comb, and the switch-off
  // path.
  inst->Set(kCascade, 5, inst->Clock() + 3);
  inst->Set(kMode, 12, inst->Clock() + 7);
  inst->Set(kFreqSmooth, 2.0, inst->Clock() + 9);
  inst->Set(kOnOff, 0, inst->Clock() + 500);
  inst->RunBlocks(20);
  armed = false;
  EXPECT_EQ(CountedAllocations(), 0u);
}

}  // namespace
