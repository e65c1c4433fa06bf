// preset_vault through the real library, its GUI part and the scripted file dialogs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/test_dialogs.h"
#include "plughost/host_services.h"
#include "plughost/plughost.h"
#include "tests/common/module_test.h"

namespace fs = std::filesystem;
using namespace plughost;
using platform::test::DialogKind;
using platform::test::DialogRequest;

namespace {

constexpr int kFloatRows = 16, kIntRows = 3;
constexpr int kFirstIntRow = 16, kLoad = 19, kSave = 20, kRowCount = 21;

using Floats = std::array<float, kFloatRows>;
using Ints = std::array<int32_t, kIntRows>;

std::shared_ptr<Library> Vault() {
  return testkit::LoadModule("preset_vault");
}

intptr_t NullHost(void*, int32_t, int32_t, intptr_t, void*, float) { return 0; }

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Nineteen CR LF lines.
std::string PresetText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

class PresetVaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::test::ResetDialogs();
    folder_ = fs::temp_directory_path() /
              ("preset_vault_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    platform::test::ResetDialogs();
    fs::remove_all(folder_);
  }

  std::unique_ptr<Instance> Make(Options options = {}) {
    auto inst = std::make_unique<Instance>(Vault(), options);
    EXPECT_TRUE(inst->ok());
    EXPECT_TRUE(inst->has_gui());
    inst->Open();
    inst->StartGui();
    return inst;
  }

  // The patch moves a trigger up and back down below 0.1.
  static void Trigger(Instance& inst, int row) {
    inst.WriteGuiPinFloat(row, 1.0f);
    inst.WriteGuiPinFloat(row, 0.0f);
  }

  static void SetValues(Instance& inst, const Floats& f, const Ints& n) {
    for (int row = 0; row < kFloatRows; ++row) inst.WriteGuiPinFloat(row, f[row]);
    for (int k = 0; k < kIntRows; ++k) inst.WriteGuiPinInt(kFirstIntRow + k, n[k]);
  }

  static void ExpectValues(Instance& inst, const Floats& f, const Ints& n) {
    for (int row = 0; row < kFloatRows; ++row) {
      if (std::isnan(f[row])) {
        EXPECT_TRUE(std::isnan(inst.GuiPinFloat(row))) << "row " << row;
      } else {
        EXPECT_EQ(inst.GuiPinFloat(row), f[row]) << "row " << row;
      }
    }
    for (int k = 0; k < kIntRows; ++k)
      EXPECT_EQ(inst.GuiPinInt(kFirstIntRow + k), n[k]) << "row " << kFirstIntRow + k;
  }

  // Loads `bytes` through the load dialog into pins that all held 7 before.
  void LoadBytes(Instance& inst, const std::string& bytes) {
    const fs::path path = folder_ / "in.dlp";
    WriteBytes(path, bytes);
    Floats sevens;
    sevens.fill(7.0f);
    SetValues(inst, sevens, {7, 7, 7});
    platform::test::ScriptDialogAnswer(path.string());
    Trigger(inst, kLoad);
  }

  fs::path folder_;
};

// ---- identity, pin table, audio part --------------------------------------------------

TEST(PresetVaultFrameTest, IdentityAndParts) {
  const Identity id = ReadIdentity(*Vault(), 0);
  EXPECT_EQ(id.result, 1);
  EXPECT_EQ(id.name, "preset_vault");
  EXPECT_EQ(id.id, "preset_vault");
  EXPECT_FALSE(id.about.empty());
  EXPECT_TRUE(id.wrote_module_flags);
  EXPECT_EQ(id.module_flags, 0x100);
  EXPECT_FALSE(id.wrote_extra_flags);
  EXPECT_EQ(id.kit_version, 2230);

  const Identity other = ReadIdentity(*Vault(), 1);
  EXPECT_EQ(other.result, 0);
  EXPECT_FALSE(other.wrote_name || other.wrote_id || other.wrote_about ||
               other.wrote_module_flags || other.wrote_extra_flags);
  EXPECT_TRUE(other.wrote_kit_version);
  EXPECT_EQ(other.kit_version, 2230);

  auto* gui = static_cast<GuiHostRecord*>(Vault()->MakeModule(0, 2, &NullHost, 77));
  ASSERT_NE(gui, nullptr);
  EXPECT_EQ(gui->magic, GUI_RECORD_MAGIC);
  EXPECT_EQ(gui->hostCookie, 77);
  gui->dispatch_entry(gui, GUI_OP_CLOSE, 0, 0, nullptr, 0.0f);
  for (auto [index, kind] : {std::pair{1, 1}, {1, 2}, {0, 3}, {0, 0}})
    EXPECT_EQ(Vault()->MakeModule(index, kind, &NullHost, 0), nullptr) << index << "/" << kind;
}

