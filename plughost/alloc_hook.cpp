#include "plughost/alloc_hook.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "plughost/plughost.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PLUGHOST_NO_HOOK 1
#endif
// On Windows every module DLL links its own C++ runtime, whose operator new no replacement
// in the executable reaches: module storage is neither poisoned nor counted there.
#ifdef _WIN32
#define PLUGHOST_NO_HOOK 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PLUGHOST_NO_HOOK 1
#endif
#endif

namespace plughost {
namespace {
thread_local bool t_poison = false;
thread_local bool t_count = false;
thread_local uint64_t t_counted = 0;
}  // namespace

PoisonScope::PoisonScope() : previous(t_poison) { t_poison = true; }
PoisonScope::~PoisonScope() { t_poison = previous; }
CountScope::CountScope() : previous(t_count) { t_count = true; }
CountScope::~CountScope() { t_count = previous; }
PauseCount::PauseCount() : previous(t_count) { t_count = false; }
PauseCount::~PauseCount() { t_count = previous; }
uint64_t CountedAllocations() { return t_counted; }
void ResetCountedAllocations() { t_counted = 0; }

#ifdef PLUGHOST_NO_HOOK
bool AllocationHookActive() { return false; }
#else
bool AllocationHookActive() { return true; }

static void* HookedAlloc(std::size_t size) {
  if (size == 0) size = 1;
  void* p = std::malloc(size);
  if (!p) return nullptr;
  if (t_count) ++t_counted;
  if (t_poison) std::memset(p, kPoisonByte, size);
  return p;
}
#endif
}  // namespace plughost

#ifndef PLUGHOST_NO_HOOK
void* operator new(std::size_t size) {
  void* p = plughost::HookedAlloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) {
  void* p = plughost::HookedAlloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return plughost::HookedAlloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return plughost::HookedAlloc(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif
