// The sample bank through its library: identity and pins, the shared tables, the link
// output, Immediate and Background loading and the hand-over between the two threads
// (driven deterministically: the test pumps the GUI part's messages), release of the
// samples, and the faults mended in the loading protocol.
//
// Host policy here: initial events on (every input's starting value arrives at clock 0,
// which is what sends the first handshake) unless a test says otherwise.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "tests/wave_bank/bank_fixture.h"
#include "samples/wave_bank/wave_reader.h"

using namespace plughost;
using namespace bank_test;

namespace {

// Samples per block for every bank built here.
constexpr int kBlock = 64;

// A host rate of 44100 matches mono.wav, so that file's rate ratio is 1 and stereo.wav's 22050
// gives 0.5.
std::unique_ptr<Instance> MakeBank(Options options = {}) {
  auto inst = std::make_unique<Instance>(Bank(), options);
  EXPECT_TRUE(inst->ok());
  inst->SetSampleRate(44100.0f);
  inst->SetBlockSize(kBlock);
  return inst;
}

// Runs blocks and hands the GUI part its messages until nothing moves any more.
void Settle(Instance& inst, int rounds = 24) {
  // A Background load needs a block to send and a pump to deliver each of the handshake, the
  // request and the answer. The extra final block lets the audio part take the last answer. 24
  // rounds is an upper bound, not a count of the steps.
  for (int i = 0; i < rounds; ++i) {
    inst.RunBlocks(1);
    inst.PumpGui();
  }
  inst.RunBlocks(1);
}

class WaveBankTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checking of the 32-bit address blocks is on only while these fixture tests run.
    platform::test::SetLow32Checking(true);
    // Three files: mono.wav has 1000 frames at 44100, stereo.wav has 600 frames at 22050, and
    // other.wav has 300 mono frames at 48000.
    mono_ = folder_.Write("mono.wav", Wav16(1, 44100, Frames(1000, 1)));
    stereo_ = folder_.Write("stereo.wav", Wav16(2, 22050, Frames(600, 2)));
    other_ = folder_.Write("other.wav", Wav16(1, 48000, Frames(300, 1)));
  }
  void TearDown() override { platform::test::SetLow32Checking(false); }

  WavFolder folder_;
  std::string mono_, stereo_, other_;
};

// ---- Identity and pins --------------------------------------------------------------

TEST(WaveBankIdentity, PropertiesForIndexZeroOnly) {
  // Only index 0 describes the module. Index 1 returns 0 and writes neither a kit version nor a
  // name.
  const Identity id = ReadIdentity(*Bank(), 0);
  EXPECT_EQ(id.result, 1);
  EXPECT_EQ(id.name, "wave_bank");
  EXPECT_EQ(id.id, "wave_bank");
  EXPECT_EQ(id.about,
            "Loads .Wav Samples into memory for use with ZN_Sample Players\n\nLOAD SYSTEM:-\n"
            "Immediate: All audio stops while samples are loaded & CPU Spikes\n"
            "Background: Audio plays while samples are loaded in the background");
  EXPECT_FALSE(id.wrote_module_flags);
  EXPECT_FALSE(id.wrote_extra_flags);
  EXPECT_EQ(id.kit_version, 2230);
  const Identity other = ReadIdentity(*Bank(), 1);
  EXPECT_EQ(other.result, 0);
  EXPECT_FALSE(other.wrote_kit_version);
  EXPECT_FALSE(other.wrote_name);
}

TEST(WaveBankIdentity, PinTable) {
  Instance inst(Bank());
  ASSERT_TRUE(inst.ok());
  EXPECT_TRUE(inst.has_gui());
  struct Row {
    const char* name;
    int32_t direction, type;
    const char* default_text;
    const char* detail;
    int32_t flags;
  };
  const Row rows[] = {
      {"ZN_Sample Link >", DR_OUT, DT_FSAMPLE, nullptr, nullptr, 0},
      {"Reload Samples (Panic button)", DR_IN, DT_FSAMPLE, nullptr, nullptr, 0},
      {"Loading System", DR_IN, DT_CHOICE, "0", "Immediate,Background", 0},
      {"Stereo Mode", DR_IN, DT_CHOICE, "1", "Mono,Stereo", 0},
      {"Normalise (dBFS)", DR_IN, DT_CHOICE, "0", "OFF,0 dB,-6 dB,-12 dB,-18 dB,-24 dB", 0},
      {"LoFi", DR_IN, DT_CHOICE, "1", "OFF=1,1/2=2,1/4=4,1/8=8,1/16=16", 0},
      {"Sample 1", DR_IN, DT_STRING, nullptr, "wav", IO_PATH_TEXT},
      {"Sample 2", DR_IN, DT_STRING, nullptr, "wav", IO_PATH_TEXT},
      {"Sample 3", DR_IN, DT_STRING, nullptr, "wav", IO_PATH_TEXT},
      {"Sample 4", DR_IN, DT_STRING, nullptr, "wav", IO_PATH_TEXT},
      {"Sample 5", DR_IN, DT_STRING, nullptr, "wav", IO_PATH_TEXT},
      {"Sample 6", DR_IN, DT_STRING, nullptr, "wav", IO_PATH_TEXT},
      {"Sample 7", DR_IN, DT_STRING, nullptr, "wav", IO_PATH_TEXT},
      {"Sample 8", DR_IN, DT_STRING, nullptr, "wav", IO_PATH_TEXT},
  };
  // Each row's audio_index must equal its position, which is why the kXxx row constants can double
  // as pin indices.
  ASSERT_EQ(inst.Rows().size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const PinRow& r = inst.Rows()[i];
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(r.name, rows[i].name);
    EXPECT_EQ(r.direction, rows[i].direction);
    EXPECT_EQ(r.data_type, rows[i].type);
    EXPECT_EQ(r.flags, rows[i].flags);
    EXPECT_EQ(r.audio_index, static_cast<int>(i));
    EXPECT_EQ(r.has_default, rows[i].default_text != nullptr);
    if (rows[i].default_text) {
      EXPECT_EQ(r.default_text, rows[i].default_text);
    }
    EXPECT_EQ(r.has_detail, rows[i].detail != nullptr);
    if (rows[i].detail) {
      EXPECT_EQ(r.detail, rows[i].detail);
    }
    EXPECT_NE(r.bound, nullptr);
  }
}

// ---- Tables --------------------------------------------------------------------------

