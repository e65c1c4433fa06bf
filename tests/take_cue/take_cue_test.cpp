// take_cue driven through its built library by the stand-in host, with the shell, clock
// and folder calls of the platform stand-ins.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/test_control.h"
#include "platform/test_shell.h"
#include "platform/test_time.h"
#include "plughost/host_services.h"
#include "plughost/plughost.h"
#include "tests/common/module_test.h"

using namespace plughost;
namespace fs = std::filesystem;

namespace {

enum Row : int {
  kBasePathIn = 0, kFilenameOut = 1, kTrigger = 2, kGateOut = 3, kUpdate = 4, kOpenCfg = 5,
  kOpenFolder = 6, kOpenLast = 7, kPrefix = 8, kId = 9,
};

constexpr const char* kDefaultFolder = "c:\\Tarnwick\\JT Recordings\\";
constexpr int32_t kBlock = 64;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

class TakeCue : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/take_cue_test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    fs::create_directories(root_ + "/C/cue");
    saved_folder_ = FileFolder();
    SetFileFolder("C:\\cue");
    platform::test::SetRootFolder(root_);
    platform::test::SetFixedSystemTime({2021, 3, 3, 7, 5, 9});
    platform::test::ResetShellRequests();
    platform::test::ResetFolderRequests();
    lib_ = FreshLibrary();
    ASSERT_TRUE(lib_);
  }

  void TearDown() override {
    instances_.clear();
    platform::test::ClearFixedSystemTime();
    platform::test::SetRootFolder("");
    SetFileFolder(saved_folder_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // A copy of the module under its own path loads as a library of its own, so its
  // library-wide counter and config flag start as they do when the host loads it.
  std::shared_ptr<Library> FreshLibrary() {
    static std::atomic<int> copies{0};
    const std::string copy = root_ + "/take_cue_" + std::to_string(copies++) + ".so";
    fs::copy_file(testkit::LoadModule("take_cue")->Path(), copy);
    std::string error;
    auto lib = Library::Load(copy, &error);
    EXPECT_TRUE(lib) << error;
    return lib;
  }

  Instance& Open(bool initial_events = false) {
    Options o;
    o.initial_events = initial_events;
    instances_.push_back(std::make_unique<Instance>(lib_, o));
    Instance& inst = *instances_.back();
    inst.SetSampleRate(44100.0f);
    inst.SetBlockSize(kBlock);
    inst.Open();
    return inst;
  }

  std::string ConfigFile() const { return root_ + "/C/cue/config.txt"; }

  static std::string LastName(Instance& inst) {
    const auto calls = inst.CallsOf(AUDIO_HOST_SET_PIN_TEXT);
    return calls.empty() ? "" : calls.back().text;
  }

  // Starts a take and returns the name it got.
  static std::string StartTake(Instance& inst) {
    inst.Set(kTrigger, 1.0);
    inst.RunBlocks(1);
    const std::string name = LastName(inst);
    inst.Set(kTrigger, 0.0);
    inst.RunBlocks(1);
    return name;
  }

  std::string root_;
  std::string saved_folder_;
  std::shared_ptr<Library> lib_;
  std::vector<std::unique_ptr<Instance>> instances_;
};

TEST_F(TakeCue, IdentityAndPinTable) {
  ModuleInfo info{};
  EXPECT_EQ(lib_->GetModuleProperties(0, &info), 1);
  EXPECT_STREQ(info.module_name, "take_cue");
  EXPECT_STREQ(info.module_id, "take_cue");
  EXPECT_EQ(info.module_flags, 0x100);
  Instance& inst = Open();
  EXPECT_TRUE(inst.has_gui());
  const auto& rows = inst.Rows();
  ASSERT_EQ(rows.size(), 10u);
  testkit::ExpectAudioRows(rows, {
      {0, "Base Path In", DR_IN, DT_STRING, kDefaultFolder, nullptr, IO_FLAG_200},
      {2, "Trigger", DR_IN, DT_FSAMPLE, nullptr, nullptr, IO_FLAG_200},
      {3, "Gate Out", DR_OUT, DT_FSAMPLE, nullptr, nullptr},
      {4, "Update", DR_IN, DT_FSAMPLE, nullptr, nullptr},
      {5, "Open cfg", DR_IN, DT_FSAMPLE, nullptr, nullptr},
      {6, "Open Folder", DR_IN, DT_FSAMPLE, nullptr, nullptr},
      {7, "Open Last", DR_IN, DT_FSAMPLE, nullptr, nullptr},
      {8, "Prefix", DR_IN, DT_STRING, "VDX", nullptr},
      {9, "ID", DR_IN, DT_CHOICE, "0", "range: 0,100"},
  });
  const PinRow& out = rows[kFilenameOut];
  EXPECT_EQ(out.name, "Filename Out");
  EXPECT_EQ(out.direction, DR_OUT);
  EXPECT_EQ(out.data_type, DT_STRING);
  EXPECT_EQ(out.flags, IO_FLAG_200);
  EXPECT_EQ(out.bound, nullptr);
  EXPECT_FALSE(out.has_default);
}

TEST_F(TakeCue, OpenSetsThePlaceholderAndSleeps) {
  Instance& inst = Open();
  EXPECT_EQ(LastName(inst), "C:/Tarnwick/Recordings/001.wav");
  EXPECT_EQ(inst.CallsOf(AUDIO_HOST_SET_PIN_TEXT).back().index, 1);
  inst.RunBlocks(2);
  EXPECT_TRUE(inst.asleep());
  // Open alone reads no config.
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_RESOLVE_FILE), 0);
  EXPECT_FALSE(fs::exists(ConfigFile()));
}

