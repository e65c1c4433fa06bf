// hush_gate driven through its built library by the stand-in host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "plughost/plughost.h"
#include "tests/common/module_test.h"

using namespace plughost;

namespace {

enum Row : int {
  kInLeft = 0, kInRight = 1, kOutLeft = 2, kOutRight = 3, kGateOut = 4, kSleepCount = 5, kDbValue = 6,
};

constexpr int32_t kBlock = 64;
constexpr float kLoud = 0.5f;
constexpr float kWhisper = 1e-9f;  // -200 dB: below every threshold, yet visible when copied

std::shared_ptr<Library> Lib() { return testkit::LoadModule("hush_gate"); }

std::unique_ptr<Instance> MakeOpen(Options options = {}) {
  return testkit::OpenInstance(Lib(), 48000.0f, kBlock, options);
}

float Left(int64_t k) { return 0.25f + 1e-4f * static_cast<float>(k % 97); }
float Right(int64_t k) { return -0.25f - 1e-4f * static_cast<float>(k % 89); }

TEST(HushGatePins, IdentityAndTable) {
  const Identity id = ReadIdentity(*Lib());
  EXPECT_EQ(id.result, 1);
  EXPECT_EQ(id.name, "hush_gate");
  EXPECT_EQ(id.id, "hush_gate");
  EXPECT_EQ(id.module_flags, 0x100);
  EXPECT_FALSE(id.wrote_extra_flags);
  EXPECT_EQ(id.kit_version, 2230);
  EXPECT_EQ(Lib()->MakeModule(0, 2, nullptr, 0), nullptr);

  Instance inst(Lib());
  ASSERT_EQ(inst.Rows().size(), 7u);
  testkit::ExpectAudioRows(inst.Rows(), {
      {0, "In Left", DR_IN, DT_FSAMPLE, "0", nullptr},
      {1, "In Right", DR_IN, DT_FSAMPLE, "0", nullptr},
      {2, "Out Left", DR_OUT, DT_FSAMPLE, nullptr, nullptr},
      {3, "Out Right", DR_OUT, DT_FSAMPLE, nullptr, nullptr},
      {4, "Gate Out", DR_OUT, DT_FSAMPLE, nullptr, nullptr},
      {5, "Sleep Count", DR_IN, DT_FLOAT32, "1000", nullptr},
      {6, "DB Value", DR_IN, DT_CHOICE, "2",
       "-180=0,-170=1,-160=2,-150=3,-140=4,-130=5,-120=6,-110=7,-100=8,-90=9,-80=10,-70=11,"
       "-60=12,-50=13,-40=14,-30=15,-20=16"},
  });
}

TEST(HushGateWake, RestingFromOpenThenWakingWithoutAudio) {
  auto inst = MakeOpen();
  inst->ClearCalls();
  inst->RunBlocks(3);
  // Silent inputs: nothing announced, nothing written, the host keeps calling.
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SET_PIN_STATE), 0);
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SLEEP), 0);
  for (float v : inst->Captured(kGateOut)) ASSERT_EQ(v, 0.0f);

  const int64_t wake = 3 * kBlock;
  inst->Stream(kInLeft, Left, wake);
  inst->Stream(kInRight, Right, wake);
  inst->ClearCalls();
  inst->RunBlocks(3);
  const auto states = inst->CallsOf(AUDIO_HOST_SET_PIN_STATE);
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[0].index, kOutLeft);
  EXPECT_EQ(states[0].value, PS_STREAMING);
  EXPECT_EQ(states[1].index, kOutRight);
  EXPECT_EQ(states[1].value, PS_STREAMING);
  EXPECT_EQ(states[2].index, kGateOut);
  EXPECT_EQ(states[2].value, PS_ONE_CHANGE);
  for (const HostCall& c : states) EXPECT_EQ(c.clock, wake);
  const auto& gate = inst->Captured(kGateOut);
  const auto& left = inst->Captured(kOutLeft);
  const auto& right = inst->Captured(kOutRight);
  // The waking call writes no audio; copying starts with the next call.
  for (int64_t k = wake; k < wake + kBlock; ++k) {
    ASSERT_EQ(gate[k], 1.0f) << k;
    ASSERT_EQ(left[k], 0.0f) << k;
  }
  for (int64_t k = wake + kBlock; k < wake + 3 * kBlock; ++k) {
    ASSERT_EQ(gate[k], 1.0f) << k;
    ASSERT_EQ(left[k], Left(k)) << k;
    ASSERT_EQ(right[k], Right(k)) << k;
  }
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SLEEP), 0);
}

