// twin_sculptor driven through its built library by the stand-in host, against two mono
// reference banks configured as the module should have configured its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "effects/filter_bank/filter_bank.h"
#include "plughost/plughost.h"
#include "tests/common/module_test.h"

using namespace plughost;
using filter_bank::MonoFilterBank;

namespace {

using testkit::Bits;
using testkit::Noise;

enum Row : int {
  kOnOff = 0, kMode = 1, kCascade = 2, kLeftIn = 3, kRightIn = 4, kLeftOut = 5, kRightOut = 6,
  kCutoff = 7, kResonance = 8, kGainCombDamp = 9, kMinFreq = 10, kMaxFreq = 11, kGate = 12,
};

constexpr float kRate = 48000.0f;

std::shared_ptr<Library> Lib() {
  return testkit::LoadModule("twin_sculptor");
}

// The module's control curve over 0..1.
float Map(float v) {
  const float inv_e = static_cast<float>(std::exp(-1.0));
  const float e = static_cast<float>(std::exp(1.0));
  const float curve = static_cast<float>(std::exp(static_cast<double>(2.0f * v - 1.0f)));
  float w = (curve - inv_e) / (e - inv_e);
  if (w < 0.0f) w = 0.0f;
  if (w > 1.0f) w = 1.0f;
  return w;
}

std::unique_ptr<Instance> MakeOpen(int32_t block, float rate = kRate, Options options = {}) {
  return testkit::OpenInstance(Lib(), rate, block, options);
}

// One reference bank per channel, set up as the module's open and its start events leave
// them (mode 0, cascade 0, resonance Map(0), gain Map(0.2), bounds 0.0005 and 0.98).
struct ReferencePair {
  MonoFilterBank left, right;
  explicit ReferencePair(float rate) {
    for (MonoFilterBank* b : {&left, &right}) {
      b->SetSampleRate(rate);
      b->Init();
      b->SetMode(0);
      b->SetCascade(0);
      b->SetResonance(Map(0.0f), 0);
      b->SetGain(Map(0.2f), 0);
      b->SetMinCutoff(0.0f);
      b->SetMaxCutoff(1.0f);
    }
  }
  void Each(const std::function<void(MonoFilterBank&)>& f) {
    f(left);
    f(right);
  }
};

void StreamNoise(Instance& inst, int64_t from = 0) {
  inst.Stream(kLeftIn, [](int64_t c) { return Noise(c, 1); }, from);
  inst.Stream(kRightIn, [](int64_t c) { return Noise(c, 2); }, from);
}

TEST(TwinSculptorPins, IdentityAndTable) {
  const Identity id = ReadIdentity(*Lib());
  EXPECT_EQ(id.result, 1);
  EXPECT_EQ(id.name, "twin_sculptor");
  EXPECT_EQ(id.id, "twin_sculptor");
  EXPECT_EQ(id.module_flags, 0x100);
  EXPECT_FALSE(id.wrote_extra_flags);
  EXPECT_EQ(Lib()->MakeModule(0, 2, nullptr, 0), nullptr);

  Instance inst(Lib());
  const auto& rows = inst.Rows();
  ASSERT_EQ(rows.size(), 13u);
  testkit::ExpectAudioRows(rows, {
      {0, "OFF/ON", DR_IN, DT_CHOICE, "1", "OFF=0,ON=1"},
      {2, "F1 Cascade", DR_IN, DT_CHOICE, "0", "1=0,2=1,3=2,4=3,5=4,6=5,7=6,8=7"},
      {3, "Left In", DR_IN, DT_FSAMPLE, "0", nullptr},
      {4, "Right In", DR_IN, DT_FSAMPLE, "0", nullptr},
      {5, "Left Out", DR_OUT, DT_FSAMPLE, "0", nullptr},
      {6, "Right Out", DR_OUT, DT_FSAMPLE, "0", nullptr},
      {7, "F1 Cutoff", DR_IN, DT_FSAMPLE, "10", "10,0,10,0"},
      {8, "F1 Resonance", DR_IN, DT_FSAMPLE, "0", "10,0,10,0"},
      {9, "F1 Gain/Comb Damp", DR_IN, DT_FSAMPLE, "2", "10,0,10,0"},
      {10, "F1 Min Freq", DR_IN, DT_FSAMPLE, "0", "10,0,10,0"},
      {11, "F1 Max Freq", DR_IN, DT_FSAMPLE, "10", "10,0,10,0"},
      {12, "Gate", DR_IN, DT_FSAMPLE, "0", nullptr},
  });
  EXPECT_EQ(rows[1].name, "F1 Mode");
  const auto modes = ParseChoiceList(rows[1].detail);
  ASSERT_EQ(modes.size(), 19u);
  EXPECT_NE(rows[1].detail.find(",Low Shelf=10, Hi Shelf=11,"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Filtering

struct FilterCase {
  const char* what;
  int16_t mode;
  int16_t cascade;
  double cutoff, resonance, gain;
  int32_t block;
  float rate = kRate;
};

void CheckAgainstReference(const FilterCase& c) {
  SCOPED_TRACE(c.what);
  auto inst = MakeOpen(c.block, c.rate);
  inst->Set(kMode, c.mode, 0);
  inst->Set(kCascade, c.cascade, 0);
  inst->Set(kResonance, c.resonance, 0);
  inst->Set(kGainCombDamp, c.gain, 0);
  inst->Set(kCutoff, c.cutoff, 0);
  StreamNoise(*inst);
  const int blocks = 2400 / c.block + 1;
  inst->RunBlocks(blocks);

  ReferencePair ref(c.rate);
  ref.Each([&](MonoFilterBank& b) {
    b.SetMode(c.mode);
    b.SetCascade(c.cascade);
    b.SetResonance(Map(static_cast<float>(c.resonance)), c.mode);
    b.SetGain(Map(static_cast<float>(c.gain)), c.mode);
    b.SetCutoff(Map(static_cast<float>(c.cutoff)), c.mode);
  });
  const auto& left = inst->Captured(kLeftOut);
  const auto& right = inst->Captured(kRightOut);
  for (int64_t k = 0; k < static_cast<int64_t>(blocks) * c.block; ++k) {
    float l = Noise(k, 1), r = Noise(k, 2);
    ref.left.ProcessSample(&l, c.mode);
    ref.right.ProcessSample(&r, c.mode);
    ASSERT_EQ(Bits(left[k]), Bits(l)) << k;
    ASSERT_EQ(Bits(right[k]), Bits(r)) << k;
  }
}

TEST(TwinSculptorFilter, MatchesTheReferenceBanks) {
  const FilterCase cases[] = {
      {"low pass 2, groups of four", 3, 0, 0.7, 0.4, 0.2, 64},
      {"low pass 2, odd block sample by sample", 3, 0, 0.7, 0.4, 0.2, 63},
      {"eight stages of notch", 7, 7, 0.5, 0.3, 0.2, 64},
      {"peak 2", 9, 1, 0.4, 0.5, 0.8, 32},
      {"low shelf brought down 12 dB", 10, 0, 0.5, 0.5, 0.1, 64},
      {"high shelf brought down 12 dB", 11, 2, 0.5, 0.5, 0.1, 60},
      {"ladder", 13, 2, 0.6, 0.7, 0.2, 64},
      {"second ladder", 17, 0, 0.6, 0.7, 0.2, 64},
      {"comb", 18, 0, 0.3, 0.6, 0.5, 64},
      {"two-pole band", 2, 3, 0.4, 0.9, 0.2, 64},
      {"at 96 kHz", 3, 0, 1.0, 1.0, 0.2, 64, 96000.0f},
      {"at 22.05 kHz", 3, 0, 1.0, 0.5, 0.2, 64, 22050.0f},
  };
  for (const FilterCase& c : cases) CheckAgainstReference(c);
}

// At 96 kHz the top of the range is 16000 Hz, not a quarter of the rate: with the default
// bound of 0.98 the low-pass sits at 15680 Hz, where its gain is its q (11 at full
// resonance).
TEST(TwinSculptorFilter, TopFrequencyAt96kHz) {
  auto inst = MakeOpen(64, 96000.0f);
  inst->Set(kMode, 3, 0);
  inst->Set(kResonance, 1.0, 0);
  const double w = 2.0 * std::numbers::pi * 15680.0 / 96000.0;
  inst->Stream(kLeftIn, [w](int64_t k) { return static_cast<float>(0.05 * std::sin(w * k)); },
               0);
  inst->Stream(kRightIn, [](int64_t) { return 0.0f; }, 0);
  inst->RunBlocks(400);
  const auto& left = inst->Captured(kLeftOut);
  double in_phase = 0.0, quadrature = 0.0;
  const int64_t from = 400 * 64 - 9600;  // 1568 whole periods
  for (int64_t k = from; k < 400 * 64; ++k) {
    in_phase += left[k] * std::sin(w * k);
    quadrature += left[k] * std::cos(w * k);
  }
  const double gain = 2.0 * std::hypot(in_phase, quadrature) / 9600.0 / 0.05;
  EXPECT_NEAR(gain, 11.0, 0.05);
}

// Resonance and gain that stream are applied at each call's first sample; a single event
// applies at once.
TEST(TwinSculptorFilter, StreamedAndSteppedControls) {
  auto inst = MakeOpen(64);
  inst->Set(kMode, 9, 0);
  inst->Stream(kResonance, [](int64_t k) { return static_cast<float>(k % 640) / 640.0f; }, 0);
  inst->Set(kCutoff, 0.5, 0);
  inst->Set(kGainCombDamp, 0.9, 1000);
  StreamNoise(*inst);
  inst->RunBlocks(40);

  ReferencePair ref(kRate);
  ref.Each([](MonoFilterBank& b) { b.SetMode(9); });
  const auto& left = inst->Captured(kLeftOut);
  for (int64_t k = 0; k < 40 * 64; ++k) {
    // Runs start at block starts and at the gain event.
    if (k == 1000) ref.Each([](MonoFilterBank& b) { b.SetGain(Map(0.9f), 9); });
    if (k % 64 == 0 || k == 1000) {
      const float res = Map(static_cast<float>(k % 640) / 640.0f);
      ref.Each([res](MonoFilterBank& b) {
        b.SetResonance(res, 9);
        b.SetCutoff(Map(0.5f), 9);
      });
    }
    float l = Noise(k, 1);
    ref.left.ProcessSample(&l, 9);
    float r = Noise(k, 2);
    ref.right.ProcessSample(&r, 9);
    ASSERT_EQ(Bits(left[k]), Bits(l)) << k;
  }
}

// A block size that grew after open: the four-sample path runs within its run and leaves
// the samples before an event alone.
TEST(TwinSculptorFilter, WholeBlockPathStaysInsideItsRun) {
  auto inst = MakeOpen(64);
  inst->SetBlockSize(128);
  inst->Set(kMode, 4, 0);
  inst->Set(kCutoff, 0.4, 0);
  StreamNoise(*inst);
  for (int b = 0; b < 8; ++b) inst->Set(kGate, 0.1 * b, b * 128 + 40);  // a run break
  inst->RunBlocks(8);
  ReferencePair ref(kRate);
  const auto& left = inst->Captured(kLeftOut);
  for (int64_t k = 0; k < 8 * 128; ++k) {
    if (k % 128 == 0 || k % 128 == 40) {
      ref.Each([](MonoFilterBank& b) { b.SetCutoff(Map(0.4f), 4); });
    }
    float l = Noise(k, 1);
    ref.left.ProcessSample(&l, 4);
    float r = Noise(k, 2);
    ref.right.ProcessSample(&r, 4);
    ASSERT_EQ(Bits(left[k]), Bits(l)) << k;
  }
}

// ---------------------------------------------------------------------------------------
// Switched off

TEST(TwinSculptorOff, MutesAfter501QuietLeftSamples) {
  auto inst = MakeOpen(64);
  inst->Set(kOnOff, 0, 0);
  inst->Stream(kLeftIn, [](int64_t k) { return k == 700 ? 2e-6f : (k < 600 ? 0.0f : 5e-7f); },
               0);
  inst->Stream(kRightIn, [](int64_t k) { return Noise(k, 2); }, 0);
  inst->RunBlocks(24);
  const auto& left = inst->Captured(kLeftOut);
  const auto& right = inst->Captured(kRightOut);
  for (int64_t k = 0; k <= 500; ++k) ASSERT_EQ(right[k], Noise(k, 2)) << k;
  for (int64_t k = 501; k < 700; ++k) {
    ASSERT_EQ(right[k], 0.0f) << k;
    ASSERT_EQ(left[k], 0.0f) << k;
  }
  // One left sample of 1e-6 or more restarts the count.
  for (int64_t k = 700; k <= 1201; ++k) ASSERT_EQ(right[k], Noise(k, 2)) << k;
  EXPECT_EQ(left[701], 5e-7f);
  EXPECT_EQ(right[1202], 0.0f);
}

// ---------------------------------------------------------------------------------------
// Bypass and sleep

TEST(TwinSculptorSleep, NoStreamingInputWritesSilenceOverItsRunAndSleeps) {
  Options o;
  o.stop_after_sleep = false;
  auto inst = MakeOpen(64, kRate, o);
  StreamNoise(*inst);
  inst->RunBlocks(2);
  // Both inputs go steady in the middle of the third block.
  const int64_t at = 2 * 64 + 32;
  inst->Set(kLeftIn, 0.25, at);
  inst->Set(kRightIn, -0.25, at);
  inst->ClearCalls();
  inst->RunBlocks(3);
  const auto& left = inst->Captured(kLeftOut);
  // The samples before the event keep the filtered signal.
  int nonzero = 0;
  for (int64_t k = 2 * 64; k < at; ++k) nonzero += left[k] != 0.0f;
  EXPECT_EQ(nonzero, 32);
  for (int64_t k = at; k < 5 * 64; ++k) ASSERT_EQ(left[k], 0.0f) << k;
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SLEEP), 3);  // on every call
  // The outputs were announced with the inputs' states, not as steady.
  const auto states = inst->CallsOf(AUDIO_HOST_SET_PIN_STATE);
  ASSERT_EQ(states.size(), 4u);
  EXPECT_EQ(states.back().index, kRightOut);
  EXPECT_EQ(states.back().value, PS_ONE_CHANGE);
}

TEST(TwinSculptorSleep, BypassUntilTheFirstInputEvent) {
  Options o;
  o.initial_events = false;
  auto inst = MakeOpen(64, kRate, o);
  inst->ClearCalls();
  inst->RunBlocks(3);
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SLEEP), 0);
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_PROCESS_CHANGED), 0);
  // The gate is read by nothing, so it keeps the bypass.
  inst->Set(kGate, 1.0, inst->Clock());
  inst->RunBlocks(1);
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_PROCESS_CHANGED), 0);
  StreamNoise(*inst, inst->Clock() + 10);
  inst->RunBlocks(1);
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_PROCESS_CHANGED), 1);
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SLEEP), 0);
}

}  // namespace