TEST_F(TakeCue, TakeNameFromFolderPrefixTimeAndId) {
  Instance& inst = Open();
  // The first instance opened after loading takes counter value 0.
  inst.SetText(kBasePathIn, "C:\\takes\\");
  inst.RunBlocks(1);
  EXPECT_EQ(StartTake(inst), "C:\\takes\\VDX 2021-03-03 07-05-09 0.wav");
  EXPECT_EQ(ReadFile(ConfigFile()), "C:\\takes\\\n");

  inst.Set(kId, 5);
  inst.SetText(kPrefix, "Jam");
  inst.RunBlocks(1);
  EXPECT_EQ(StartTake(inst), "C:\\takes\\Jam 2021-03-03 07-05-09 -05.wav");
  // Two takes in the same second with the same fixed identifier get the same name.
  EXPECT_EQ(StartTake(inst), "C:\\takes\\Jam 2021-03-03 07-05-09 -05.wav");

  platform::test::SetFixedSystemTime({1999, 12, 31, 23, 59, 58});
  inst.Set(kId, 30);
  inst.RunBlocks(1);
  EXPECT_EQ(StartTake(inst), "C:\\takes\\Jam 1999-12-31 23-59-58 -30.wav");
}

TEST_F(TakeCue, IdentifierFollowsTheCounterOrTheFixedTexts) {
  Instance& a = Open();  // counter 0
  Instance& b = Open();  // counter 1: every open takes one value
  a.SetText(kBasePathIn, "C:\\takes\\");
  a.RunBlocks(1);
  // The config is read once per library: an instance without a folder event of its own
  // has no folder yet.
  EXPECT_EQ(StartTake(b), "VDX 2021-03-03 07-05-09 1.wav");
  b.SetText(kBasePathIn, "C:\\takes\\");
  b.RunBlocks(1);
  a.Set(kId, 12);
  a.RunBlocks(1);
  EXPECT_EQ(StartTake(a), "C:\\takes\\VDX 2021-03-03 07-05-09 -12.wav");
  for (int id : {31, 100, 255}) {
    a.Set(kId, id);
    a.RunBlocks(1);
    EXPECT_EQ(StartTake(a), "C:\\takes\\VDX 2021-03-03 07-05-09 -12.wav") << id;
  }
  // ID 0 takes the next counter value (2), and the one after for the other instance.
  a.Set(kId, 0);
  a.RunBlocks(1);
  EXPECT_EQ(StartTake(a), "C:\\takes\\VDX 2021-03-03 07-05-09 2.wav");
  b.Set(kId, 1);
  b.RunBlocks(1);
  b.Set(kId, 0);
  b.RunBlocks(1);
  EXPECT_EQ(StartTake(b), "C:\\takes\\VDX 2021-03-03 07-05-09 3.wav");
  EXPECT_EQ(StartTake(a), "C:\\takes\\VDX 2021-03-03 07-05-09 2.wav");
}