// Does a resting module wake on a steady pair (left, right) under this "DB Value"?
// Without the host's initial events the start threshold of -120 dB holds.
bool Wakes(int db_value, float left, float right, bool initial_events = true) {
  Options options;
  options.initial_events = initial_events;
  auto inst = MakeOpen(options);
  if (db_value >= 0 || initial_events) inst->Set(kDbValue, db_value, 0);
  inst->Set(kInLeft, left, 0);
  inst->Set(kInRight, right, 0);
  inst->RunBlocks(1);
  return inst->Captured(kGateOut).back() == 1.0f;
}

TEST(HushGateWake, ThresholdTable) {
  struct Case {
    const char* what;
    int db_value;  // -100: not reported (start value)
    float left, right;
    bool initial_events;
    bool wakes;
  } cases[] = {
      {"start value -120 dB: 0.001 (-80 dB) wakes", -100, 0.001f, 0.001f, false, true},
      {"start value -120 dB: -130 dB does not wake", -100, 3e-6f, 3e-6f, false, false},
      {"default -160 dB: -130 dB wakes", 2, 3e-6f, 3e-6f, true, true},
      {"index 16 is -20 dB: exactly at it does not wake", 16, 1.0f, -1.0f, true, false},
      {"index 16 is -20 dB: above it wakes", 16, 1.01f, 1.01f, true, true},
      {"index 0 is -180 dB: -170.5 dB wakes", 0, 3e-8f, 3e-8f, true, true},
      {"index 1 is -170 dB: -170.5 dB does not", 1, 3e-8f, 3e-8f, true, false},
      {"an unlisted index is -160 dB: -150.5 wakes", 17, 3e-7f, 3e-7f, true, true},
      {"an unlisted index is -160 dB: -170.5 does not", -3, 3e-8f, 3e-8f, true, false},
      {"one loud channel does not wake", 2, kLoud, 0.0f, true, false},
      {"nor does the other", 2, 0.0f, kLoud, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Wakes(c.db_value, c.left, c.right, c.initial_events), c.wakes);
  }
}

// Awake after one loud block, then the left channel quiet from `quiet_from` on and the right
// quiet or not; the block index (from 0) of the call that goes to rest, or -1.
struct RestRun {
  int rest_block = -1;
  std::unique_ptr<Instance> inst;
};

RestRun RunQuiet(double sleep_count, bool right_quiet, int blocks, int db_value = 2) {
  RestRun r;
  r.inst = MakeOpen();
  Instance& inst = *r.inst;
  inst.Set(kSleepCount, sleep_count, 0);
  inst.Set(kDbValue, db_value, 0);
  const int64_t quiet_from = 2 * kBlock;  // block 0 wakes, block 1 copies loud audio
  inst.Stream(kInLeft, [=](int64_t k) { return k < quiet_from ? kLoud : kWhisper; }, 0);
  inst.Stream(kInRight, [=](int64_t k) { return k < quiet_from || !right_quiet ? kLoud : 0.0f; }, 0);
  for (int b = 0; b < blocks && r.rest_block < 0; ++b) {
    inst.ClearCalls();
    inst.RunBlocks(1);
    for (const HostCall& c : inst.CallsOf(AUDIO_HOST_SET_PIN_STATE))
      if (c.value == PS_ONE_CHANGE && c.index == kOutLeft) r.rest_block = b;
  }
  return r;
}

TEST(HushGateRest, QuietCallsBeforeRest) {
  struct Case {
    const char* what;
    double sleep_count;
    int rest_block;  // quiet calls start with block 2
  } cases[] = {
      {"Sleep Count 3: calls 1 to 4 copy, call 5 rests", 3.0, 6},
      {"Sleep Count 2.9 counts as 2", 2.9, 5},
      {"Sleep Count 0: the second quiet call rests", 0.0, 3},
      {"a negative count rests on the first quiet call", -1.0, 2},
      {"a count beyond any int32 never rests", 1e12, -1},
      {"no number counts as 0", std::numeric_limits<double>::quiet_NaN(), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RunQuiet(c.sleep_count, true, 12).rest_block, c.rest_block);
  }
}

