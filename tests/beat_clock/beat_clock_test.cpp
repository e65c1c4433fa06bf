// beat_clock driven through its built library by the stand-in host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "plughost/plughost.h"
#include "tests/common/module_test.h"

using namespace plughost;

namespace {

enum Row : int {
  kTempoIn = 0, kLfoTempoIn = 1, kLfoTempoOut = 2, kDelayTempoIn = 3, kDelayDotted = 4,
  kDelayTempoOut = 5, kDelayOffset = 6,
};

std::shared_ptr<Library> Lib() { return testkit::LoadModule("beat_clock"); }

// Opened at the pins' defaults: 120 bpm, LFO "12b", delay "4", dotted On, offset 0.
std::unique_ptr<Instance> MakeOpen() {
  return testkit::OpenInstance(Lib(), 44100.0f, 64);
}

float Lfo(Instance& inst) { return static_cast<float>(inst.BoundValue(kLfoTempoOut)); }
float Delay(Instance& inst) { return static_cast<float>(inst.BoundValue(kDelayTempoOut)); }

// The announcements since the last ClearCalls, as (pin, bound value) in order.
std::vector<std::pair<int32_t, double>> Announced(Instance& inst) {
  std::vector<std::pair<int32_t, double>> out;
  for (const HostCall& c : inst.CallsOf(AUDIO_HOST_SET_PIN_STATE)) {
    EXPECT_EQ(c.value, PS_ONE_CHANGE);
    out.emplace_back(c.index, c.bound_value);
  }
  return out;
}

TEST(BeatClockPins, IdentityAndTable) {
  const Identity id = ReadIdentity(*Lib());
  EXPECT_EQ(id.result, 1);
  EXPECT_EQ(id.name, "beat_clock");
  EXPECT_EQ(id.id, "beat_clock");
  EXPECT_FALSE(id.wrote_module_flags);
  EXPECT_FALSE(id.wrote_extra_flags);
  const Identity other = ReadIdentity(*Lib(), 1);
  EXPECT_EQ(other.result, 0);
  EXPECT_TRUE(other.wrote_kit_version);
  EXPECT_EQ(other.kit_version, 2230);
  EXPECT_FALSE(other.wrote_name);
  EXPECT_EQ(Lib()->MakeModule(0, 2, nullptr, 0), nullptr);
  EXPECT_EQ(Lib()->MakeModule(1, 1, nullptr, 0), nullptr);

  Instance inst(Lib());
  const auto& rows = inst.Rows();
  ASSERT_EQ(rows.size(), 7u);
  testkit::ExpectAudioRows(rows, {
      {0, "Tempo In", DR_IN, DT_FSAMPLE, "120", nullptr},
      {1, "LFO Tempo", DR_IN, DT_CHOICE, "4",
       "128b=0,64b=1,32b=2,16b=3,12b=4,8b=5,7b=6,6b=7,5b=8,4b=9,3b=10,2b=11,1.5b=12,1b=13,"
       "1.5=14,2=15,2.5=16,3=17,4=18,6=19,8=20,16=21,32=22,64=23"},
      {2, "LFO Tempo", DR_OUT, DT_FLOAT32, nullptr, nullptr},
      {3, "Delay Tempo", DR_IN, DT_CHOICE, "14",
       "64b=0,48b=1,32b=2,20b=3,16b=4,12b=5,8b=6,6b=7,4b=8,3b=9,2b=10,1b=11,2=12,3=13,4=14,"
       "6=15,8=16,12=17,14=18,16=19,24=20,32=21,48=22,64=23,128=24"},
      {4, "Delay Dotted", DR_IN, DT_CHOICE, "1", "Off=0,On=1"},
      {5, "Delay Tempo", DR_OUT, DT_FLOAT32, nullptr, nullptr},
      {6, "Delay Offset", DR_IN, DT_FLOAT32, "0", nullptr},
  });
}

TEST(BeatClockLifecycle, SleepsFromOpenOnAndWorksInTheHandler) {
  Options o;
  o.initial_events = false;
  Instance inst(Lib(), o);
  inst.Open();
  // The only process function asks to sleep; nothing else is announced at open.
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SET_PIN_STATE), 0);
  inst.RunBlocks(1);
  EXPECT_TRUE(inst.asleep());
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SLEEP), 1);
  inst.ClearCalls();
  // An event wakes it, the handler announces, and the next run sleeps again.
  inst.Set(kTempoIn, 12.0, inst.Clock() + 10);
  inst.RunBlocks(1);
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SLEEP), 1);
  EXPECT_TRUE(inst.asleep());
  const auto calls = inst.CallsOf(AUDIO_HOST_SET_PIN_STATE);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].clock, inst.BlockSize() + 10);
}

