// The bank_voice module around its voice: identity, pin table, open, the link and the
// record, "Active", the idle process and sleep, the position and status outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/test_control.h"
#include "tests/bank_voice/voice_fixture.h"

using namespace plughost;
using namespace voicetest;

namespace {

intptr_t NullHost(void*, int32_t, int32_t, intptr_t, void*, float) { return 0; }

class BankVoiceTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::test::SetLow32Checking(true); }
  void TearDown() override { platform::test::SetLow32Checking(false); }
};

TEST(BankVoiceIdentityTest, PropertiesOnlyForIndexZero) {
  const Identity id = ReadIdentity(*VoiceLibrary(), 0);
  EXPECT_EQ(id.result, 1);
  EXPECT_EQ(id.name, "bank_voice");
  EXPECT_EQ(id.id, "bank_voice");
  EXPECT_EQ(id.about.substr(0, id.about.find('\n')), "bank_voice (Using wave_bank)");
  EXPECT_EQ(id.kit_version, 2230);
  EXPECT_FALSE(id.wrote_module_flags);
  EXPECT_FALSE(id.wrote_extra_flags);

  const Identity other = ReadIdentity(*VoiceLibrary(), 1);
  EXPECT_EQ(other.result, 0);
  EXPECT_FALSE(other.wrote_kit_version);
  EXPECT_FALSE(other.wrote_name || other.wrote_id || other.wrote_about);
  EXPECT_FALSE(other.wrote_module_flags || other.wrote_extra_flags);
}

TEST(BankVoiceIdentityTest, MakesBothPartsAndNothingElse) {
  auto* audio = static_cast<AudioHostRecord*>(VoiceLibrary()->MakeModule(0, 1, &NullHost, 1));
  auto* gui = static_cast<GuiHostRecord*>(VoiceLibrary()->MakeModule(0, 2, &NullHost, 1));
  ASSERT_NE(audio, nullptr);
  ASSERT_NE(gui, nullptr);
  EXPECT_EQ(gui->magic, GUI_RECORD_MAGIC);
  EXPECT_EQ(VoiceLibrary()->MakeModule(1, 1, &NullHost, 1), nullptr);
  EXPECT_EQ(VoiceLibrary()->MakeModule(0, 3, &NullHost, 1), nullptr);
  audio->dispatch_entry(audio, AUDIO_OP_CLOSE, 0, 0, nullptr, 0.0f);
  gui->dispatch_entry(gui, GUI_OP_CLOSE, 0, 0, nullptr, 0.0f);
}

std::string Numbers(int first, int last) {
  std::string s;
  for (int n = first; n <= last; ++n) s += (n == first ? "" : ",") + std::to_string(n);
  return s;
}

