// The Windows folder calls that module code uses: CreateDirectoryA and GetFileAttributesA. On Windows the real
// one; on Linux a stand-in in linux_folders.cpp that records each call for the tests
// (platform/test_shell.h) and creates the folder only inside the test root folder.
#pragma once

#include <cstddef>

#include "platform/win_base.h"

namespace platform {
// The longest folder name CreateDirectoryA takes on Windows: 248 with the terminator,
// leaving room under MAX_PATH for an 8.3 file name inside it. (Wine takes up to 260.)
inline constexpr std::size_t kAnsiFolderChars = 247;
}  // namespace platform

#ifdef _WIN32
#else
#include <cstdint>

typedef int BOOL;
struct SECURITY_ATTRIBUTES;

typedef std::uint32_t DWORD;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x40;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// Nonzero when the folder was created; 0 when it exists already, its parent is missing,
// the name is longer than platform::kAnsiFolderChars, or (on Linux) no test root folder
// is set or the path would leave it.
BOOL CreateDirectoryA(const char* path, SECURITY_ATTRIBUTES* attributes);
// What the path names: FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_NORMAL for a
// regular file, FILE_ATTRIBUTE_DEVICE for anything else (a FIFO, a device);
// INVALID_FILE_ATTRIBUTES when nothing is there or the name is longer than
// platform::kAnsiPathChars. Linux: the path mapped as the file calls map it.
DWORD GetFileAttributesA(const char* path);
#endif