TEST_F(WaveBankTest, TablesCreatedInOrderWithTheirNamesAndSizes) {
  // The word counts give the sizes: Cmpt, STmd and Norm hold one byte per slot (32 words = 128
  // bytes), BUFF holds one word per slot, and INFO's 1548 words are 129 records of 12 words.
  auto inst = MakeBank();
  inst->Open();
  const auto calls = inst->CallsOf(AUDIO_HOST_SHARED_TABLE);
  const struct {
    const char* prefix;
    int32_t words;
  } expected[] = {{"ZNsmID ", 3},     {"ZNsmINFO ", 1548}, {"ZNsmCmpt ", 32}, {"ZNsmSTmd ", 32},
                  {"ZNsmNorm ", 32},  {"ZNsmBUFF ", 128},  {"ZNsmFILE ", 16384}};
  ASSERT_EQ(calls.size(), std::size(expected));
  const auto names = SharedTableNames();
  auto first = std::find(names.begin(), names.end(), TableName("ZNsmID ", inst->InstanceHandle()));
  ASSERT_NE(first, names.end());
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const std::string name = TableName(expected[i].prefix, inst->InstanceHandle());
    EXPECT_EQ(calls[i].text, name);
    EXPECT_EQ(calls[i].index, expected[i].words);
    EXPECT_EQ(calls[i].opt, -1.0f);
    SharedTableInfo info;
    ASSERT_TRUE(FindSharedTable(name, &info)) << name;
    EXPECT_EQ(info.bytes, static_cast<std::size_t>(expected[i].words) * 4);
    EXPECT_NE(info.address, nullptr);
    // Each table must end below 4 GiB, so that any address inside it fits the 32-bit words the
    // tables pass around.
    EXPECT_LE(reinterpret_cast<uintptr_t>(info.address) + info.bytes, uintptr_t{0xFFFFFFFF});
    ASSERT_LT(first + static_cast<std::ptrdiff_t>(i), names.end());
    // The global list of table names must hold the seven names one after another, starting at the
    // ID table.
    EXPECT_EQ(*(first + static_cast<std::ptrdiff_t>(i)), name) << "creation order";
  }
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_INSTANCE_HANDLE), 1);
}


// On a first open every INFO word is all ones, except word 11 of record 0, which holds the FILE
// table's address word. Every slot byte is -1, every buffer word is 0, and every file entry holds
// the placeholder name.
TEST_F(WaveBankTest, FirstOpenContentsOfEveryTable) {
  auto inst = MakeBank();
  inst->Open();
  BankView v(inst->InstanceHandle());
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v.id[ID_WORD_MAGIC], BANK_ID_MAGIC);
  EXPECT_EQ(v.Holders(), HOLDER_AUDIO);  // the GUI part has had no message yet
  EXPECT_EQ(v.id[ID_WORD_RESERVED], 0u);
  for (int r = 0; r < TABLE_RECORDS; ++r) {
    const auto* words = reinterpret_cast<const uint32_t*>(&v.info[r]);
    for (int w = 0; w < 12; ++w) {
      const uint32_t want = (r == 0 && w == 11) ? platform::Low32Word(v.file) : 0xFFFFFFFFu;
      ASSERT_EQ(words[w], want) << "record " << r << " word " << w;
    }
  }
  for (int s = 0; s < TABLE_SLOTS; ++s) {
    ASSERT_EQ(v.cmpt[s], -1) << s;
    ASSERT_EQ(v.stmd[s], -1) << s;
    ASSERT_EQ(v.norm[s], -1) << s;
    ASSERT_EQ(v.buff[s], 0u) << s;
    ASSERT_EQ(v.File(s), "C:\\<empty>.wav") << s;
  }
  // The handshake the "Loading System" event sent makes the GUI part a holder.
  EXPECT_EQ(inst->PumpGui(), 1);
  EXPECT_EQ(v.Holders(), HOLDER_AUDIO | HOLDER_GUI);
}

// Record words past SLOT_COUNT stay all ones even when every slot is loaded.
TEST_F(WaveBankTest, RecordsPastTheEightSlotsStayInvalid) {
  auto inst = MakeBank();
  for (int s = 0; s < SLOT_COUNT; ++s) inst->SetText(kSample1 + s, s % 2 ? "mono.wav" : "stereo.wav");
  inst->RunBlocks(1);
  BankView v(inst->InstanceHandle());
  for (int s = 0; s < SLOT_COUNT; ++s) EXPECT_NE(v.Version(s), VERSION_INVALID) << s;
  for (int r = SLOT_COUNT; r < TABLE_RECORDS; ++r) {
    const auto* words = reinterpret_cast<const uint32_t*>(&v.info[r]);
    for (int w = 0; w < 12; ++w) ASSERT_EQ(words[w], 0xFFFFFFFFu) << "record " << r;
  }
}

// ---- Link output -----------------------------------------------------------------------

TEST_F(WaveBankTest, LinkOutputIsWrittenOnceWithTheInfoAddressBits) {
  auto inst = MakeBank();
  // The event at sample 10 splits the first block, and all 64 captured samples must still carry
  // the INFO address word.
  inst->Set(kReload, 0.0, 10);  // the first process call covers samples 0 to 9 only
  inst->RunBlocks(1);
  BankView v(inst->InstanceHandle());
  const uint32_t info = platform::Low32Word(v.info);
  ASSERT_NE(info, 0u);
  const std::vector<float>& out = inst->Captured(kLinkOut);
  ASSERT_EQ(out.size(), static_cast<std::size_t>(kBlock));
  for (int i = 0; i < kBlock; ++i) ASSERT_EQ(Bits(out[i]), info) << i;
  // Never written again: whatever the wire holds stays.
  inst->Buffer(kLinkOut)[3] = 0.25f;
  inst->SetText(kSample1, "mono.wav");
  inst->RunBlocks(2);
  EXPECT_EQ(inst->Buffer(kLinkOut)[3], 0.25f);
  EXPECT_EQ(Bits(inst->Buffer(kLinkOut)[kBlock - 1]), info);
}

TEST_F(WaveBankTest, LinkStatesAtOpenAtEachLoadStartAndAtTheHandshakeAnswer) {
  auto inst = MakeBank();
  inst->Open();
  auto link_states = [&] {
    std::vector<HostCall> out;
    for (const HostCall& c : inst->CallsOf(AUDIO_HOST_SET_PIN_STATE))
      if (c.index == kLinkOut) out.push_back(c);
    return out;
  };
  ASSERT_EQ(link_states().size(), 1u);  // at open
  EXPECT_EQ(link_states()[0].value, PS_ONE_CHANGE);
  inst->SetText(kSample1, "mono.wav");
  inst->SetText(kSample1 + 1, "stereo.wav");
  inst->RunBlocks(1);
  // Three state calls: one at open and one for each of the two loads.
  EXPECT_EQ(link_states().size(), 3u);  // one per load started; the loads themselves add none
  inst->PumpGui();
  inst->RunBlocks(1);
  ASSERT_EQ(link_states().size(), 4u);  // the GUI part confirmed the tables
  for (const HostCall& c : link_states()) EXPECT_EQ(c.value, PS_ONE_CHANGE);
}

