// octave_speed through the built library: identity, pin table, the conversion, the four
// modes, reverse and inactive, and when it sleeps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "plughost/plughost.h"
#include "tests/common/module_test.h"

namespace {

using plughost::Instance;

enum Row : int { kPitch = 0, kOffset = 1, kRate = 2, kMode = 3, kActive = 4, kReverse = 5 };
enum Mode : int { kStep = 0, kRealtime = 1, kBlockStatus = 2, kBlockStream = 3 };

std::shared_ptr<plughost::Library> Lib() { return testkit::LoadModule("octave_speed"); }

// 0.1 * 2^(10 * sum) as the tables hold it, for sums that fall on a table position.
float Expected(double sum) { return static_cast<float>(0.1L * std::exp2(10.0L * sum)); }

struct Rate {
  std::unique_ptr<Instance> inst;
  explicit Rate(int32_t block = 32, plughost::Options options = {})
      : inst(std::make_unique<Instance>(Lib(), options)) {
    inst->SetSampleRate(44100.0f);
    inst->SetBlockSize(block);
    inst->Open();
    inst->RunBlocks(1);  // the opening events
    inst->ClearCalls();
    inst->ClearCaptures();
  }
  Instance* operator->() { return inst.get(); }
  // Announcements on the output since the calls were last cleared.
  std::vector<int32_t> States() const {
    std::vector<int32_t> s;
    for (const auto& c : inst->CallsOf(AUDIO_HOST_SET_PIN_STATE))
      if (c.index == kRate) s.push_back(static_cast<int32_t>(c.value));
    return s;
  }
  float Last() { return inst->Captured(kRate).back(); }
  // Sets the inputs now, switches on and runs a block; the last output sample.
  float Convert(double pitch, double offset, int mode = kBlockStatus) {
    inst->Set(kMode, mode);
    inst->Set(kPitch, pitch);
    inst->Set(kOffset, offset);
    inst->Set(kActive, 1);
    inst->RunBlocks(1);
    return Last();
  }
};

TEST(OctaveSpeedIdentityTest, NameAndPropertiesOnlyForIndexZero) {
  const plughost::Identity id = plughost::ReadIdentity(*Lib(), 0);
  EXPECT_EQ(id.result, 1);
  EXPECT_EQ(id.name, "octave_speed");
  EXPECT_EQ(id.id, "octave_speed");
  EXPECT_EQ(id.kit_version, 2230);
  EXPECT_FALSE(id.wrote_module_flags);
  EXPECT_FALSE(id.wrote_extra_flags);
  EXPECT_NE(id.about.find("\n\nPitch(octave) Range Valid only for range +/-30\n\nModes:-\n"
                          "   REALTIME: Realtime input conversion **Recommended**\n"),
            std::string::npos);
  EXPECT_NE(id.about.find("     You must check to see if this mode has any benefit on downstream modules"),
            std::string::npos);

  const plughost::Identity other = plughost::ReadIdentity(*Lib(), 1);
  EXPECT_EQ(other.result, 0);
  EXPECT_FALSE(other.wrote_kit_version || other.wrote_name || other.wrote_id || other.wrote_about);
}

TEST(OctaveSpeedIdentityTest, PinTable) {
  Instance inst(Lib());
  ASSERT_EQ(inst.Rows().size(), 6u);
  testkit::ExpectAudioRows(inst.Rows(), {
      {0, "Pitch (Octave) +/-30", DR_IN, DT_FSAMPLE, "5", nullptr},
      {1, "Pitch/Root Offset", DR_IN, DT_FSAMPLE, "0", nullptr},
      {2, "Playback Rate", DR_OUT, DT_FSAMPLE, nullptr, nullptr},
      {3, "Mode", DR_IN, DT_CHOICE, "1", "Step,Realtime,Block/Status,Block/Stream"},
      {4, "Active", DR_IN, DT_CHOICE, "0", "OFF,ON"},
      {5, "Reverse?", DR_IN, DT_CHOICE, "0", "OFF,ON"},
  });
  EXPECT_NE(inst.gui_record(), nullptr);  // the empty shell
}

TEST(OctaveSpeedConversionTest, TablePositions) {
  struct Case {
    double pitch, offset;  // stored values: 1.0 is 10 V
    float expected;
  } cases[] = {
      {0.0, 0.0, 0.1f},
      {0.5, 0.0, 3.2f},               // the default 5 V
      {0.5, -0.5, 0.1f},
      {0.05, 0.0, Expected(0.05)},   // half an octave: fraction entry 256
      {-0.1, 0.0, 0.05f},
      {1.0, 0.2, Expected(1.2)},
      {-3.0, 0.0, Expected(-3.0)},   // octave entry 0
      {-2.0, -1.0, Expected(-3.0)},
      {3.0, 0.0, 107374184.0f},      // octave entry 60
      {2.5, 0.5, 107374184.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pitch << " + " << c.offset);
    Rate r;
    EXPECT_FLOAT_EQ(r.Convert(c.pitch, c.offset), c.expected);
  }
  Rate half;
  EXPECT_NEAR(half.Convert(0.05, 0.0), 0.1414214f, 1e-7f);
  Rate bottom;
  EXPECT_NEAR(bottom.Convert(-3.0, 0.0), 9.313226e-11f, 1e-16f);
}

TEST(OctaveSpeedConversionTest, BeyondThirtyVoltsHoldsTheTableEnds) {
  const double sums[] = {-3.5, -100.0, -std::numeric_limits<double>::infinity(), 3.01, 1e30,
                         std::numeric_limits<double>::infinity()};
  for (double s : sums) {
    SCOPED_TRACE(s);
    Rate r;
    EXPECT_EQ(r.Convert(s, 0.0), s < 0 ? Expected(-3.0) : 107374184.0f);
  }
}

TEST(OctaveSpeedConversionTest, ANaNSumReadsTheBottomEntry) {
  Rate r;
  EXPECT_EQ(r.Convert(std::numeric_limits<double>::quiet_NaN(), 0.0), Expected(-3.0));
}

TEST(OctaveSpeedConversionTest, InterpolationIsLinearBetweenPositions) {
  // Position n = 15360 + 100 (sum 100/5120) and the point halfway to n + 1.
  const double n_sum = 100.0 / 5120.0, next_sum = 101.0 / 5120.0, half_sum = 100.5 / 5120.0;
  Rate a, b, mid;
  const float low = a.Convert(n_sum, 0.0), high = b.Convert(next_sum, 0.0);
  EXPECT_NEAR(mid.Convert(half_sum, 0.0), 0.5f * (low + high), 2e-8f);
  EXPECT_GT(high, low);
}

TEST(OctaveSpeedSwitchTest, ReverseNegatesAndInactiveHoldsUnity) {
  Rate r;
  r->Set(kReverse, 1);
  EXPECT_EQ(r.Convert(0.5, 0.0), -3.2f);
  r->Set(kReverse, 0);
  r->RunBlocks(1);
  EXPECT_EQ(r.Last(), 3.2f);

  // Off: 0.1 whatever the inputs and Reverse? say.
  r->Set(kReverse, 1);
  r->Set(kActive, 0);
  r->Set(kPitch, 1.5);
  r->RunBlocks(1);
  EXPECT_EQ(r.Last(), 0.1f);

  // A new instance starts inactive at unity.
  Instance fresh(Lib());
  fresh.Open();
  fresh.RunBlocks(1);
  for (float v : fresh.Captured(kRate)) EXPECT_EQ(v, 0.1f);
}

TEST(OctaveSpeedSwitchTest, SwitchingOffAnnouncesAndSleepsAfterABlock) {
  Rate r(32);
  r.Convert(0.2, 0.0);
  r->ClearCalls();
  r->Set(kActive, 0, r->Clock() + 16);  // half a block of idling before the block ends
  r->RunBlocks(1);
  EXPECT_EQ(r.States(), std::vector<int32_t>{PS_ONE_CHANGE});
  EXPECT_EQ(r->CountCalls(AUDIO_HOST_SLEEP), 0);
  r->RunBlocks(1);
  EXPECT_EQ(r->CountCalls(AUDIO_HOST_SLEEP), 1);
  EXPECT_TRUE(r->asleep());
}

TEST(OctaveSpeedModeTest, BlockStatusAnnouncesOnceAndSleeps) {
  Rate r(32);
  r->ClearCalls();
  r.Convert(0.2, 0.0, kBlockStatus);
  EXPECT_EQ(r.States(), std::vector<int32_t>{PS_ONE_CHANGE});
  EXPECT_EQ(r->CountCalls(AUDIO_HOST_SLEEP), 1);
  EXPECT_EQ(r.Last(), 0.4f);

  // The same value again: a pin change forgets the last sum, so it is announced again,
  // but then a second call with that value announces nothing.
  Rate awake(32, [] { plughost::Options o; o.stop_after_sleep = false; return o; }());
  awake.Convert(0.2, 0.0, kBlockStatus);
  awake->ClearCalls();
  awake->RunBlocks(3);
  EXPECT_TRUE(awake.States().empty());
  EXPECT_EQ(awake->CountCalls(AUDIO_HOST_SLEEP), 3);  // the countdown is not reloaded
}

TEST(OctaveSpeedModeTest, StreamingInputInEachMode) {
  // The pitch ramps one table position per sample from sum 0.
  auto ramp = [](int64_t clock) { return static_cast<float>(clock) / 5120.0f; };
  const int32_t block = 16;
  for (int mode : {kStep, kRealtime, kBlockStatus, kBlockStream}) {
    SCOPED_TRACE(mode);
    Rate r(block);
    r->Set(kMode, mode);
    r->Set(kActive, 1);
    r->Set(kPitch, 0.0);
    r->RunBlocks(1);
    r->ClearCalls();
    r->ClearCaptures();
    const int64_t from = r->Clock();
    r->Stream(kPitch, ramp);
    r->RunBlocks(4);
    const std::vector<float>& out = r->Captured(kRate);
    ASSERT_EQ(out.size(), 4u * block);
    const auto states = r.States();
    EXPECT_EQ(r->CountCalls(AUDIO_HOST_SLEEP), 0);  // never sleeps while an input streams
    for (int b = 0; b < 4; ++b) {
      for (int i = 0; i < block; ++i) {
        const int64_t clock = from + block * b + i;
        const float first = ramp(from + block * b);
        float expected;
        switch (mode) {
          case kRealtime: expected = Expected(ramp(clock)); break;
          case kStep: expected = Expected(ramp(from)); break;  // the value at the event
          default: expected = Expected(first); break;
        }
        ASSERT_NEAR(out[b * block + i], expected, expected * 2e-7f) << "block " << b << " sample " << i;
      }
    }
    switch (mode) {
      case kRealtime:
      case kBlockStream:
        EXPECT_EQ(states, std::vector<int32_t>{PS_STREAMING});
        break;
      case kStep: EXPECT_EQ(states, std::vector<int32_t>{PS_ONE_CHANGE}); break;
      case kBlockStatus: EXPECT_EQ(states, std::vector<int32_t>(4, PS_ONE_CHANGE)); break;
    }
  }
}

TEST(OctaveSpeedModeTest, StepModeFollowsOnlyEvents) {
  Rate r(16);
  r->Set(kMode, kStep);
  r->Set(kActive, 1);
  const int64_t from = r->Clock();
  r->Stream(kPitch, [from](int64_t c) { return c < from + 40 ? 0.1f : 0.2f; });
  r->RunBlocks(4);
  for (float v : r->Captured(kRate)) EXPECT_EQ(v, 0.2f);
  r->ClearCaptures();
  r->Set(kPitch, 0.3, r->Clock() + 5);  // an event: the new value from then on
  r->RunBlocks(2);
  const auto& out = r->Captured(kRate);
  EXPECT_EQ(out[4], 0.2f);
  EXPECT_FLOAT_EQ(out[5], 0.8f);
  EXPECT_FLOAT_EQ(out.back(), 0.8f);
}

}  // namespace
