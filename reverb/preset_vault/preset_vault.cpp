// preset_vault: saves and loads nineteen reverb control values in a preset file chosen
// through the file dialogs. The GUI part does all the work; the audio part only sleeps.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/exports.h"
#include "host/kit.h"
#include "host/pin_rows.h"
#include "platform/win_dialogs.h"
#include "reverb/preset_vault/preset_file.h"

namespace {

using kit::GuiRow;

// Pin table rows, all of them GUI rows, addressed by row number.
enum PinId : int32_t {
  kValue1 = 0,  // "1" to "8": rows 0 to 7
  kCombScale = 8,
  kCombMin = 9,
  kTime = 10,
  kWidth = 11,
  kDamp = 12,
  kLevel = 13,
  kGate = 14,
  kTimeMode = 15,
  kCombNum = 16,
  kAllPassNum = 17,
  kCombMode = 18,
  kLoad = 19,
  kSave = 20,
};

// The file holds the float rows first, then the integer rows, one value per line.
constexpr int32_t kFirstFloatRow = kValue1;
constexpr int32_t kLastFloatRow = kTimeMode;
constexpr int32_t kFirstIntRow = kCombNum;
constexpr int32_t kLastIntRow = kCombMode;

// A trigger pin opens its dialog when it is reported below this.
constexpr float kTriggerBelow = 0.1f;

// One filter entry; the literal's own terminator ends the list.
constexpr char kFilter[] = "Driftloom Preset (*.dlp)\0*.dlp\0";
constexpr const char* kSaveTitle = "Save Driftloom Preset";
constexpr const char* kLoadTitle = "Load Driftloom Preset";
constexpr const char* kDefaultExtension = "dlp";
constexpr uint32_t kMaxFile = 260;
// The size of the record's form with pvReserved, dwReserved and FlagsEx.
constexpr uint32_t kDialogRecordSize = 88;
constexpr uint32_t kDialogFlags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST |
                                  OFN_EXPLORER | OFN_DONTADDTORECENT;
static_assert(kDialogFlags == 0x2080806);
static_assert(sizeof kFilter == 32 && kFilter[30] == '\0' && kFilter[31] == '\0');

const kit::ModuleIdentity kIdentity = {
    .name = "preset_vault",
    .id = "preset_vault",
    .about = "Preset store by the suite's developers",
    .module_tag = 0x50564C54,
    .module_flags = 0x100,
};

}  // namespace

class Module : public ModuleBase {
 public:
  Module(HostCallback host, intptr_t hostCookie) : ModuleBase(host, hostCookie) {}

  bool DescribePin(int32_t row, PinProperties* p) override {
    return kit::DescribeRow(kPinRows, this, row, p);
  }

  void OnOpen() override {
    // Nothing ever happens on the audio thread: sleep from the first call on.
    SelectProcess(&SleepProcess);
    ModuleBase::OnOpen();
  }

 private:
  static constexpr kit::PinRow<Module> kPinRows[] = {
      GuiRow<Module>(kValue1 + 0, "1", DR_OUT, DT_FLOAT32),
      GuiRow<Module>(kValue1 + 1, "2", DR_OUT, DT_FLOAT32),
      GuiRow<Module>(kValue1 + 2, "3", DR_OUT, DT_FLOAT32),
      GuiRow<Module>(kValue1 + 3, "4", DR_OUT, DT_FLOAT32),
      GuiRow<Module>(kValue1 + 4, "5", DR_OUT, DT_FLOAT32),
      GuiRow<Module>(kValue1 + 5, "6", DR_OUT, DT_FLOAT32),
      GuiRow<Module>(kValue1 + 6, "7", DR_OUT, DT_FLOAT32),
      GuiRow<Module>(kValue1 + 7, "8", DR_OUT, DT_FLOAT32),
      GuiRow<Module>(kCombScale, "Comb Scale", DR_OUT, DT_FLOAT32),
      GuiRow<Module>(kCombMin, "Comb Min", DR_OUT, DT_FLOAT32),
      GuiRow<Module>(kTime, "Time", DR_OUT, DT_FLOAT32),
      GuiRow<Module>(kWidth, "Width", DR_OUT, DT_FLOAT32),
      GuiRow<Module>(kDamp, "Damp", DR_OUT, DT_FLOAT32),
      GuiRow<Module>(kLevel, "Level", DR_OUT, DT_FLOAT32),
      GuiRow<Module>(kGate, "Gate", DR_OUT, DT_FLOAT32),
      GuiRow<Module>(kTimeMode, "Time Mode", DR_OUT, DT_FLOAT32),
      GuiRow<Module>(kCombNum, "Comb Num", DR_OUT, DT_CHOICE),
      GuiRow<Module>(kAllPassNum, "All Pass Num", DR_OUT, DT_CHOICE),
      GuiRow<Module>(kCombMode, "Comb Mode", DR_OUT, DT_CHOICE),
      GuiRow<Module>(kLoad, "load", DR_IN, DT_FLOAT32),
      GuiRow<Module>(kSave, "save", DR_IN, DT_FLOAT32),
  };
  static_assert(kit::RowsAgree(kPinRows));
};