TEST_F(TakeCue, TriggerGatesAndNamesOncePerTake) {
  Instance& inst = Open();
  inst.RunBlocks(1);
  const int before = inst.CountCalls(AUDIO_HOST_SET_PIN_TEXT);
  inst.Set(kTrigger, 0.5, inst.Clock() + 10);
  inst.RunBlocks(1);
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SET_PIN_TEXT), before + 1);
  for (int i = 0; i < kBlock; ++i) ASSERT_EQ(inst.Buffer(kGateOut)[i], 1.0f) << i;
  auto states = inst.CallsOf(AUDIO_HOST_SET_PIN_STATE);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back().index, 3);
  EXPECT_EQ(states.back().value, PS_ONE_CHANGE);

  // A second rise while recording, and a value exactly at the threshold: nothing.
  inst.ClearCalls();
  inst.Set(kTrigger, 0.8);
  inst.RunBlocks(1);
  inst.Set(kTrigger, 0.000001);
  inst.RunBlocks(1);
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SET_PIN_TEXT), 0);
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SET_PIN_STATE), 0);
  EXPECT_EQ(inst.Buffer(kGateOut)[0], 1.0f);

  inst.Set(kTrigger, 0.0);
  inst.RunBlocks(1);
  for (int i = 0; i < kBlock; ++i) ASSERT_EQ(inst.Buffer(kGateOut)[i], 0.0f) << i;
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SET_PIN_STATE), 1);
  // A fall while not recording still writes the gate and announces it.
  inst.Buffer(kGateOut)[0] = 0.25f;
  inst.Set(kTrigger, -0.5);
  inst.RunBlocks(1);
  EXPECT_EQ(inst.Buffer(kGateOut)[0], 0.0f);
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SET_PIN_STATE), 2);
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SET_PIN_TEXT), 0);
  // Exactly at the threshold while not recording: no start.
  inst.Set(kTrigger, 0.000001);
  inst.RunBlocks(1);
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SET_PIN_TEXT), 0);
  EXPECT_TRUE(inst.asleep());
}

TEST_F(TakeCue, MissingConfigIsCreatedWithTheFolder) {
  Instance& inst = Open();
  inst.SetText(kBasePathIn, "");
  inst.RunBlocks(1);
  // The first pin change reads the config, then "Base Path In" reads it again.
  const auto resolves = inst.CallsOf(AUDIO_HOST_RESOLVE_FILE);
  ASSERT_EQ(resolves.size(), 2u);
  EXPECT_EQ(resolves[0].value, 300);
  EXPECT_EQ(resolves[0].text, "C:\\cue/config.txt");
  EXPECT_EQ(ReadFile(ConfigFile()), std::string(kDefaultFolder) + "\n");
  EXPECT_EQ(StartTake(inst), std::string(kDefaultFolder) + "VDX 2021-03-03 07-05-09 0.wav");
  const auto folders = platform::test::FolderRequests();
  ASSERT_FALSE(folders.empty());
  EXPECT_EQ(folders.back().path, kDefaultFolder);
  EXPECT_FALSE(folders.back().has_attributes);
}

