// Test control of the clock stand-ins (Linux only): GetSystemTime, and time() in module
// libraries, give the fixed UTC time while one is set, the system's time otherwise;
// clock() likewise (below). Never used by module code.
#pragma once
#include <cstdint>

namespace platform::test {

struct FixedTime {
  int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
  int day_of_week = 6;  // 0 = Sunday
};
void SetFixedSystemTime(const FixedTime& time);
void ClearFixedSystemTime();

// The clock() that module code reads: wall-time milliseconds since the process started,
// or, once set, the value set (and moved only by AdvanceRuntimeClock) until cleared.
void SetRuntimeClock(long milliseconds);
void AdvanceRuntimeClock(long milliseconds);
void ClearRuntimeClock();
long RuntimeClock();

}  // namespace platform::test
