// GetSystemTime stand-in: the system's UTC time, or the time a test fixed.
#include <ctime>
#include <mutex>

#include <sys/time.h>

#include "platform/test_time.h"
#include "platform/win_time.h"

namespace platform::test {
namespace {
struct Clock {
  std::mutex lock;
  bool fixed = false;
  FixedTime time;
};
Clock& TheClock() {
  static auto* clock = new Clock();
  return *clock;
}
}  // namespace

void SetFixedSystemTime(const FixedTime& time) {
  std::lock_guard<std::mutex> hold(TheClock().lock);
  TheClock().fixed = true;
  TheClock().time = time;
}
void ClearFixedSystemTime() {
  std::lock_guard<std::mutex> hold(TheClock().lock);
  TheClock().fixed = false;
}

}  // namespace platform::test

void GetSystemTime(SYSTEMTIME* time) {
  if (!time) return;
  using namespace platform::test;
  {
    std::lock_guard<std::mutex> hold(TheClock().lock);
    if (TheClock().fixed) {
      const FixedTime& t = TheClock().time;
      *time = {static_cast<std::uint16_t>(t.year), static_cast<std::uint16_t>(t.month),
               static_cast<std::uint16_t>(t.day_of_week), static_cast<std::uint16_t>(t.day),
               static_cast<std::uint16_t>(t.hour), static_cast<std::uint16_t>(t.minute),
               static_cast<std::uint16_t>(t.second), static_cast<std::uint16_t>(t.millisecond)};
      return;
    }
  }
  timeval now{};
  gettimeofday(&now, nullptr);
  std::tm utc{};
  const std::time_t seconds = now.tv_sec;
  gmtime_r(&seconds, &utc);
  *time = {static_cast<std::uint16_t>(utc.tm_year + 1900), static_cast<std::uint16_t>(utc.tm_mon + 1),
           static_cast<std::uint16_t>(utc.tm_wday), static_cast<std::uint16_t>(utc.tm_mday),
           static_cast<std::uint16_t>(utc.tm_hour), static_cast<std::uint16_t>(utc.tm_min),
           static_cast<std::uint16_t>(utc.tm_sec), static_cast<std::uint16_t>(now.tv_usec / 1000)};
}

// Module libraries are linked with --wrap=time, so their calendar time follows the fixed
// system time too, while one is set: a test can know what a library seeded itself with.
extern "C" std::time_t __wrap_time(std::time_t* out) {
  using namespace platform::test;
  std::time_t now = 0;
  bool fixed = false;
  {
    std::lock_guard<std::mutex> hold(TheClock().lock);
    if (TheClock().fixed) {
      const FixedTime& t = TheClock().time;
      std::tm utc{};
      utc.tm_year = t.year - 1900;
      utc.tm_mon = t.month - 1;
      utc.tm_mday = t.day;
      utc.tm_hour = t.hour;
      utc.tm_min = t.minute;
      utc.tm_sec = t.second;
      now = timegm(&utc);
      fixed = true;
    }
  }
  if (!fixed) now = std::time(nullptr);
  if (out) *out = now;
  return now;
}