TEST_F(TakeCue, ExistingConfigWins) {
  WriteFile(ConfigFile(), "C:\\from config\\\r\nsecond line\n");
  Instance& inst = Open();
  inst.SetText(kBasePathIn, "C:\\pin folder\\");
  inst.RunBlocks(1);
  EXPECT_EQ(StartTake(inst), "C:\\from config\\VDX 2021-03-03 07-05-09 0.wav");
  EXPECT_EQ(ReadFile(ConfigFile()), "C:\\from config\\\r\nsecond line\n");
  // The folder is created under the test root (only its last component).
  fs::create_directories(root_ + "/C");
  EXPECT_TRUE(fs::is_directory(root_ + "/C/from config"));

  // A folder without a trailing backslash is used unchanged; a file without a line end
  // is one line.
  WriteFile(ConfigFile(), "c:\\takes");
  inst.Set(kUpdate, 0.0);
  inst.RunBlocks(1);
  EXPECT_EQ(StartTake(inst), "c:\\takesVDX 2021-03-03 07-05-09 0.wav");
}

TEST_F(TakeCue, ShortConfigLineFallsBackToTheDefault) {
  for (const char* line : {"ab\n", "x", "\n"}) {
    WriteFile(ConfigFile(), line);
    Instance& inst = Open();
    inst.Set(kUpdate, 0.0);
    inst.RunBlocks(1);
    EXPECT_EQ(StartTake(inst).rfind(kDefaultFolder, 0), 0u) << line;
    EXPECT_EQ(ReadFile(ConfigFile()), line);  // left as it was
  }
}

TEST_F(TakeCue, ShortBasePathTakesTheDefaultForANewConfig) {
  Instance& inst = Open();
  inst.SetText(kBasePathIn, "C:\\");  // three characters
  inst.RunBlocks(1);
  EXPECT_EQ(ReadFile(ConfigFile()), std::string(kDefaultFolder) + "\n");
}

TEST_F(TakeCue, UpdateRereadsBelowItsThresholdOnly) {
  Instance& inst = Open();
  inst.Set(kUpdate, 0.5);
  inst.RunBlocks(1);
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_RESOLVE_FILE), 1);  // the first pin change only
  inst.Set(kUpdate, 0.01);
  inst.RunBlocks(1);
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_RESOLVE_FILE), 1);
  inst.Set(kUpdate, 0.0);
  inst.RunBlocks(1);
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_RESOLVE_FILE), 2);
  // The config is read once per library, not per instance.
  Instance& other = Open();
  other.Set(kUpdate, 0.5);
  other.RunBlocks(1);
  EXPECT_EQ(other.CountCalls(AUDIO_HOST_RESOLVE_FILE), 0);
}

TEST_F(TakeCue, ShellButtonsArmThenSendOnTheirEdge) {
  Instance& inst = Open();
  inst.SetText(kBasePathIn, "C:\\takes\\");
  inst.RunBlocks(1);
  const std::string take = StartTake(inst);
  // The shell is only asked to open a take that is there.
  WriteFile(root_ + "/C/takes/" + take.substr(take.rfind('\\') + 1), "RIFF");

  auto shell = [&] {
    inst.PumpGui();
    auto r = platform::test::ShellRequests();
    platform::test::ResetShellRequests();
    return r;
  };
  auto press = [&](int row, double v) {
    inst.Set(row, v);
    inst.RunBlocks(1);
  };

  // The first event on each button only arms it.
  press(kOpenCfg, 1.0);
  press(kOpenFolder, 0.0);
  press(kOpenLast, 0.0);
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SEND_TO_GUI), 0);
  EXPECT_TRUE(shell().empty());

  // "Open cfg" sends on a rise, "Open Folder" and "Open Last" on a fall.
  press(kOpenCfg, 0.0);
  press(kOpenCfg, 1.0);
  press(kOpenFolder, 1.0);
  press(kOpenFolder, 0.0);
  press(kOpenLast, 1.0);
  press(kOpenLast, 0.0);
  const auto sends = inst.CallsOf(AUDIO_HOST_SEND_TO_GUI);
  ASSERT_EQ(sends.size(), 3u);
  for (const auto& s : sends) EXPECT_EQ(s.index, 4);
  EXPECT_EQ(sends[0].value, 0);
  EXPECT_EQ(sends[1].value, 1);
  EXPECT_EQ(sends[2].value, 2);
  const auto r = shell();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].file, "C:\\cue/config.txt");
  EXPECT_EQ(r[0].show, 5);
  EXPECT_EQ(r[1].file, "C:\\takes\\");
  EXPECT_EQ(r[1].show, 1);
  EXPECT_EQ(r[2].file, take);
  EXPECT_EQ(r[2].show, 5);
  for (const auto& q : r) {
    EXPECT_EQ(q.operation, "open");
    EXPECT_FALSE(q.has_window);
    EXPECT_FALSE(q.has_parameters);
    EXPECT_FALSE(q.has_directory);
  }

  // Armed buttons stay armed: every event on the sending side sends again; exactly at
  // 0.01 "Open cfg" does not send.
  press(kOpenCfg, 0.7);
  press(kOpenCfg, 0.01);
  EXPECT_EQ(shell().size(), 1u);
}

