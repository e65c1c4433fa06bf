// Test control of the Linux platform layer: used by the stand-in host and the tests,
// never by module code. Not a host operation.
#pragma once
#include <cstddef>
#include <string>

#include "platform/handle_names.h"
#include "platform/win_files.h"

namespace platform::test {

// 32-bit-address allocator checking mode: every block ends against a guard page,
// freed blocks stay inaccessible, and a double or unknown free aborts.
void SetLow32Checking(bool on);
bool Low32Checking();
// Blocks allocated and not yet freed.
std::size_t Low32LiveBlocks();

// Folder onto which Windows paths ("C:\\x\\y.txt") are mapped ("<root>/C/x/y.txt").
// Empty (the default) maps nothing: paths are used as given, with '\\' turned into '/'.
void SetRootFolder(const std::string& folder);
const std::string& RootFolder();
// The native path a Windows path stands for under the root folder.
std::string MapPath(const char* windows_path);

// Failures of the file calls that make and write files (_lcreat, _lwrite, _lclose), each
// handed to one observer on the thread of the failing call, which may be a module's audio
// thread: the observer must neither block nor allocate. A call that succeeds reports
// nothing, and a write costs nothing more; while an observer is set, _lcreat keeps the
// handle's name and _lclose lets it go, in a fixed table without a lock. The path is the
// name the handle was created with (known for up to kFileNames handles open at once), as
// the module passed it; empty when unknown.
enum class FileCall { kCreate, kWrite, kClose };
// `error` for a name that exists as something other than a regular file or folder.
inline constexpr int kNotRegularFile = -1;
inline constexpr int kFileNames = HandleNames::kSlots;
struct FileCallFailure {
  FileCall call = FileCall::kCreate;
  int error = 0;  // errno; kNotRegularFile; 0 for a write that stopped short without one
  char path[platform::kAnsiPathChars + 1] = {};
};
using FileCallObserver = void (*)(const FileCallFailure&);
// Null stops the reports. Set it while no file call runs.
void SetFileCallObserver(FileCallObserver observer);

#ifdef PLATFORM_MEMORY_FILE
// The fuzzing build only: one read-only file served from memory, so that each input
// reaches the code under test through _lopen, _lread and _llseek without a disk write.
// _lopen with OF_READ opens `path` (mapped as any path is) onto the `size` bytes at
// `data`, which must stay valid until the file is cleared or replaced; the file calls
// then act as on a regular file of those bytes. Any other open of the path, and
// _lcreat of it, fail. Not thread-safe: set it up while no file call runs.
void SetMemoryFile(const char* path, const void* data, std::size_t size);
void ClearMemoryFile();
// Handles onto the memory file not yet closed.
int OpenMemoryFiles();
#endif

}  // namespace platform::test
