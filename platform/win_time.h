// The Windows clock call that module code uses: GetSystemTime (UTC). On Windows the real
// one; on Linux a stand-in in linux_time.cpp that gives the system's UTC time, or the time
// a test has fixed (platform/test_time.h).
#pragma once

#include "platform/win_base.h"

#ifdef _WIN32
#else
#include <cstdint>

struct SYSTEMTIME {
  std::uint16_t wYear;
  std::uint16_t wMonth;      // 1..12
  std::uint16_t wDayOfWeek;  // 0 = Sunday
  std::uint16_t wDay;
  std::uint16_t wHour;
  std::uint16_t wMinute;
  std::uint16_t wSecond;
  std::uint16_t wMilliseconds;
};

void GetSystemTime(SYSTEMTIME* time);
#endif
