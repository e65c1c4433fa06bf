// take_cue: names recording takes with a UTC time stamp, holds a record gate while the
// trigger is up, and keeps the recording folder in config.txt. Shell requests (open the
// config file, the folder, the last take) travel to the GUI part, which calls the shell
// off the audio thread. No audio is processed: the module sleeps and works in its pin
// reactions.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <string>
#include <unordered_set>

#include "controls/value_lists/value_lists.h"
#include "host/exports.h"
#include "host/kit.h"
#include "host/pin_rows.h"
#include "platform/win_files.h"
#include "samples/take_cue/config_line.h"
#include "platform/win_folders.h"
#include "platform/win_shell.h"
#include "platform/win_text.h"
#include "platform/win_time.h"

namespace {

using kit::Bind;
using value_lists::IntToText;

// Every row is an audio row, so the index is the row number.
enum PinId : int32_t {
  kBasePathIn = 0,
  kFilenameOut = 1,
  kTrigger = 2,
  kGateOut = 3,
  kUpdate = 4,
  kOpenCfg = 5,
  kOpenFolder = 6,
  kOpenLast = 7,
  kPrefix = 8,
  kId = 9,
};

// Messages to the GUI part (index kShellMessage, value one of these).
constexpr int32_t kShellMessage = 4;
constexpr intptr_t SHELL_OPEN_CONFIG = 0;
constexpr intptr_t SHELL_OPEN_FOLDER = 1;
constexpr intptr_t SHELL_OPEN_LAST = 2;

constexpr const char* kDefaultFolder = "c:\\Tarnwick\\JT Recordings\\";
constexpr const char* kPlaceholderName = "C:/Tarnwick/Recordings/001.wav";
constexpr WCHAR kConfigName[] = L"config.txt";
constexpr int kPathChars = 300;

constexpr float kTriggerThreshold = 0.000001f;
constexpr float kButtonThreshold = 0.01f;
// Shorter texts than these are no usable folder or path.
constexpr std::size_t kMinFolderChars = 4;
constexpr std::size_t kMinLineChars = 3;
constexpr std::size_t kMinShellPathChars = 4;
constexpr uint16_t kLastFixedId = 30;

// Text mode: the line end a text-mode write puts for '\n'.
#ifdef _WIN32
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kLineEnd = "\n";
#endif

const kit::ModuleIdentity kIdentity = {
    .name = "take_cue",
    .id = "take_cue",
    .about = "Recording cue: take names, record gate and folder, by the suite's developers",
    .module_tag = 0x54435545,
    .module_flags = 0x100,
};

// Library-wide, audio thread only.
int32_t s_take_counter = 0;
bool s_config_read = false;

// Takes the counter's value and moves it on; it stops at the top instead of wrapping.
int32_t TakeCounter() {
  const int32_t value = s_take_counter;
  s_take_counter = kit::SaturatingIncrement(s_take_counter);
  return value;
}

// A shell message is read on the GUI thread some time after it was sent, when the audio
// part's own text may have changed or the part may be gone. It therefore carries the
// address of a library-wide copy that is never changed or freed while the library is
// loaded; equal texts share one.
const char* PublishedText(const std::string& text) {
  static std::unordered_set<std::string> published;
  return published.insert(text).first->c_str();
}

class Module : public ModuleBase {
 public:
  Module(HostCallback host, intptr_t hostCookie) : ModuleBase(host, hostCookie) {}

  bool DescribePin(int32_t row, PinProperties* p) override {
    return kit::DescribeRow(kPinRows, this, row, p);
  }

  void OnOpen() override {
    m_id_text = IntToText(TakeCounter());
    ModuleBase::OnOpen();
    m_recording = false;
    m_cfg_armed = false;
    m_folder_armed = false;
    m_last_armed = false;
    CallAudioHost(AUDIO_HOST_SET_PIN_TEXT, kFilenameOut, 0, const_cast<char*>(kPlaceholderName));
    SelectProcess(&SleepProcess);
  }

  void OnPinStateChange(Pin* pin) override {
    if (!s_config_read) {
      s_config_read = true;
      ReadConfig();
    }
    const float v = pin->ValueNow();
    switch (pin->Index()) {
      case kBasePathIn: ReadConfig(); break;
      case kTrigger: OnTrigger(v); break;
      case kUpdate:
        if (v < kButtonThreshold) ReadConfig();
        break;
      case kOpenCfg:
        // Opens when the button rises.
        if (v > kButtonThreshold && m_config_path.size() >= kMinShellPathChars && m_cfg_armed)
          SendToShell(SHELL_OPEN_CONFIG, m_config_path);
        else
          m_cfg_armed = true;
        break;
      case kOpenFolder:
        // Opens when the button falls.
        if (v < kButtonThreshold && m_folder.size() >= kMinShellPathChars && m_folder_armed)
          SendToShell(SHELL_OPEN_FOLDER, m_folder);
        else
          m_folder_armed = true;
        break;
      case kOpenLast:
        if (v < kButtonThreshold && m_last_take.size() >= kMinShellPathChars && m_last_armed)
          SendToShell(SHELL_OPEN_LAST, m_last_take);
        else
          m_last_armed = true;
        break;
      case kId: UpdateIdText(); break;
      default: break;  // Filename Out, Gate Out, Prefix (read when a take starts)
    }
  }

