// Test control of the clock stand-in (Linux only): GetSystemTime gives the fixed UTC time
// while one is set, the system's UTC time otherwise. Never used by module code.
#pragma once
#include <cstdint>

namespace platform::test {

struct FixedTime {
  int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
  int day_of_week = 6;  // 0 = Sunday
};
void SetFixedSystemTime(const FixedTime& time);
void ClearFixedSystemTime();

}  // namespace platform::test