TEST(PresetVaultFrameTest, TwentyOneGuiRows) {
  Instance inst(Vault());
  const auto& rows = inst.Rows();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRowCount));
  const char* names[kRowCount] = {"1", "2", "3", "4", "5", "6", "7", "8", "Comb Scale",
                                  "Comb Min", "Time", "Width", "Damp", "Level", "Gate",
                                  "Time Mode", "Comb Num", "All Pass Num", "Comb Mode", "load",
                                  "save"};
  for (const PinRow& r : rows) {
    SCOPED_TRACE(r.row);
    EXPECT_EQ(r.name, names[r.row]);
    EXPECT_EQ(r.direction, r.row < kLoad ? DR_OUT : DR_IN);
    EXPECT_EQ(r.data_type, r.row >= kFirstIntRow && r.row < kLoad ? DT_CHOICE : DT_FLOAT32);
    EXPECT_EQ(r.flags, IO_UI_COMMUNICATION | IO_FLAG_2);
    EXPECT_TRUE(r.is_gui());
    EXPECT_EQ(r.bound, nullptr);
    EXPECT_FALSE(r.has_default);
    EXPECT_FALSE(r.has_detail);
  }
  PinProperties props;
  std::memset(&props, 0x5A, sizeof props);
  EXPECT_EQ(inst.DispatchAudio(AUDIO_OP_DESCRIBE_PIN, kRowCount, 0, &props), 0);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&props);
  for (std::size_t i = 0; i < sizeof props; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(PresetVaultFrameTest, AudioPartChoosesSleepBeforeThePinsAndSleepsOnEveryCall) {
  Options options;
  options.stop_after_sleep = false;  // keep calling, to see every call ask again
  Instance inst(Vault(), options);
  inst.SetBlockSize(64);
  inst.Open();
  std::vector<int32_t> open_ops;
  for (const HostCall& c : inst.Calls())
    if (!c.gui) open_ops.push_back(c.op);
  EXPECT_EQ(open_ops, (std::vector<int32_t>{AUDIO_HOST_PROCESS_CHANGED, AUDIO_HOST_PIN_COUNT}));
  inst.ClearCalls();
  inst.RunBlocks(5);
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SLEEP), 5);
  for (const HostCall& c : inst.Calls()) EXPECT_EQ(c.op, AUDIO_HOST_SLEEP);
  EXPECT_TRUE(inst.CallsOf(AUDIO_HOST_SET_PIN_STATE).empty());

  // Under the default policy the host stops after the first request.
  Instance stopping(Vault());
  stopping.RunBlocks(4);
  EXPECT_TRUE(stopping.asleep());
  EXPECT_EQ(stopping.CountCalls(AUDIO_HOST_SLEEP), 1);
}

TEST_F(PresetVaultTest, GuiPartOnlyReadsItsTriggersUntilOneFires) {
  auto inst = Make();
  for (const HostCall& c : inst->Calls()) EXPECT_FALSE(c.gui) << "GUI call " << c.op;
  inst->ClearCalls();
  for (int row = 0; row < kLoad; ++row) inst->WriteGuiPinFloat(row, 0.05f);
  EXPECT_EQ(inst->Calls().size(), 0u);
  inst->WriteGuiPinFloat(kLoad, 0.5f);
  inst->WriteGuiPinFloat(kSave, 0.1f);
  const auto& calls = inst->Calls();
  ASSERT_EQ(calls.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    EXPECT_TRUE(calls[k].gui);
    EXPECT_EQ(calls[k].op, GUI_HOST_GET_PIN_VALUE);
    EXPECT_EQ(calls[k].index, k == 0 ? kLoad : kSave);
  }
  EXPECT_TRUE(platform::test::DialogRequests().empty());
}

