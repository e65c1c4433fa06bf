// The stand-in host's answers that the sample bank relies on: shared tables, file pins
// resolved against a folder, messages between the parts, text pins.
#include <string.h>
#include <unistd.h>

#include <cwchar>
#include <string>
#include <vector>

#include "tests/wave_bank/bank_fixture.h"

using namespace plughost;
using namespace bank_test;

namespace {

TEST(HostSharedTables, OneZeroFilledLowBlockPerName) {
  bool created = false;
  auto* a = static_cast<uint32_t*>(SharedTable("host test table", 5, &created));
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(created);
  EXPECT_LE(reinterpret_cast<uintptr_t>(a) + 20, uintptr_t{0xFFFFFFFF});
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], 0u);
  a[4] = 77;
  // Found again under the same name, with its contents, for the same or a smaller size.
  EXPECT_EQ(SharedTable("host test table", 5, &created), a);
  EXPECT_FALSE(created);
  EXPECT_EQ(SharedTable("host test table", 2, nullptr), a);
  EXPECT_EQ(a[4], 77u);
  // Larger than it is, or no size, or no name: none.
  EXPECT_EQ(SharedTable("host test table", 6, &created), nullptr);
  EXPECT_EQ(SharedTable("host test other", 0, &created), nullptr);
  EXPECT_EQ(SharedTable(nullptr, 4, &created), nullptr);
  SharedTableInfo info;
  ASSERT_TRUE(FindSharedTable("host test table", &info));
  EXPECT_EQ(info.address, a);
  EXPECT_EQ(info.bytes, 20u);
  EXPECT_FALSE(FindSharedTable("host test other"));
}

TEST(HostSharedTables, TheModuleCallReportsCreation) {
  Instance inst(Bank());
  int32_t created = -1;
  const intptr_t first = inst.OnAudioHostCall(AUDIO_HOST_SHARED_TABLE, 8, reinterpret_cast<intptr_t>(&created),
                                              const_cast<char*>("host test call"), -1.0f);
  EXPECT_NE(first, 0);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(inst.OnAudioHostCall(AUDIO_HOST_SHARED_TABLE, 8, reinterpret_cast<intptr_t>(&created),
                                 const_cast<char*>("host test call"), -1.0f),
            first);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(inst.CallsOf(AUDIO_HOST_SHARED_TABLE)[0].text, "host test call");
}

TEST(HostFilePins, ResolvedAgainstTheFolderAndAlwaysTerminated) {
  WavFolder folder;
  Instance inst(Bank());
  inst.SetText(kSample1, "a.wav");
  inst.SetText(kSample1 + 1, "/abs/b.wav");
  inst.RunBlocks(1);
  char path[512];
  auto resolve = [&](int pin, intptr_t length) {
    std::memset(path, 'x', sizeof path);
    inst.OnAudioHostCall(AUDIO_HOST_RESOLVE_PIN_FILE, pin, length, path, 0.0f);
    return std::string(path, strnlen(path, sizeof path));
  };
  EXPECT_EQ(resolve(kSample1, 512), folder.path() + "/a.wav");
  EXPECT_EQ(resolve(kSample1 + 1, 512), "/abs/b.wav");
  EXPECT_EQ(resolve(kSample1 + 2, 512), folder.path() + "/");  // an empty name: no file
  std::memset(path, 'x', sizeof path);
  inst.OnAudioHostCall(AUDIO_HOST_RESOLVE_PIN_FILE, kSample1, 0, path, 0.0f);
  EXPECT_EQ(path[0], 'x');
}

