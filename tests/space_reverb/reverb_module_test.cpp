// space_reverb driven through its built library by the stand-in host. Where an exact figure
// is needed, a ReverbEngine configured as the module should have configured its own serves
// as the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "plughost/plughost.h"
#include "tests/common/module_test.h"
#include "reverb/space_reverb/reverb_engine.h"
#include "reverb/space_reverb/tunings.h"

using namespace plughost;

namespace {

using testkit::Bits;
using testkit::Noise;

enum Row : int {
  kOnOff = 0, kSliders = 1, kMode = 2, kGate = 3, kFreeze = 4, kLeftIn = 5, kRightIn = 6,
  kLeftOut = 7, kRightOut = 8, kTime = 9, kDamp = 10, kWidth = 11, kMix = 12,
  kAllpassAmount = 13, kCombAmount = 14, kComb1 = 15, kAllpass1 = 23, kCombScale = 27,
  kCombMinVal = 28, kGateMode = 29, kWaitTime = 30, kEchoAmt = 31, kSizeLimit = 32,
  kCustomAp = 33, kMute = 34, kCombMode = 35,
};

constexpr float kRate = 44100.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::shared_ptr<Library> Reverb() {
  return testkit::LoadModule("space_reverb");
}

std::unique_ptr<Instance> Make(int32_t block, Options options = {}, float rate = kRate) {
  auto inst = std::make_unique<Instance>(Reverb(), options);
  inst->SetSampleRate(rate);
  inst->SetBlockSize(block);
  return inst;
}

// Index of the first sample from `from` on whose magnitude exceeds zero; -1 when none.
int64_t FirstNonZero(const std::vector<float>& v, int64_t from = 0) {
  for (int64_t k = from; k < static_cast<int64_t>(v.size()); ++k)
    if (v[k] != 0.0f) return k;
  return -1;
}

// A reference engine with the module's open-time set-up.
std::unique_ptr<ReverbEngine> ReferenceEngine(float rate = kRate) {
  auto engine = std::make_unique<ReverbEngine>();
  engine->Init(rate, 4.32f);
  return engine;
}

// ---------------------------------------------------------------------------------------
// Sound path

TEST(ReverbSound, ImpulseComesBackAfterOneCombLength) {
  // Switched on, Mix 10 V, Mode 0, "Echo Amt" 19 (scale 1: the default tuning), one comb,
  // no allpass, "Wait Time" 12, block 1024.
  auto inst = Make(1024);
  inst->Open();
  inst->Set(kOnOff, 1, 0);
  inst->Set(kMix, 1.0, 0);
  inst->Set(kEchoAmt, 19, 0);
  inst->Set(kCombAmount, 1, 0);
  inst->Set(kAllpassAmount, 0, 0);
  inst->Set(kWaitTime, 12, 0);
  constexpr int64_t kImpulseAt = 3000;
  inst->Set(kLeftIn, 1.0, kImpulseAt);
  inst->Set(kLeftIn, 0.0, kImpulseAt + 1);
  inst->RunSamples(kImpulseAt + 40000);

  // Comb 1 is 0.186 of 190512 samples; its input gain is 0.015 + 0.065 (no allpass stage),
  // and the wet gain after an "AllPass Amount" event is 1.5. Width 10 V: the right channel
  // carries half the comb sum at once.
  const int64_t comb1 = static_cast<int64_t>(190512.0f * 0.186f);
  ASSERT_EQ(comb1, 35435);
  const float comb_out = (0.015f + 0.065f) * (1.0f + 0.0f);
  const auto& left = inst->Captured(kLeftOut);
  const auto& right = inst->Captured(kRightOut);
  EXPECT_EQ(FirstNonZero(left), kImpulseAt + comb1);
  EXPECT_EQ(left[kImpulseAt + comb1], 1.5f * comb_out);
  EXPECT_EQ(FirstNonZero(right), kImpulseAt + comb1);
  EXPECT_EQ(right[kImpulseAt + comb1], 1.5f * (0.5f * comb_out + 0.0f));
}

TEST(ReverbSound, TuningsReachTheEngine) {
  // The first echo of one comb shows comb 1's length; with one allpass stage the second
  // non-zero sample shows the stage's length.
  struct Case {
    const char* what;
    std::vector<std::pair<int, double>> settings;
    int64_t comb;
    int64_t stage;  // -1: no allpass stage
  };
  const Case cases[] = {
      {"table, Room 1", {{kEchoAmt, 10}}, 3543, -1},
      {"table, Comb_Mode halves nothing below 0.02", {{kEchoAmt, 19}, {kCombMode, 1}},
       static_cast<int64_t>(190512.0f * (0.186f * static_cast<float>(1.0 * 0.02))), -1},
      {"sliders, Comb 1 at 1422, scale 0.01",
       {{kEchoAmt, 10}, {kComb1, 1422}, {kCombScale, 0.01}, {kSliders, 1}}, 27090, -1},
      {"Mode 299 at Echoes 4", {{kEchoAmt, 19}, {kMode, 299}},
       static_cast<int64_t>(190512.0f * 0.198791f), -1},
      {"Custom AP from the table", {{kEchoAmt, 19}, {kCustomAp, 1}, {kAllpassAmount, 1}}, 35435, 353},
      {"AllPass 1 pin at 2", {{kEchoAmt, 19}, {kAllpass1, 2}, {kAllpassAmount, 1}}, 35435,
       static_cast<int64_t>(190512.0f * (2.0f * 0.001f))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto inst = Make(1024);
    inst->Open();
    inst->Set(kOnOff, 1, 0);
    inst->Set(kMix, 1.0, 0);
    inst->Set(kCombAmount, 1, 0);
    inst->Set(kAllpassAmount, 0, 0);
    inst->Set(kWaitTime, 12, 0);
    for (const auto& [row, value] : c.settings) inst->Set(row, value, 0);
    constexpr int64_t kImpulseAt = 100;
    inst->Set(kLeftIn, 1.0, kImpulseAt);
    inst->Set(kLeftIn, 0.0, kImpulseAt + 1);
    inst->RunSamples(kImpulseAt + c.comb + (c.stage > 0 ? c.stage : 0) + 10);
    const auto& left = inst->Captured(kLeftOut);
    const int64_t first = FirstNonZero(left);
    EXPECT_EQ(first, kImpulseAt + c.comb);
    if (c.stage > 0) {
      EXPECT_EQ(FirstNonZero(left, first + 1), first + c.stage);
    }
  }
}

TEST(ReverbSound, WholeBlockAndPerSamplePathsMatchUntilIdle) {
  // Block 1024 takes the whole-block path through ProcessFour, block 1023 the per-sample
  // path; the sound is the same bit for bit until the module goes idle.
  std::vector<float> outputs[2][2];
  int64_t idle_at[2] = {-1, -1};
  const int32_t blocks[2] = {1024, 1023};
  for (int i = 0; i < 2; ++i) {
    auto inst = Make(blocks[i]);
    inst->Open();
    inst->Set(kOnOff, 1, 0);
    inst->Set(kMix, 0.4, 0);
    inst->Set(kEchoAmt, 5, 0);
    inst->Set(kTime, 0.0, 0);
    inst->Set(kDamp, 0.3, 0);
    inst->Set(kWaitTime, 0, 0);
    inst->Stream(kLeftIn, [](int64_t t) { return t < 30000 ? Noise(t, 1) : 0.0f; }, 0);
    inst->Stream(kRightIn, [](int64_t t) { return t < 30000 ? Noise(t, 2) : 0.0f; }, 0);
    inst->RunSamples(static_cast<int64_t>(kRate) * 16);
    outputs[i][0] = inst->Captured(kLeftOut);
    outputs[i][1] = inst->Captured(kRightOut);
    const auto changes = inst->CallsOf(AUDIO_HOST_PROCESS_CHANGED);
    ASSERT_FALSE(changes.empty());
    idle_at[i] = changes.back().clock;
    EXPECT_TRUE(inst->asleep());
  }
  const int64_t until = std::min(idle_at[0], idle_at[1]);
  ASSERT_GT(until, 100000);
  for (int ch = 0; ch < 2; ++ch) {
    for (int64_t k = 0; k < until; ++k) {
      ASSERT_EQ(Bits(outputs[0][ch][k]), Bits(outputs[1][ch][k])) << "channel " << ch << " sample " << k;
    }
  }
}

// Which input buffer each output shares, if any.
enum class Sharing { kNone, kSameSide, kCrossed };

// Renders noise with an event inside every block, so the whole-block path gets runs that
// neither start at 0 nor cover a multiple of four.
std::vector<float> RenderWithSplitRuns(int32_t open_block, int32_t run_block, Options options = {},
                                       Sharing share = Sharing::kNone, bool split = true) {
  auto inst = Make(open_block, options);
  if (share == Sharing::kSameSide) {
    inst->ShareBuffer(kLeftIn, kLeftOut);
    inst->ShareBuffer(kRightIn, kRightOut);
  } else if (share == Sharing::kCrossed) {
    inst->ShareBuffer(kLeftIn, kRightOut);
    inst->ShareBuffer(kRightIn, kLeftOut);
  }
  inst->Open();
  if (run_block != open_block) inst->SetBlockSize(run_block);
  inst->Set(kOnOff, 1, 0);
  inst->Set(kMix, 0.5, 0);
  inst->Set(kEchoAmt, 10, 0);
  inst->Set(kWaitTime, 12, 0);
  inst->Stream(kLeftIn, [](int64_t t) { return Noise(t, 3); }, 0);
  inst->Stream(kRightIn, [](int64_t t) { return Noise(t, 4); }, 0);
  for (int b = 0; split && b < 40; ++b) inst->Set(kDamp, 0.5, static_cast<int64_t>(b) * run_block + 10);
  inst->RunBlocks(40);
  std::vector<float> out = inst->Captured(kLeftOut);
  const auto& right = inst->Captured(kRightOut);
  out.insert(out.end(), right.begin(), right.end());
  return out;
}

TEST(ReverbSound, WholeBlockPathStaysInsideItsRun) {
  // Opened with 64, then the host raises the block size to 131: runs of 121 are at least the
  // saved block size but start at 10 and do not divide into groups of four. The per-sample
  // path (opened with an odd size) is the reference.
  const std::vector<float> reference = RenderWithSplitRuns(63, 131);
  const std::vector<float> whole = RenderWithSplitRuns(64, 131);
  ASSERT_EQ(reference.size(), whole.size());
  for (std::size_t k = 0; k < reference.size(); ++k)
    ASSERT_EQ(Bits(reference[k]), Bits(whole[k])) << k;
}

TEST(ReverbSound, UnalignedAndSharedBuffersGiveTheSameSound) {
  const std::vector<float> reference = RenderWithSplitRuns(64, 64);
  Options misaligned;
  misaligned.misalign_floats = 1;
  EXPECT_EQ(RenderWithSplitRuns(64, 64, misaligned), reference);
  EXPECT_EQ(RenderWithSplitRuns(64, 64, {}, Sharing::kSameSide), reference);
  // Each output over the other side's input: both inputs of a sample are read before either
  // output is written.
  EXPECT_EQ(RenderWithSplitRuns(64, 64, {}, Sharing::kCrossed), reference);
  const std::vector<float> whole_blocks = RenderWithSplitRuns(64, 64, {}, Sharing::kNone, false);
  EXPECT_EQ(RenderWithSplitRuns(64, 64, {}, Sharing::kSameSide, false), whole_blocks);
  EXPECT_EQ(RenderWithSplitRuns(64, 64, {}, Sharing::kCrossed, false), whole_blocks);
}

TEST(ReverbSound, MixWetGainAndStreamsFollowTheReferenceEngine) {
  // Without the host's initial events the module runs on its open-time values: wet gain 1.2
  // until an "AllPass Amount" event makes it 1.5 for any count. A streaming "Time" is read at
  // the first sample of each run; a streaming "Width" is not followed.
  for (int allpass = -1; allpass <= 4; ++allpass) {
    SCOPED_TRACE(allpass);
    Options o;
    o.initial_events = false;
    auto inst = Make(64, o);
    inst->Open();
    inst->Set(kOnOff, 1, 0);
    inst->Set(kMix, 0.75, 0);
    if (allpass >= 0) inst->Set(kAllpassAmount, allpass, 0);
    inst->Stream(kLeftIn, [](int64_t t) { return Noise(t, 5); }, 0);
    inst->Stream(kRightIn, [](int64_t t) { return Noise(t, 6); }, 0);
    auto time = [](int64_t t) { return 0.2f + 0.7f * static_cast<float>(t % 5000) / 5000.0f; };
    inst->Stream(kTime, time, 0);
    inst->Stream(kWidth, [](int64_t) { return 0.1f; }, 0);
    constexpr int kBlocks = 200;
    inst->RunBlocks(kBlocks);

    auto ref = ReferenceEngine();
    if (allpass >= 0) ref->SetAllpassCount(static_cast<int16_t>(allpass));
    const float wet = (allpass >= 0 ? 1.5f : 1.2f) * 0.75f;
    const float dry = 1.0f - 0.75f;
    const auto& left = inst->Captured(kLeftOut);
    const auto& right = inst->Captured(kRightOut);
    for (int64_t k = 0; k < kBlocks * 64; ++k) {
      if (k % 64 == 0) ref->SetRoomSize(time(k));
      const float in_l = Noise(k, 5), in_r = Noise(k, 6);
      float l = in_l, r = in_r;
      ref->ProcessSample(l, r);
      ASSERT_EQ(Bits(left[k]), Bits(wet * l + dry * in_l)) << k;
      ASSERT_EQ(Bits(right[k]), Bits(wet * r + dry * in_r)) << k;
    }
  }
}

TEST(ReverbSound, MixExtremes) {
  // 0 V: the dry input only. 10 V: only the reverb.
  for (double mix : {0.0, 1.0}) {
    auto inst = Make(256);
    inst->Open();
    inst->Set(kOnOff, 1, 0);
    inst->Set(kMix, mix, 0);
    inst->Set(kEchoAmt, 5, 0);
    inst->Set(kWaitTime, 12, 0);
    inst->Set(kLeftIn, 0.5, 0);
    inst->RunBlocks(20);
    const auto& left = inst->Captured(kLeftOut);
    if (mix == 0.0) {
      for (float v : left) {
        ASSERT_EQ(v, 0.5f);
      }
    } else {
      EXPECT_EQ(left[0], 0.0f);  // nothing has come back from the combs yet
      EXPECT_NE(left.back(), 0.0f);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Freeze and mute

TEST(ReverbState, FreezeHoldsTheTailWhileTheDryPathGoesOn) {
  auto inst = Make(128);
  inst->Open();
  inst->Set(kOnOff, 1, 0);
  inst->Set(kMix, 0.5, 0);
  inst->Set(kEchoAmt, 5, 0);
  inst->Set(kWaitTime, 12, 0);
  inst->Stream(kLeftIn, [](int64_t t) { return Noise(t, 7); }, 0);
  inst->Stream(kRightIn, [](int64_t t) { return Noise(t, 8); }, 0);
  constexpr int64_t kFreezeAt = 128 * 100 + 5;
  inst->Set(kFreeze, 1.0, kFreezeAt);
  inst->RunBlocks(100 + 400);
  // The wet part no longer hears the input and does not decay.
  const auto& left = inst->Captured(kLeftOut);
  double late_wet = 0;
  for (int64_t k = 128 * 450; k < 128 * 500; ++k) {
    const float wet = left[k] - 0.5f * Noise(k, 7);
    late_wet = std::max(late_wet, static_cast<double>(std::fabs(wet)));
  }
  EXPECT_GT(late_wet, 0.01);

  // "Mute" clears the held sound at once; with the input gone only silence is left for at
  // least the shortest comb length.
  inst->Stream(kLeftIn, [](int64_t) { return 0.0f; }, inst->Clock());
  inst->Stream(kRightIn, [](int64_t) { return 0.0f; }, inst->Clock());
  const int64_t mute_at = inst->Clock() + 7;
  inst->Set(kMute, 1.0, mute_at);
  inst->RunBlocks(10);
  for (int64_t k = mute_at; k < mute_at + 1000; ++k) {
    ASSERT_EQ(inst->Captured(kLeftOut)[k], 0.0f) << k;
    ASSERT_EQ(inst->Captured(kRightOut)[k], 0.0f) << k;
  }
}

TEST(ReverbState, FrozenEngineHearsSilence) {
  auto inst = Make(64);
  inst->Open();
  inst->Set(kOnOff, 1, 0);
  inst->Set(kMix, 0.25, 0);
  inst->Set(kAllpassAmount, 0, 0);  // count_gain 0.065 would otherwise still scale the input
  inst->Set(kFreeze, 0.5, 0);
  inst->Stream(kLeftIn, [](int64_t t) { return Noise(t, 9); }, 0);
  inst->RunBlocks(100);
  const auto& left = inst->Captured(kLeftOut);
  for (int64_t k = 0; k < 6400; ++k) ASSERT_EQ(left[k], 0.75f * Noise(k, 9)) << k;
}

TEST(ReverbState, FreezeThresholdIsStrictlyAboveOneThousandth) {
  // The float nearest 0.001 lies just above it and freezes; the float below it does not.
  struct Case {
    float freeze;
    bool frozen;
  };
  const Case cases[] = {
      {0.001f, true},
      {std::nextafter(0.001f, 0.0f), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freeze);
    auto inst = Make(64);
    inst->Open();
    inst->Set(kOnOff, 1, 0);
    inst->Set(kMix, 0.25, 0);
    inst->Set(kAllpassAmount, 0, 0);
    inst->Set(kCombAmount, 1, 0);
    inst->Set(kEchoAmt, 0, 0);  // comb 1 about 177 samples: its echo shows within the run
    inst->Set(kFreeze, c.freeze, 0);
    inst->Stream(kLeftIn, [](int64_t t) { return Noise(t, 9); }, 0);
    inst->RunBlocks(20);
    const auto& left = inst->Captured(kLeftOut);
    bool dry_only = true;
    for (int64_t k = 0; k < 1280; ++k) dry_only = dry_only && left[k] == 0.75f * Noise(k, 9);
    EXPECT_EQ(dry_only, c.frozen);
  }
}

// A run that carries a sample that is no number is kept from the engine: the output shows
// the sample where it came (the dry part carries it), and the tail rings on without it.
TEST(ReverbState, ANonFiniteInputStaysOutOfTheTail) {
  auto inst = Make(256);
  inst->Open();
  inst->Set(kOnOff, 1, 0);
  inst->Set(kMix, 0.5, 0);
  inst->Set(kEchoAmt, 5, 0);
  inst->Set(kWaitTime, 12, 0);
  inst->Set(kLeftIn, 1.0, 10);
  inst->Set(kLeftIn, 0.0, 11);
  constexpr int64_t kAt = 100;
  inst->Set(kLeftIn, kNaN, kAt);
  inst->Set(kLeftIn, 0.0, kAt + 1);
  inst->RunBlocks(100);
  const auto& left = inst->Captured(kLeftOut);
  EXPECT_TRUE(std::isnan(left[kAt]));
  bool sound = false;
  for (int64_t k = kAt + 1; k < static_cast<int64_t>(left.size()); ++k) {
    ASSERT_TRUE(std::isfinite(left[k])) << k;
    sound = sound || left[k] != 0.0f;
  }
  EXPECT_TRUE(sound);
}

// ---------------------------------------------------------------------------------------
// Gate

TEST(ReverbGate, FadesOverOneHundredSamples) {
  // The same signal through a gated and an ungated instance: the gated one is the ungated
  // one times the fade tables.
  std::unique_ptr<Instance> inst[2];
  constexpr int64_t kOpenAt = 1000, kCloseAt = 3000;
  for (int gated = 0; gated < 2; ++gated) {
    inst[gated] = Make(256);
    Instance& i = *inst[gated];
    i.Open();
    i.Set(kOnOff, 1, 0);
    i.Set(kMix, 0.5, 0);
    i.Set(kEchoAmt, 5, 0);
    i.Set(kWaitTime, 12, 0);
    i.Set(kGateMode, gated, 0);
    i.Stream(kLeftIn, [](int64_t t) { return Noise(t, 10); }, 0);
    i.Stream(kRightIn, [](int64_t t) { return Noise(t, 11); }, 0);
    i.Set(kGate, 1.0, kOpenAt);
    i.Set(kGate, 0.0, kCloseAt);
    i.RunBlocks(20);
  }
  for (int ch = 0; ch < 2; ++ch) {
    const auto& gated = inst[1]->Captured(ch == 0 ? kLeftOut : kRightOut);
    const auto& plain = inst[0]->Captured(ch == 0 ? kLeftOut : kRightOut);
    // A closed gate mutes nothing until its first change after open.
    for (int64_t k = 0; k < kOpenAt; ++k) ASSERT_EQ(gated[k], plain[k]) << k;
    for (int64_t j = 0; j < 100; ++j) {
      const float fade_in = static_cast<float>(j + 1) * 0.01f;
      ASSERT_EQ(gated[kOpenAt + j], plain[kOpenAt + j] * fade_in) << j;
    }
    for (int64_t k = kOpenAt + 100; k < kCloseAt; ++k) ASSERT_EQ(gated[k], plain[k]) << k;
    for (int64_t j = 0; j < 100; ++j) {
      const float fade_out = 1.0f - static_cast<float>(j + 1) * 0.01f;
      ASSERT_EQ(gated[kCloseAt + j], plain[kCloseAt + j] * fade_out) << j;
    }
    for (int64_t k = kCloseAt + 100; k < 20 * 256; ++k) ASSERT_EQ(gated[k], 0.0f) << k;
  }
}

// ---------------------------------------------------------------------------------------
// Silence, idle and sleep

struct Sleeps {
  std::vector<int64_t> clocks;
};

Sleeps SleepClocks(Instance& inst) {
  Sleeps s;
  for (const HostCall& c : inst.CallsOf(AUDIO_HOST_SLEEP)) s.clocks.push_back(c.clock);
  return s;
}

TEST(ReverbIdle, QuietRunsCountSinceOpenAndTheFifthIdleCallSleeps) {
  // "Mix" 0 V: the output is the dry input, so loud and quiet runs are set by the input.
  // "Wait Time" 0 waits 500: the module goes idle on the 502nd quiet run since open, loud
  // runs in between included.
  Options o;
  o.stop_after_sleep = false;
  auto inst = Make(64, o);
  inst->Open();
  inst->Set(kOnOff, 1, 0);
  inst->Set(kMix, 0.0, 0);
  inst->Set(kWaitTime, 0, 0);
  inst->Set(kLeftIn, 0.5, 100 * 64);
  inst->Set(kLeftIn, 0.0, 150 * 64);
  inst->RunBlocks(700);
  // Quiet runs: blocks 0-99 and from block 150 on; the 502nd is block 551.
  const auto changes = inst->CallsOf(AUDIO_HOST_PROCESS_CHANGED);
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back().clock, 551 * 64);
  // Plain operation cleared idle_calls only at open: the fifth idle call sleeps, and every
  // later one.
  const Sleeps sleeps = SleepClocks(*inst);
  ASSERT_EQ(sleeps.clocks.size(), 700u - 556u);
  EXPECT_EQ(sleeps.clocks.front(), 556 * 64);
  const auto states = inst->CallsOf(AUDIO_HOST_SET_PIN_STATE);
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states[states.size() - 2].index, kLeftOut);
  EXPECT_EQ(states.back().index, kRightOut);
  EXPECT_EQ(states.back().value, PS_ONE_CHANGE);

  // Any pin change leaves idle; the next idle period needs 502 quiet runs again, and since
  // idle_calls is not cleared in plain operation it sleeps from its first call.
  inst->ClearCalls();
  const int64_t wake = inst->Clock();
  inst->Set(kMix, 0.0, wake);
  inst->RunBlocks(510);
  const auto again = inst->CallsOf(AUDIO_HOST_PROCESS_CHANGED);
  ASSERT_EQ(again.size(), 2u);  // back to plain, then idle
  EXPECT_EQ(again[1].clock, wake + 501 * 64);
  const Sleeps later = SleepClocks(*inst);
  ASSERT_FALSE(later.clocks.empty());
  EXPECT_EQ(later.clocks.front(), wake + 502 * 64);
  // Going idle cleared outputs_streaming: the choice announced streaming again.
  const auto restates = inst->CallsOf(AUDIO_HOST_SET_PIN_STATE);
  ASSERT_GE(restates.size(), 2u);
  EXPECT_EQ(restates[0].value, PS_STREAMING);
}

TEST(ReverbIdle, GatedIdleSleepsOnItsFifthCallEveryTime) {
  Options o;
  o.stop_after_sleep = false;
  auto inst = Make(64, o);
  inst->Open();
  inst->Set(kOnOff, 1, 0);
  inst->Set(kMix, 0.0, 0);
  inst->Set(kWaitTime, 0, 0);
  inst->Set(kGateMode, 1, 0);
  inst->Set(kGate, 1.0, 0);  // gated: silence detection runs with the gate open too
  inst->RunBlocks(520);
  Sleeps sleeps = SleepClocks(*inst);
  ASSERT_FALSE(sleeps.clocks.empty());
  EXPECT_EQ(sleeps.clocks.front(), 506 * 64);  // idle chosen in block 501, fifth call in 506
  for (int round = 0; round < 2; ++round) {
    inst->ClearCalls();
    const int64_t wake = inst->Clock();
    inst->Set(kMix, 0.0, wake);
    inst->RunBlocks(510);
    sleeps = SleepClocks(*inst);
    ASSERT_FALSE(sleeps.clocks.empty());
    EXPECT_EQ(sleeps.clocks.front(), wake + 506 * 64) << round;
  }
}

TEST(ReverbIdle, PlainSkipsSilenceDetectionWhileTheGateIsOpen) {
  Options o;
  o.stop_after_sleep = false;
  auto inst = Make(64, o);
  inst->Open();
  inst->Set(kOnOff, 1, 0);
  inst->Set(kMix, 0.0, 0);
  inst->Set(kWaitTime, 0, 0);
  inst->Set(kGate, 1.0, 0);
  inst->RunBlocks(600);
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SLEEP), 0);
  inst->Set(kGate, 0.0, inst->Clock());
  inst->RunBlocks(600);
  EXPECT_GT(inst->CountCalls(AUDIO_HOST_SLEEP), 0);
}

TEST(ReverbIdle, IdleZeroesTheWholeBlockFromItsStart) {
  Options o;
  o.stop_after_sleep = false;
  auto inst = Make(64, o);
  inst->Open();
  inst->Set(kOnOff, 1, 0);
  inst->Set(kMix, 0.0, 0);
  inst->Set(kWaitTime, 0, 0);
  inst->RunBlocks(502);  // the 502nd quiet run chose the idle process
  ASSERT_EQ(inst->CallsOf(AUDIO_HOST_PROCESS_CHANGED).back().clock, 501 * 64);
  // Every event chooses again, so this host never hands the idle process a run that starts
  // inside the block; call it directly with one.
  float* left = inst->Buffer(kLeftOut);
  float* right = inst->Buffer(kRightOut);
  std::fill(left, left + 64, 0.7f);
  std::fill(right, right + 64, 0.7f);
  AudioHostRecord* record = inst->audio_record();
  record->process_entry(record, 32, 32);
  for (int k = 0; k < 64; ++k) {
    ASSERT_EQ(left[k], 0.0f) << k;
    ASSERT_EQ(right[k], 0.0f) << k;
  }
}

TEST(ReverbIdle, RenderedTailWithLongWait) {
  // "Wait Time" 12 keeps rendering the tail; the module does not sleep within the test.
  auto inst = Make(1024);
  inst->Open();
  inst->Set(kOnOff, 1, 0);
  inst->Set(kMix, 1.0, 0);
  inst->Set(kWaitTime, 12, 0);
  inst->Set(kLeftIn, 1.0, 0);
  inst->Set(kLeftIn, 0.0, 1);
  inst->RunBlocks(600);
  EXPECT_FALSE(inst->asleep());
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SLEEP), 0);
}