// ---- dialogs -----------------------------------------------------------------------------

TEST_F(PresetVaultTest, DialogRecordIsFilledAnewForEachDialog) {
  auto inst = Make();
  Trigger(*inst, kSave);
  Trigger(*inst, kLoad);
  Trigger(*inst, kSave);
  const auto requests = platform::test::DialogRequests();
  ASSERT_EQ(requests.size(), 3u);
  const std::string filter("Driftloom Preset (*.dlp)\0*.dlp\0\0", 32);
  struct Expect {
    DialogKind kind;
    const char* title;
  } expect[] = {{DialogKind::kSave, "Save Driftloom Preset"},
                {DialogKind::kOpen, "Load Driftloom Preset"},
                {DialogKind::kSave, "Save Driftloom Preset"}};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    const DialogRequest& r = requests[i];
    const OPENFILENAMEA& o = r.record;
    EXPECT_EQ(r.kind, expect[i].kind);
    EXPECT_EQ(r.title, expect[i].title);
    EXPECT_EQ(o.lStructSize, 88u);
    EXPECT_EQ(o.hwndOwner, nullptr);
    EXPECT_EQ(o.hInstance, nullptr);
    EXPECT_TRUE(r.filter_terminated);
    EXPECT_EQ(r.filter, filter);
    EXPECT_TRUE(r.file_present);
    EXPECT_EQ(r.file_on_entry, "");
    EXPECT_EQ(o.nMaxFile, 260u);
    EXPECT_EQ(r.default_extension, "dlp");
    EXPECT_EQ(o.Flags, 0x2080806u);
    EXPECT_EQ(o.FlagsEx, 1u);
    // Everything else stays cleared.
    EXPECT_EQ(o.lpstrCustomFilter, nullptr);
    EXPECT_EQ(o.nMaxCustFilter, 0u);
    EXPECT_EQ(o.nFilterIndex, 0u);
    EXPECT_EQ(o.lpstrFileTitle, nullptr);
    EXPECT_EQ(o.nMaxFileTitle, 0u);
    EXPECT_EQ(o.lpstrInitialDir, nullptr);
    EXPECT_EQ(o.nFileOffset, 0u);
    EXPECT_EQ(o.nFileExtension, 0u);
    EXPECT_EQ(o.lCustData, 0);
    EXPECT_EQ(o.lpfnHook, nullptr);
    EXPECT_EQ(o.lpTemplateName, nullptr);
    EXPECT_EQ(o.pvReserved, nullptr);
    EXPECT_EQ(o.dwReserved, 0u);
    EXPECT_FALSE(r.answered);  // nothing scripted: cancelled
  }
}

TEST_F(PresetVaultTest, TriggersOpenTheirDialogBelowOneTenth) {
  auto inst = Make();
  struct Case {
    float value;
    bool opens;
  } cases[] = {{0.0f, true},  {0.05f, true}, {0.0999f, true}, {-1.0f, true},
               {0.1f, false}, {0.5f, false}, {1.0f, false},   {std::nanf(""), false}};
  for (int row : {kLoad, kSave}) {
    for (const Case& c : cases) {
      platform::test::ResetDialogs();
      inst->WriteGuiPinFloat(row, 1.0f);  // from 1.0 ...
      ASSERT_TRUE(platform::test::DialogRequests().empty());
      inst->WriteGuiPinFloat(row, c.value);  // ... to the value
      const auto requests = platform::test::DialogRequests();
      ASSERT_EQ(requests.size(), c.opens ? 1u : 0u) << "row " << row << " value " << c.value;
      if (c.opens) {
        EXPECT_EQ(requests[0].kind, row == kLoad ? DialogKind::kOpen : DialogKind::kSave);
      }
    }
  }
  // A value pin going below 0.1 opens nothing.
  platform::test::ResetDialogs();
  for (int row = 0; row < kLoad; ++row) {
    inst->WriteGuiPinFloat(row, 1.0f);
    inst->WriteGuiPinInt(row, 1);
    inst->WriteGuiPinFloat(row, 0.0f);
    inst->WriteGuiPinInt(row, 0);
  }
  EXPECT_TRUE(platform::test::DialogRequests().empty());
}