// Delay times worked out by hand at 120 bpm: a quarter note is 500 ms.
TEST(BeatClockDelay, WorkedValues) {
  struct Case {
    int division;
    int dotted;
    float offset;
    float expected;
  } cases[] = {
      {14, 0, 0.0f, 0.5f},   {14, 1, 0.0f, 0.75f},    {14, 0, 0.1f, 0.5f - 0.1f},
      {0, 0, 0.0f, 256.0f},  {24, 0, 0.0f, 0.0625f},  {9, 1, 0.25f, 7.5f - 0.25f},
  };
  auto inst = MakeOpen();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.division);
    inst->Set(kDelayTempoIn, c.division);
    inst->Set(kDelayDotted, c.dotted);
    inst->Set(kDelayOffset, c.offset);
    inst->RunBlocks(1);
    EXPECT_EQ(Delay(*inst), c.expected);
  }
}

TEST(BeatClockLfo, WorkedValuesAndFactors) {
  auto inst = MakeOpen();
  // Default "12b" (factor 48): 120 / (48 × 60000).
  EXPECT_FLOAT_EQ(Lfo(*inst), 120.0f / 2880000.0f);
  struct Case {
    int index;
    float factor;
  } cases[] = {
      {12, 1.0f}, {0, 512.0f}, {2, 128.0f}, {23, 0.0078125f}, {19, 0.09375f},
      {14, 0x1.555554p-2f}, {17, 0x1.55554Cp-3f},
      // Outside the list: 128, like "32b".
      {24, 128.0f}, {-1, 128.0f}, {300, 128.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    inst->Set(kLfoTempoIn, c.index);
    inst->RunBlocks(1);
    EXPECT_EQ(Lfo(*inst), 120.0f / (c.factor * 60000.0f));
  }
  inst->Set(kLfoTempoIn, 12);
  inst->RunBlocks(1);
  EXPECT_EQ(Lfo(*inst), 0.002f);
}

// Only the tempo in beats per minute (LFO) and the beat length (delay) are rounded to
// float on the way: the output is the rest of the formula rounded once. Every entry of both
// lists, at tempi whose intermediate float roundings would show.
TEST(BeatClockPrecision, OneRoundingAfterTheBeat) {
  const double lfo_factors[24] = {
      512, 256, 128, 64, 48, 32, 24, 16, 12, 8, 4, 2, 1, 0.5, 0x1.555554p-2, 0.25,
      static_cast<double>(0.2f), 0x1.55554Cp-3, 0.125, 0.09375, 0.0625, 0.03125, 0.015625,
      0.0078125,
  };
  const double divisors[25] = {
      0.01953125, 0.029296875, 0.0390625, 0.05859375, 0.078125, 0.1171875, 0.15625, 0.3125,
      0.625, 1, 1.25, 2.5, 5, 7.5, 10, 12.5, 15, 17.5, 18.75, 20, 25, 30, 35, 40, 80,
  };
  auto inst = MakeOpen();
  for (float tempo : {12.0f, 9.0f, 14.0f, 13.3f}) {
    SCOPED_TRACE(tempo);
    inst->Set(kTempoIn, tempo);
    const float bpm = tempo * 10.0f;
    const double beat = static_cast<float>(60.0 / (static_cast<double>(tempo) * 10.0));
    for (int index = 0; index < 24; ++index) {
      SCOPED_TRACE(index);
      inst->Set(kLfoTempoIn, index);
      inst->RunBlocks(1);
      EXPECT_EQ(Lfo(*inst), static_cast<float>(bpm / (lfo_factors[index] * 60000.0)));
    }
    for (int index = 0; index < 25; ++index) {
      for (int dotted : {0, 1}) {
        for (float offset : {0.0f, 0.1f}) {
          SCOPED_TRACE(index * 10 + dotted);
          inst->Set(kDelayTempoIn, index);
          inst->Set(kDelayDotted, dotted);
          inst->Set(kDelayOffset, offset);
          inst->RunBlocks(1);
          const double t = beat * (10.0 / divisors[index]) * (dotted ? 1.5 : 1.0);
          EXPECT_EQ(Delay(*inst), static_cast<float>(t - offset)) << offset;
        }
      }
    }
  }
}

TEST(BeatClockReactions, EachInputRecomputesOnlyItsOutputs) {
  auto inst = MakeOpen();
  inst->RunBlocks(1);
  inst->ClearCalls();
  // "Tempo In" recomputes both, the LFO first: 90 bpm.
  inst->Set(kTempoIn, 9.0);
  inst->RunBlocks(1);
  auto a = Announced(*inst);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].first, kLfoTempoOut);
  EXPECT_FLOAT_EQ(static_cast<float>(a[0].second), 90.0f / 2880000.0f);
  EXPECT_EQ(a[1].first, kDelayTempoOut);
  EXPECT_FLOAT_EQ(static_cast<float>(a[1].second), (60.0f / 90.0f) * 1.5f);

  for (int row : {kDelayTempoIn, kDelayDotted, kDelayOffset}) {
    SCOPED_TRACE(row);
    inst->ClearCalls();
    inst->Set(row, row == kDelayOffset ? 0.05 : 1.0);
    inst->RunBlocks(1);
    a = Announced(*inst);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].first, kDelayTempoOut);
  }
  inst->ClearCalls();
  inst->Set(kLfoTempoIn, 3);
  inst->RunBlocks(1);
  a = Announced(*inst);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].first, kLfoTempoOut);

  // The outputs' own reports change nothing.
  inst->ClearCalls();
  inst->SendPinState(kLfoTempoOut, PS_ONE_CHANGE);
  inst->RunBlocks(1);
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SET_PIN_STATE), 0);
}

