// dyn_trio driven through its built library by the stand-in host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "plughost/plughost.h"
#include "tests/common/module_test.h"

using namespace plughost;

namespace {

using testkit::Noise;

enum Row : int {
  kCompOnOff = 0, kLeftIn = 1, kRightIn = 2, kLeftOut = 3, kRightOut = 4, kCompThreshold = 5,
  kCompRatio = 6, kCompAttack = 7, kCompRelease = 8, kLimitOnOff = 9, kLimitThreshold = 10,
  kLimitAttack = 11, kLimitRelease = 12, kGateOnOff = 13, kGateThreshold = 14, kMakeupGain = 15,
};

constexpr float kRate = 48000.0f;
constexpr int32_t kBlock = 64;

std::shared_ptr<Library> Lib() {
  return testkit::LoadModule("dyn_trio");
}

std::unique_ptr<Instance> MakeOpen(Options options = {}) {
  return testkit::OpenInstance(Lib(), kRate, kBlock, options);
}

// Both inputs stream the same source.
void StreamBoth(Instance& inst, std::function<float(int64_t)> left,
                std::function<float(int64_t)> right, int64_t from = 0) {
  inst.Stream(kLeftIn, std::move(left), from);
  inst.Stream(kRightIn, std::move(right), from);
}

// Stream parameters are given in volts; the stored value is a tenth.
double Volts(double v) { return v / 10.0; }

TEST(DynTrioPins, IdentityAndTable) {
  const Identity id = ReadIdentity(*Lib());
  EXPECT_EQ(id.result, 1);
  EXPECT_EQ(id.name, "dyn_trio");
  EXPECT_EQ(id.id, "dyn_trio");
  EXPECT_EQ(id.module_flags, 0x100);
  EXPECT_FALSE(id.wrote_extra_flags);
  EXPECT_EQ(Lib()->MakeModule(0, 2, nullptr, 0), nullptr);

  Instance inst(Lib());
  const auto& rows = inst.Rows();
  ASSERT_EQ(rows.size(), 16u);
  testkit::ExpectAudioRows(rows, {
      {0, "Comp OFF/ON", DR_IN, DT_CHOICE, "0", "OFF=0,ON=1"},
      {1, "Left", DR_IN, DT_FSAMPLE, nullptr, nullptr},
      {2, "Right", DR_IN, DT_FSAMPLE, nullptr, nullptr},
      {3, "Left", DR_OUT, DT_FSAMPLE, nullptr, nullptr},
      {4, "Right", DR_OUT, DT_FSAMPLE, nullptr, nullptr},
      {5, "Comp Threshold db", DR_IN, DT_FSAMPLE, "0", "0,-60,0,-60"},
      {6, "Comp Ratio db", DR_IN, DT_FSAMPLE, "1", "4,1,4,1"},
      {7, "Comp Attack ms", DR_IN, DT_FSAMPLE, "10", "500,10,500,10"},
      {8, "Comp Release ms", DR_IN, DT_FSAMPLE, "100", "500,10,500,10"},
      {9, "Limit OFF/ON", DR_IN, DT_CHOICE, "0", "OFF=0,ON=1"},
      {10, "Limit Threshold db", DR_IN, DT_FSAMPLE, "0", "-60,0,-60,0"},
      {11, "Limit Attack ms (1-20)", DR_IN, DT_FSAMPLE, "10", "500,10,500,10"},
      {12, "Limit Release ms", DR_IN, DT_FSAMPLE, "100", "500,10,500,10"},
      {13, "Gate OFF/ON", DR_IN, DT_CHOICE, "0", "OFF=0,ON=1"},
      {14, "Gate Threshold db", DR_IN, DT_FSAMPLE, "-100", "0,-100,0,-100"},
      {15, "Makeup Gain", DR_IN, DT_FSAMPLE, "1", "4,1,4,1"},
  });
}

// ---------------------------------------------------------------------------------------
// Makeup combinations

TEST(DynTrioMakeup, WhereTheMakeupGainApplies) {
  struct Case {
    const char* what;
    int comp, limit;
    double makeup_volts;
    float gain;      // overall gain on a small signal
    int32_t delay;   // look-ahead when the limiter runs (10 ms at 48 kHz)
  } cases[] = {
      {"all off: inputs times makeup", 0, 0, 2.5, 2.5f, 0},
      {"makeup below 1 V acts as 1", 0, 0, 0.5, 1.0f, 0},
      {"makeup above 4 V acts as 4", 0, 0, 5.0, 4.0f, 0},
      {"makeup that is no number acts as 1", 0, 0, std::numeric_limits<double>::quiet_NaN(),
       1.0f, 0},
      {"no number, limiter on: 1 before and after", 0, 1,
       std::numeric_limits<double>::quiet_NaN(), 1.0f, 480},
      {"compressor on, limiter off: no makeup", 1, 0, 4.0, 1.0f, 0},
      {"compressor on, limiter on: makeup after the limiter", 1, 1, 3.0, 3.0f, 480},
      {"compressor off, limiter on: makeup before and after", 0, 1, 2.0, 4.0f, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto inst = MakeOpen();
    inst->Set(kCompOnOff, c.comp, 0);
    inst->Set(kLimitOnOff, c.limit, 0);
    inst->Set(kMakeupGain, Volts(c.makeup_volts), 0);
    StreamBoth(*inst, [](int64_t k) { return Noise(k, 1) * 0.1f; },
               [](int64_t k) { return Noise(k, 2) * 0.1f; });
    inst->RunBlocks(20);
    const auto& left = inst->Captured(kLeftOut);
    const auto& right = inst->Captured(kRightOut);
    for (int64_t k = c.delay; k < 20 * kBlock; ++k) {
      ASSERT_FLOAT_EQ(left[k], Noise(k - c.delay, 1) * 0.1f * c.gain) << k;
      ASSERT_FLOAT_EQ(right[k], Noise(k - c.delay, 2) * 0.1f * c.gain) << k;
    }
    for (int64_t k = 0; k < c.delay; ++k) ASSERT_EQ(left[k], 0.0f) << k;
  }
}

// ---------------------------------------------------------------------------------------
// Compressor

// The left output after two seconds of a steady pair (level, -level), compressor on.
float SettledOutput(double ratio, double threshold_db, float level) {
  auto inst = MakeOpen();
  inst->Set(kCompOnOff, 1, 0);
  inst->Set(kCompThreshold, Volts(threshold_db), 0);
  inst->Set(kCompRatio, Volts(ratio), 0);
  StreamBoth(*inst, [level](int64_t) { return level; }, [level](int64_t) { return -level; });
  inst->RunBlocks(1500);
  return inst->Captured(kLeftOut).back();
}

TEST(DynTrioCompressor, GainReductionOnTheSmoothedEnvelope) {
  // Ratio 2, threshold -20 dB, steady 0.5 (-6 dB): 14 dB over comes out as 7 dB over.
  EXPECT_NEAR(SettledOutput(2.0, -20.0, 0.5f), 0.2236f, 1e-4f);
  // Ratio 4, 20 dB over the threshold: 5 dB over.
  EXPECT_NEAR(SettledOutput(4.0, -20.0, 1.0f), std::pow(10.0f, -15.0f / 20.0f), 1e-4f);
  // Below the threshold nothing changes.
  EXPECT_FLOAT_EQ(SettledOutput(4.0, -20.0, 0.05f), 0.05f);
}

TEST(DynTrioCompressor, RatiosOfOneOrLessLeaveThePairUnchanged) {
  for (double ratio : {1.0, 0.5, 0.0, -3.0, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(ratio);
    EXPECT_EQ(SettledOutput(ratio, -40.0, 0.8f), 0.8f);
  }
}

// A sample that is no number passes as such, but the envelope takes it as a level under
// the threshold, as it takes silence: the samples after it come out as if it had been 0.
TEST(DynTrioCompressor, ANanSampleLeavesTheEnvelopeGoing) {
  constexpr int64_t kAt = 700;
  auto run = [](float at_sample) {
    auto inst = MakeOpen();
    inst->Set(kCompOnOff, 1, 0);
    inst->Set(kCompThreshold, Volts(-30.0), 0);
    inst->Set(kCompRatio, Volts(3.0), 0);
    StreamBoth(*inst, [at_sample](int64_t k) { return k == kAt ? at_sample : Noise(k, 1); },
               [](int64_t k) { return k == kAt ? 0.0f : Noise(k, 2); });
    inst->RunBlocks(40);
    return std::vector<float>(inst->Captured(kLeftOut));
  };
  const std::vector<float> nan = run(std::numeric_limits<float>::quiet_NaN());
  const std::vector<float> zero = run(0.0f);
  EXPECT_TRUE(std::isnan(nan[kAt]));
  for (int64_t k = 0; k < 40 * kBlock; ++k) {
    if (k == kAt) continue;
    ASSERT_EQ(testkit::Bits(nan[k]), testkit::Bits(zero[k])) << k;
  }
}

TEST(DynTrioCompressor, AttackFollowsTheCompressorTime) {
  auto inst = MakeOpen();
  inst->Set(kCompOnOff, 1, 0);
  inst->Set(kCompThreshold, Volts(-20.0), 0);
  inst->Set(kCompRatio, Volts(2.0), 0);
  inst->Set(kCompAttack, Volts(100.0), 0);
  StreamBoth(*inst, [](int64_t) { return 0.5f; }, [](int64_t) { return 0.5f; });
  inst->RunBlocks(75);  // 100 ms: one time constant
  // The envelope has covered 1 - 1/e of the 14 dB excess.
  const double env = 13.9794 * (1.0 - std::exp(-1.0));
  const double expected = 0.5 * std::pow(10.0, -0.5 * env / 20.0);
  EXPECT_NEAR(inst->Captured(kLeftOut)[4799], expected, 2e-3);
}

// ---------------------------------------------------------------------------------------
// Gate

TEST(DynTrioGate, OpensAlongTheAttackAndClosesAlongTheRelease) {
  auto inst = MakeOpen();
  inst->Set(kGateOnOff, 1, 0);
  inst->Set(kGateThreshold, Volts(-20.0), 0);
  // Loud for 1000 samples, then below the threshold.
  StreamBoth(*inst, [](int64_t k) { return k < 1000 ? 0.5f : 0.05f; },
             [](int64_t) { return 0.0f; });
  inst->RunBlocks(2000 / kBlock + 1);
  const auto& left = inst->Captured(kLeftOut);
  const double attack = std::exp(-1000.0 / (1.0 * kRate));
  const double release = std::exp(-1000.0 / (100.0 * kRate));
  for (int64_t k : {0, 5, 47, 200}) {
    EXPECT_NEAR(left[k], 0.5 * (1.0 - std::pow(attack, k + 1)), 1e-5) << k;
  }
  for (int64_t k : {1000, 1100, 1900}) {
    const double env = std::pow(release, k - 999) * (1.0 - std::pow(attack, 1000));
    EXPECT_NEAR(left[k], 0.05 * env, 1e-5) << k;
  }
}

// One key for both channels: a loud left opens the gate for a quiet right too.
TEST(DynTrioGate, SharedKeyAndDefaultThreshold) {
  auto inst = MakeOpen();
  inst->Set(kGateOnOff, 1, 0);
  StreamBoth(*inst, [](int64_t k) { return k < 640 ? 2e-5f : 5e-6f; },
             [](int64_t) { return 1e-6f; });
  inst->RunBlocks(30);
  const auto& right = inst->Captured(kRightOut);
  // -100 dB opens for a larger magnitude above 1e-5.
  EXPECT_NEAR(right[600], 1e-6f, 1e-9f);
  EXPECT_LT(right[1900], 0.8e-6f);
}

// ---------------------------------------------------------------------------------------
// Limiter

TEST(DynTrioLimiter, AttackIsNotClampedButTheLookAheadStaysInItsBuffers) {
  auto inst = MakeOpen();
  inst->Set(kLimitOnOff, 1, 0);
  inst->Set(kLimitAttack, Volts(500.0), 0);
  StreamBoth(*inst, [](int64_t k) { return Noise(k, 1) * 0.5f; },
             [](int64_t k) { return Noise(k, 2) * 0.5f; });
  inst->RunBlocks(100);
  const auto& left = inst->Captured(kLeftOut);
  for (int64_t k = 2047; k < 100 * kBlock; ++k) ASSERT_EQ(left[k], Noise(k - 2047, 1) * 0.5f);
}

TEST(DynTrioLimiter, HoldsASteadyLevelAtItsThreshold) {
  auto inst = MakeOpen();
  inst->Set(kLimitOnOff, 1, 0);
  inst->Set(kLimitThreshold, Volts(-6.0), 0);
  StreamBoth(*inst, [](int64_t) { return 0.9f; }, [](int64_t) { return 0.9f; });
  inst->RunBlocks(200);
  EXPECT_NEAR(inst->Captured(kLeftOut).back(), std::pow(10.0, -6.0 / 20.0), 1e-4);
}

// ---------------------------------------------------------------------------------------
// Parameters at events only, and sleep

TEST(DynTrioEvents, StreamingParametersAreReadOnlyAtTheirEvents) {
  auto inst = MakeOpen();
  inst->Stream(kMakeupGain, [](int64_t k) { return k < 100 ? 0.2f : 0.35f; }, 10);
  StreamBoth(*inst, [](int64_t) { return 0.1f; }, [](int64_t) { return 0.1f; });
  inst->RunBlocks(10);
  const auto& left = inst->Captured(kLeftOut);
  EXPECT_FLOAT_EQ(left[5], 0.1f);
  EXPECT_FLOAT_EQ(left[50], 0.2f);
  EXPECT_FLOAT_EQ(left[600], 0.2f);
}

TEST(DynTrioSleep, OneBlockAfterTheLastStreamingInputThenSleepWithoutAnnouncing) {
  Options o;
  o.stop_after_sleep = false;
  auto inst = MakeOpen(o);
  // After open nothing streams: one block, then sleep on every call.
  inst->RunBlocks(4);
  auto sleeps = inst->CallsOf(AUDIO_HOST_SLEEP);
  ASSERT_EQ(sleeps.size(), 4u);
  EXPECT_EQ(sleeps[0].clock, 0);

  inst->ClearCalls();
  StreamBoth(*inst, [](int64_t k) { return Noise(k, 1); }, [](int64_t k) { return Noise(k, 2); },
             inst->Clock());
  inst->RunBlocks(5);
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SLEEP), 0);
  auto states = inst->CallsOf(AUDIO_HOST_SET_PIN_STATE);
  ASSERT_EQ(states.size(), 4u);  // each input event copies both inputs' states
  EXPECT_EQ(states.back().value, PS_STREAMING);

  inst->ClearCalls();
  const int64_t stop = inst->Clock() + 20;
  inst->Set(kLeftIn, 0.0, stop);
  inst->Set(kRightIn, 0.0, stop);
  inst->RunBlocks(3);
  sleeps = inst->CallsOf(AUDIO_HOST_SLEEP);
  ASSERT_FALSE(sleeps.empty());
  // The countdown of one block runs from the event: the run that completes it asks first.
  EXPECT_EQ(sleeps[0].clock, stop + 44);
  states = inst->CallsOf(AUDIO_HOST_SET_PIN_STATE);
  ASSERT_EQ(states.size(), 4u);
  EXPECT_EQ(states.back().value, PS_ONE_CHANGE);
  for (const HostCall& c : states) EXPECT_LE(c.clock, stop);
}

}  // namespace