// ---------------------------------------------------------------------------------------
// Switched off

TEST(ReverbOff, StreamingInputsAreCopiedWithoutSleep) {
  Options o;
  o.stop_after_sleep = false;
  auto inst = Make(64, o);
  inst->Open();
  inst->Stream(kLeftIn, [](int64_t t) { return Noise(t, 12); }, 0);
  inst->Stream(kRightIn, [](int64_t t) { return Noise(t, 13); }, 0);
  inst->RunBlocks(20);
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SLEEP), 0);
  const auto& left = inst->Captured(kLeftOut);
  const auto& right = inst->Captured(kRightOut);
  for (int64_t k = 0; k < 20 * 64; ++k) {
    ASSERT_EQ(left[k], Noise(k, 12));
    ASSERT_EQ(right[k], Noise(k, 13));
  }
  const auto states = inst->CallsOf(AUDIO_HOST_SET_PIN_STATE);
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states.back().value, PS_STREAMING);
}

TEST(ReverbOff, SwitchingOffAndOnAgainAnnouncesStreamingAgain) {
  auto inst = Make(64);
  inst->Open();
  inst->RunBlocks(1);
  inst->ClearCalls();
  const int64_t t = inst->Clock();
  inst->Set(kOnOff, 1, t + 10);
  inst->Set(kOnOff, 0, t + 20);
  inst->Set(kOnOff, 1, t + 30);
  inst->RunBlocks(1);
  std::vector<std::pair<int64_t, intptr_t>> announced;
  for (const HostCall& c : inst->CallsOf(AUDIO_HOST_SET_PIN_STATE))
    if (c.index == kLeftOut) announced.push_back({c.clock, c.value});
  ASSERT_EQ(announced.size(), 3u);
  EXPECT_EQ(announced[0], std::make_pair(t + 10, static_cast<intptr_t>(PS_STREAMING)));
  EXPECT_EQ(announced[1], std::make_pair(t + 20, static_cast<intptr_t>(PS_ONE_CHANGE)));
  EXPECT_EQ(announced[2], std::make_pair(t + 30, static_cast<intptr_t>(PS_STREAMING)));
}