TEST_F(PresetVaultTest, ReportedInitialTriggersOpenBothDialogsAtStart) {
  // A host that reports initial GUI values makes the module open both dialogs at start,
  // since both triggers start at 0.0: the module acts on every report it gets.
  Options options;
  options.report_gui_initial_values = true;
  auto inst = Make(options);
  const auto requests = platform::test::DialogRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].kind, DialogKind::kOpen);
  EXPECT_EQ(requests[1].kind, DialogKind::kSave);

  platform::test::ResetDialogs();
  auto quiet = Make();  // the default policy reports nothing at start
  EXPECT_TRUE(platform::test::DialogRequests().empty());
}

// ---- saving ------------------------------------------------------------------------------

TEST_F(PresetVaultTest, SaveWritesNineteenCrLfLines) {
  auto inst = Make();
  const fs::path path = folder_ / "room.dlp";
  WriteBytes(path, std::string(10000, 'x'));  // an existing file is emptied first
  SetValues(*inst,
            {0.123456789f, 0.00001f, 1234567.0f, 0.5f, 1422.0f, -3.25f, 0.0f, 1e6f, 8.0f,
             0.001853334f, 0.75f, 1.0f, 0.2f, 0.9f, 0.0001f, 100000.0f},
            {8, 4, -1});
  inst->ClearCalls();
  platform::test::ScriptDialogAnswer(path.string());
  Trigger(*inst, kSave);
  EXPECT_EQ(ReadBytes(path),
            PresetText({"0.123457", "1e-05", "1.23457e+06", "0.5", "1422", "-3.25", "0",
                        "1e+06", "8", "0.00185333", "0.75", "1", "0.2", "0.9", "0.0001",
                        "100000", "8", "4", "-1"}));
  EXPECT_EQ(inst->CountCalls(GUI_HOST_SET_PIN_VALUE, true), 0);  // saving changes no pin
  const auto requests = platform::test::DialogRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].answered);
}

TEST_F(PresetVaultTest, NonFiniteValuesSaveAndLoadBack) {
  auto inst = Make();
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Floats values{};
  values[0] = inf;
  values[1] = -inf;
  values[2] = nan;
  values[3] = -nan;
  SetValues(*inst, values, {1, 2, 3});
  const fs::path path = folder_ / "odd.dlp";
  platform::test::ScriptDialogAnswer(path.string());
  Trigger(*inst, kSave);
  const std::string text = ReadBytes(path);
  EXPECT_EQ(text.substr(0, 21), "inf\r\n-inf\r\nnan\r\nnan\r\n");

  SetValues(*inst, {}, {0, 0, 0});
  platform::test::ScriptDialogAnswer(path.string());
  Trigger(*inst, kLoad);
  values[3] = nan;
  ExpectValues(*inst, values, {1, 2, 3});
}

TEST_F(PresetVaultTest, LoadRestoresSavedValuesToSixDigits) {
  auto inst = Make();
  const Floats saved = {0.123456789f, 1e-05f, 1234567.0f, -98.7654321f, 1422.0f, 0.333333f,
                        2.0f / 3.0f,  1e-30f, 3e30f,      0.5f,         0.0f,    -0.0f,
                        7.77777777f,  1.0f,   99999.95f,  0.001853334f};
  SetValues(*inst, saved, {-5, 2147483647, -2147483647 - 1});
  const fs::path path = folder_ / "round.dlp";
  platform::test::ScriptDialogAnswer(path.string());
  Trigger(*inst, kSave);

  SetValues(*inst, Floats{}, {0, 0, 0});
  platform::test::ScriptDialogAnswer(path.string());
  Trigger(*inst, kLoad);
  for (int row = 0; row < kFloatRows; ++row) {
    SCOPED_TRACE(row);
    const float loaded = inst->GuiPinFloat(row);
    EXPECT_NEAR(loaded, saved[row], std::abs(saved[row]) * 5e-6);
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(saved[row]));
    EXPECT_EQ(loaded, std::strtof(text, nullptr)) << text;
    EXPECT_EQ(std::signbit(loaded), std::signbit(saved[row]));
  }
  EXPECT_EQ(inst->GuiPinInt(16), -5);
  EXPECT_EQ(inst->GuiPinInt(17), 2147483647);
  EXPECT_EQ(inst->GuiPinInt(18), -2147483647 - 1);
}