// A path cut to the buffer names another file ("/abs/b.wa", "/abs"): one that does not fit
// whole with its terminator is answered with the terminator alone, for file pins and named
// files alike, and each refusal is kept by module and call.
TEST(HostFilePins, APathThatDoesNotFitIsRefusedNotCut) {
  WavFolder folder;
  ClearPathRefusals();
  Instance inst(Bank());
  inst.SetText(kSample1 + 1, "/abs/b.wav");  // 10 characters
  inst.RunBlocks(1);
  struct Case {
    int32_t op;
    intptr_t length;
    const char* answer;  // null: the buffer untouched
  };
  const Case cases[] = {
      {AUDIO_HOST_RESOLVE_PIN_FILE, 11, "/abs/b.wav"}, {AUDIO_HOST_RESOLVE_PIN_FILE, 10, ""},
      {AUDIO_HOST_RESOLVE_PIN_FILE, 5, ""},            {AUDIO_HOST_RESOLVE_PIN_FILE, 1, ""},
      {AUDIO_HOST_RESOLVE_PIN_FILE, 0, nullptr},       {AUDIO_HOST_RESOLVE_FILE, 11, "/abs/b.wav"},
      {AUDIO_HOST_RESOLVE_FILE, 10, ""},               {AUDIO_HOST_RESOLVE_FILE, 1, ""},
      {AUDIO_HOST_RESOLVE_FILE, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.op) + " in " + std::to_string(c.length));
    char narrow[16];
    wchar_t wide[16];
    std::memset(narrow, 'x', sizeof narrow);
    std::wmemset(wide, L'x', 16);
    std::string answer;
    if (c.op == AUDIO_HOST_RESOLVE_PIN_FILE) {
      inst.OnAudioHostCall(c.op, kSample1 + 1, c.length, narrow, 0.0f);
      answer = std::string(narrow, strnlen(narrow, sizeof narrow));
    } else {
      std::wcscpy(wide, L"/abs/b.wav");
      inst.OnAudioHostCall(c.op, 0, c.length, wide, 0.0f);
      for (int i = 0; i < 16 && wide[i] != L'\0'; ++i) answer += static_cast<char>(wide[i]);
    }
    const char first = c.op == AUDIO_HOST_RESOLVE_PIN_FILE ? narrow[0] : static_cast<char>(wide[0]);
    if (!c.answer) {
      EXPECT_EQ(first, c.op == AUDIO_HOST_RESOLVE_PIN_FILE ? 'x' : '/');
      continue;
    }
    EXPECT_EQ(answer, c.answer);
    // Nothing is written past the terminator.
    if (c.op == AUDIO_HOST_RESOLVE_PIN_FILE) {
      EXPECT_EQ(narrow[std::strlen(c.answer) + 1], 'x');
    }
  }
  const std::vector<PathRefusal> refused = PathRefusals();
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0].module, "wave_bank");
  EXPECT_EQ(refused[0].op, AUDIO_HOST_RESOLVE_PIN_FILE);
  EXPECT_EQ(refused[0].count, 3u);
  EXPECT_EQ(refused[0].path, "/abs/b.wav");
  EXPECT_EQ(refused[0].buffer, 10u);
  EXPECT_EQ(refused[1].op, AUDIO_HOST_RESOLVE_FILE);
  EXPECT_EQ(refused[1].count, 2u);
  EXPECT_EQ(refused[0].Text(),
            "wave_bank: refused a file pin's full path of 10 characters (\"/abs/b.wav\"): with its terminator it "
            "does not fit the module's 10-character buffer, and the module got an empty path instead "
            "(3 refusals, the first shown)");
  ClearPathRefusals();
  EXPECT_TRUE(PathRefusals().empty());
}

// The files a command keeps from the modules (render's input and output): a module's name
// for one of them, however spelled or linked, or a name of a file not there yet that the
// command will write, is answered with the terminator alone, and the first clash is kept.
TEST(HostFilePins, AFileTheCommandKeepsIsRefusedUnderAnyName) {
  WavFolder folder;
  const std::string kept = folder.Write("kept.wav", {1, 2, 3});
  const std::string other = folder.Write("other.wav", {4});
  ASSERT_EQ(symlink(kept.c_str(), folder.Full("soft.wav").c_str()), 0);
  ASSERT_EQ(link(kept.c_str(), folder.Full("hard.wav").c_str()), 0);
  ClearKeptFiles();
  KeepFromModules("input", kept);
  KeepFromModules("output", folder.Full("new.wav"));  // not there yet
  Instance inst(Bank());
  inst.RunBlocks(1);
  struct Case {
    int32_t op;
    std::string name;
    bool refused;
  } cases[] = {
      {AUDIO_HOST_RESOLVE_PIN_FILE, "kept.wav", true},
      {AUDIO_HOST_RESOLVE_PIN_FILE, "soft.wav", true},
      {AUDIO_HOST_RESOLVE_PIN_FILE, folder.path() + "/../" + folder.path().substr(5) + "/hard.wav", true},
      {AUDIO_HOST_RESOLVE_PIN_FILE, "new.wav", true},
      {AUDIO_HOST_RESOLVE_FILE, "new.wav", true},
      {AUDIO_HOST_RESOLVE_FILE, "kept.wav", true},
      {AUDIO_HOST_RESOLVE_PIN_FILE, "other.wav", false},
      {AUDIO_HOST_RESOLVE_FILE, "newer.wav", false},
      {AUDIO_HOST_RESOLVE_PIN_FILE, "", false},  // the folder: no file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string answer;
    if (c.op == AUDIO_HOST_RESOLVE_PIN_FILE) {
      inst.SetText(kSample1, c.name);
      inst.RunBlocks(1);
      char narrow[512];
      inst.OnAudioHostCall(c.op, kSample1, sizeof narrow, narrow, 0.0f);
      answer = narrow;
    } else {
      wchar_t wide[512] = {};
      for (std::size_t i = 0; i < c.name.size(); ++i) wide[i] = static_cast<wchar_t>(c.name[i]);
      inst.OnAudioHostCall(c.op, 0, 512, wide, 0.0f);
      for (int i = 0; i < 512 && wide[i] != L'\0'; ++i) answer += static_cast<char>(wide[i]);
    }
    EXPECT_EQ(answer.empty(), c.refused) << answer;
  }
  EXPECT_TRUE(AnyFileClash());
  // The bank asks for its own pin's file too, when the pin changes: each asking is refused.
  const std::vector<FileClash> clashes = FileClashes();
  ASSERT_FALSE(clashes.empty());
  EXPECT_EQ(clashes[0].Text(), "wave_bank's file pin names '" + kept + "', the same file as the input '" + kept +
                                   "': refused, the module was given no file and nothing was written");
  int outputs = 0, named = 0;
  for (const FileClash& c : clashes) {
    EXPECT_EQ(c.module, "wave_bank");
    EXPECT_EQ(c.kept, c.role == "input" ? kept : folder.Full("new.wav"));
    outputs += c.role == "output";
    named += c.op == AUDIO_HOST_RESOLVE_FILE;
  }
  EXPECT_GE(outputs, 2);
  EXPECT_EQ(named, 2);
  ClearKeptFiles();
  EXPECT_FALSE(AnyFileClash());
  EXPECT_TRUE(FileClashes().empty());
  unlink(folder.Full("soft.wav").c_str());
  unlink(folder.Full("hard.wav").c_str());
  (void)other;
}

