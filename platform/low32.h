// Memory whose address fits in 32 bits.
//
// The sample link carries buffer and table addresses in 32-bit words (the suite's
// target is 32-bit Windows). On 32-bit Windows every address fits; on 64-bit Linux
// these blocks come from the low 2 GiB and on 64-bit Windows from below 4 GiB, so the same
// words work in the tests and in the 64-bit Windows build.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

// Zero-filled block of `bytes` bytes (at least one), 16-byte aligned; null when no
// storage can be had.
void* Low32Alloc(std::size_t bytes);
// Frees a block from Low32Alloc; null is ignored.
void Low32Free(void* block);

// Whether all `bytes` bytes from `p` can be read. On Windows: committed, readable memory
// (VirtualQuery). On Linux: a range inside one live block of Low32Alloc, where the host's
// shared tables and every sample buffer come from. For addresses that arrive from
// outside (a wire), checked once when they arrive; too slow for use per sample.
bool ReadableRange(const void* p, std::size_t bytes);

// The 32-bit word for an address from Low32Alloc, and back. Word 0 is null.
inline std::uint32_t Low32Word(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}
inline void* Low32Pointer(std::uint32_t word) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(word));
}

}  // namespace platform
