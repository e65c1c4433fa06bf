// range_mapper driven through its built library by the stand-in host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "plughost/plughost.h"
#include "tests/common/module_test.h"

using namespace plughost;

namespace {

// Row indices follow the pin table checked in IdentityAndTable: the input and output come first,
// then the four bounds, then the mode choice.
enum Row : int { kInput = 0, kOutput = 1, kInMin = 2, kInMax = 3, kOutMin = 4, kOutMax = 5, kLimit = 6 };

// Every test places its events relative to this block length, for example kBlock + 10 or 2 *
// kBlock.
constexpr int32_t kBlock = 64;

std::shared_ptr<Library> Lib() { return testkit::LoadModule("range_mapper"); }

std::unique_ptr<Instance> MakeOpen(Options options = {}) {
  // Opens the instance at 48 kHz with 64-sample blocks and passes the options through unchanged.
  return testkit::OpenInstance(Lib(), 48000.0f, kBlock, options);
}

TEST(RangeMapperPins, IdentityAndTable) {
  const Identity id = ReadIdentity(*Lib());
  EXPECT_EQ(id.result, 1);
  EXPECT_EQ(id.name, "range_mapper");
  EXPECT_EQ(id.id, "range_mapper");
  EXPECT_FALSE(id.wrote_module_flags);
  EXPECT_FALSE(id.wrote_extra_flags);
  EXPECT_EQ(id.kit_version, 2230);
  // Asking with 1 gives result 0 and writes no name, but the kit version is still written.
  const Identity other = ReadIdentity(*Lib(), 1);
  EXPECT_EQ(other.result, 0);
  EXPECT_EQ(other.kit_version, 2230);
  EXPECT_FALSE(other.wrote_name);
  EXPECT_EQ(Lib()->MakeModule(0, 2, nullptr, 0), nullptr);

  Instance inst(Lib());
  ASSERT_EQ(inst.Rows().size(), 7u);
  // The bounds are in volts while the stream carries samples. With the defaults, the sample range
  // [0, 0.5] maps onto [0, 1], so one volt is 0.1 in sample units.
  testkit::ExpectAudioRows(inst.Rows(), {
      {0, "Input L", DR_IN, DT_FSAMPLE, "0", nullptr},
      {1, "Output L", DR_OUT, DT_FSAMPLE, nullptr, nullptr},
      {2, "In Min", DR_IN, DT_FLOAT32, "0", "10,0,10,0"},
      {3, "In Max", DR_IN, DT_FLOAT32, "5", "10,0,10,0"},
      {4, "Out Min", DR_IN, DT_FLOAT32, "0", "10,0,10,0"},
      {5, "Out Max", DR_IN, DT_FLOAT32, "10", "10,0,10,0"},
      {6, "Limit", DR_IN, DT_CHOICE, "0", "Rescaler=0,Limiter=1"},
  });
}

// A steady input under given bounds (in volts) and mode: the value of the block after it.
float MapSteady(float x, int limit, float in_min = 0, float in_max = 5, float out_min = 0,
                float out_max = 10) {
  auto inst = MakeOpen();
  inst->Set(kInMin, in_min);
  inst->Set(kInMax, in_max);
  inst->Set(kOutMin, out_min);
  inst->Set(kOutMax, out_max);
  inst->Set(kLimit, limit);
  inst->Set(kInput, x);
  inst->RunBlocks(1);
  const auto& out = inst->Captured(kOutput);
  // The check compares bit patterns, not float values, so every sample of the block must be
  // identical to the first, down to the sign of zero.
  for (int32_t k = 1; k < kBlock; ++k) EXPECT_EQ(testkit::Bits(out[k]), testkit::Bits(out[0])) << k;
  return out[0];
}

// Rescaler example with an output offset: 0.25 lies halfway through [0, 0.5], and the output range
// is [0.2, 0.4], so the result is 0.3. With In Min equal to In Max, the result is Out Min (0.2).
// The limiter clamps to the input range and ignores the output bounds.
TEST(RangeMapperMap, RescalerAndLimiter) {
  struct Case {
    const char* what;
    float x;
    int limit;
    float in_min, in_max, out_min, out_max;
    float expected;
  } cases[] = {
      {"defaults: [0, 0.5] onto [0, 1]", 0.25f, 0, 0, 5, 0, 10, 0.5f},
      {"defaults: top of the input range", 0.5f, 0, 0, 5, 0, 10, 1.0f},
      {"defaults: the rescaler does not clamp", 0.75f, 0, 0, 5, 0, 10, 1.5f},
      {"an output range with an offset", 0.25f, 0, 0, 5, 2, 4, 0.3f},
      {"In Min above In Max inverts the map", 0.25f, 0, 5, 0, 0, 10, 0.5f},
      {"an empty input range gives Out Min", 0.7f, 0, 3, 3, 2, 10, 0.2f},
      {"limiter: above the range", 0.75f, 1, 0, 5, 0, 10, 0.5f},
      {"limiter: below the range", -0.1f, 1, 0, 5, 0, 10, 0.0f},
      {"limiter: inside the range passes", 0.3f, 1, 0, 5, 7, 9, 0.3f},
      {"limiter: any choice above 0", 0.75f, 3, 0, 5, 0, 10, 0.5f},
      {"limiter, inverted: below In Min gives In Min", 0.25f, 1, 5, 0, 0, 10, 0.5f},
      {"limiter, inverted: the others give In Max", 0.75f, 1, 5, 0, 0, 10, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // EXPECT_FLOAT_EQ allows a few ULPs, so rounding in the rescale does not fail these cases.
    EXPECT_FLOAT_EQ(MapSteady(c.x, c.limit, c.in_min, c.in_max, c.out_min, c.out_max), c.expected);
  }
}

TEST(RangeMapperMap, StreamingInputIsReadOncePerRun) {
  auto inst = MakeOpen();
  // The ramp is 0.01 per sample, so the value read at the start of a run tells which sample set
  // the whole run.
  inst->Stream(kInput, [](int64_t k) { return 0.01f * static_cast<float>(k); }, 0);
  inst->RunBlocks(1);
  // An event splits the next block; the new bound is used from the run it starts.
  const int64_t split = kBlock + 10;
  inst->Set(kOutMax, 20.0, split);
  inst->RunBlocks(1);
  const auto& out = inst->Captured(kOutput);
  auto map = [](int64_t k, float out_max) { return 0.01f * static_cast<float>(k) / 0.5f * out_max; };
  // Expected values worked through: the first block reads k = 0, giving 0. Samples 64 to 73 read
  // 0.64, giving 0.64 / 0.5 * 1 = 1.28. From sample 74, Out Max is 20 V (2.0), giving 0.74 / 0.5 *
  // 2 = 2.96.
  for (int64_t k = 0; k < kBlock; ++k) ASSERT_FLOAT_EQ(out[k], map(0, 1.0f)) << k;
  for (int64_t k = kBlock; k < split; ++k) ASSERT_FLOAT_EQ(out[k], map(kBlock, 1.0f)) << k;
  for (int64_t k = split; k < 2 * kBlock; ++k) ASSERT_FLOAT_EQ(out[k], map(split, 2.0f)) << k;
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SLEEP), 0);

