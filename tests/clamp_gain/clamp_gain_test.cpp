// clamp_gain driven through its built library by the stand-in host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "plughost/plughost.h"
#include "tests/common/module_test.h"

using namespace plughost;

namespace {

enum Row : int { kMode = 0, kSignalIn = 1, kVelocity = 2, kOut = 3, kMin = 4, kMax = 5 };

constexpr int32_t kBlock = 64;
constexpr double kE = 2.718281828459045;

std::shared_ptr<Library> Lib() { return testkit::LoadModule("clamp_gain"); }

std::unique_ptr<Instance> MakeOpen(Options options = {}) {
  return testkit::OpenInstance(Lib(), 48000.0f, kBlock, options);
}

// The whole block holds one value; returns it.
float BlockValue(Instance& inst, int64_t block) {
  const auto& out = inst.Captured(kOut);
  const int64_t from = block * kBlock;
  for (int64_t k = from; k < from + kBlock; ++k)
    EXPECT_EQ(testkit::Bits(out[k]), testkit::Bits(out[from])) << k;
  return out[from];
}

TEST(ClampGainPins, IdentityAndTable) {
  const Identity id = ReadIdentity(*Lib());
  EXPECT_EQ(id.result, 1);
  EXPECT_EQ(id.name, "clamp_gain");
  EXPECT_EQ(id.id, "clamp_gain");
  EXPECT_EQ(id.module_flags, 0x100);
  EXPECT_FALSE(id.wrote_extra_flags);
  EXPECT_EQ(id.kit_version, 2230);
  EXPECT_EQ(Lib()->MakeModule(0, 2, nullptr, 0), nullptr);

  Instance inst(Lib());
  ASSERT_EQ(inst.Rows().size(), 6u);
  testkit::ExpectAudioRows(inst.Rows(), {
      {0, "Velocity", DR_IN, DT_CHOICE, nullptr, "OFF=0,ON=1"},
      {1, "Signal In", DR_IN, DT_FSAMPLE, nullptr, nullptr},
      {2, "Velocity", DR_IN, DT_FSAMPLE, nullptr, nullptr},
      {3, "Out", DR_OUT, DT_FSAMPLE, nullptr, nullptr},
      {4, "Min", DR_IN, DT_FLOAT32, nullptr, nullptr},
      {5, "Max", DR_IN, DT_FLOAT32, "10", nullptr},
  });
}

TEST(ClampGainClamp, BoundsAreRepaired) {
  struct Case {
    const char* what;
    double min, max;  // volts
    float in;
    float expected;
  } cases[] = {
      {"defaults: above the range", 0, 10, 1.5f, 1.0f},
      {"defaults: below the range", 0, 10, -0.2f, 0.0f},
      {"defaults: inside passes", 0, 10, 0.5f, 0.5f},
      {"Min above Max: just under Max (below)", 20, 5, 0.3f, 0.49f},
      {"Min above Max: just under Max (above)", 20, 5, 0.7f, 0.5f},
      {"Min above Max: the narrow range passes", 20, 5, 0.495f, 0.495f},
      {"a negative Min acts as 0", -5, 10, -0.1f, 0.0f},
      {"Max above 100 V acts as 100 V", 0, 150, 12.0f, 10.0f},
      {"Max above 100 V: inside passes", 0, 150, 9.0f, 9.0f},
      {"both above 100 V: Min kept under the capped Max", 120, 150, 5.0f, 9.99f},
      {"both above 100 V: above the range", 120, 150, 11.0f, 10.0f},
      {"a negative Max keeps Min at 0 (between them)", 0, -5, -0.3f, 0.0f},
      {"a negative Max keeps Min at 0 (below both)", 0, -5, -0.7f, 0.0f},
      {"a negative Max: above Max gives Max", 0, -5, 0.2f, -0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto inst = MakeOpen();
    inst->Set(kMin, c.min, 0);
    inst->Set(kMax, c.max, 0);
    inst->Set(kSignalIn, c.in, 0);
    inst->RunBlocks(1);
    EXPECT_FLOAT_EQ(BlockValue(*inst, 0), c.expected);
  }
}

TEST(ClampGainClamp, SteadyInputSleepsAfterOneBlockWithoutAnnouncing) {
  Options options;
  options.stop_after_sleep = false;  // see every later call too
  auto inst = MakeOpen(options);
  inst->ClearCalls();
  inst->Set(kSignalIn, 0.4, 20, PS_STEADY);
  inst->RunBlocks(4);
  const auto states = inst->CallsOf(AUDIO_HOST_SET_PIN_STATE);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].index, kOut);
  EXPECT_EQ(states[0].value, PS_STEADY);  // the input's own state
  const auto sleeps = inst->CallsOf(AUDIO_HOST_SLEEP);
  ASSERT_EQ(sleeps.size(), 3u);  // the run that uses up the block, then every call
  EXPECT_EQ(sleeps[0].clock, kBlock);
  EXPECT_FLOAT_EQ(inst->Captured(kOut).back(), 0.4f);
}

