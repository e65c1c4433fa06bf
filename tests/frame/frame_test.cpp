// The module frame as the host sees it, carried by space_reverb: exports, pin table,
// pin building, process switching and the sleep idiom.
#include <gtest/gtest.h>

#include <cstring>

#include "plughost/alloc_hook.h"
#include "plughost/plughost.h"
#include "tests/common/module_test.h"

using namespace plughost;

namespace {

std::shared_ptr<Library> Reverb() {
  return testkit::LoadModule("space_reverb");
}

constexpr int kOnOff = 0, kLeftIn = 5, kRightIn = 6, kLeftOut = 7, kRightOut = 8, kMix = 12;

intptr_t NullHost(void*, int32_t, int32_t, intptr_t, void*, float) { return 0; }

TEST(ExportsTest, IdentityForIndexZero) {
  const Identity id = ReadIdentity(*Reverb(), 0);
  EXPECT_EQ(id.result, 1);
  EXPECT_EQ(id.name, "space_reverb");
  EXPECT_EQ(id.id, "space_reverb");
  EXPECT_TRUE(id.wrote_about);
  EXPECT_FALSE(id.about.empty());
  EXPECT_TRUE(id.wrote_module_flags);
  EXPECT_EQ(id.module_flags, 0x100);
  EXPECT_FALSE(id.wrote_extra_flags);
  EXPECT_EQ(id.kit_version, 2230);
}

TEST(ExportsTest, OtherIndexWritesOnlyKitVersion) {
  const Identity id = ReadIdentity(*Reverb(), 1);
  EXPECT_EQ(id.result, 0);
  EXPECT_FALSE(id.wrote_name);
  EXPECT_FALSE(id.wrote_id);
  EXPECT_FALSE(id.wrote_about);
  EXPECT_FALSE(id.wrote_module_flags);
  EXPECT_FALSE(id.wrote_extra_flags);
  EXPECT_TRUE(id.wrote_kit_version);
  EXPECT_EQ(id.kit_version, 2230);
}

TEST(ExportsTest, MakeModuleRefusesBadIndexAndKind) {
  struct Case {
    int32_t index, kind;
  } cases[] = {{1, 1}, {0, 3}, {0, 0}, {0, 2}, {-1, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(Reverb()->MakeModule(c.index, c.kind, &NullHost, 0), nullptr)
        << "index " << c.index << " kind " << c.kind;
}

TEST(ExportsTest, AudioRecordLayout) {
  auto* r = static_cast<AudioHostRecord*>(Reverb()->MakeModule(0, 1, &NullHost, 1234));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->record_version, 1);
  EXPECT_EQ(r->hostCookie, 1234);
  EXPECT_NE(r->object_pointer, nullptr);
  EXPECT_EQ(r->zero_word, 0);
  for (uint8_t b : r->reserved) EXPECT_EQ(b, 0);
  // The process-info record is the library's one record, rewritten on request.
  auto* info = reinterpret_cast<ProcessInfo*>(
      r->dispatch_entry(r, AUDIO_OP_PROCESS_INFO, 0, 0, nullptr, 0.0f));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->info_version, 1);
  EXPECT_EQ(info->pointer_size, static_cast<int32_t>(sizeof(void*)));
  EXPECT_EQ(reinterpret_cast<intptr_t>(info),
            r->dispatch_entry(r, AUDIO_OP_PROCESS_INFO, 0, 0, nullptr, 0.0f));
  EXPECT_EQ(r->dispatch_entry(r, 99, 0, 0, nullptr, 0.0f), 0);
  r->dispatch_entry(r, AUDIO_OP_CLOSE, 0, 0, nullptr, 0.0f);
}

TEST(PinTableTest, RowsAndTexts) {
  Instance inst(Reverb());
  ASSERT_TRUE(inst.ok());
  const auto& rows = inst.Rows();
  ASSERT_EQ(rows.size(), 36u);
  testkit::ExpectAudioRows(rows, {
      {0, "OFF/ON", DR_IN, DT_CHOICE, "0", "OFF=0,ON=1"},
      {2, "Mode", DR_IN, DT_CHOICE, "0", "range: 0,299"},
      {3, "Gate", DR_IN, DT_FSAMPLE, nullptr, nullptr},
      {7, "Left", DR_OUT, DT_FSAMPLE, nullptr, nullptr},
      {8, "Right", DR_OUT, DT_FSAMPLE, nullptr, nullptr},
      {9, "Time", DR_IN, DT_FSAMPLE, "5", "10,0,10,0"},
      {13, "AllPass Amount", DR_IN, DT_CHOICE, "4", "range: 0,4"},
      {14, "Comb Amount", DR_IN, DT_CHOICE, "8", "range: 1,8"},
      {15, "Comb 1", DR_IN, DT_FLOAT32, nullptr, nullptr},
      {19, "Comb 5", DR_IN, DT_FLOAT32, "1422", nullptr},
      {26, "AllPass 4", DR_IN, DT_FLOAT32, nullptr, nullptr},
      {27, "Comb Scale", DR_IN, DT_FSAMPLE, "0", nullptr},
      {28, "Comb Min Val", DR_IN, DT_FLOAT32, "8", nullptr},
      {32, "Size Limit", DR_IN, DT_FLOAT32, "10", nullptr},
      {35, "Comb_Mode", DR_IN, DT_CHOICE, "0", "OFF=0,ON=1"},
  });
  EXPECT_EQ(ParseChoiceList(rows[30].detail).size(), 13u);
  EXPECT_EQ(ParseChoiceList(rows[30].detail).back().value, 12);
  const auto echo = ParseChoiceList(rows[31].detail);
  ASSERT_EQ(echo.size(), 58u);
  EXPECT_EQ(echo[19].name, "Echoes 4");
  EXPECT_EQ(echo[57].name, "Vast 7");
  EXPECT_EQ(echo[57].value, 57);
}

TEST(PinTableTest, RowPastTheLastLeavesTheClearedRecord) {
  Instance inst(Reverb());
  PinProperties props;
  std::memset(&props, 0x5A, sizeof props);
  EXPECT_EQ(inst.DispatchAudio(AUDIO_OP_DESCRIBE_PIN, 36, 0, &props), 0);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&props);
  for (std::size_t i = 0; i < sizeof props; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
  EXPECT_EQ(inst.DispatchAudio(AUDIO_OP_DESCRIBE_PIN, 35, 0, &props), 1);
}

TEST(OpenTest, AsksForThePinCountOnce) {
  Instance inst(Reverb());
  inst.Open();
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_PIN_COUNT), 1);
  inst.RunBlocks(2);
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_PIN_COUNT), 1);
}

