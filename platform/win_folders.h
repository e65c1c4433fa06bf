// The Windows folder call that module code uses: CreateDirectoryA. On Windows the real
// one; on Linux a stand-in in linux_folders.cpp that records each call for the tests
// (platform/test_shell.h) and creates the folder only inside the test root folder.
#pragma once

#include "platform/win_base.h"

#ifdef _WIN32
#else
typedef int BOOL;
struct SECURITY_ATTRIBUTES;

// Nonzero when the folder was created; 0 when it exists already, its parent is missing,
// or (on Linux) no test root folder is set or the path would leave it.
BOOL CreateDirectoryA(const char* path, SECURITY_ATTRIBUTES* attributes);
#endif