class GuiModule : public GuiBase {
 public:
  GuiModule(HostCallback host, intptr_t hostCookie) : GuiBase(host, hostCookie) {}

  void OnGuiStart() override { GuiBase::OnGuiStart(); }

  void OnGuiPinChanged(GuiPinHandle* handle) override {
    // Every write comes back here, our own included: act on the triggers alone.
    switch (handle->index) {
      case kLoad:
        if (GetPinFloat(GuiPinAt(kLoad)) < kTriggerBelow) LoadPresetDialog();
        break;
      case kSave:
        if (GetPinFloat(GuiPinAt(kSave)) < kTriggerBelow) SavePresetDialog();
        break;
      default:
        break;
    }
  }

 private:
  void FillDialogRecord(const char* title) {
    std::memset(&dialog_record, 0, sizeof dialog_record);
    dialog_record.lStructSize = kDialogRecordSize;
    dialog_record.hwndOwner = nullptr;
    dialog_record.lpstrFilter = kFilter;
    file_name[0] = '\0';
    dialog_record.lpstrFile = file_name;
    dialog_record.nMaxFile = kMaxFile;
    dialog_record.lpstrTitle = title;
    dialog_record.lpstrDefExt = kDefaultExtension;
    dialog_record.Flags = kDialogFlags;
    dialog_record.FlagsEx = OFN_EX_NOPLACESBAR;
  }

  // The dialogs are modal: the GUI thread stays here until the file is written or read.
  void SavePresetDialog() {
    FillDialogRecord(kSaveTitle);
    if (GetSaveFileNameA(&dialog_record)) WritePresetFile(file_name);
  }

  void LoadPresetDialog() {
    FillDialogRecord(kLoadTitle);
    if (GetOpenFileNameA(&dialog_record)) ReadPresetFile(file_name);
  }

  // Binary mode with explicit CR LF: a text-mode stream on Windows would turn "\r\n"
  // into CR CR LF, and the file must read the same from either build.
  void WritePresetFile(const char* path) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return;
    char line[preset_vault::kLineTextSize + sizeof preset_vault::kLineEnd];
    auto write_line = [&](std::size_t length) {
      std::memcpy(line + length, preset_vault::kLineEnd, sizeof preset_vault::kLineEnd - 1);
      std::fwrite(line, 1, length + sizeof preset_vault::kLineEnd - 1, file);
    };
    for (int32_t row = kFirstFloatRow; row <= kLastFloatRow; ++row)
      write_line(preset_vault::FormatFloat(GetPinFloat(GuiPinAt(row)), line));
    for (int32_t row = kFirstIntRow; row <= kLastIntRow; ++row)
      write_line(preset_vault::FormatInt(GetPinInt(GuiPinAt(row)), line));
    std::fclose(file);
  }

  void ReadPresetFile(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return;
    SetPinFloat(GuiPinAt(kValue1), 0.0f);
    preset_vault::NumberReader reader(file);
    for (int32_t row = kFirstFloatRow; row <= kLastFloatRow; ++row) {
      float value = 0.0f;
      reader.ReadFloat(&value);  // a failed read leaves 0.0
      SetPinFloat(GuiPinAt(row), value);
    }
    int32_t number = 0;  // a failed read keeps the last integer read
    for (int32_t row = kFirstIntRow; row <= kLastIntRow; ++row) {
      reader.ReadInt(&number);
      SetPinInt(GuiPinAt(row), number);
    }
    std::fclose(file);
  }

  OPENFILENAMEA dialog_record{};
  char file_name[kMaxFile] = {};
};

DEFINE_MODULE_EXPORTS(kIdentity, Module, GuiModule)