  // The limiter streams the same way.
  inst->Set(kLimit, 1, 2 * kBlock);
  inst->RunBlocks(1);
  // The run starts at sample 128, where the input is 1.28, above In Max (0.5), so the limiter
  // holds the whole block at 0.5.
  for (int64_t k = 2 * kBlock; k < 3 * kBlock; ++k) ASSERT_FLOAT_EQ(out[k], 0.5f) << k;
  EXPECT_FALSE(inst->asleep());
}

TEST(RangeMapperStates, OutputStateFollowsTheInput) {
  struct Case {
    const char* what;
    float value;
    int32_t state;
    int32_t announced;
  } cases[] = {
      {"steady non-zero input passes its state", 0.3f, PS_STEADY, PS_STEADY},
      {"steady silent input is a change", 0.0f, PS_STEADY, PS_ONE_CHANGE},
      {"one change passes", 0.3f, PS_ONE_CHANGE, PS_ONE_CHANGE},
      {"streaming passes", 0.0f, PS_STREAMING, PS_STREAMING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto inst = MakeOpen();
    inst->RunBlocks(1);
    inst->ClearCalls();
    // The first block has already run, so this event lands at the start of the second block. Only
    // the output row, row 1, is expected to announce a state, and it does so once, at that clock.
    inst->Set(kInput, c.value, kBlock, c.state);
    inst->RunBlocks(1);
    const auto states = inst->CallsOf(AUDIO_HOST_SET_PIN_STATE);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].index, 1);
    EXPECT_EQ(states[0].value, c.announced);
    EXPECT_EQ(states[0].clock, kBlock);
  }
}

TEST(RangeMapperSleep, SteadyInputSleepsAfterOneBlockWithoutAnnouncing) {
  Options options;
  options.stop_after_sleep = false;  // see every later call too
  auto inst = MakeOpen(options);
  const int64_t event = 20;
  inst->Set(kInput, 0.25, event);
  inst->RunBlocks(4);
  const auto sleeps = inst->CallsOf(AUDIO_HOST_SLEEP);
  ASSERT_EQ(sleeps.size(), 3u);  // from the run that completes the block, then every call
  // 44 samples in the first block, so the next run uses up the countdown.
  EXPECT_EQ(sleeps[0].clock, kBlock);
  // Only the events announce states; the request to sleep announces nothing.
  for (const HostCall& c : inst->CallsOf(AUDIO_HOST_SET_PIN_STATE)) EXPECT_LE(c.clock, event);
  // A steady input of 0.25 maps to 0.5 under the default bounds.
  EXPECT_FLOAT_EQ(inst->Captured(kOutput).back(), 0.5f);

  // Streaming again: no more requests.
  inst->ClearCalls();
  // The stream starts at the current clock, so the output follows it from the next run onward. An
  // input of 0.1 maps to 0.2.
  inst->Stream(kInput, [](int64_t) { return 0.1f; }, inst->Clock());
  inst->RunBlocks(3);
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SLEEP), 0);
  EXPECT_FLOAT_EQ(inst->Captured(kOutput).back(), 0.2f);
}

}  // namespace
