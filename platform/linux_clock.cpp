// clock() stand-in for module libraries: wall-time milliseconds since the process
// started, as the Windows runtime counts them, or the value the host has set.
#include <atomic>
#include <chrono>
#include <ctime>

#include "platform/test_time.h"

namespace platform::test {
namespace {
const auto g_start = std::chrono::steady_clock::now();
std::atomic<bool> g_fixed{false};
std::atomic<long> g_fixed_ms{0};
}  // namespace

void SetRuntimeClock(long milliseconds) {
  g_fixed_ms.store(milliseconds);
  g_fixed.store(true);
}
void AdvanceRuntimeClock(long milliseconds) {
  if (!g_fixed.load()) SetRuntimeClock(RuntimeClock());
  g_fixed_ms.fetch_add(milliseconds);
}
void ClearRuntimeClock() { g_fixed.store(false); }

long RuntimeClock() {
  if (g_fixed.load()) return g_fixed_ms.load();
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - g_start)
                               .count());
}

}  // namespace platform::test

// Module libraries are linked with --wrap=clock, so their clock() calls land here.
extern "C" std::clock_t __wrap_clock(void) {
  return static_cast<std::clock_t>(platform::test::RuntimeClock());
}