// ---- Loading ---------------------------------------------------------------------------

TEST_F(WaveBankTest, ImmediateLoadFillsRecordBufferAndEntries) {
  auto inst = MakeBank();
  inst->SetText(kSample1, "mono.wav");
  inst->SetText(kSample1 + 1, "stereo.wav");
  inst->RunBlocks(1);
  BankView v(inst->InstanceHandle());
  const SampleLinkRecord mono = v.Record(0);
  // The following checks establish the record layout: frame positions as addresses, with play and
  // loop spanning frames 0 to 1000.
  ASSERT_NE(mono.version, VERSION_INVALID);
  EXPECT_EQ(mono.frames, 1000u);
  EXPECT_EQ(mono.right_offset, 0u);
  EXPECT_FLOAT_EQ(mono.rate_ratio, 1.0f);
  EXPECT_EQ(v.FrameOf(0, mono.play_start), 0);
  EXPECT_EQ(v.FrameOf(0, mono.play_end), 1000);
  EXPECT_EQ(v.FrameOf(0, mono.loop_start), 0);
  EXPECT_EQ(v.FrameOf(0, mono.loop_end), 1000);
  EXPECT_EQ(mono.mode & 0xFF, PLAY_MODE_END);
  EXPECT_EQ(v.buff[0], mono.data);
  EXPECT_EQ(v.File(0), mono_);
  EXPECT_EQ(v.cmpt[0], 1);
  EXPECT_EQ(v.stmd[0], 1);
  EXPECT_EQ(v.norm[0], 0);
  for (int i = 0; i < 1000; i += 97)
    EXPECT_FLOAT_EQ(v.Data(0)[i], static_cast<float>(Signal(i, 0) * (0.99998 / 32768.0))) << i;

  const SampleLinkRecord stereo = v.Record(1);
  ASSERT_NE(stereo.version, VERSION_INVALID);
  EXPECT_NE(stereo.version, mono.version);
  EXPECT_EQ(stereo.frames, 600u);
  // The stereo layout is 600 left frames, one guard copy at 600, then the right channel from 601
  // with its guard at 1201. That makes 2 × 600 + 2 elements.
  EXPECT_EQ(stereo.right_offset, 601u);
  // The ratio is file rate over host rate: 22050 / 44100 = 0.5.
  EXPECT_FLOAT_EQ(stereo.rate_ratio, 0.5f);
  for (int i = 0; i < 600; i += 61)
    EXPECT_FLOAT_EQ(v.Data(1)[601 + i], static_cast<float>(Signal(i, 1) * (0.99998 / 32768.0))) << i;
  EXPECT_EQ(v.Data(1)[600], v.Data(1)[0]);      // guard copies of the loop start
  EXPECT_EQ(v.Data(1)[1201], v.Data(1)[601]);
  // Immediate loading sends the GUI part nothing but the handshake.
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SEND_TO_GUI), 1);  // the handshake only
}

// Both events sit at clock 0. Each handshake carries the bank's request block address, in both
// value and pointer. The GUI part replies -2 to each one. Only the block after those replies hands
// slot 0 over, with index 0 and the same block address. The file entry is written at hand-over,
// but the version stays invalid until the audio part reads the answer of 0 in a later block.
TEST_F(WaveBankTest, BackgroundGoesThroughHandshakeLoadRequestAndAnswer) {
  auto inst = MakeBank();
  inst->Set(kLoadingSystem, kBackground, 0);
  inst->SetText(kSample1, "mono.wav", 0);
  inst->RunBlocks(1);
  BankView v(inst->InstanceHandle());
  auto sends = inst->CallsOf(AUDIO_HOST_SEND_TO_GUI);
  ASSERT_EQ(sends.size(), 2u);  // the starting value's event and the change to Background
  for (const HostCall& c : sends) {
    EXPECT_EQ(c.index, 1);
    EXPECT_NE(c.value, 0);
    EXPECT_EQ(c.pointer, c.value);
  }
  EXPECT_EQ(v.Version(0), VERSION_INVALID);
  EXPECT_EQ(v.File(0), "C:\\<empty>.wav");  // nothing handed out before the handshake
  EXPECT_EQ(inst->PumpGui(), 2);
  const auto answers = inst->CallsOf(GUI_HOST_SEND_TO_AUDIO, true);
  ASSERT_EQ(answers.size(), 2u);
  for (const HostCall& c : answers) {
    EXPECT_EQ(c.index, 0);
    EXPECT_EQ(c.value, -2);
    EXPECT_EQ(c.pointer, 0);
  }

  // Kept so the later load request can be matched to the same block.
  const intptr_t block = sends[0].value;
  inst->ClearCalls();
  inst->RunBlocks(1);  // the answers arrive; the scheduler hands slot 0 over
  sends = inst->CallsOf(AUDIO_HOST_SEND_TO_GUI);
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].index, 0);
  EXPECT_EQ(sends[0].pointer, 0);
  const auto* request = reinterpret_cast<const LoadRequest*>(sends[0].value);
  EXPECT_EQ(sends[0].value, block);  // the bank's one request
  EXPECT_EQ(request->file_name, v.file);
  EXPECT_EQ(request->record, &v.info[0]);
  EXPECT_EQ(request->buffer_entry, &v.buff[0]);
  EXPECT_EQ(request->id_table, v.id);
  EXPECT_EQ(request->info_table, v.info);
  EXPECT_EQ(request->buff_table, v.buff);
  EXPECT_EQ(request->file_table, v.file);
  EXPECT_EQ(request->decimation, 1);
  EXPECT_EQ(request->stereo, 1);
  EXPECT_EQ(request->norm_gain, 0.0f);
  EXPECT_EQ(request->host_rate, 44100.0f);
  EXPECT_EQ(v.File(0), mono_);
  EXPECT_EQ(v.Version(0), VERSION_INVALID);

  inst->RunBlocks(3);  // waiting for the answer
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SEND_TO_GUI), 1);
  EXPECT_EQ(inst->PumpGui(), 1);
  ASSERT_EQ(inst->CallsOf(GUI_HOST_SEND_TO_AUDIO, true).back().value, 0);
  EXPECT_EQ(v.Version(0), VERSION_INVALID);  // the version is the audio part's to write
  inst->RunBlocks(1);
  EXPECT_NE(v.Version(0), VERSION_INVALID);
  EXPECT_EQ(v.Record(0).frames, 1000u);
}