// A streaming tempo is read at its event only.
TEST(BeatClockReactions, StreamingTempoIsReadAtItsEvent) {
  auto inst = MakeOpen();
  inst->Set(kDelayDotted, 0);
  inst->Stream(kTempoIn, [](int64_t k) { return k < 100 ? 6.0f : 24.0f; }, 0);
  inst->RunBlocks(4);
  EXPECT_EQ(Delay(*inst), 1.0f);  // 60 bpm
}

// Tempi with no finite beat length, and a note value outside the list, give no delay time.
TEST(BeatClockDelay, NoFiniteTimeGivesZero) {
  auto inst = MakeOpen();
  inst->Set(kDelayOffset, 0.1f);
  inst->Set(kTempoIn, 0.0);
  inst->RunBlocks(1);
  EXPECT_EQ(Delay(*inst), 0.0f);
  EXPECT_EQ(Lfo(*inst), 0.0f);
  inst->Set(kTempoIn, 1e-38);  // the time overflows
  inst->RunBlocks(1);
  EXPECT_EQ(Delay(*inst), 0.0f);
  // A negative tempo gives a negative beat length.
  inst->Set(kTempoIn, -12.0);
  inst->RunBlocks(1);
  EXPECT_FLOAT_EQ(Delay(*inst), -0.75f - 0.1f);
  inst->Set(kTempoIn, 12.0);
  for (int division : {25, -1, 1000}) {
    SCOPED_TRACE(division);
    inst->Set(kDelayTempoIn, division);
    inst->RunBlocks(1);
    EXPECT_EQ(Delay(*inst), 0.0f);
  }
}

}  // namespace