// ---- loading -----------------------------------------------------------------------------

TEST_F(PresetVaultTest, LoadSetsRowZeroFirstThenEveryRowOnceEachReportedBack) {
  auto inst = Make();
  const fs::path path = folder_ / "seq.dlp";
  WriteBytes(path, PresetText({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12",
                               "13", "14", "15", "16", "8", "4", "1"}));
  inst->WriteGuiPinFloat(kLoad, 1.0f);
  inst->ClearCalls();
  platform::test::ScriptDialogAnswer(path.string());
  inst->WriteGuiPinFloat(kLoad, 0.0f);

  const auto& calls = inst->Calls();
  std::vector<std::size_t> writes;  // positions of the GUI part's pin writes
  for (std::size_t i = 0; i < calls.size(); ++i)
    if (calls[i].gui && calls[i].op == GUI_HOST_SET_PIN_VALUE) writes.push_back(i);
  ASSERT_EQ(writes.size(), 20u);
  EXPECT_EQ(calls[writes[0]].index, 0);
  EXPECT_EQ(calls[writes[0]].opt, 0.0f);
  EXPECT_EQ(calls[writes[0]].value, 0);
  for (int row = 0; row < kFloatRows; ++row) {
    const HostCall& c = calls[writes[1 + row]];
    EXPECT_EQ(c.index, row);
    EXPECT_EQ(c.opt, static_cast<float>(row + 1));
    EXPECT_EQ(c.value, 0);
  }
  const int32_t ints[kIntRows] = {8, 4, 1};
  for (int k = 0; k < kIntRows; ++k) {
    const HostCall& c = calls[writes[17 + k]];
    EXPECT_EQ(c.index, kFirstIntRow + k);
    EXPECT_EQ(c.value, ints[k]);
    EXPECT_EQ(c.opt, 0.0f);
  }

  // The trigger's report holds the twenty write-backs, each made before its write
  // returned and each doing nothing in the module.
  const auto& reports = inst->GuiReports();
  ASSERT_EQ(reports.size(), 21u);
  EXPECT_EQ(reports[0].row, kLoad);
  for (std::size_t k = 0; k < writes.size(); ++k) {
    const GuiReport& r = reports[1 + k];
    SCOPED_TRACE(k);
    EXPECT_EQ(r.row, calls[writes[k]].index);
    EXPECT_EQ(r.calls_before, writes[k] + 1);
    EXPECT_EQ(r.calls_after, r.calls_before);
  }
  EXPECT_EQ(platform::test::DialogRequests().size(), 1u);
}

std::string Lines(int from, int to) {  // "from\r\n" .. "to\r\n"
  std::string text;
  for (int v = from; v <= to; ++v) text += std::to_string(v) + "\r\n";
  return text;
}