// Both banks load the same three files with LoFi 2 and Normalise 2, one Immediate and one
// Background. The frame positions are compared as indices because each bank's data lives at its
// own address.
TEST_F(WaveBankTest, BackgroundAndImmediateLoadsGiveTheSameSlots) {
  auto now = MakeBank();
  auto later = MakeBank();
  for (Instance* b : {now.get(), later.get()}) {
    b->Set(kLoFi, 2);
    b->Set(kNormalise, 2);
    b->SetText(kSample1, "stereo.wav");
    b->SetText(kSample1 + 1, "mono.wav");
    b->SetText(kSample1 + 2, "other.wav");
  }
  later->Set(kLoadingSystem, kBackground);
  Settle(*now);
  Settle(*later);
  BankView a(now->InstanceHandle()), b(later->InstanceHandle());
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    const SampleLinkRecord ra = a.Record(s), rb = b.Record(s);
    ASSERT_NE(ra.version, VERSION_INVALID);
    ASSERT_NE(rb.version, VERSION_INVALID);
    EXPECT_EQ(ra.frames, rb.frames);
    EXPECT_EQ(ra.right_offset, rb.right_offset);
    EXPECT_EQ(ra.rate_ratio, rb.rate_ratio);
    EXPECT_EQ(ra.mode, rb.mode);
    EXPECT_EQ(ra.loop_fraction, rb.loop_fraction);
    EXPECT_EQ(a.FrameOf(s, ra.play_start), b.FrameOf(s, rb.play_start));
    EXPECT_EQ(a.FrameOf(s, ra.play_end), b.FrameOf(s, rb.play_end));
    EXPECT_EQ(a.FrameOf(s, ra.loop_start), b.FrameOf(s, rb.loop_start));
    EXPECT_EQ(a.FrameOf(s, ra.loop_end), b.FrameOf(s, rb.loop_end));
    EXPECT_EQ(a.cmpt[s], 2);
    EXPECT_EQ(b.cmpt[s], 2);
    EXPECT_EQ(a.norm[s], b.norm[s]);
    EXPECT_EQ(a.File(s), b.File(s));
    // A mono sample has one guard element and a stereo sample has two (see the stereo layout
    // above).
    const std::size_t elements = ra.right_offset ? 2 * ra.frames + 2 : ra.frames + 1;
    EXPECT_EQ(std::memcmp(a.Data(s), b.Data(s), elements * sizeof(float)), 0);
  }
}

// Versions come from one counter shared by every instance: the load in the second bank takes first
// + 1, and the LoFi reload in the first takes first + 2. The mask keeps each version non-negative.
TEST_F(WaveBankTest, VersionsCountTheLoadsOfEveryInstance) {
  auto one = MakeBank();
  auto two = MakeBank();
  BankView v1(one->InstanceHandle()), v2(two->InstanceHandle());
  one->SetText(kSample1, "mono.wav");
  one->RunBlocks(1);
  BankView a(one->InstanceHandle());
  two->SetText(kSample1 + 3, "other.wav");
  two->RunBlocks(1);
  BankView b(two->InstanceHandle());
  const int32_t first = a.Version(0);
  ASSERT_GE(first, 0);
  EXPECT_EQ(b.Version(3), (first + 1) & 0x7FFFFFFF);
  one->Set(kLoFi, 8);
  one->RunBlocks(1);
  EXPECT_EQ(a.Version(0), (first + 2) & 0x7FFFFFFF);
}

// Setting pins to the values they already hold, and sending the same name again, keeps both the
// version and the buffer. LoFi 4 keeps one frame in four, so 1000 frames become 250, and LoFi 1
// loads the full file again.
TEST_F(WaveBankTest, UnchangedSettingsDoNotReloadLoFiChangesDo) {
  auto inst = MakeBank();
  inst->SetText(kSample1, "mono.wav");
  inst->RunBlocks(1);
  BankView v(inst->InstanceHandle());
  const int32_t loaded = v.Version(0);
  const uint32_t data = v.buff[0];
  ASSERT_NE(loaded, VERSION_INVALID);

  inst->Set(kLoFi, 1);
  inst->Set(kStereoMode, 1);
  inst->Set(kNormalise, 0);
  inst->SetText(kSample1, "mono.wav");
  inst->RunBlocks(2);
  EXPECT_EQ(v.Version(0), loaded);
  EXPECT_EQ(v.buff[0], data);

  inst->Set(kLoFi, 4);
  inst->RunBlocks(1);
  const int32_t quarter = v.Version(0);
  EXPECT_NE(quarter, loaded);
  EXPECT_EQ(v.Record(0).frames, 250u);
  EXPECT_EQ(v.cmpt[0], 4);
  inst->Set(kLoFi, 1);
  inst->RunBlocks(1);
  EXPECT_NE(v.Version(0), quarter);
  EXPECT_NE(v.Version(0), VERSION_INVALID);
  EXPECT_EQ(v.Record(0).frames, 1000u);
  EXPECT_EQ(v.cmpt[0], 1);
}

// After CloseAudio the GUI part is the only holder, so the tables and samples survive. A new
// instance given the same handle finds slot 0 already holding mono.wav with the same settings, so
// it only handshakes.
TEST_F(WaveBankTest, ReopenUnderTheSameHandleKeepsTheSamples) {
  auto first = MakeBank();
  first->SetText(kSample1, "mono.wav");
  Settle(*first);
  BankView v(first->InstanceHandle());
  const int32_t version = v.Version(0);
  const uint32_t data = v.buff[0];
  ASSERT_NE(version, VERSION_INVALID);
  first->CloseAudio();  // the GUI part still holds the tables
  EXPECT_EQ(v.Holders(), HOLDER_GUI);

  auto again = MakeBank();
  again->SetInstanceHandle(first->InstanceHandle());
  again->SetText(kSample1, "mono.wav");
  Settle(*again);
  EXPECT_EQ(v.Version(0), version);
  EXPECT_EQ(v.buff[0], data);
  EXPECT_EQ(v.File(0), mono_);
  EXPECT_EQ(again->CountCalls(AUDIO_HOST_SEND_TO_GUI), 1);  // the handshake, no load
}

// A reload takes a discrete event with a value above 0. It reads only the slots that have names,
// and each one gets a new version.
TEST_F(WaveBankTest, ReloadPinReadsEveryNamedSlotAgain) {
  auto inst = MakeBank();
  inst->SetText(kSample1, "mono.wav");
  inst->SetText(kSample1 + 4, "stereo.wav");
  inst->RunBlocks(1);
  BankView v(inst->InstanceHandle());
  const int32_t a = v.Version(0), b = v.Version(4);

  // Streaming, or a change to 0 or below, does nothing.
  inst->Stream(kReload, [](int64_t) { return 1.0f; });
  inst->RunBlocks(2);
  inst->Set(kReload, 0.0);
  inst->RunBlocks(1);
  inst->Set(kReload, -0.5);
  inst->RunBlocks(1);
  EXPECT_EQ(v.Version(0), a);
  EXPECT_EQ(v.Version(4), b);

  inst->Set(kReload, 0.5);
  inst->RunBlocks(1);
  EXPECT_NE(v.Version(0), a);
  EXPECT_NE(v.Version(4), b);
  EXPECT_NE(v.Version(0), VERSION_INVALID);
  EXPECT_NE(v.Version(4), VERSION_INVALID);
  EXPECT_EQ(v.File(0), mono_);
  EXPECT_EQ(v.File(4), stereo_);
  for (int s : {1, 2, 3, 5, 6, 7}) {
    EXPECT_EQ(v.Version(s), VERSION_INVALID);
    EXPECT_EQ(v.File(s), "C:\\<empty>.wav");
  }
}