TEST_F(TakeCue, NoShellRequestForAShortPath) {
  Instance& inst = Open();
  // No take yet: "Open Last" only arms, however often it falls.
  for (int i = 0; i < 3; ++i) {
    inst.Set(kOpenLast, 0.0);
    inst.RunBlocks(1);
  }
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SEND_TO_GUI), 0);
}

TEST_F(TakeCue, ShellRequestOutlivesTheTextItWasSentFor) {
  Instance& inst = Open();
  inst.SetText(kBasePathIn, "C:\\first folder\\");
  inst.RunBlocks(1);
  inst.Set(kOpenFolder, 0.0);
  inst.RunBlocks(1);
  inst.Set(kOpenFolder, 1.0);
  inst.RunBlocks(1);
  inst.Set(kOpenFolder, 0.0);
  inst.RunBlocks(1);
  // The folder changes before the GUI part gets the message.
  fs::remove(ConfigFile());
  inst.SetText(kBasePathIn, "C:\\a much longer second folder name than the first\\");
  inst.RunBlocks(1);
  inst.CloseAudio();
  inst.PumpGui();
  const auto r = platform::test::ShellRequests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].file, "C:\\first folder\\");
}

TEST_F(TakeCue, UnknownMessagesAreIgnoredByTheGuiPart) {
  Instance& inst = Open();
  inst.StartGui();
  fs::create_directories(root_ + "/C/somewhere");
  const char* text = "C:\\somewhere\\";
  inst.DispatchGui(GUI_OP_AUDIO_MESSAGE, 4, 3, const_cast<char*>(text));
  inst.DispatchGui(GUI_OP_AUDIO_MESSAGE, 4, -1, const_cast<char*>(text));
  EXPECT_TRUE(platform::test::ShellRequests().empty());
  // The index is not read.
  inst.DispatchGui(GUI_OP_AUDIO_MESSAGE, 9, 1, const_cast<char*>(text));
  ASSERT_EQ(platform::test::ShellRequests().size(), 1u);
  EXPECT_EQ(platform::test::ShellRequests()[0].file, text);
}

