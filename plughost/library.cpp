#ifdef _WIN32
#include "platform/win_base.h"
#include "platform/win_dialogs.h"
#include "platform/win_shell.h"
#else
#include <dirent.h>
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "plughost/host_services.h"
#include "plughost/plughost.h"

#ifndef PLUGHOST_DEFAULT_MODULE_DIR
#define PLUGHOST_DEFAULT_MODULE_DIR "modules"
#endif

namespace plughost {

namespace {

#ifdef _WIN32
constexpr const char* kLibrarySuffix = ".dll";
#else
constexpr const char* kLibrarySuffix = ".so";
#endif

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

#ifdef _WIN32
std::wstring Widen(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr,
                        nullptr);
  return utf8;
}

// The validator's ShellExecuteA: the answer the Linux stand-in gives (above 32: success)
// and nothing started.
HINSTANCE WINAPI ShellAnsweredInHost(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT) {
  return reinterpret_cast<HINSTANCE>(42);
}

// Points each slot of `image`'s import table that holds `dll`'s `function` at
// `replacement`: the slots are what every call of the library through that import reads.
// A slot is found by the name it was imported by, or by the address it holds (an import
// by ordinal). The number of slots changed; -1 when one could not be.
int RedirectImport(HMODULE image, const char* dll, const char* function, void* replacement) {
  const HMODULE exporter = GetModuleHandleA(dll);
  const void* real = exporter ? reinterpret_cast<const void*>(GetProcAddress(exporter, function)) : nullptr;
  auto* const base = reinterpret_cast<BYTE*>(image);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& table = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (table.VirtualAddress == 0 || table.Size == 0) return 0;
  int changed = 0;
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + table.VirtualAddress); d->Name; ++d) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
    auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    const auto* named = d->OriginalFirstThunk
                            ? reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk)
                            : nullptr;
    for (; slot->u1.Function; ++slot, named = named ? named + 1 : nullptr) {
      bool match = real && reinterpret_cast<const void*>(slot->u1.Function) == real;
      if (!match && named && !IMAGE_SNAP_BY_ORDINAL(named->u1.Ordinal)) {
        const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + named->u1.AddressOfData);
        match = std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0;
      }
      if (!match) continue;
      DWORD protection = 0;
      if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &protection)) return -1;
      slot->u1.Function = reinterpret_cast<decltype(slot->u1.Function)>(replacement);
      VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
      ++changed;
    }
  }
  return changed;
}

// The module whose code lies at `address`, by its library's file name.
std::string ModuleAt(const void* address) {
  HMODULE image = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &image))
    return ModuleNameOfLibrary("");
  std::wstring file(32768, L'\0');
  file.resize(GetModuleFileNameW(image, file.data(), static_cast<DWORD>(file.size())));
  return ModuleNameOfLibrary(Narrow(file));
}

// A module's file dialog, asked through the comdlg32.dll the module itself loaded (the
// host imports none: a stand-in beside a module must be the one it gets), and its answer
// held against the files the host keeps from the modules. An answer that names one is
// turned into a cancel: the record is put back as it came, and the call returns 0, which
// CommDlgExtendedError does not contradict (no dialog error).
BOOL DialogInHost(const char* function, int32_t op, LPOPENFILENAMEA record, const void* caller) {
  using Dialog = BOOL(WINAPI*)(LPOPENFILENAMEA);
  const HMODULE dialogs = GetModuleHandleA("comdlg32.dll");
  const auto real =
      dialogs ? reinterpret_cast<Dialog>(reinterpret_cast<void (*)()>(GetProcAddress(dialogs, function))) : nullptr;
  if (!real) return FALSE;
  if (!record || !record->lpstrFile || record->nMaxFile == 0) return real(record);
  const OPENFILENAMEA entry = *record;
  const std::string entry_file(record->lpstrFile, strnlen(record->lpstrFile, record->nMaxFile));
  if (!real(record)) return FALSE;
  const std::string answer(record->lpstrFile, strnlen(record->lpstrFile, record->nMaxFile));
  if (MayUseFile(ModuleAt(caller), op, answer)) return TRUE;
  *record = entry;
  std::memcpy(record->lpstrFile, entry_file.c_str(), entry_file.size() + 1);
  return FALSE;
}

