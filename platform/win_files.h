// The Windows kernel's file calls that module code uses: _lopen, _lread, _llseek,
// _lclose, _lcreat, _lwrite. On Windows these are the real calls; on Linux our own, with
// the same names, sizes and results, implemented over POSIX in linux_files.cpp.
//
// Results as the real calls give them: HFILE_ERROR (-1) from _lopen, _lcreat, _llseek
// and _lclose on failure; 0xFFFFFFFF from _lread and _lwrite. Module code treats any
// _lread result above the count it asked for as an error. An empty name opens and creates
// nothing, as on Windows (the path is not found): it is what a module holds when the host
// refused a path too long for its buffer. A name longer than platform::kAnsiPathChars opens
// and creates nothing, as on Windows.
#pragma once

#include <cstddef>

#include "platform/win_base.h"

namespace platform {
// The longest name the ANSI file calls take on Windows: MAX_PATH (260) counts the
// terminator, so 259 characters. A longer name fails there whatever it names; the Linux
// stand-ins (_lopen, _lcreat, GetFileAttributesA) fail it the same way, so a path that
// works on one build works on the other. (Wine is one character more lenient: its ANSI
// conversion takes 260.)
inline constexpr std::size_t kAnsiPathChars = 259;
}  // namespace platform

#ifdef _WIN32
#else
#include <cstdint>

typedef int HFILE;
inline constexpr HFILE HFILE_ERROR = -1;

// _lopen modes: access in the low bits, sharing above (sharing is not enforced here).
inline constexpr int OF_READ = 0x0000;
inline constexpr int OF_WRITE = 0x0001;
inline constexpr int OF_READWRITE = 0x0002;
inline constexpr int OF_SHARE_COMPAT = 0x0000;
inline constexpr int OF_SHARE_EXCLUSIVE = 0x0010;
inline constexpr int OF_SHARE_DENY_WRITE = 0x0020;
inline constexpr int OF_SHARE_DENY_READ = 0x0030;
inline constexpr int OF_SHARE_DENY_NONE = 0x0040;

// _llseek origins.
inline constexpr int FILE_BEGIN = 0;
inline constexpr int FILE_CURRENT = 1;
inline constexpr int FILE_END = 2;

// Opens an existing regular file (anything else is refused: a FIFO or device could
// block the audio thread). Windows paths are mapped by platform::test::MapPath.
HFILE _lopen(const char* path, int mode);
// Creates or truncates a regular file for reading and writing (anything else is refused,
// and never opened in a way that blocks); attribute bit 0 makes it read-only.
HFILE _lcreat(const char* path, int attribute);
// Reads up to `count` bytes; fewer only at the end of the file.
std::uint32_t _lread(HFILE file, void* buffer, std::uint32_t count);
// Writes `count` bytes; the count written.
std::uint32_t _lwrite(HFILE file, const char* buffer, std::uint32_t count);
// Moves the file position; the new position, or HFILE_ERROR when it does not fit a
// signed 32-bit number or the move fails.
std::int32_t _llseek(HFILE file, std::int32_t offset, int origin);
// 0, or HFILE_ERROR.
HFILE _lclose(HFILE file);
#endif