// The GUI part asks the shell to open only what each button is for, and looks at a
// network or device path not at all.
TEST_F(TakeCue, ShellOpensOnlyWhatEachButtonIsFor) {
  Instance& inst = Open();
  inst.StartGui();
  fs::create_directories(root_ + "/C/takes/old.wav");
  fs::create_directories(root_ + "/C/Windows/System32");
  WriteFile(root_ + "/C/Windows/System32/calc.exe", "MZ");
  WriteFile(root_ + "/C/takes/VDX 2021-03-03 07-05-09 -05.wav", "RIFF");
  WriteFile(root_ + "/C/takes/run.bat", "calc");
  WriteFile(root_ + "/C/takes/Config.TXT", "c:\\takes\\");
  WriteFile(root_ + "/C/takes/config.txt.lnk", "x");
  ASSERT_EQ(mkfifo((root_ + "/C/takes/pipe.wav").c_str(), 0600), 0);
  constexpr intptr_t kCfg = 0, kFolder = 1, kLast = 2;
  struct Case {
    intptr_t request;
    const char* path;
    bool opened;
  } cases[] = {
      {kFolder, "C:\\Windows\\System32\\calc.exe", false},
      {kLast, "C:\\Windows\\System32\\calc.exe", false},
      {kCfg, "C:\\Windows\\System32\\calc.exe", false},
      {kFolder, "http://example.com/", false},
      {kLast, "https://example.com/a.wav", false},
      {kFolder, "C:\\no such folder\\", false},
      {kFolder, "\\\\server\\share\\", false},
      {kLast, "//server/share/a.wav", false},
      {kLast, "\\\\.\\C:\\takes\\a.wav", false},
      {kFolder, "C:\\takes\\NUL", false},
      {kLast, "C:\\takes\\com1.wav", false},
      {kLast, "C:\\takes\\VDX 2021-03-03 07-05-09 -05.wav:stream", false},
      {kFolder, "C:\\takes\\", true},
      {kFolder, "C:\\takes", true},
      {kLast, "C:\\takes\\", false},
      {kLast, "C:\\takes\\VDX 2021-03-03 07-05-09 -05.wav", true},
      {kLast, "C:\\takes\\old.wav", false},
      {kLast, "C:\\takes\\pipe.wav", false},
      {kLast, "C:\\takes\\run.bat", false},
      {kLast, "C:\\takes\\missing.wav", false},
      {kCfg, "C:\\takes\\Config.TXT", true},
      {kCfg, "C:\\takes\\config.txt.lnk", false},
      {kCfg, "C:\\takes\\run.bat", false},
      {kCfg, "C:\\takes\\", false},
      {kFolder, "C:\\takes\\Config.TXT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.request) + " " + c.path);
    platform::test::ResetShellRequests();
    inst.DispatchGui(GUI_OP_AUDIO_MESSAGE, 4, c.request, const_cast<char*>(c.path));
    const auto r = platform::test::ShellRequests();
    ASSERT_EQ(r.size(), c.opened ? 1u : 0u);
    if (c.opened) {
      EXPECT_EQ(r[0].file, c.path);
    }
  }
}

// config.txt is read only as far as a path could reach: a huge first line costs no more
// than a short one, and is cut.
TEST_F(TakeCue, ConfigReadIsBounded) {
  WriteFile(ConfigFile(), "C:\\" + std::string(5u << 20, 'x') + "\n");
  Instance& inst = Open();
  inst.Set(kTrigger, 1.0);
  inst.RunBlocks(1);
  const std::string name = LastName(inst);
  EXPECT_EQ(name.substr(0, 512), "C:\\" + std::string(509, 'x'));
  EXPECT_EQ(name.substr(512, 4), "VDX ");
}

TEST_F(TakeCue, UnwritableConfigStillUsesTheFolder) {
  // The resolved config path names a folder that does not exist: neither read nor created.
  SetFileFolder("C:\\missing");
  Instance& inst = Open();
  inst.SetText(kBasePathIn, "C:\\pin\\");
  inst.RunBlocks(1);
  EXPECT_EQ(StartTake(inst), "C:\\pin\\VDX 2021-03-03 07-05-09 0.wav");
  EXPECT_FALSE(fs::exists(root_ + "/C/missing/config.txt"));
}

// A config.txt path that does not fit the module's 300 wide characters with its terminator
// was cut by the host: at 303 characters ".../config.txt" became the neighbour "config",
// whose first line then named the recording folder, and at 300 a stray "config.tx" was
// written. The host now refuses it: the module's config path is empty, so no config file
// is read or written, the pin's folder is used and "Open cfg" has nothing to open.
// A path that fits but is longer than the file calls take on Windows (259 characters) was
// read and written on Linux only: now on neither build, "Open cfg" finds nothing there
// for the shell, and the host notes the path.
TEST_F(TakeCue, AConfigPathTooLongForTheBufferOrTheFileCallsIsNeitherReadNorWritten) {
  constexpr std::size_t kBuffer = 300;
  const std::string prefix = "C:\\cue";
  const std::string name = "/config.txt";
  enum Outcome { kWritten, kTooLongForFileCalls, kRefused };
  const struct {
    std::size_t length;
    Outcome outcome;
  } cases[] = {{259, kWritten},        {260, kTooLongForFileCalls}, {kBuffer - 1, kTooLongForFileCalls},
               {kBuffer, kRefused},    {kBuffer + 3, kRefused},     {511, kRefused}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " characters");
    ClearPathRefusals();
    ClearLongFilePaths();
    const std::vector<std::string> padding = testkit::PathPadding(c.length - prefix.size() - name.size());
    std::string folder = prefix, native = root_ + "/C/cue";
    for (const std::string& part : padding) {
      folder += "\\" + part;
      native += "/" + part;
    }
    ASSERT_EQ(folder.size() + name.size(), c.length);
    fs::create_directories(native);
    WriteFile(native + "/config", "C:\\neighbour\\\n");
    SetFileFolder(folder);
    lib_ = FreshLibrary();
    const std::set<std::string> before = testkit::FilesUnder(root_);

    Instance& inst = Open();
    inst.SetText(kBasePathIn, "C:\\pin\\");
    inst.RunBlocks(1);
    EXPECT_EQ(StartTake(inst).rfind("C:\\pin\\VDX 2021-03-03 07-05-09 ", 0), 0u);
    for (double v : {1.0, 0.0, 1.0}) {
      inst.Set(kOpenCfg, v);
      inst.RunBlocks(1);
    }
    // The module sends any path it got; the GUI part asks the shell only for a file there.
    EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SEND_TO_GUI), c.outcome == kRefused ? 0 : 1);
    inst.PumpGui();
    EXPECT_EQ(platform::test::ShellRequests().size(), c.outcome == kWritten ? 1u : 0u);
    platform::test::ResetShellRequests();

    std::set<std::string> expected = before;
    if (c.outcome == kWritten) {
      expected.insert(fs::path(native + "/config.txt").lexically_relative(root_).string());
      EXPECT_EQ(ReadFile(native + "/config.txt"), "C:\\pin\\\n");
    }
    EXPECT_EQ(testkit::FilesUnder(root_), expected);
    EXPECT_EQ(ReadFile(native + "/config"), "C:\\neighbour\\\n");
    const std::vector<PathRefusal> refused = PathRefusals();
    EXPECT_EQ(refused.size(), c.outcome == kRefused ? 1u : 0u);
    if (c.outcome == kRefused && !refused.empty()) {
      EXPECT_EQ(refused[0].module, lib_->Name());
      EXPECT_EQ(refused[0].op, AUDIO_HOST_RESOLVE_FILE);
      EXPECT_EQ(refused[0].path, folder + name);
      EXPECT_EQ(refused[0].buffer, kBuffer);
    }
    const std::vector<LongFilePath> noted = LongFilePaths();
    EXPECT_EQ(noted.size(), c.outcome == kTooLongForFileCalls ? 1u : 0u);
    if (c.outcome == kTooLongForFileCalls && !noted.empty()) {
      EXPECT_EQ(noted[0].module, lib_->Name());
      EXPECT_EQ(noted[0].op, AUDIO_HOST_RESOLVE_FILE);
      EXPECT_EQ(noted[0].path, folder + name);
    }
    instances_.clear();
    fs::remove_all(root_ + "/C/cue/" + padding[0]);
  }
  ClearPathRefusals();
  ClearLongFilePaths();
}

TEST_F(TakeCue, InitialEventsOfTheHost) {
  // The host's start events: the config is read, the ID event takes a counter value and
  // the buttons arm; no take starts.
  Instance& inst = Open(/*initial_events=*/true);
  inst.RunBlocks(1);
  EXPECT_EQ(LastName(inst), "C:/Tarnwick/Recordings/001.wav");
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SEND_TO_GUI), 0);
  EXPECT_TRUE(fs::exists(ConfigFile()));
  EXPECT_EQ(StartTake(inst), std::string(kDefaultFolder) + "VDX 2021-03-03 07-05-09 1.wav");
  inst.Set(kOpenFolder, 0.0);
  inst.RunBlocks(1);
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SEND_TO_GUI), 1);
}

}  // namespace