// The return address lies in the module that called.
BOOL WINAPI SaveDialogInHost(LPOPENFILENAMEA record) {
  return DialogInHost("GetSaveFileNameA", kSaveDialogCall, record, __builtin_return_address(0));
}

BOOL WINAPI OpenDialogInHost(LPOPENFILENAMEA record) {
  return DialogInHost("GetOpenFileNameA", kOpenDialogCall, record, __builtin_return_address(0));
}

std::string LastErrorText() {
  const DWORD code = GetLastError();
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = text ? Narrow(text) : std::string();
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return "error " + std::to_string(code) + (message.empty() ? "" : " (" + message + ")");
}
#endif

}  // namespace

#ifdef _WIN32
std::string ExecutableFolder() {
  std::wstring exe(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
  exe.resize(n);
  const std::size_t slash = exe.find_last_of(L"\\/");
  if (n == 0 || slash == std::wstring::npos) return ".";
  exe.resize(slash);
  return Narrow(exe);
}
#endif

std::string ModuleDir() {
#ifdef _WIN32
  // The environment as Windows keeps it (wide), so a folder name in any script works.
  wchar_t value[32768];
  const DWORD n = GetEnvironmentVariableW(L"PLUGHOST_MODULE_DIR", value, 32768);
  if (n > 0 && n < 32768) return Narrow(std::wstring(value, n));
  return ExecutableFolder() + "/../modules";
#else
  const char* env = std::getenv("PLUGHOST_MODULE_DIR");
  if (env && *env) return env;
  return PLUGHOST_DEFAULT_MODULE_DIR;
#endif
}

std::vector<std::string> ListModules() {
  std::vector<std::string> names;
  const std::string suffix = kLibrarySuffix;
#ifdef _WIN32
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(Widen(ModuleDir() + "/*" + suffix).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string file = Narrow(found.cFileName);
    if (EndsWith(file, suffix)) names.push_back(file.substr(0, file.size() - suffix.size()));
  } while (FindNextFileW(search, &found));
  FindClose(search);
#else
  DIR* dir = opendir(ModuleDir().c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    std::string file = entry->d_name;
    if (EndsWith(file, suffix)) names.push_back(file.substr(0, file.size() - suffix.size()));
  }
  closedir(dir);
#endif
  std::sort(names.begin(), names.end());
  return names;
}

std::shared_ptr<Library> Library::Load(const std::string& name_or_path, std::string* error) {
  const std::string suffix = kLibrarySuffix;
  std::string path = name_or_path;
  std::string name = name_or_path;
#ifdef _WIN32
  const char* separators = "/\\";
#else
  const char* separators = "/";
#endif
  const bool is_path =
      name_or_path.find_first_of(separators) != std::string::npos || EndsWith(name_or_path, suffix);
  if (is_path) {
    const std::size_t slash = name.find_last_of(separators);
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (EndsWith(name, suffix)) name = name.substr(0, name.size() - suffix.size());
  } else {
    path = ModuleDir() + "/" + name_or_path + suffix;
  }
#ifdef _WIN32
  // No error box when a library cannot be found or loaded: the message below says it.
  const UINT previous_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // The altered search order (a DLL's own folder first) is defined for full paths only.
  const std::wstring given = Widen(path);
  std::wstring full(32768, L'\0');
  const DWORD length = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  full.resize(length > 0 && length < 32768 ? length : 0);
  HMODULE handle = LoadLibraryExW(full.empty() ? given.c_str() : full.c_str(), nullptr,
                                  LOAD_WITH_ALTERED_SEARCH_PATH);
  SetErrorMode(previous_mode);
  if (!handle) {
    if (error) *error = "cannot load module '" + name_or_path + "': " + LastErrorText();
    return nullptr;
  }
  auto symbol = [handle](const char* symbol_name) {
    return reinterpret_cast<void*>(GetProcAddress(handle, symbol_name));
  };
#else
  // RTLD_LOCAL: every deliverable defines classes named Module and GuiModule.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (error) *error = "cannot load module '" + name_or_path + "': " + dlerror();
    return nullptr;
  }
  auto symbol = [handle](const char* symbol_name) { return dlsym(handle, symbol_name); };
#endif
  std::shared_ptr<Library> lib(new Library());
  lib->handle_ = reinterpret_cast<void*>(handle);
  lib->path_ = path;
  lib->name_ = name;
  lib->get_properties_ = reinterpret_cast<int32_t (*)(int32_t, ModuleInfo*)>(symbol("getModuleProperties"));
  lib->make_module_ =
      reinterpret_cast<void* (*)(int32_t, int32_t, HostCallback, intptr_t)>(symbol("makeModule"));
  if (!lib->get_properties_ || !lib->make_module_) {
    if (error) *error = "module '" + name_or_path + "' lacks getModuleProperties or makeModule";
    return nullptr;
  }
#ifdef _WIN32
  // The module's file dialogs go through the host, which holds their answers against the
  // files it keeps from the modules (host_services.h); the Linux stand-ins ask it directly.
  if (RedirectImport(handle, "comdlg32.dll", "GetSaveFileNameA", reinterpret_cast<void*>(&SaveDialogInHost)) < 0 ||
      RedirectImport(handle, "comdlg32.dll", "GetOpenFileNameA", reinterpret_cast<void*>(&OpenDialogInHost)) < 0) {
    if (error) *error = "cannot load module '" + name_or_path + "': its file dialogs cannot be routed through the host";
    return nullptr;
  }
#endif
  return lib;
}

