#include "low32.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
namespace platform {
void* Low32Alloc(std::size_t bytes) { return std::calloc(bytes ? bytes : 1, 1); }
void Low32Free(void* block) { std::free(block); }
}  // namespace platform
#else
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "test_control.h"

namespace platform {
namespace {

struct Mapping {
  void* base;
  std::size_t length;
};

std::mutex g_lock;
std::map<std::uintptr_t, Mapping>& Live() {
  static auto* live = new std::map<std::uintptr_t, Mapping>();
  return *live;
}
std::atomic<bool> g_checking{false};
std::deque<Mapping>& Quarantine() {
  static auto* q = new std::deque<Mapping>();
  return *q;
}
std::size_t g_quarantined = 0;
constexpr std::size_t kQuarantineBytes = std::size_t{256} << 20;

std::size_t PageSize() {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

[[noreturn]] void Fail(const char* what, void* block) {
  std::fprintf(stderr, "low32: %s %p\n", what, block);
  std::abort();
}

}  // namespace

void* Low32Alloc(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  const std::size_t page = PageSize();
  const std::size_t rounded = (bytes + 15) & ~std::size_t{15};
  if (rounded < bytes || rounded > (std::size_t{1} << 31)) return nullptr;
  const bool checking = g_checking.load(std::memory_order_relaxed);
  const std::size_t data_pages = (rounded + page - 1) / page;
  const std::size_t length = (data_pages + (checking ? 1 : 0)) * page;
  void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  if (reinterpret_cast<std::uintptr_t>(base) + length > 0xFFFFFFFFu) {
    munmap(base, length);
    return nullptr;
  }
  char* block = static_cast<char*>(base);
  if (checking) {
    // Put the block's end against a guard page so a run past it faults at once.
    char* guard = block + data_pages * page;
    mprotect(guard, page, PROT_NONE);
    block = guard - rounded;
  }
  std::lock_guard<std::mutex> hold(g_lock);
  Live()[reinterpret_cast<std::uintptr_t>(block)] = Mapping{base, length};
  return block;
}

void Low32Free(void* block) {
  if (!block) return;
  Mapping m;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = Live().find(reinterpret_cast<std::uintptr_t>(block));
    if (it == Live().end()) Fail("free of an unknown or already freed block", block);
    m = it->second;
    Live().erase(it);
  }
  if (g_checking.load(std::memory_order_relaxed)) {
    // Keep recently freed ranges reserved and inaccessible, so a late read of a freed
    // block faults; the oldest are returned once the quarantine grows large.
    mprotect(m.base, m.length, PROT_NONE);
    std::lock_guard<std::mutex> hold(g_lock);
    Quarantine().push_back(m);
    g_quarantined += m.length;
    while (g_quarantined > kQuarantineBytes && !Quarantine().empty()) {
      munmap(Quarantine().front().base, Quarantine().front().length);
      g_quarantined -= Quarantine().front().length;
      Quarantine().pop_front();
    }
  } else {
    munmap(m.base, m.length);
  }
}

namespace test {
void SetLow32Checking(bool on) { g_checking.store(on); }
bool Low32Checking() { return g_checking.load(); }
std::size_t Low32LiveBlocks() {
  std::lock_guard<std::mutex> hold(g_lock);
  return Live().size();
}
}  // namespace test

}  // namespace platform
#endif
