// ShellExecuteA, CreateDirectoryA and GetFileAttributesA stand-ins: the first two are
// recorded for the tests; nothing is run, and a folder is created only inside the test
// root folder. Names longer than the ANSI calls take on Windows fail as they do there.
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/test_control.h"
#include "platform/test_shell.h"
#include "platform/win_files.h"
#include "platform/win_folders.h"
#include "platform/win_shell.h"

namespace platform::test {
namespace {

struct Records {
  std::mutex lock;
  std::vector<ShellRequest> shell;
  std::vector<FolderRequest> folders;
};
Records& Recorded() {
  static auto* records = new Records();
  return *records;
}

std::string Text(const char* t) { return t ? t : ""; }

// A mapped path that climbs out of the root by a ".." component is refused.
bool StaysInsideRoot(const std::string& windows_path) {
  std::string part;
  for (std::size_t i = 0; i <= windows_path.size(); ++i) {
    const char c = i < windows_path.size() ? windows_path[i] : '/';
    if (c == '/' || c == '\\') {
      if (part == "..") return false;
      part.clear();
    } else {
      part += c;
    }
  }
  return true;
}

}  // namespace

std::vector<ShellRequest> ShellRequests() {
  std::lock_guard<std::mutex> hold(Recorded().lock);
  return Recorded().shell;
}
void ResetShellRequests() {
  std::lock_guard<std::mutex> hold(Recorded().lock);
  Recorded().shell.clear();
}
std::vector<FolderRequest> FolderRequests() {
  std::lock_guard<std::mutex> hold(Recorded().lock);
  return Recorded().folders;
}
void ResetFolderRequests() {
  std::lock_guard<std::mutex> hold(Recorded().lock);
  Recorded().folders.clear();
}

}  // namespace platform::test

HINSTANCE ShellExecuteA(HWND window, const char* operation, const char* file,
                        const char* parameters, const char* directory, int show) {
  using namespace platform::test;
  ShellRequest r;
  r.has_window = window != nullptr;
  r.operation = Text(operation);
  r.file = Text(file);
  r.parameters = Text(parameters);
  r.directory = Text(directory);
  r.has_parameters = parameters != nullptr;
  r.has_directory = directory != nullptr;
  r.show = show;
  std::lock_guard<std::mutex> hold(Recorded().lock);
  Recorded().shell.push_back(std::move(r));
  return reinterpret_cast<HINSTANCE>(42);
}

BOOL CreateDirectoryA(const char* path, SECURITY_ATTRIBUTES* attributes) {
  using namespace platform::test;
  FolderRequest r;
  r.path = Text(path);
  r.has_attributes = attributes != nullptr;
  if (path && r.path.size() <= platform::kAnsiFolderChars && !RootFolder().empty() &&
      StaysInsideRoot(r.path)) {
    std::string native = MapPath(path);
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    r.created = mkdir(native.c_str(), 0777) == 0;
  }
  std::lock_guard<std::mutex> hold(Recorded().lock);
  Recorded().folders.push_back(r);
  return r.created ? 1 : 0;
}

DWORD GetFileAttributesA(const char* path) {
  if (!path || std::strlen(path) > platform::kAnsiPathChars) return INVALID_FILE_ATTRIBUTES;
  std::string native = platform::test::MapPath(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  struct stat st;
  if (stat(native.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return S_ISREG(st.st_mode) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_DEVICE;
}