TEST(ClampGainClamp, StreamingInputIsReadAtTheBlocksFirstSample) {
  auto inst = MakeOpen();
  auto ramp = [](int64_t k) { return 0.001f * static_cast<float>(k); };
  inst->Stream(kSignalIn, ramp, 0);
  inst->RunBlocks(2);
  EXPECT_FLOAT_EQ(BlockValue(*inst, 0), ramp(0));
  EXPECT_FLOAT_EQ(BlockValue(*inst, 1), ramp(kBlock));
  // A run that starts inside the block still reads element 0.
  const int64_t split = 2 * kBlock + 10;
  inst->Set(kMax, 5.0, split);
  inst->RunBlocks(1);
  const auto& out = inst->Captured(kOut);
  for (int64_t k = split; k < 3 * kBlock; ++k) ASSERT_FLOAT_EQ(out[k], ramp(2 * kBlock)) << k;
  inst->Set(kMax, 1.0, 3 * kBlock);  // 0.1: the ramp is above it from here on
  inst->RunBlocks(1);
  EXPECT_FLOAT_EQ(BlockValue(*inst, 3), 0.1f);
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SLEEP), 0);
  EXPECT_EQ(inst->CallsOf(AUDIO_HOST_SET_PIN_STATE).back().value, PS_STREAMING);
}

// Mode ON: the steady output for a steady "Signal In" of 1.0 after a velocity event.
float GainFor(double velocity, double min_volts = 0, double max_volts = 10) {
  auto inst = MakeOpen();
  inst->Set(kMode, 1, 0);
  inst->Set(kMin, min_volts, 0);
  inst->Set(kMax, max_volts, 0);
  inst->Set(kVelocity, velocity, 0);
  inst->Set(kSignalIn, 1.0, 0);
  inst->RunBlocks(1);
  return BlockValue(*inst, 0);
}

TEST(ClampGainVelocity, ExponentialCurveBetweenTheBounds) {
  EXPECT_FLOAT_EQ(GainFor(1.0), 1.0f);
  EXPECT_NEAR(GainFor(0.5), (std::exp(0.5) - 1) / (kE - 1), 1e-6);  // about 0.3775
  EXPECT_NEAR(GainFor(0.5, 2, 6), 0.2 + 0.4 * (std::exp(0.5) - 1) / (kE - 1), 1e-6);
  // Velocity 0 gives gain 0, and a gain that small leaves "Signal In" unanswered: the clamp
  // process chosen at open goes on running.
  EXPECT_EQ(GainFor(0.0), 1.0f);
  EXPECT_EQ(GainFor(0.0, 0, 5), 0.5f);
}

TEST(ClampGainVelocity, GainBeforeAnyVelocityUsesExpZero) {
  auto inst = MakeOpen();
  inst->Set(kMode, 1, 0);
  inst->Set(kSignalIn, 1.0, 0);  // gain 0: no reaction yet
  // The refresh computes the gain from exp = 0 and fills the whole block with it; only the
  // clamp process's last run (one sample here) comes after it.
  inst->Set(kMax, 10.0, kBlock - 1);
  inst->RunBlocks(1);
  const auto& out = inst->Captured(kOut);
  for (int64_t k = 0; k < kBlock - 1; ++k) ASSERT_NEAR(out[k], -1.0 / (kE - 1), 1e-6) << k;  // about -0.582
  EXPECT_EQ(out[kBlock - 1], 1.0f);
}