TEST(OpenTest, UnchangedChoiceSendsNoProcessChanged) {
  Options o;
  o.stop_after_sleep = false;
  Instance inst(Reverb(), o);
  inst.SetBlockSize(64);
  inst.Open();
  // Open chose the plain process; the initial events switched to the static-input one.
  const int after_open = inst.CountCalls(AUDIO_HOST_PROCESS_CHANGED);
  EXPECT_EQ(after_open, 2);
  inst.Set(kMix, 0.5, 10);
  inst.Set(kMix, 0.25, 20);
  inst.RunBlocks(1);
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_PROCESS_CHANGED), after_open);
  // A streaming input picks another function, once.
  inst.Stream(kLeftIn, [](int64_t) { return 0.1f; }, 70);
  inst.Stream(kRightIn, [](int64_t) { return 0.1f; }, 80);
  inst.RunBlocks(1);
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_PROCESS_CHANGED), after_open + 1);
}

TEST(SleepTest, SwitchedOffCopiesOneBlockThenSleepsOnEveryCall) {
  Options o;
  o.stop_after_sleep = false;  // keep calling, to see the repeated requests
  Instance inst(Reverb(), o);
  inst.SetBlockSize(64);
  inst.Open();
  inst.ClearCalls();
  inst.Set(kLeftIn, 0.3, 10);  // reloads the countdown at clock 10
  inst.Set(kRightIn, -0.2, 10);
  inst.RunBlocks(1);
  // 10 samples before the event, 54 after: 64 - 10 reloaded to 64, minus 54 leaves 10.
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SLEEP), 0);
  // Each output took its input's state on every choice.
  for (const HostCall& c : inst.CallsOf(AUDIO_HOST_SET_PIN_STATE)) {
    EXPECT_EQ(c.value, PS_ONE_CHANGE);
    EXPECT_EQ(c.clock, 10);
  }
  inst.ClearCalls();
  inst.RunBlocks(1);
  auto sleeps = inst.CallsOf(AUDIO_HOST_SLEEP);
  ASSERT_EQ(sleeps.size(), 1u);
  EXPECT_EQ(sleeps[0].clock, 64);
  auto states = inst.CallsOf(AUDIO_HOST_SET_PIN_STATE);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].index, kLeftOut);
  EXPECT_EQ(states[1].index, kRightOut);
  for (const HostCall& c : states) {
    EXPECT_EQ(c.value, PS_ONE_CHANGE);
    EXPECT_EQ(reinterpret_cast<intptr_t>(reinterpret_cast<void*>(c.pointer)), 64);
  }
  // The countdown is not reloaded: every later call announces and asks again.
  inst.ClearCalls();
  inst.RunBlocks(3);
  sleeps = inst.CallsOf(AUDIO_HOST_SLEEP);
  ASSERT_EQ(sleeps.size(), 3u);
  EXPECT_EQ(sleeps[2].clock, 64 * 4);
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SET_PIN_STATE), 6);
  // The copy ran all along.
  const auto& out = inst.Captured(kLeftOut);
  EXPECT_FLOAT_EQ(out[9], 0.0f);
  EXPECT_FLOAT_EQ(out[10], 0.3f);
  EXPECT_FLOAT_EQ(out.back(), 0.3f);
  EXPECT_FLOAT_EQ(inst.Captured(kRightOut).back(), -0.2f);
}