// Without a GUI part the host drops every message sent to it, so a Background load never arrives
// and only the two handshakes count. The next block after switching to Immediate loads the slot
// directly.
TEST_F(WaveBankTest, BackgroundBankWithoutGuiPartNeverLoadsImmediateDoes) {
  Options options;
  options.make_gui_part = false;
  auto inst = MakeBank(options);
  inst->Set(kLoadingSystem, kBackground);
  inst->SetText(kSample1, "mono.wav");
  for (int i = 0; i < 10; ++i) {
    inst->RunBlocks(1);
    EXPECT_EQ(inst->PumpGui(), 0);
  }
  BankView v(inst->InstanceHandle());
  EXPECT_EQ(v.Version(0), VERSION_INVALID);
  EXPECT_EQ(inst->QueuedToGui(), 0u);  // dropped by the host
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SEND_TO_GUI), 2);  // handshakes only
  inst->Set(kLoadingSystem, kImmediate);
  inst->RunBlocks(1);
  EXPECT_NE(v.Version(0), VERSION_INVALID);
}

// Without initial events nothing sends a handshake until "Loading System" changes.
TEST_F(WaveBankTest, WithoutInitialEventsABackgroundBankWaitsForItsFirstLoadingSystemEvent) {
  Options options;
  options.initial_events = false;
  auto inst = MakeBank(options);
  inst->Open();
  // The patch's value, written by the host without an event.
  *static_cast<int16_t*>(inst->Rows()[kLoadingSystem].bound) = kBackground;
  inst->SetText(kSample1, "mono.wav");
  Settle(*inst);
  BankView v(inst->InstanceHandle());
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SEND_TO_GUI), 0);
  EXPECT_EQ(v.Version(0), VERSION_INVALID);
  inst->Set(kLoadingSystem, kBackground);
  Settle(*inst);
  EXPECT_NE(v.Version(0), VERSION_INVALID);
}

TEST_F(WaveBankTest, WithoutInitialEventsAnImmediateBankLoadsWhatItIsGiven) {
  Options options;
  options.initial_events = false;
  auto inst = MakeBank(options);
  // With no names and no events the bank asks the host to sleep at least once.
  inst->RunBlocks(2);  // a new bank scans its empty slots and sleeps
  EXPECT_GE(inst->CountCalls(AUDIO_HOST_SLEEP), 1);
  inst->SetText(kSample1 + 7, "stereo.wav");
  inst->RunBlocks(1);
  BankView v(inst->InstanceHandle());
  EXPECT_NE(v.Version(7), VERSION_INVALID);
  // A right offset of 601 shows stereo.wav was loaded as stereo.
  EXPECT_EQ(v.Record(7).right_offset, 601u);
}

// Clearing the name frees exactly one 32-bit-address block, the sample buffer. The emptied slot is
// then left alone, so later blocks make no pin state calls.
TEST_F(WaveBankTest, ClearingAFilePinEmptiesTheSlot) {
  auto inst = MakeBank();
  inst->SetText(kSample1, "mono.wav");
  inst->RunBlocks(1);
  BankView v(inst->InstanceHandle());
  ASSERT_NE(v.Version(0), VERSION_INVALID);
  const std::size_t live = platform::test::Low32LiveBlocks();
  inst->SetText(kSample1, "");
  inst->RunBlocks(1);
  EXPECT_EQ(v.Version(0), VERSION_INVALID);
  EXPECT_EQ(v.buff[0], 0u);
  EXPECT_EQ(v.File(0), "C:\\<empty>.wav");
  EXPECT_EQ(platform::test::Low32LiveBlocks(), live - 1);
  inst->ClearCalls();
  inst->RunBlocks(2);  // an empty name with no buffer is not tried again
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SET_PIN_STATE), 0);
}

// A header with a sample rate of 0 is refused like any other broken header, by either
// loading system: the slot that held a sample is left empty, its buffer freed.
TEST_F(WaveBankTest, BrokenHeadersLeaveTheSlotEmpty) {
  // A rate of 0, in mono or stereo, and a three-channel file all count as broken headers.
  const struct {
    const char* name;
    std::vector<unsigned char> file;
  } files[] = {
      {"rate0.wav", Wav16(1, 0, Frames(1000, 1))},
      {"rate0_stereo.wav", Wav16(2, 0, Frames(600, 2))},
      {"three_channels.wav", Wav16(3, 44100, Frames(300, 3))},
  };
  for (const auto& f : files) {
    folder_.Write(f.name, f.file);
    for (int system : {kImmediate, kBackground}) {
      SCOPED_TRACE(std::string(f.name) + (system == kImmediate ? " immediate" : " background"));
      auto inst = MakeBank();
      inst->Set(kLoadingSystem, system);
      inst->SetText(kSample1, "mono.wav");
      Settle(*inst);
      BankView v(inst->InstanceHandle());
      ASSERT_NE(v.Version(0), VERSION_INVALID);
      // Counted after the good load, so live − 1 means the previous buffer was freed.
      const std::size_t live = platform::test::Low32LiveBlocks();
      inst->SetText(kSample1, f.name);
      Settle(*inst);
      EXPECT_EQ(v.Version(0), VERSION_INVALID);
      EXPECT_EQ(v.buff[0], 0u);
      EXPECT_EQ(v.File(0), "C:\\<empty>.wav");
      EXPECT_EQ(platform::test::Low32LiveBlocks(), live - 1);
    }
  }
}

