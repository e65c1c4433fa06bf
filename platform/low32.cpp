#include "low32.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/win_base.h"
#include "test_control.h"

// Every module DLL holds its own copy of this code. Each block is a region of its own from
// VirtualAlloc, so whichever copy frees a block, the region goes back to the system, and no
// copy keeps a list another would need. On 64-bit Windows the C runtime's heap lies above
// 4 GiB: a block is placed at an explicit free address below it, found with VirtualQuery.
namespace platform {
namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<bool> g_checking{false};

[[noreturn]] void Fail(const char* what, void* block) {
  std::fprintf(stderr, "low32: %s %p\n", what, block);
  std::abort();
}

void* ReserveLow(std::size_t length) {
#if UINTPTR_MAX == 0xFFFFFFFFu
  return VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const std::uintptr_t granularity = system.dwAllocationGranularity;
  constexpr std::uintptr_t kLimit = std::uintptr_t{1} << 32;
  // Another thread (or another DLL's copy) may take a free range between the query and
  // the allocation: then the search goes on past it. Each search starts where the last one
  // ended and wraps round once, so it does not walk over every live block each time.
  static std::atomic<std::uintptr_t> s_next{0};
  std::uintptr_t at = std::max<std::uintptr_t>(s_next.load(std::memory_order_relaxed), granularity);
  bool wrapped = false;
  for (;;) {
    if (at + length > kLimit) {
      if (wrapped) return nullptr;
      wrapped = true;
      at = granularity;
      continue;
    }
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info) != sizeof info) return nullptr;
    const std::uintptr_t region = reinterpret_cast<std::uintptr_t>(info.BaseAddress);
    const std::uintptr_t region_end = region + info.RegionSize;
    if (info.State == MEM_FREE) {
      const std::uintptr_t start = (at + granularity - 1) / granularity * granularity;
      if (start + length <= region_end && start + length <= kLimit) {
        void* block = VirtualAlloc(reinterpret_cast<void*>(start), length, MEM_RESERVE | MEM_COMMIT,
                                   PAGE_READWRITE);
        if (block) {
          s_next.store(start + length, std::memory_order_relaxed);
          return block;
        }
      }
    }
    if (region_end <= at) return nullptr;
    at = region_end;
  }
#endif
}

}  // namespace

void* Low32Alloc(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  const std::size_t rounded = (bytes + 15) & ~std::size_t{15};
  if (rounded < bytes || rounded > (std::size_t{1} << 31)) return nullptr;
  void* block = ReserveLow(rounded);  // committed pages read as zero
  if (block) g_live.fetch_add(1);
  return block;
}

void Low32Free(void* block) {
  if (!block) return;
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(block, &info, sizeof info) != sizeof info || info.State != MEM_COMMIT ||
      info.AllocationBase != block)
    Fail("free of an unknown or already freed block", block);
  if (!VirtualFree(block, 0, MEM_RELEASE)) Fail("free of an unknown or already freed block", block);
  g_live.fetch_sub(1);
}

bool ReadableRange(const void* p, std::size_t bytes) {
  if (!p) return false;
  std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t end = at + bytes;
  if (end < at) return false;
  constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                              PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  // One region at a time: each must be committed, readable and no guard page.
  while (at < end) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) != sizeof info) return false;
    if (info.State != MEM_COMMIT || (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0 ||
        (info.Protect & kReadable) == 0)
      return false;
    const std::uintptr_t region_end = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
    if (region_end <= at) return false;
    at = region_end;
  }
  return true;
}

// Checking mode has nothing to switch here (each DLL's copy is out of the host's reach);
// the live count is this copy's own.
namespace test {
void SetLow32Checking(bool on) { g_checking.store(on); }
bool Low32Checking() { return g_checking.load(); }
std::size_t Low32LiveBlocks() { return g_live.load(); }
}  // namespace test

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

// AddressSanitizer sees nothing of what mmap hands out: in its builds the bytes of each
// mapping outside the block are poisoned, so a run past either end is reported at once.
#if defined(__SANITIZE_ADDRESS__)
#define LOW32_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LOW32_ASAN 1
#endif
#endif
#ifdef LOW32_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace platform {
namespace {

struct Mapping {
  void* base;
  std::size_t length;
  std::size_t bytes;  // the block's size as asked for
};

void Poison(const void* from, std::size_t bytes) {
#ifdef LOW32_ASAN
  if (bytes) ASAN_POISON_MEMORY_REGION(from, bytes);
#else
  (void)from;
  (void)bytes;
#endif
}
void Unpoison(const void* from, std::size_t bytes) {
#ifdef LOW32_ASAN
  if (bytes) ASAN_UNPOISON_MEMORY_REGION(from, bytes);
#else
  (void)from;
  (void)bytes;
#endif
}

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
  Poison(base, static_cast<std::size_t>(block - static_cast<char*>(base)));
  Poison(block + bytes, static_cast<std::size_t>(static_cast<char*>(base) + length - (block + bytes)));
  std::lock_guard<std::mutex> hold(g_lock);
  Live()[reinterpret_cast<std::uintptr_t>(block)] = Mapping{base, length, bytes};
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
    Poison(m.base, m.length);
    std::lock_guard<std::mutex> hold(g_lock);
    Quarantine().push_back(m);
    g_quarantined += m.length;
    while (g_quarantined > kQuarantineBytes && !Quarantine().empty()) {
      Unpoison(Quarantine().front().base, Quarantine().front().length);
      munmap(Quarantine().front().base, Quarantine().front().length);
      g_quarantined -= Quarantine().front().length;
      Quarantine().pop_front();
    }
  } else {
    Unpoison(m.base, m.length);
    munmap(m.base, m.length);
  }
}

bool ReadableRange(const void* p, std::size_t bytes) {
  if (!p) return false;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  if (at + bytes < at) return false;
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = Live().upper_bound(at);
  if (it == Live().begin()) return false;
  --it;
  // Inside the block as asked for: not the rounding, not a guard page.
  return at + bytes <= it->first + it->second.bytes;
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
