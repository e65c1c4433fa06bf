// The Windows folder call that module code uses: CreateDirectoryA. On Windows the real
// one; on Linux a stand-in in linux_folders.cpp that records each call for the tests
// (platform/test_shell.h) and creates the folder only inside the test root folder.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
typedef int BOOL;
struct SECURITY_ATTRIBUTES;

// Nonzero when the folder was created; 0 when it exists already, its parent is missing,
// or (on Linux) no test root folder is set or the path would leave it.
BOOL CreateDirectoryA(const char* path, SECURITY_ATTRIBUTES* attributes);
#endif
