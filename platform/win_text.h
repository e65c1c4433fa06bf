// The Windows text conversions that module code uses: WideCharToMultiByte into the ANSI
// code page and MultiByteToWideChar out of it. On Windows the real one (WCHAR is 16 bits); on Linux a stand-in in
// linux_text.cpp over wchar_t whose ANSI code page is Latin-1: characters above 0xFF
// become the default character '?'.
#pragma once

#include "platform/win_base.h"

#ifdef _WIN32
#else
#include <cstdint>

typedef int BOOL;
typedef wchar_t WCHAR;
inline constexpr unsigned CP_ACP = 0;

// With wide_count -1 the input ends at its '\0', which is converted too. The result is
// the number of bytes written (the '\0' included), or 0 when `out_bytes` is too small
// (what was written so far then has no terminator), the input is null or the code page
// is not CP_ACP. With out_bytes 0 the result is the size needed and nothing is written.
int WideCharToMultiByte(unsigned code_page, std::uint32_t flags, const WCHAR* wide,
                        int wide_count, char* out, int out_bytes, const char* default_char,
                        BOOL* used_default);
// With byte_count -1 the input ends at its '\0', which is converted too. The result is the
// number of wide characters written (the '\0' included), or 0 when `out_count` is too
// small (the characters that fit are written), the input is null or the code page is not
// CP_ACP. With out_count 0 the result is the size needed and nothing is written.
int MultiByteToWideChar(unsigned code_page, std::uint32_t flags, const char* bytes,
                        int byte_count, WCHAR* out, int out_count);
#endif