// A full path that does not fit the bank's 512 characters with its terminator was cut by
// the host: at 515 characters ".../keep.wav.wav" became the neighbour keep.wav, which the
// slot then held. The host now refuses it, and the slot fails as for a file that cannot
// be read. A path that fits but is longer than _lopen takes on Windows (259 characters)
// loaded on Linux and silently failed on Windows: now it fails on both, and the host
// notes it.
TEST_F(WaveBankTest, APathTooLongForTheBufferOrTheFileCallsFailsTheSlot) {
  // Refused paths have lengths of FILE_ENTRY_CHARS or more. Lengths from 260 to 511 fit the entry
  // but are noted as too long for the file calls, and 259 loads.
  constexpr std::size_t kBuffer = FILE_ENTRY_CHARS;
  const std::string tail = "keep.wav.wav";
  const std::vector<unsigned char> wanted = Wav16(1, 44100, Frames(1000, 1));
  const std::vector<unsigned char> neighbour = Wav16(1, 44100, Frames(300, 1));
  enum Outcome { kLoaded, kTooLongForFileCalls, kRefused };
  const struct {
    std::size_t length;
    Outcome outcome;
  } cases[] = {{259, kLoaded},           {260, kTooLongForFileCalls},    {300, kTooLongForFileCalls},
               {511, kTooLongForFileCalls}, {kBuffer, kRefused}, {kBuffer + 3, kRefused}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " characters");
    ClearPathRefusals();
    ClearLongFilePaths();
    // The padding fills the length left after the folder, the tail and the slash before the tail.
    // For example, a 26-character folder and 259 characters leave 259 − 26 − 12 − 1 = 220.
    const std::vector<std::string> padding =
        testkit::PathPadding(c.length - folder_.path().size() - tail.size() - 1);
    std::string folder = folder_.path();
    for (const std::string& part : padding) folder += "/" + part;
    const std::string path = folder + "/" + tail;
    ASSERT_EQ(path.size(), c.length);
    std::filesystem::create_directories(folder);
    auto write = [](const std::string& file, const std::vector<unsigned char>& bytes) {
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
    };
    write(path, wanted);
    // This is the neighbour that a path cut after "keep.wav" would name, with 300 frames instead
    // of 1000.
    write(folder + "/keep.wav", neighbour);
    // The same set of files before and after the instance is gone shows the bank created and left
    // no file.
    const std::set<std::string> before = testkit::FilesUnder(folder_.path());

    auto inst = MakeBank();
    inst->SetText(kSample1, path);
    inst->RunBlocks(1);
    BankView v(inst->InstanceHandle());
    if (c.outcome == kLoaded) {
      ASSERT_NE(v.Version(0), VERSION_INVALID);
      EXPECT_EQ(v.Record(0).frames, 1000u);
      EXPECT_EQ(v.File(0), path);
    } else {
      EXPECT_EQ(v.Version(0), VERSION_INVALID);
      EXPECT_EQ(v.buff[0], 0u);
      EXPECT_EQ(v.File(0), "C:\\<empty>.wav");
    }
    const std::vector<PathRefusal> refused = PathRefusals();
    EXPECT_EQ(refused.size(), c.outcome == kRefused ? 1u : 0u);
    if (c.outcome == kRefused && !refused.empty()) {
      EXPECT_EQ(refused[0].module, "wave_bank");
      EXPECT_EQ(refused[0].op, AUDIO_HOST_RESOLVE_PIN_FILE);
      EXPECT_EQ(refused[0].path, path);
      EXPECT_EQ(refused[0].buffer, kBuffer);
    }
    const std::vector<LongFilePath> noted = LongFilePaths();
    EXPECT_EQ(noted.size(), c.outcome == kTooLongForFileCalls ? 1u : 0u);
    if (c.outcome == kTooLongForFileCalls && !noted.empty()) {
      EXPECT_EQ(noted[0].module, "wave_bank");
      EXPECT_EQ(noted[0].op, AUDIO_HOST_RESOLVE_PIN_FILE);
      EXPECT_EQ(noted[0].path, path);
    }
    inst.reset();
    EXPECT_EQ(testkit::FilesUnder(folder_.path()), before);
    // WavFolder deletes only its own files, so each case removes its padding tree here.
    std::filesystem::remove_all(folder_.path() + "/" + padding[0]);
  }
  ClearPathRefusals();
  ClearLongFilePaths();
}

// ---- Release ---------------------------------------------------------------------------

TEST_F(WaveBankTest, SamplesAreReleasedByWhicheverPartGoesLast) {
  // While both parts hold the tables, live blocks are the tables plus the two sample buffers.
  // Closing one part frees nothing. Closing the second frees both buffers and resets every slot,
  // while the tables and their magic word remain.
  for (bool audio_first : {true, false}) {
    SCOPED_TRACE(audio_first ? "audio part first" : "GUI part first");
    const std::size_t before = platform::test::Low32LiveBlocks();
    auto inst = MakeBank();
    inst->SetText(kSample1, "mono.wav");
    inst->SetText(kSample1 + 1, "stereo.wav");
    Settle(*inst);
    BankView v(inst->InstanceHandle());
    EXPECT_EQ(v.Holders(), HOLDER_AUDIO | HOLDER_GUI);
    EXPECT_EQ(platform::test::Low32LiveBlocks(), before + BANK_TABLE_COUNT + 2);
    if (audio_first)
      inst->CloseAudio();
    else
      inst->CloseGui();
    EXPECT_EQ(v.Holders(), audio_first ? HOLDER_GUI : HOLDER_AUDIO);
    EXPECT_NE(v.Version(0), VERSION_INVALID);
    EXPECT_NE(v.Version(1), VERSION_INVALID);
    EXPECT_EQ(platform::test::Low32LiveBlocks(), before + BANK_TABLE_COUNT + 2);
    inst->Close();
    EXPECT_EQ(v.Holders(), 0u);
    EXPECT_EQ(platform::test::Low32LiveBlocks(), before + BANK_TABLE_COUNT);
    for (int s = 0; s < TABLE_SLOTS; ++s) {
      ASSERT_EQ(v.Version(s), VERSION_INVALID);
      ASSERT_EQ(v.buff[s], 0u);
      ASSERT_EQ(v.File(s), "C:\\<empty>.wav");
    }
    EXPECT_EQ(v.id[ID_WORD_MAGIC], BANK_ID_MAGIC);
  }
}

// Without a GUI part the audio part alone frees its one sample buffer on close.
TEST_F(WaveBankTest, AnAudioPartWhoseGuiPartNeverJoinedReleasesAlone) {
  Options options;
  options.make_gui_part = false;
  const std::size_t before = platform::test::Low32LiveBlocks();
  auto inst = MakeBank(options);
  inst->SetText(kSample1, "mono.wav");
  inst->RunBlocks(1);
  EXPECT_EQ(platform::test::Low32LiveBlocks(), before + BANK_TABLE_COUNT + 1);
  inst->Close();
  EXPECT_EQ(platform::test::Low32LiveBlocks(), before + BANK_TABLE_COUNT);
}

// ---- The hand-over between the two threads ---------------------------------------------