TEST(BankVoicePinTest, TableAsTheHostReadsIt) {
  Instance inst(VoiceLibrary());
  const auto& rows = inst.Rows();
  ASSERT_EQ(rows.size(), 26u);
  struct Expect {
    const char* name;
    int32_t dir, type;
    const char* def;
    std::string detail;  // "-" for none
  };
  const Expect expect[26] = {
      {">ZN_Sample Link", DR_IN, DT_FSAMPLE, "", "-"},
      {"Playback Rate (ratio)", DR_IN, DT_FSAMPLE, "1.000", "-"},
      {"Gate/Trigger", DR_IN, DT_FSAMPLE, "0.000", "-"},
      {"Sample #", DR_IN, DT_CHOICE, "0", Numbers(1, 255)},
      {"Left", DR_OUT, DT_FSAMPLE, nullptr, "-"},
      {"Right", DR_OUT, DT_FSAMPLE, nullptr, "-"},
      {"Root Pitch Adjust (ratio)", DR_IN, DT_FSAMPLE, "1.000", "-"},
      {"Playback Mod Accuracy", DR_IN, DT_CHOICE, "1", "Low,High"},
      {"Wave Quality", DR_IN, DT_CHOICE, "1", "Normal=1"},
      {"Active", DR_IN, DT_CHOICE, "0", "OFF,ON"},
      {"Play Paramaters", DR_IN, DT_CHOICE, "0", "Sample,User"},
      {"User Loop Mode", DR_IN, DT_CHOICE, "0", "Forward,Alternate"},
      {"User Play Mode", DR_IN, DT_CHOICE, "3", "End=3,Loop/Rel=4,Osc=5"},
      {"User Start %", DR_IN, DT_FSAMPLE, "0", "99.9,0,99.9,0"},
      {"User End %", DR_IN, DT_FSAMPLE, "100", "100,0.1,100,0.1"},
      {"User Loop Start %", DR_IN, DT_FSAMPLE, "0", "99.9,0,99.9,0"},
      {"User Loop End %", DR_IN, DT_FSAMPLE, "100", "100,0.1,100,0.1"},
      {"User Loop Fraction", DR_IN, DT_FSAMPLE, "0", "1.0,0,1.0,0"},
      {"User Locate Zero Crossing?", DR_IN, DT_CHOICE, "0", "OFF,ON"},
      {"Loop Shift Index", DR_IN, DT_CHOICE, "0", Numbers(0, 256)},
      {"Start Shift %", DR_IN, DT_FSAMPLE, "0", "99.0,0,99.0,0"},
      {"Sample Position Mode", DR_IN, DT_CHOICE, "0",
       "OFF,5Hz=5,10Hz=10,20Hz=20,30Hz=30,40Hz=40,50Hz=50,60Hz=60,70Hz=70,80Hz=80,90Hz=90,100Hz=100"},
      {"Sample Position % (*Indicator)", DR_OUT, DT_FSAMPLE, "0", "-"},
      {"Status/Loop Output Mode", DR_IN, DT_CHOICE, "0", "OFF,Gate Retrigger,Pulse Trigger,Count"},
      {"Count Mode Wrap", DR_IN, DT_CHOICE, nullptr,
       "1,2,4=3,8=7,16=15,32=31,64=63,128=127,256=255,512=511"},
      {"Status/Loop Output", DR_OUT, DT_CHOICE, nullptr, "-"},
  };
  for (int row = 0; row < 26; ++row) {
    const Expect& e = expect[row];
    const PinRow& r = rows[row];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(r.name, e.name);
    EXPECT_EQ(r.direction, e.dir);
    EXPECT_EQ(r.data_type, e.type);
    EXPECT_EQ(r.flags, 0);
    EXPECT_EQ(r.audio_index, row);
    EXPECT_NE(r.bound, nullptr);
    EXPECT_EQ(r.has_default, e.def != nullptr);
    if (e.def) {
      EXPECT_EQ(r.default_text, e.def);
    }
    EXPECT_EQ(r.has_detail, e.detail != "-");
    if (e.detail != "-") {
      EXPECT_EQ(r.detail, e.detail);
    }
  }
  // The two generated lists give their values from 0.
  const auto samples = ParseChoiceList(rows[kSampleNo].detail);
  ASSERT_EQ(samples.size(), 255u);
  EXPECT_EQ(samples.back().name, "255");
  EXPECT_EQ(samples.back().value, 254);
}

TEST_F(BankVoiceTest, OpenChoosesNoProcessUntilTheFirstPinChange) {
  Options options;
  options.initial_events = false;
  Voice v(64, options);
  EXPECT_EQ(v->CountCalls(AUDIO_HOST_PROCESS_CHANGED), 0);
  // The kit's empty process function writes nothing: a marker in the output stays.
  v->Buffer(kLeft)[5] = 0.25f;
  v->RunBlocks(1);
  EXPECT_EQ(v.Left()[5], 0.25f);
  EXPECT_EQ(v->CountCalls(AUDIO_HOST_PROCESS_CHANGED), 0);
  // The first event chooses; without a bank that is the idle process.
  v.Set(kQuality, 1);
  v->RunBlocks(1);
  EXPECT_EQ(v->CountCalls(AUDIO_HOST_PROCESS_CHANGED), 1);
  EXPECT_EQ(v.Left()[64 + 5], 0.0f);
}