  void ReadConfig() {
    m_folder = Text(m_base_path_in);
    if (m_folder.size() < kMinFolderChars) m_folder = kDefaultFolder;

    // The host answers with config.txt's full path in the same buffer.
    WCHAR wide[kPathChars] = {};
    for (std::size_t i = 0; i < sizeof kConfigName / sizeof kConfigName[0]; ++i) wide[i] = kConfigName[i];
    const int32_t name_address =
        sizeof(void*) == 4 ? static_cast<int32_t>(reinterpret_cast<intptr_t>(kConfigName)) : 0;
    CallAudioHost(AUDIO_HOST_RESOLVE_FILE, name_address, kPathChars, wide);
    wide[kPathChars - 1] = L'\0';
    char ansi[kPathChars] = {};
    // A path whose ANSI form does not fit fails to convert and is taken as no path.
    const int converted = WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, kPathChars, nullptr, nullptr);
    ansi[kPathChars - 1] = '\0';
    m_config_path = converted > 0 ? ansi : "";

    std::string line;
    const HFILE in = _lopen(m_config_path.c_str(), OF_READ);
    if (in != HFILE_ERROR) {
      line = take_cue::ReadConfigLine(in);
      _lclose(in);
    } else {
      const HFILE out = _lcreat(m_config_path.c_str(), 0);
      if (out != HFILE_ERROR) {
        const std::string content = m_folder + kLineEnd;
        _lwrite(out, content.data(), static_cast<uint32_t>(content.size()));
        _lclose(out);
      }
      line = m_folder;
    }
    if (line.size() < kMinLineChars) line = kDefaultFolder;
    m_folder = line;
    CreateDirectoryA(m_folder.c_str(), nullptr);
  }

  void UpdateIdText() {
    const auto id = static_cast<uint16_t>(m_id);
    if (id == 0) {
      m_id_text = IntToText(TakeCounter());
    } else if (id <= kLastFixedId) {
      char text[8];
      std::snprintf(text, sizeof text, "-%02d", static_cast<int>(id));
      m_id_text = text;
    }
    // Any other value keeps the identifier it had.
  }

  static std::string TimeStampText() {
    SYSTEMTIME t{};
    GetSystemTime(&t);
    char text[64];
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d-%02d-%02d", static_cast<int>(t.wYear),
                  static_cast<int>(t.wMonth), static_cast<int>(t.wDay), static_cast<int>(t.wHour),
                  static_cast<int>(t.wMinute), static_cast<int>(t.wSecond));
    return text;
  }

 private:
  static std::string Text(const char* t) { return t ? t : ""; }

  void OnTrigger(float v) {
    if (!m_recording && v > kTriggerThreshold) {
      m_recording = true;
      m_last_take = m_folder + Text(m_prefix) + " " + TimeStampText() + " " + m_id_text + ".wav";
      CallAudioHost(AUDIO_HOST_SET_PIN_TEXT, kFilenameOut, 0, const_cast<char*>(m_last_take.c_str()));
      HoldGate(1.0f);
    } else if (v < kTriggerThreshold) {
      m_recording = false;
      HoldGate(0.0f);
    }
    // A value above the threshold while recording, or exactly at it, changes nothing.
  }

  // The module sleeps, so the gate's whole buffer holds the level until the next change.
  void HoldGate(float level) {
    if (m_gate_out) {
      const int32_t n = CurrentBlockSize();
      for (int32_t i = 0; i < n; ++i) m_gate_out[i] = level;
    }
    PinAt(kGateOut)->SendState(SampleClock(), PS_ONE_CHANGE);
  }

  void SendToShell(intptr_t request, const std::string& path) {
    CallAudioHost(AUDIO_HOST_SEND_TO_GUI, kShellMessage, request,
                  const_cast<char*>(PublishedText(path)));
  }

  // Pin variables.
  const char* m_base_path_in = nullptr;
  float* m_trigger = nullptr;
  float* m_gate_out = nullptr;
  float* m_update = nullptr;
  float* m_open_cfg = nullptr;
  float* m_open_folder = nullptr;
  float* m_open_last = nullptr;
  const char* m_prefix = nullptr;
  int16_t m_id = 0;

  std::string m_folder;
  std::string m_config_path;
  std::string m_last_take;
  std::string m_id_text;
  bool m_recording = false;
  bool m_cfg_armed = false;
  bool m_folder_armed = false;
  bool m_last_armed = false;

  // "Filename Out" binds nothing: its text is set through the host alone.
  static constexpr kit::PinRow<Module> kPinRows[] = {
      {kBasePathIn, "Base Path In", DR_IN, DT_STRING, Bind<&Module::m_base_path_in>, kDefaultFolder,
       nullptr, IO_FLAG_200},
      {kFilenameOut, "Filename Out", DR_OUT, DT_STRING, {}, nullptr, nullptr, IO_FLAG_200},
      {kTrigger, "Trigger", DR_IN, DT_FSAMPLE, Bind<&Module::m_trigger>, nullptr, nullptr, IO_FLAG_200},
      {kGateOut, "Gate Out", DR_OUT, DT_FSAMPLE, Bind<&Module::m_gate_out>},
      {kUpdate, "Update", DR_IN, DT_FSAMPLE, Bind<&Module::m_update>},
      {kOpenCfg, "Open cfg", DR_IN, DT_FSAMPLE, Bind<&Module::m_open_cfg>},
      {kOpenFolder, "Open Folder", DR_IN, DT_FSAMPLE, Bind<&Module::m_open_folder>},
      {kOpenLast, "Open Last", DR_IN, DT_FSAMPLE, Bind<&Module::m_open_last>},
      {kPrefix, "Prefix", DR_IN, DT_STRING, Bind<&Module::m_prefix>, "VDX"},
      {kId, "ID", DR_IN, DT_CHOICE, Bind<&Module::m_id>, "0", "range: 0,100"},
  };
  static_assert(kit::RowsAgree(kPinRows));
};