TEST(HostTextPins, NeverNull) {
  Instance inst(Bank());
  inst.Open();
  for (int s = 0; s < SLOT_COUNT; ++s) {
    const char* text = *static_cast<const char* const*>(inst.Rows()[kSample1 + s].bound);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
  }
}

TEST(HostMessages, WithoutAGuiPartTheyAreDropped) {
  Options options;
  options.make_gui_part = false;
  Instance inst(Bank(), options);
  inst.OnAudioHostCall(AUDIO_HOST_SEND_TO_GUI, 1, 0, nullptr, 0.0f);
  EXPECT_EQ(inst.QueuedToGui(), 0u);
  EXPECT_EQ(inst.PumpGui(), 0);
}

TEST(HostMessages, AnswerReachesASleepingAudioPartAtTheNextBlock) {
  WavFolder folder;
  Instance inst(Bank());
  inst.SetBlockSize(32);
  inst.RunBlocks(3);  // the handshake waits in the queue; the bank has nothing to load
  ASSERT_TRUE(inst.asleep());
  EXPECT_EQ(inst.QueuedToGui(), 1u);
  EXPECT_EQ(inst.PumpGui(), 1);
  EXPECT_EQ(inst.QueuedToAudio(), 1u);
  inst.ClearCalls();
  const int64_t block_start = inst.Clock();
  inst.RunBlocks(1);
  EXPECT_EQ(inst.QueuedToAudio(), 0u);
  const auto states = inst.CallsOf(AUDIO_HOST_SET_PIN_STATE);
  ASSERT_EQ(states.size(), 1u);  // the bank confirms its tables on the link
  EXPECT_EQ(states[0].clock, block_start);
}

TEST(HostMessages, AGuiThreadDeliversInOrderAndClosesThePartOnItself) {
  WavFolder folder;
  folder.Write("one.wav", Wav16(1, 44100, Frames(100, 1)));
  GuiThread gui;
  Instance inst(Bank());
  inst.SetBlockSize(32);
  inst.AttachGuiThread(&gui);
  inst.StartGui();
  inst.Set(kLoadingSystem, kBackground);
  inst.SetText(kSample1, "one.wav");
  BankView* view = nullptr;
  for (int i = 0; i < 50; ++i) {
    inst.RunBlocks(1);
    inst.PumpGui();  // waits for the thread
    if (!view) view = new BankView(inst.InstanceHandle());
    if (view->Version(0) != VERSION_INVALID) break;
  }
  ASSERT_NE(view, nullptr);
  EXPECT_NE(view->Version(0), VERSION_INVALID);
  inst.CloseGui();
  EXPECT_FALSE(inst.has_gui());
  EXPECT_EQ(view->Holders(), HOLDER_AUDIO);
  delete view;
}

}  // namespace