TEST_F(BankVoiceTest, ActiveDefaultsOffAndSendsTheVoiceIdle) {
  FakeBank bank;
  bank.Fill(0, {});
  Voice v;
  v.Link(bank);
  v.Set(kGate, 1.0, 0);
  v->RunBlocks(2);
  for (float s : v.Left()) ASSERT_EQ(s, 0.0f);
  EXPECT_TRUE(v.Announced(kLeft).size() >= 1u);  // sent idle by the initial "Active" event

  v.Set(kActive, 1, 128);
  v->RunBlocks(1);
  EXPECT_EQ(v.Left()[128], 0.0f);  // element 0
  EXPECT_EQ(v.Left()[129], 1.0f);
  EXPECT_EQ(v.Left()[191], 63.0f);

  v->ClearCalls();
  v.Set(kActive, 0, 200);
  v->RunBlocks(1);
  const auto left = v.Announced(kLeft);
  const auto right = v.Announced(kRight);
  ASSERT_EQ(left.size(), 1u);
  ASSERT_EQ(right.size(), 1u);
  EXPECT_EQ(left[0].clock, 200);
  EXPECT_EQ(left[0].state, PS_ONE_CHANGE);
  EXPECT_EQ(v.Left()[199], 71.0f);
  for (int k = 200; k < 256; ++k) ASSERT_EQ(v.Left()[k], 0.0f) << k;
}

TEST_F(BankVoiceTest, IdleProcessSleepsAfterABlockWithoutAnnouncing) {
  Voice v(64);
  v.Set(kQuality, 1, 10);  // no bank: the choice falls to the idle process
  v->ClearCalls();
  v->RunBlocks(1);
  // 54 samples at clock 10..63 do not use up the countdown of 64.
  EXPECT_EQ(v->CountCalls(AUDIO_HOST_SLEEP), 0);
  v->RunBlocks(1);
  EXPECT_EQ(v->CountCalls(AUDIO_HOST_SLEEP), 1);
  EXPECT_TRUE(v->asleep());
  EXPECT_EQ(v->CountCalls(AUDIO_HOST_SET_PIN_STATE), 0);
}