bool SameTextIgnoringCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return i == a.size() && !b[i];
}

// A path the shell must not be asked to touch at all: a network (UNC) or device
// namespace path, anything with a colon but a drive's ("http:", "file.wav:stream"), or a
// component that is a device name ("NUL", "COM1.wav").
bool RefusedBeforeLooking(const std::string& path) {
  const auto slash = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 2 && slash(path[0]) && slash(path[1])) return true;
  for (std::size_t i = 0; i < path.size(); ++i)
    if (path[i] == ':' && !(i == 1 && std::isalpha(static_cast<unsigned char>(path[0])))) return true;
  static const char* const kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",    "CONIN$", "CONOUT$",
                                         "COM1", "COM2", "COM3", "COM4",   "COM5",   "COM6",
                                         "COM7", "COM8", "COM9", "LPT1",   "LPT2",   "LPT3",
                                         "LPT4", "LPT5", "LPT6", "LPT7",   "LPT8",   "LPT9"};
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !slash(path[end])) ++end;
    std::string stem = path.substr(start, end - start);
    stem = stem.substr(0, stem.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (const char* device : kDevices)
      if (SameTextIgnoringCase(stem, device)) return true;
    start = end + 1;
  }
  return false;
}

bool EndsWithIgnoringCase(const std::string& text, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return text.size() >= n && SameTextIgnoringCase(text.substr(text.size() - n), tail);
}

// "Open Folder" opens an existing folder, "Open Last" an existing regular file ending in
// ".wav", "Open cfg" an existing regular file named config.txt; nothing else.
bool ShellMayOpen(intptr_t request, const std::string& path) {
  if (RefusedBeforeLooking(path)) return false;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool regular = !folder && (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
  switch (request) {
    case SHELL_OPEN_FOLDER: return folder;
    case SHELL_OPEN_LAST: return regular && EndsWithIgnoringCase(path, ".wav");
    case SHELL_OPEN_CONFIG: {
      const std::size_t cut = path.find_last_of("\\/");
      return regular && SameTextIgnoringCase(cut == std::string::npos ? path : path.substr(cut + 1), "config.txt");
    }
    default: return false;
  }
}

class GuiModule : public GuiBase {
 public:
  GuiModule(HostCallback host, intptr_t hostCookie) : GuiBase(host, hostCookie) {}

  void OnAudioMessage(intptr_t value, int32_t, void* pointer) override {
    if (!pointer) return;
    const std::string path = static_cast<const char*>(pointer);
    int show = 0;
    switch (value) {
      case SHELL_OPEN_CONFIG: show = SW_SHOW; break;
      case SHELL_OPEN_FOLDER: show = SW_SHOWNORMAL; break;
      case SHELL_OPEN_LAST: show = SW_SHOW; break;
      default: return;
    }
    // The shell opens whatever it is given (a program, a script, a link, a URL): checked
    // here, right before the request, so the path names what the button is for.
    if (!ShellMayOpen(value, path)) return;
    ShellExecuteA(nullptr, "open", path.c_str(), nullptr, nullptr, show);
  }
};

}  // namespace

DEFINE_MODULE_EXPORTS(kIdentity, Module, GuiModule)
