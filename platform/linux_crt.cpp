// The Windows C runtime's rand()/srand(): state × 214013 + 2531011, bits 16 to 30 out.
#include <atomic>
#include <cstdint>

#include "platform/win_crt.h"

namespace crt {
namespace {
std::atomic<std::uint32_t> g_state{1};
}  // namespace

int rand() {
  std::uint32_t s = g_state.load(std::memory_order_relaxed), next;
  do {
    next = s * 214013u + 2531011u;
  } while (!g_state.compare_exchange_weak(s, next, std::memory_order_relaxed));
  return static_cast<int>((next >> 16) & 0x7FFF);
}

void srand(unsigned seed) { g_state.store(seed, std::memory_order_relaxed); }

}  // namespace crt
