// A check a module with feedback or delay state makes once per run on the samples it is
// about to take in: a NaN, an infinity or a finite value of a size no signal comes near
// would stay in that state (or grow past the float range inside it) long after the input
// is sound again.
#pragma once
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kit {

// Bits of |x| from which a sample counts as wild: 2^100 (about 1e30, some 600 dB above
// full scale), infinities and NaNs, all of which lie above it when read as integers.
inline constexpr uint32_t kWildMagnitudeBits = 0x71800000u;

inline bool IsWildSample(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits & 0x7FFFFFFFu) >= kWildMagnitudeBits;
}

// True when any of a[0 … n-1] is wild. One pass without a branch per sample.
inline bool HoldsWildSample(const float* a, int32_t n) {
  int32_t k = 0;
  bool wild = false;
#if defined(__SSE2__)
  const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF);
  const __m128i below = _mm_set1_epi32(static_cast<int32_t>(kWildMagnitudeBits - 1));
  __m128i any = _mm_setzero_si128();
  for (; k + 4 <= n; k += 4) {
    const __m128i x = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k)), magnitude);
    any = _mm_or_si128(any, _mm_cmpgt_epi32(x, below));
  }
  wild = _mm_movemask_epi8(any) != 0;
#endif
  for (; k < n; ++k) wild = wild | IsWildSample(a[k]);
  return wild;
}

// The same for two signals side by side.
inline bool HoldsWildSample(const float* a, const float* b, int32_t n) {
  return HoldsWildSample(a, n) || HoldsWildSample(b, n);
}

}  // namespace kit