// ---------------------------------------------------------------------------------------
// Values from the wires that the engine must survive

TEST(ReverbRobustness, UnboundedPinValuesKeepTheModuleRunning) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, double>> settings;
  };
  const double nan = kNaN, inf = kInf;
  const Case cases[] = {
      {"width", {{kWidth, inf}, {kWidth, -inf}, {kWidth, nan}, {kWidth, 1e30}}},
      {"allpass pins", {{kAllpassAmount, 4}, {kAllpass1, nan}, {kAllpass1 + 1, inf}, {kAllpass1 + 2, -1e30}}},
      {"slider combs", {{kSliders, 1}, {kComb1, inf}, {kComb1 + 1, nan}, {kCombScale, 1e30}, {kCombMinVal, 1e30}}},
      {"counts beyond their ranges", {{kCombAmount, 9}, {kCombAmount, 300}, {kAllpassAmount, 5}, {kAllpassAmount, -2}}},
      {"choices outside their lists", {{kMode, 300}, {kMode, -1}, {kEchoAmt, 58}, {kWaitTime, 13}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto inst = Make(128);
    inst->Open();
    inst->Set(kOnOff, 1, 0);
    inst->Set(kWaitTime, 12, 0);
    int64_t at = 5;
    for (const auto& [row, value] : c.settings) inst->Set(row, value, at += 17);
    inst->Stream(kLeftIn, [](int64_t t) { return Noise(t, 14); }, 0);
    inst->RunBlocks(50);
    EXPECT_FALSE(inst->asleep());
  }
}

TEST(ReverbRobustness, RateWithoutBufferLengthStillRuns) {
  for (float rate : {0.0f, -1.0f, kNaN}) {
    SCOPED_TRACE(rate);
    auto inst = Make(64, {}, rate);
    inst->Open();
    inst->Set(kOnOff, 1, 0);
    inst->Stream(kLeftIn, [](int64_t t) { return Noise(t, 15); }, 0);
    inst->RunBlocks(20);
    for (float v : inst->Captured(kLeftOut)) ASSERT_TRUE(std::isfinite(v));
  }
}

}  // namespace