// Brings a Background bank to the point where slot 0's request has been sent and not yet
// taken by the GUI part.
void HandOverSlot0(Instance& inst) {
  // The first block sends the handshakes and the pump answers them. The calls are cleared so the
  // count covers only the second block, in which the answers arrive and slot 0's request goes out
  // with index 0.
  inst.Set(kLoadingSystem, kBackground);
  inst.SetText(kSample1, "mono.wav");
  inst.RunBlocks(1);
  inst.PumpGui();
  inst.ClearCalls();
  inst.RunBlocks(1);
  ASSERT_EQ(inst.CountCalls(AUDIO_HOST_SEND_TO_GUI), 1);
  ASSERT_EQ(inst.CallsOf(AUDIO_HOST_SEND_TO_GUI)[0].index, 0);
}

// A reload while the request is with the GUI part makes it answer -1 without touching the buffer.
// The audio part then resets the entry and hands the slot over again in the same block.
TEST_F(WaveBankTest, ReloadCancelsAHandedOverLoadWhichBacksOffAndLoadsAgain) {
  auto inst = MakeBank();
  HandOverSlot0(*inst);
  BankView v(inst->InstanceHandle());
  inst->Set(kReload, 1.0);
  inst->RunBlocks(1);
  EXPECT_EQ(v.File(0), mono_);  // the slot in flight keeps its entry
  inst->ClearCalls();
  EXPECT_EQ(inst->PumpGui(), 1);
  ASSERT_EQ(inst->CallsOf(GUI_HOST_SEND_TO_AUDIO, true).size(), 1u);
  EXPECT_EQ(inst->CallsOf(GUI_HOST_SEND_TO_AUDIO, true)[0].value, -1);  // backed off
  EXPECT_EQ(v.buff[0], 0u);  // touched nothing
  EXPECT_EQ(v.File(0), mono_);
  inst->RunBlocks(1);  // the answer resets the entry, and the slot is handed over again
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SEND_TO_GUI), 1);
  EXPECT_EQ(v.File(0), mono_);
  Settle(*inst);
  EXPECT_NE(v.Version(0), VERSION_INVALID);
  EXPECT_EQ(v.Record(0).frames, 1000u);
}

// The GUI part answers -1 for an unreadable file and changes only its own copy. The next audio
// block writes the placeholder name back. A failed slot is not retried unless it is named again or
// reloaded.
TEST_F(WaveBankTest, FailedBackgroundLoadIsWrittenBackOnTheAudioThread) {
  auto inst = MakeBank();
  inst->Set(kLoadingSystem, kBackground);
  inst->SetText(kSample1, "missing.wav");
  inst->RunBlocks(1);
  inst->PumpGui();
  inst->RunBlocks(1);
  BankView v(inst->InstanceHandle());
  EXPECT_EQ(v.File(0), folder_.Full("missing.wav"));
  inst->ClearCalls();
  EXPECT_EQ(inst->PumpGui(), 1);
  EXPECT_EQ(inst->CallsOf(GUI_HOST_SEND_TO_AUDIO, true)[0].value, -1);
  EXPECT_EQ(v.File(0), folder_.Full("missing.wav"));  // the GUI part wrote only its copy
  inst->RunBlocks(1);
  EXPECT_EQ(v.File(0), "C:\\<empty>.wav");
  EXPECT_EQ(v.Version(0), VERSION_INVALID);
  inst->RunBlocks(3);
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SEND_TO_GUI), 0);  // not tried again by itself
}

// One bank's handed-over read holds the library that every bank shares, so the other bank's
// Immediate load waits for three blocks. It proceeds in the first block after that read runs.
TEST_F(WaveBankTest, ABankWaitsWhileAnotherBanksLoadIsHandedOver) {
  auto handing = MakeBank();
  auto waiting = MakeBank();
  HandOverSlot0(*handing);
  waiting->SetText(kSample1, "other.wav");
  waiting->RunBlocks(3);
  BankView w(waiting->InstanceHandle());
  EXPECT_EQ(w.Version(0), VERSION_INVALID);
  handing->PumpGui();  // the read runs and frees the library
  waiting->RunBlocks(1);
  EXPECT_NE(w.Version(0), VERSION_INVALID);
  handing->RunBlocks(1);
  EXPECT_NE(BankView(handing->InstanceHandle()).Version(0), VERSION_INVALID);
}

// The clock offsets +5 and +6 fall inside the next block. The first event empties the slot, and
// the second names mono.wav again, so the next block's scan loads it afresh with a new version.
TEST_F(WaveBankTest, SlotNamedAwayAndBackBeforeTheScanIsLoadedAgain) {
  auto inst = MakeBank();
  inst->SetText(kSample1, "mono.wav");
  inst->RunBlocks(2);
  BankView v(inst->InstanceHandle());
  const int32_t loaded = v.Version(0);
  ASSERT_NE(loaded, VERSION_INVALID);
  // Within one block, after that block's scan: away (the slot is invalidated at once) and
  // back to the name the slot holds.
  inst->SetText(kSample1, "other.wav", inst->Clock() + 5);
  inst->SetText(kSample1, "mono.wav", inst->Clock() + 6);
  inst->RunBlocks(1);
  EXPECT_EQ(v.Version(0), VERSION_INVALID);
  inst->RunBlocks(1);
  EXPECT_NE(v.Version(0), VERSION_INVALID);
  EXPECT_NE(v.Version(0), loaded);
}

// The answer is queued for an audio part that has closed, leaving buff[0] set and the version
// invalid. The new instance loads slot 0 and frees the unused read, so the live count ends where
// it was. The record's data is the buffer entry.
TEST_F(WaveBankTest, LoadAnsweredAfterCloseIsTakenUpByTheNextOpen) {
  auto first = MakeBank();
  HandOverSlot0(*first);
  EXPECT_EQ(first->PumpGui(), 1);  // read, answered
  EXPECT_EQ(first->QueuedToAudio(), 1u);
  first->CloseAudio();  // the answer is never seen
  BankView v(first->InstanceHandle());
  EXPECT_EQ(v.Version(0), VERSION_INVALID);
  EXPECT_NE(v.buff[0], 0u);
  const std::size_t live = platform::test::Low32LiveBlocks();

  auto again = MakeBank();
  again->SetInstanceHandle(first->InstanceHandle());
  again->SetText(kSample1, "mono.wav");
  again->RunBlocks(1);
  EXPECT_NE(v.Version(0), VERSION_INVALID);
  EXPECT_EQ(platform::test::Low32LiveBlocks(), live);  // the unused read was freed
  EXPECT_EQ(v.Record(0).data, v.buff[0]);
}