TEST(HushGateRest, RestWritesSilenceOnceAndLeavesTheOutputs) {
  RestRun r = RunQuiet(3.0, true, 12);
  ASSERT_EQ(r.rest_block, 6);
  Instance& inst = *r.inst;
  // Three announcements, all of them steady.
  const auto states = inst.CallsOf(AUDIO_HOST_SET_PIN_STATE);
  ASSERT_EQ(states.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(states[i].index, kOutLeft + i);
    EXPECT_EQ(states[i].value, PS_ONE_CHANGE);
  }
  inst.RunBlocks(2);
  const auto& left = inst.Captured(kOutLeft);
  const auto& right = inst.Captured(kOutRight);
  const auto& gate = inst.Captured(kGateOut);
  // Blocks 2 to 5 copy the quiet input; the count is not reset by copying.
  for (int64_t k = 2 * kBlock; k < 6 * kBlock; ++k) {
    ASSERT_EQ(left[k], kWhisper) << k;
    ASSERT_EQ(right[k], 0.0f) << k;
    ASSERT_EQ(gate[k], 1.0f) << k;
  }
  // From the resting call on: silence and a closed gate, and no more states.
  for (int64_t k = 6 * kBlock; k < 9 * kBlock; ++k) {
    ASSERT_EQ(left[k], 0.0f) << k;
    ASSERT_EQ(gate[k], 0.0f) << k;
  }
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SET_PIN_STATE), 3);
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SLEEP), 0);
}

TEST(HushGateRest, OneChannelAtOrAboveTheThresholdKeepsItAwake) {
  // The right channel stays loud: no rest, and the quiet left channel is still copied.
  RestRun loud = RunQuiet(1.0, false, 10);
  EXPECT_EQ(loud.rest_block, -1);
  EXPECT_EQ(loud.inst->Captured(kOutLeft).back(), kWhisper);
  EXPECT_EQ(loud.inst->Captured(kOutRight).back(), kLoud);

  // Exactly at the threshold (1.0 is -20 dB, "DB Value" 16) keeps it awake too.
  auto inst = MakeOpen();
  inst->Set(kSleepCount, 0.0, 0);
  inst->Set(kDbValue, 16, 0);
  inst->Stream(kInLeft, [](int64_t k) { return k < kBlock ? 2.0f : 1.0f; }, 0);
  inst->Stream(kInRight, [](int64_t) { return 0.0f; }, 0);
  inst->SendPinState(kInRight, PS_STREAMING, 0);
  inst->Set(kInRight, 0.0, 0);
  inst->Stream(kInRight, [](int64_t k) { return k < kBlock ? 2.0f : 0.0f; }, 0);
  inst->RunBlocks(6);
  EXPECT_EQ(inst->Captured(kGateOut).back(), 1.0f);
  EXPECT_EQ(inst->Captured(kOutLeft).back(), 1.0f);
}

TEST(HushGateRest, EveryRunCountsAsACall) {
  // Events split blocks into runs, and each run counts: with Sleep Count 1, three quiet runs
  // rest, here within one block.
  RestRun r = RunQuiet(1.0, true, 2);
  Instance& inst = *r.inst;
  ASSERT_EQ(r.rest_block, -1);
  inst.ClearCalls();
  const int64_t block = 2 * kBlock;
  inst.Set(kDbValue, 2, block + 10);
  inst.Set(kDbValue, 2, block + 20);
  inst.RunBlocks(1);
  const auto states = inst.CallsOf(AUDIO_HOST_SET_PIN_STATE);
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[0].clock, block + 20);
  // The rest silences the whole block, the runs copied before it included.
  for (int64_t k = block; k < block + kBlock; ++k) ASSERT_EQ(inst.Captured(kOutLeft)[k], 0.0f) << k;
}

}  // namespace