bool Library::AnswerShellInHost() {
#ifdef _WIN32
  return RedirectImport(reinterpret_cast<HMODULE>(handle_), "shell32.dll", "ShellExecuteA",
                        reinterpret_cast<void*>(&ShellAnsweredInHost)) >= 0;
#else
  return true;
#endif
}

bool Library::WatchFileCalls() {
#ifdef _WIN32
  const auto image = reinterpret_cast<HMODULE>(handle_);
  return RedirectImport(image, "kernel32.dll", "_lcreat", WatchedFileCall(kFileCreate)) >= 0 &&
         RedirectImport(image, "kernel32.dll", "_lwrite", WatchedFileCall(kFileWrite)) >= 0 &&
         RedirectImport(image, "kernel32.dll", "_lclose", WatchedFileCall(kFileClose)) >= 0;
#else
  return true;
#endif
}

Library::~Library() {
#ifdef _WIN32
  if (handle_) FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
  if (handle_) dlclose(handle_);
#endif
}

int32_t Library::GetModuleProperties(int32_t index, ModuleInfo* info) const {
  return get_properties_(index, info);
}

void* Library::MakeModule(int32_t index, int32_t kind, HostCallback host, intptr_t cookie) const {
  return make_module_(index, kind, host, cookie);
}

Identity ReadIdentity(const Library& lib, int32_t index) {
  ModuleInfo info;
  std::memset(&info, 0x5A, sizeof info);
  const ModuleInfo sentinel = info;
  Identity id;
  id.result = lib.GetModuleProperties(index, &info);
  id.wrote_name = info.module_name != sentinel.module_name;
  id.wrote_id = info.module_id != sentinel.module_id;
  id.wrote_about = info.about_text != sentinel.about_text;
  if (id.wrote_name && info.module_name) id.name = info.module_name;
  if (id.wrote_id && info.module_id) id.id = info.module_id;
  if (id.wrote_about && info.about_text) id.about = info.about_text;
  id.wrote_module_flags = info.module_flags != kSentinelWord;
  id.wrote_extra_flags = info.extra_flags != kSentinelWord;
  id.wrote_kit_version = info.kit_version != kSentinelWord;
  id.module_flags = info.module_flags;
  id.extra_flags = info.extra_flags;
  id.kit_version = info.kit_version;
  return id;
}

}  // namespace plughost