TEST(SleepTest, HostStopsCallingAndWakesBeforeTheNextEvent) {
  Instance inst(Reverb());
  inst.SetBlockSize(32);
  inst.Open();
  inst.RunBlocks(1);
  EXPECT_TRUE(inst.asleep());
  inst.ClearCalls();
  inst.RunBlocks(4);
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SLEEP), 0);
  // A pin change wakes the module, reloads the countdown and it sleeps one block later.
  inst.Set(kLeftIn, 0.5, inst.Clock() + 5);
  inst.RunBlocks(1);
  EXPECT_FALSE(inst.asleep());
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SLEEP), 0);
  inst.RunBlocks(1);
  EXPECT_TRUE(inst.asleep());
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SLEEP), 1);
  // While asleep the output holds the last value it produced.
  const auto& out = inst.Captured(kLeftOut);
  EXPECT_FLOAT_EQ(out.back(), 0.5f);
}

TEST(SleepTest, StreamingInputIsCopiedWithoutSleep) {
  Instance inst(Reverb());
  inst.SetBlockSize(16);
  inst.Open();
  inst.Stream(kLeftIn, [](int64_t clock) { return static_cast<float>(clock) * 0.001f; });
  inst.RunBlocks(4);
  EXPECT_FALSE(inst.asleep());
  const auto& out = inst.Captured(kLeftOut);
  EXPECT_FLOAT_EQ(out[63], 0.063f);
  auto states = inst.CallsOf(AUDIO_HOST_SET_PIN_STATE);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states[states.size() - 2].value, PS_STREAMING);
  EXPECT_EQ(states.back().value, PS_ONE_CHANGE);
}

TEST(SleepTest, SwitchingOnAnnouncesStreamingOnce) {
  Instance inst(Reverb());
  inst.SetBlockSize(16);
  inst.Open();
  inst.ClearCalls();
  inst.Set(kOnOff, 1, 3);
  inst.Set(kMix, 0.5, 5);
  inst.RunBlocks(1);
  auto states = inst.CallsOf(AUDIO_HOST_SET_PIN_STATE);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].value, PS_STREAMING);
  EXPECT_EQ(states[0].clock, 3);
}

TEST(HostTest, EventsArriveAtTheirSample) {
  Instance inst(Reverb());
  inst.SetBlockSize(8);
  inst.Open();
  inst.Stream(kLeftIn, [](int64_t) { return 1.0f; }, 0);
  inst.Set(kLeftIn, 0.25, 13);
  inst.RunBlocks(3);
  const auto& out = inst.Captured(kLeftOut);
  EXPECT_FLOAT_EQ(out[12], 1.0f);
  EXPECT_FLOAT_EQ(out[13], 0.25f);
  EXPECT_FLOAT_EQ(out[23], 0.25f);
}

TEST(HostTest, SleptRunHoldsTheValueFromBeforeTheWake) {
  Instance inst(Reverb());
  inst.SetBlockSize(32);
  inst.Open();
  inst.Set(kLeftIn, 0.5, 0);
  inst.RunBlocks(1);
  ASSERT_TRUE(inst.asleep());
  inst.Set(kLeftIn, 0.9, inst.Clock() + 10);
  inst.RunBlocks(1);
  const auto& out = inst.Captured(kLeftOut);
  EXPECT_FLOAT_EQ(out[32 + 9], 0.5f);
  EXPECT_FLOAT_EQ(out[32 + 10], 0.9f);
}

TEST(HostTest, PoisonedStorageShowsThroughTheHook) {
  if (!AllocationHookActive()) GTEST_SKIP() << "no allocation hook in a sanitizer build";
  unsigned char* p;
  {
    PoisonScope scope;
    p = new unsigned char[16];
  }
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], kPoisonByte);
  delete[] p;
}

}  // namespace
