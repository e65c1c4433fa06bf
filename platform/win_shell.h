// The Windows shell call that module code uses: ShellExecuteA. On Windows the real one
// (import library shell32); on Linux a stand-in in linux_shell.cpp that only records each
// request for the tests (platform/test_shell.h) and never runs anything.
#pragma once

#include "platform/win_base.h"

#ifdef _WIN32
#include <shellapi.h>
#else
typedef void* HWND;
typedef void* HINSTANCE;

inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

// Records the request; the result is 42, a value above 32 as the real call gives on success.
HINSTANCE ShellExecuteA(HWND window, const char* operation, const char* file,
                        const char* parameters, const char* directory, int show);
#endif