TEST_F(BankVoiceTest, NoBankAndSlotsThatCannotBeRead) {
  FakeBank bank;
  bank.Fill(0, {});
  SlotSpec invalid;
  invalid.version = VERSION_INVALID;
  bank.Fill(1, invalid);

  struct Case {
    const char* what;
    uint32_t address;  // 1: the bank
    int slot;
    bool announced;  // the voice was sent idle (both outputs announced)
  } cases[] = {
      {"address 0", 0, 0, false},
      {"address all ones", 0xFFFFFFFFu, 0, false},
      {"invalid record", 1, 1, false},
      {"record never filled", 1, 7, false},
      {"slot 129", 1, 129, true},
      {"slot 254", 1, 254, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Voice v;
    v.Set(kSampleNo, c.slot, 0);
    v->RunBlocks(1);
    v->ClearCalls();
    v.Link(c.address == 1 ? bank.Address() : c.address, 64);
    v.Set(kActive, 1, 64);
    v.Set(kGate, 1.0, 64);
    v->RunBlocks(2);
    for (float s : v.Left()) ASSERT_EQ(s, 0.0f);
    EXPECT_EQ(v.Announced(kLeft).size(), c.announced ? 1u : 0u);
    EXPECT_EQ(v.Announced(kRight).size(), c.announced ? 1u : 0u);
  }
}

// Anything may be wired into the link input. A value that names no readable bank record
// (or a valid record whose buffer cannot be read) is no bank: silence, nothing read
// outside memory the platform vouches for, and the next link event looks again.
TEST_F(BankVoiceTest, LinkValuesThatNameNoBankPlaySilence) {
  uint32_t deleted_bank = 0;
  {
    FakeBank gone;
    gone.Fill(0, {});
    deleted_bank = gone.Address();
  }
  FakeBank bank;
  bank.Fill(0, {});
  SlotSpec wild;
  bank.Fill(1, wild);
  bank.Record(1).data = 5;  // a valid version over a buffer address that is none
  bank.Fill(2, wild);
  bank.Record(2).frames = 0x7FFFFFFF;  // a buffer far shorter than the record claims
  uint32_t half_bits = 0;
  const float half = 0.5f;
  std::memcpy(&half_bits, &half, sizeof half_bits);

  struct Case {
    const char* what;
    uint32_t address;
    int slot;
    bool plays;
  } cases[] = {
      {"0", 0, 0, false},
      {"1 (misaligned)", 1, 0, false},
      {"5", 5, 0, false},
      {"the bits of 0.5", half_bits, 0, false},
      {"a deleted bank's table", deleted_bank, 0, false},
      {"the table plus one byte", bank.Address() + 1, 0, false},
      {"a record whose buffer address is 5", bank.Address(), 1, false},
      {"a record whose frame count overruns its buffer", bank.Address(), 2, false},
      {"the last record of a table one record short", bank.Address() - 48, TABLE_RECORDS - 1, false},
      {"a live record", bank.Address(), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Voice v;
    v.Set(kSampleNo, c.slot, 0);
    v.Link(c.address, 0);
    v.Set(kActive, 1, 0);
    v.Set(kGate, 1.0, 0);
    v->RunBlocks(2);
    if (c.plays) {
      EXPECT_EQ(v.Left()[1], 1.0f);
      EXPECT_EQ(v.Left()[127], 127.0f);
      continue;
    }
    for (float s : v.Left()) ASSERT_EQ(s, 0.0f);
    // The refused value was not kept: the bank's live link, at the same or another
    // address, is taken at its next event.
    v.Set(kSampleNo, 0, 128);
    v.Link(bank, 128);
    v->RunBlocks(1);
    EXPECT_EQ(v.Left()[129], 1.0f);
  }
}

// A slot that is loading (-1) when the voice is wired to it plays once the load completes
// and the bank announces it; a refused buffer is retried at the next announcement too.
TEST_F(BankVoiceTest, LoadingSlotPlaysOnceLoaded) {
  FakeBank bank;
  SlotSpec loading;
  loading.version = VERSION_INVALID;
  bank.Fill(0, loading);
  Voice v;
  v.Play(bank);
  v->RunBlocks(2);
  for (float s : v.Left()) ASSERT_EQ(s, 0.0f);

  bank.Fill(0, {});
  const uint32_t good_data = bank.Record(0).data;
  bank.Record(0).data = 8;  // not yet a buffer the voice can read
  v.Link(bank, 128);
  v->RunBlocks(1);
  for (int k = 128; k < 192; ++k) ASSERT_EQ(v.Left()[k], 0.0f);

  bank.Record(0).data = good_data;
  v.Link(bank, 192);
  v->RunBlocks(1);
  EXPECT_EQ(v.Left()[192], 0.0f);
  EXPECT_EQ(v.Left()[193], 1.0f);
}

TEST_F(BankVoiceTest, SampleNumberBeforeAnyLinkTakesNoRecord) {
  FakeBank bank;
  bank.Fill(2, {});
  Voice v;
  v.Set(kActive, 1, 0);
  v.Set(kGate, 1.0, 0);
  v.Set(kSampleNo, 2, 5);
  v->RunBlocks(1);
  for (float s : v.Left()) ASSERT_EQ(s, 0.0f);
  v.Link(bank, 64);
  v->RunBlocks(1);
  EXPECT_EQ(v.Left()[64], 0.0f);
  EXPECT_EQ(v.Left()[65], 1.0f);
}

TEST_F(BankVoiceTest, LinkVersionProtocol) {
  FakeBank bank;
  bank.Fill(0, {});
  Voice v;
  v.Play(bank);
  v->RunBlocks(1);
  EXPECT_EQ(v.Left()[63], 63.0f);

  // The same address with the same version changes nothing: the note plays on.
  v->ClearCalls();
  v.Link(bank, 64);
  v->RunBlocks(1);
  EXPECT_EQ(v.Left()[64], 64.0f);
  EXPECT_EQ(v->CountCalls(AUDIO_HOST_PROCESS_CHANGED), 0);

  // The slot goes invalid without an announcement: silence from the next call on, and the
  // mono loop counts down to sleep.
  StoreVersion(bank.Record(0), VERSION_INVALID);
  v->ClearCalls();
  v->RunBlocks(2);
  for (int k = 128; k < 256; ++k) ASSERT_EQ(v.Left()[k], 0.0f);
  EXPECT_EQ(v->CountCalls(AUDIO_HOST_SLEEP), 1);

  // Reloaded with a new version and announced: the record is taken again and the held gate
  // starts a new note.
  SlotSpec reloaded;
  reloaded.left = [](int64_t i) { return 500.0 + i; };
  reloaded.version = 7;
  bank.Fill(0, reloaded);
  v.Link(bank, 300);
  v->RunBlocks(2);
  EXPECT_EQ(v.Left()[300], 500.0f);
  EXPECT_EQ(v.Left()[301], 501.0f);
  EXPECT_EQ(v.Announced(kLeft).back().clock, 300);
  EXPECT_EQ(v.Announced(kLeft).back().state, PS_STREAMING);

  // A stored version that differs from the kept one silences the voice too.
  StoreVersion(bank.Record(0), 8);
  v->RunBlocks(1);
  for (int k = 384; k < 448; ++k) ASSERT_EQ(v.Left()[k], 0.0f);
}

TEST_F(BankVoiceTest, LinkToAddressZeroDropsTheRecord) {
  FakeBank bank;
  bank.Fill(0, {});
  Voice v;
  v.Play(bank);
  v->RunBlocks(1);
  v.Link(0u, 64);
  v->RunBlocks(1);
  for (int k = 64; k < 128; ++k) ASSERT_EQ(v.Left()[k], 0.0f);
  // A repeated 0 does nothing; a version change of the old slot is no longer looked at.
  StoreVersion(bank.Record(0), 9);
  v->ClearCalls();
  v.Link(0u, 128);
  v->RunBlocks(1);
  EXPECT_EQ(v->CountCalls(AUDIO_HOST_PROCESS_CHANGED), 0);
  // Back to the bank: plays again.
  v.Link(bank, 192);
  v->RunBlocks(1);
  EXPECT_EQ(v.Left()[193], 1.0f);
}

TEST_F(BankVoiceTest, SampleNumberChoosesTheSlot) {
  FakeBank bank;
  bank.Fill(0, {});
  SlotSpec three;
  three.left = [](int64_t i) { return -1.0 - i; };
  bank.Fill(3, three);
  Voice v;
  v.Play(bank);
  v->RunBlocks(1);
  v.Set(kSampleNo, 3, 64);
  v->RunBlocks(1);
  EXPECT_EQ(v.Left()[63], 63.0f);
  EXPECT_EQ(v.Left()[64], -1.0f);  // a new note at once
  EXPECT_EQ(v.Left()[65], -2.0f);
}

TEST_F(BankVoiceTest, EndModeHeldPastTheEndSleepsAndReplaysAfterGateOff) {
  FakeBank bank;
  SlotSpec s;
  s.frames = 40;
  bank.Fill(0, s);
  Voice v(64);
  v.Play(bank);
  v->RunBlocks(1);
  // Elements 0 to F - 2, then silence.
  for (int k = 0; k < 39; ++k) ASSERT_EQ(v.Left()[k], static_cast<float>(k));
  for (int k = 39; k < 64; ++k) ASSERT_EQ(v.Left()[k], 0.0f);
  EXPECT_EQ(v->CountCalls(AUDIO_HOST_SLEEP), 0);
  v->RunBlocks(1);
  // 64 silent samples counted since the choice at clock 0: announced and asleep at 103.
  const auto left = v.Announced(kLeft);
  ASSERT_EQ(left.size(), 3u);  // idle at open, streaming at the note, one change at sleep
  EXPECT_EQ(left[2].state, PS_ONE_CHANGE);
  EXPECT_EQ(left[2].clock, 64);
  EXPECT_EQ(v->CountCalls(AUDIO_HOST_SLEEP), 1);
  EXPECT_TRUE(v->asleep());

  // Gate off (seen by a process call), then on again: the note plays again.
  v.Set(kGate, 0.0, 200);
  v.Set(kGate, 1.0, 210);
  v->RunBlocks(2);
  EXPECT_EQ(v.Left()[209], 0.0f);
  EXPECT_EQ(v.Left()[210], 0.0f);
  EXPECT_EQ(v.Left()[211], 1.0f);
  const auto again = v.Announced(kLeft);
  EXPECT_EQ(again.back().clock, 210);
  EXPECT_EQ(again.back().state, PS_STREAMING);
}

TEST_F(BankVoiceTest, PositionOutputAtItsInterval) {
  FakeBank bank;
  SlotSpec s;
  s.frames = 10000;
  bank.Fill(0, s);
  Voice v(64);
  v->ClearCalls();
  v.Set(kPositionMode, 100, 0);  // 44100 / 100 = 441 samples apart
  v.Play(bank);
  v->RunBlocks(10);
  const std::vector<Announcement> pos = v.Announced(kPositionOut);
  // Written by the first call at or after each due clock: 0, then the call at 448.
  ASSERT_EQ(pos.size(), 2u);
  EXPECT_EQ(pos[0].clock, 0);
  EXPECT_EQ(pos[0].value, 0.0);
  EXPECT_EQ(pos[1].clock, 448);
  EXPECT_FLOAT_EQ(pos[1].value, 448.0f / 10000.0f * 10.0f);
  const float* out = v->Buffer(kPositionOut);
  for (int k = 0; k < 64; ++k) ASSERT_EQ(out[k], out[0]);
}

TEST_F(BankVoiceTest, PositionModeOffClearsTheBlockSizeReadAtOpen) {
  Options options;
  options.initial_events = false;
  Voice v(64, options);
  v->SetBlockSize(128);
  float* out = v->Buffer(kPositionOut);
  for (int k = 0; k < 128; ++k) out[k] = 7.0f;
  HostEvent e{};
  e.event_kind = EV_PIN_STATE;
  e.param_a = PS_ONE_CHANGE;
  e.param_c = kPositionMode;
  v->DeliverEvents(&e);
  for (int k = 0; k < 64; ++k) ASSERT_EQ(out[k], 0.0f) << k;
  for (int k = 64; k < 128; ++k) ASSERT_EQ(out[k], 7.0f) << k;
  const auto off = v.Announced(kPositionOut);
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(off[0].state, PS_ONE_CHANGE);
}

TEST_F(BankVoiceTest, PositionValueOfAnEmptySlotIsZero) {
  FakeBank bank;
  SlotSpec s;
  s.frames = 0;
  bank.Fill(0, s);
  Voice v(64);
  v.Set(kPositionMode, 100, 0);
  v.Play(bank);
  v->RunBlocks(2);
  for (const Announcement& a : v.Announced(kPositionOut)) EXPECT_EQ(a.value, 0.0);
  for (float x : v.Left()) EXPECT_NE(x, static_cast<float>(kSentinel));
}

}  // namespace