TEST_F(PresetVaultTest, PartialAndOddFilesLoadAsFarAsTheyRead) {
  const float inf = std::numeric_limits<float>::infinity();
  const Floats zeros{};
  const Floats counted = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Floats half{};
  half[0] = 0.5f;
  Floats two{};
  two[0] = 1.0f;
  two[1] = 2.0f;
  Floats huge{};
  huge[0] = inf;
  huge[1] = 0.25f;
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>(i * 7 + 3));
  struct Case {
    const char* name;
    std::string bytes;
    Floats floats;
    Ints ints;
  } cases[] = {
      {"only 0.5", "0.5", half, {0, 0, 0}},
      {"3.7 on line 17", Lines(1, 16) + "3.7\r\n5\r\n6\r\n", counted, {3, 3, 3}},
      {"8.5 on line 17", Lines(1, 16) + "8.5\r\n5\r\n6\r\n", counted, {8, 8, 8}},
      {"empty", "", zeros, {0, 0, 0}},
      {"LF only", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n7\n2\n1\n", counted, {7, 2, 1}},
      {"one line", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 7 2 1", counted, {7, 2, 1}},
      {"more than nineteen", Lines(1, 16) + "7\r\n2\r\n1\r\n99\r\nxyz\r\n", counted, {7, 2, 1}},
      {"missing last integer", Lines(1, 16) + "7\r\n2\r\n", counted, {7, 2, 2}},
      {"text on line 3", "1\r\n2\r\nlevel\r\n4\r\n", two, {0, 0, 0}},
      {"binary", binary, zeros, {0, 0, 0}},
      {"binary after a number", std::string("1\r\n2\0\x01\x7f", 7) + binary, two, {0, 0, 0}},
      {"huge line", std::string(1 << 20, '9') + "\r\n" + std::string(1 << 20, ' ') + "0.25", huge, {0, 0, 0}},
      {"integer out of range", Lines(1, 16) + "99999999999\r\n-99999999999\r\n0x10\r\n", counted,
       {2147483647, -2147483647 - 1, 0}},
      {"float out of range", "1e999 -1e999 1e-999", [&] {
         Floats f{};
         f[0] = inf;
         f[1] = -inf;
         return f;
       }(), {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto inst = Make();
    LoadBytes(*inst, c.bytes);
    ExpectValues(*inst, c.floats, c.ints);
  }
}

TEST_F(PresetVaultTest, CancelOrAFileThatCannotBeUsedChangesNothing) {
  const Floats values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const fs::path missing = folder_ / "missing.dlp";
  const fs::path no_folder = folder_ / "no" / "such" / "folder.dlp";
  const std::string too_long = (folder_ / std::string(300, 'a')).string();
  struct Case {
    const char* name;
    int trigger;
    bool cancel;
    std::string answer;
  } cases[] = {
      {"load cancelled", kLoad, true, ""},
      {"load unscripted", kLoad, false, ""},
      {"load of a missing file", kLoad, false, missing.string()},
      {"load of a path too long for the buffer", kLoad, false, too_long},
      {"save cancelled", kSave, true, ""},
      {"save into a missing folder", kSave, false, no_folder.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto inst = Make();
    SetValues(*inst, values, {5, 6, 7});
    inst->ClearCalls();
    platform::test::ResetDialogs();
    if (c.cancel) platform::test::ScriptDialogCancel();
    else if (!c.answer.empty()) platform::test::ScriptDialogAnswer(c.answer);
    Trigger(*inst, c.trigger);
    EXPECT_EQ(platform::test::DialogRequests().size(), 1u);
    EXPECT_EQ(platform::test::PendingDialogAnswers(), 0u);
    EXPECT_EQ(inst->CountCalls(GUI_HOST_SET_PIN_VALUE, true), 0);
    ExpectValues(*inst, values, {5, 6, 7});
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(fs::exists(no_folder));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 0);
}

// The dialog hands over a regular file or a new one only: a FIFO hung the module's fopen,
// and a folder or device is no preset. Each is answered as a cancel, the values stay and
// the name is left as it was.
TEST_F(PresetVaultTest, ADialogAnswerThatIsNoFileIsACancel) {
  const Floats values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const fs::path fifo = folder_ / "pipe.dlp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path dir = folder_ / "folder.dlp";
  fs::create_directories(dir);
  for (int trigger : {kSave, kLoad}) {
    for (const std::string& answer : {fifo.string(), dir.string(), std::string("/dev/zero")}) {
      SCOPED_TRACE((trigger == kSave ? "save to " : "load from ") + answer);
      auto inst = Make();
      SetValues(*inst, values, {5, 6, 7});
      inst->ClearCalls();
      platform::test::ResetDialogs();
      platform::test::ScriptDialogAnswer(answer);
      Trigger(*inst, trigger);
      const auto requests = platform::test::DialogRequests();
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_FALSE(requests[0].answered);
      EXPECT_EQ(inst->CountCalls(GUI_HOST_SET_PIN_VALUE, true), 0);
      ExpectValues(*inst, values, {5, 6, 7});
    }
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_empty(dir));
}

// A file the host reads or writes itself (a command's input or output) is kept from the
// dialogs as from its own answers: the save wrote the preset into the output, the load
// read it. Under any name the answer is a cancel, the file stays and the clash names the
// module and its dialog; an answer naming another file is handed over.
TEST_F(PresetVaultTest, TheHostsOwnFilesAreKeptFromTheDialogs) {
  const fs::path kept_in = folder_ / "in.wav", kept_out = folder_ / "out.png", other = folder_ / "other.dlp";
  WriteBytes(kept_in, "input");
  WriteBytes(kept_out, "picture");
  fs::create_symlink(kept_out, folder_ / "link.png");
  const fs::path not_there = folder_ / "new.png";
  const Floats values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  struct Case {
    const char* name;
    int trigger;
    fs::path answer;
    const char* role;  // of the kept file it names; null: none
    fs::path kept;
  } cases[] = {
      {"save over the output", kSave, kept_out, "output", kept_out},
      {"save through a link to the output", kSave, folder_ / "link.png", "output", kept_out},
      {"save to an output not there yet", kSave, not_there, "output", not_there},
      {"save over the input", kSave, kept_in, "input", kept_in},
      {"load of the input", kLoad, kept_in, "input", kept_in},
      {"load of the output", kLoad, kept_out, "output", kept_out},
      {"save to another file", kSave, other, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearKeptFiles();
    KeepFromModules("input", kept_in.string());
    KeepFromModules("output", (c.kept == not_there ? not_there : kept_out).string());
    auto inst = Make();
    SetValues(*inst, values, {5, 6, 7});
    inst->ClearCalls();
    platform::test::ResetDialogs();
    platform::test::ScriptDialogAnswer(c.answer.string());
    Trigger(*inst, c.trigger);
    const auto requests = platform::test::DialogRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(fs::path(requests[0].caller).filename(), "preset_vault.so");
    EXPECT_EQ(requests[0].refused, c.role != nullptr);
    EXPECT_EQ(requests[0].answered, c.role == nullptr);
    EXPECT_EQ(AnyFileClash(), c.role != nullptr);
    EXPECT_EQ(ReadBytes(kept_in), "input");
    EXPECT_EQ(ReadBytes(kept_out), "picture");
    EXPECT_FALSE(fs::exists(not_there));
    EXPECT_EQ(inst->CountCalls(GUI_HOST_SET_PIN_VALUE, true), 0);
    ExpectValues(*inst, values, {5, 6, 7});
    if (!c.role) {
      EXPECT_EQ(ReadBytes(other).substr(0, 6), "1\r\n2\r\n");
      continue;
    }
    const std::vector<FileClash> clashes = FileClashes();
    ASSERT_EQ(clashes.size(), 1u);
    EXPECT_EQ(clashes[0].module, "preset_vault");
    EXPECT_EQ(clashes[0].op, c.trigger == kSave ? kSaveDialogCall : kOpenDialogCall);
    EXPECT_EQ(clashes[0].Text(), std::string("preset_vault's ") + (c.trigger == kSave ? "save" : "open") +
                                     " dialog answered '" + c.answer.string() + "', the same file as the " +
                                     c.role + " '" + c.kept.string() +
                                     "': refused, the module was given a cancel and nothing was written");
  }
  ClearKeptFiles();
}

TEST_F(PresetVaultTest, HostReportingOnlyChangesNeedsTheTriggerToMove) {
  Options options;
  options.report_unchanged_gui_writes = false;
  auto inst = Make(options);
  inst->WriteGuiPinFloat(kSave, 0.0f);  // unchanged from the start value: not reported
  EXPECT_TRUE(platform::test::DialogRequests().empty());
  Trigger(*inst, kSave);
  EXPECT_EQ(platform::test::DialogRequests().size(), 1u);
}

}  // namespace