// Once the audio part has closed, the GUI part drops its request: no answer, no buffer, and the
// library is free again for another bank's Immediate load.
TEST_F(WaveBankTest, LoadSentByADeletedAudioPartIsDropped) {
  auto gone = MakeBank();
  HandOverSlot0(*gone);
  BankView v(gone->InstanceHandle());
  gone->CloseAudio();  // its claim on the library goes with it
  gone->ClearCalls();
  EXPECT_EQ(gone->PumpGui(), 1);
  EXPECT_EQ(gone->CountCalls(GUI_HOST_SEND_TO_AUDIO, true), 0);
  EXPECT_EQ(v.buff[0], 0u);
  EXPECT_EQ(v.Holders(), HOLDER_GUI);

  auto other = MakeBank();
  other->SetText(kSample1, "other.wav");
  other->RunBlocks(1);
  EXPECT_NE(BankView(other->InstanceHandle()).Version(0), VERSION_INVALID);
}

// The request block must stay byte for byte as sent while the read is pending. The switch to
// Immediate sends one more handshake, whose answer of -2 follows the load's answer of 0. One block
// then takes up slot 0 and loads slot 1.
TEST_F(WaveBankTest, LoadingSystemChangesLeaveTheRequestInFlightAlone) {
  auto inst = MakeBank();
  HandOverSlot0(*inst);
  const auto* request = reinterpret_cast<const LoadRequest*>(inst->CallsOf(AUDIO_HOST_SEND_TO_GUI)[0].value);
  const LoadRequest sent = *request;
  inst->Set(kLoadingSystem, kImmediate);
  inst->SetText(kSample1 + 1, "other.wav");
  inst->RunBlocks(2);  // a handshake goes out; Immediate waits for the library
  EXPECT_EQ(std::memcmp(&sent, request, sizeof sent), 0);
  BankView v(inst->InstanceHandle());
  EXPECT_EQ(v.Version(1), VERSION_INVALID);
  inst->ClearCalls();
  EXPECT_EQ(inst->PumpGui(), 2);
  const auto answers = inst->CallsOf(GUI_HOST_SEND_TO_AUDIO, true);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].value, 0);
  EXPECT_EQ(answers[1].value, -2);
  inst->RunBlocks(1);
  EXPECT_NE(v.Version(0), VERSION_INVALID);
  EXPECT_EQ(v.Record(0).frames, 1000u);
  EXPECT_NE(v.Version(1), VERSION_INVALID);
  EXPECT_EQ(v.Record(1).frames, 300u);
}

// LoFi values outside 1, 2, 4, 8 and 16, and Normalise values outside 0 to 5, leave the version
// and the stored setting as they were. The expected peak treats -12 dB as a quarter of 0.99998.
TEST_F(WaveBankTest, NormaliseAndLoFiValuesOutsideTheirListsAreIgnored) {
  auto inst = MakeBank();
  inst->SetText(kSample1, "mono.wav");
  inst->RunBlocks(1);
  BankView v(inst->InstanceHandle());
  const int32_t loaded = v.Version(0);
  for (int lofi : {0, 3, -1, 32}) {
    inst->Set(kLoFi, lofi);
    inst->RunBlocks(1);
    EXPECT_EQ(v.Version(0), loaded) << "LoFi " << lofi;
    EXPECT_EQ(v.cmpt[0], 1);
  }
  for (int norm : {6, -1, 100}) {
    inst->Set(kNormalise, norm);
    inst->RunBlocks(1);
    EXPECT_EQ(v.Version(0), loaded) << "Normalise " << norm;
    EXPECT_EQ(v.norm[0], 0);
  }
  inst->Set(kNormalise, 3);  // -12 dB
  inst->RunBlocks(1);
  EXPECT_NE(v.Version(0), loaded);
  EXPECT_EQ(v.norm[0], 3);
  float peak = 0.0f;
  for (uint32_t i = 0; i < v.Record(0).frames; ++i) peak = std::max(peak, std::fabs(v.Data(0)[i]));
  EXPECT_NEAR(peak, 0.99998f * 0.25f, 1e-6f);
}

}  // namespace

namespace {

// The Reload event on the other bank frees the library even though this bank's request holds it,
// so the pending read backs off with -1. Settle then hands the slot over again until it loads.
TEST_F(WaveBankTest, ReloadOnAnotherBankCancelsAHandedOverLoadThatThenLoadsAgain) {
  auto handing = MakeBank();
  auto panicking = MakeBank();
  panicking->RunBlocks(1);
  HandOverSlot0(*handing);
  panicking->Set(kReload, 1.0);  // frees the library, whoever's request held it
  panicking->RunBlocks(1);
  handing->ClearCalls();
  EXPECT_EQ(handing->PumpGui(), 1);
  EXPECT_EQ(handing->CallsOf(GUI_HOST_SEND_TO_AUDIO, true)[0].value, -1);
  Settle(*handing);
  BankView v(handing->InstanceHandle());
  EXPECT_NE(v.Version(0), VERSION_INVALID);
  EXPECT_EQ(v.File(0), mono_);
}

// The answer to a handed-over load may arrive after a block in which the bank, switched to
// Immediate, scans again: the slot in flight is the reader's until then.
TEST_F(WaveBankTest, ImmediateScanLeavesTheSlotInFlightToItsAnswer) {
  // With per-block GUI messages off, answers reach the audio part only through PumpAudio. The
  // three sends are the two handshakes and slot 0's request. After the switch to Immediate and the
  // new name, the scan keeps slot 0's entry until the pending answer arrives. That answer
  // validates the mono read, and only the block after it tries missing.wav, which fails and frees
  // the buffer.
  Options options;
  options.gui_messages_each_block = false;
  auto inst = MakeBank(options);
  inst->Set(kLoadingSystem, kBackground);
  inst->SetText(kSample1, "mono.wav");
  inst->RunBlocks(1);
  inst->PumpGui();
  inst->PumpAudio();
  inst->RunBlocks(1);  // slot 0 handed over
  ASSERT_EQ(inst->CountCalls(AUDIO_HOST_SEND_TO_GUI), 3);
  EXPECT_EQ(inst->PumpGui(), 1);  // read; the answer waits
  inst->Set(kLoadingSystem, kImmediate);
  inst->SetText(kSample1, "missing.wav");
  inst->RunBlocks(1);
  BankView v(inst->InstanceHandle());
  EXPECT_EQ(v.File(0), mono_);
  inst->PumpAudio();  // the answer validates what the reader wrote
  ASSERT_NE(v.Version(0), VERSION_INVALID);
  EXPECT_EQ(v.Record(0).data, v.buff[0]);
  EXPECT_EQ(v.Data(0)[999], static_cast<float>(Signal(999, 0) * (0.99998 / 32768.0)));
  inst->PumpGui();
  inst->PumpAudio();
  inst->RunBlocks(1);  // now the new name is tried, and fails
  EXPECT_EQ(v.Version(0), VERSION_INVALID);
  EXPECT_EQ(v.buff[0], 0u);
}

}  // namespace
