// Test control of the Linux platform layer: used by the stand-in host and the tests,
// never by module code. Not a host operation.
#pragma once
#include <cstddef>
#include <string>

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

}  // namespace platform::test
