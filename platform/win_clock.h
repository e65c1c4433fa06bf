// The C runtime's clock() as module code uses it: milliseconds of wall time
// (CLOCKS_PER_SEC 1000 on Windows). On Windows the real runtime. On Linux the runtime's
// clock() counts processor time, so module libraries are linked with their clock()
// calls bound to the stand-in in linux_clock.cpp, which counts wall-time milliseconds
// since the process started unless a test or the host has set it
// (platform/test_time.h). The module source is the same on both.
#pragma once

#include <ctime>