TEST(ClampGainVelocity, StreamingInputFollowsEachNewGain) {
  auto inst = MakeOpen();
  inst->Set(kMode, 1, 0);
  inst->Set(kVelocity, 1.0, 0);
  auto wave = [](int64_t k) { return testkit::Noise(k, 7); };
  inst->Stream(kSignalIn, wave, 0);
  inst->RunBlocks(1);
  const int64_t change = kBlock + 17;
  inst->Set(kVelocity, 0.5, change);
  inst->RunBlocks(1);
  const auto& out = inst->Captured(kOut);
  const float half = static_cast<float>((std::exp(0.5) - 1) / (kE - 1));
  for (int64_t k = 0; k < change; ++k) ASSERT_FLOAT_EQ(out[k], wave(k)) << k;
  for (int64_t k = change; k < 2 * kBlock; ++k) ASSERT_NEAR(out[k], half * wave(k), 1e-6) << k;
  EXPECT_EQ(inst->CallsOf(AUDIO_HOST_SET_PIN_STATE).back().value, PS_STREAMING);
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SLEEP), 0);
}

TEST(ClampGainVelocity, SilentSteadyInputIsZeroFromTheNextBlock) {
  auto inst = MakeOpen();
  inst->Set(kMode, 1, 0);
  inst->Set(kVelocity, 1.0, 0);
  inst->RunBlocks(1);
  inst->ClearCalls();
  const int64_t at = kBlock + 10;
  inst->Set(kSignalIn, -0.3, at);
  inst->RunBlocks(2);
  EXPECT_EQ(BlockValue(*inst, 2), 0.0f);
  const auto states = inst->CallsOf(AUDIO_HOST_SET_PIN_STATE);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].value, PS_ONE_CHANGE);
  EXPECT_EQ(static_cast<int64_t>(static_cast<int32_t>(states[0].pointer)), at + kBlock);
  EXPECT_TRUE(inst->asleep());
}

TEST(ClampGainVelocity, SmallTopsAndTheTwoGainThresholds) {
  // "Max" 0.05 V: 0.005, above the velocity reaction's floor but not the refresh's.
  auto inst = MakeOpen();
  inst->Set(kMode, 1, 0);
  inst->Set(kMax, 0.05, 0);
  inst->Set(kVelocity, 1.0, 0);
  inst->Set(kSignalIn, 1.0, 0);
  inst->RunBlocks(1);
  EXPECT_FLOAT_EQ(BlockValue(*inst, 0), 0.005f);
  // The next refresh sets the gain to 0.
  inst->Set(kMin, 0.0, kBlock);
  inst->RunBlocks(1);
  EXPECT_EQ(BlockValue(*inst, 1), 0.0f);
}

TEST(ClampGainModes, ANewModeWaitsForTheNextEvent) {
  auto inst = MakeOpen();
  inst->Set(kVelocity, 1.0, 0);  // mode OFF: the velocity itself is not taken
  inst->Set(kSignalIn, 1.5, 0);
  inst->RunBlocks(1);
  EXPECT_FLOAT_EQ(BlockValue(*inst, 0), 1.0f);
  inst->Set(kMode, 1, kBlock);
  inst->RunBlocks(1);
  EXPECT_FLOAT_EQ(BlockValue(*inst, 1), 1.0f);
  // A velocity event under mode ON: the refresh uses exp = 0, then the gain follows.
  inst->Set(kVelocity, 1.0, 2 * kBlock);
  inst->Set(kSignalIn, 0.5, 2 * kBlock);
  inst->RunBlocks(1);
  EXPECT_FLOAT_EQ(BlockValue(*inst, 2), 0.5f);
  // Mode values other than 0 and 1 leave the output alone.
  inst->Set(kMode, 5, 3 * kBlock);
  inst->Set(kSignalIn, 0.25, 3 * kBlock);
  inst->Set(kMax, 2.0, 3 * kBlock);
  inst->RunBlocks(1);
  EXPECT_FLOAT_EQ(BlockValue(*inst, 3), 0.5f);
}

}  // namespace
