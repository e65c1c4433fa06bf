// Float-to-integer conversions of the sample voice.
//
// "Nearest" conversions follow the rounding mode in force (llrint); the sweep loops switch
// the mode to "toward minus infinity" around their render step (play_loops.h). A value the integer cannot hold (NaN, an infinity, anything out of
// range) gives the x86 "integer indefinite" value, the lowest integer of the width, which
// the clamps that follow each conversion then bound.
#pragma once
#include <cmath>
#include <cstdint>

namespace voice {

constexpr int32_t kIndefinite32 = INT32_MIN;
constexpr int64_t kIndefinite64 = INT64_MIN;

// 2^63 as a double: every double below it in magnitude converts to a 64-bit integer.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo32 = 4294967296.0;

// Rates are held to this many elements per sample: far beyond any musical use, and small
// enough that 32.32 positions and their projections cannot overflow.
constexpr double kMaxRate = 1048576.0;

inline int64_t Nearest64(double x) {
  if (!(std::fabs(x) < kTwo63)) return kIndefinite64;
  return static_cast<int64_t>(std::llrint(x));
}

inline int32_t Nearest32(double x) {
  const int64_t r = Nearest64(x);
  if (r < INT32_MIN || r > INT32_MAX) return kIndefinite32;
  return static_cast<int32_t>(r);
}

inline int64_t TruncateToInt64(double x) {
  if (!(std::fabs(x) < kTwo63)) return kIndefinite64;
  return static_cast<int64_t>(x);
}

inline int32_t TruncateToInt32(double x) {
  const int64_t r = TruncateToInt64(x);
  if (r < INT32_MIN || r > INT32_MAX) return kIndefinite32;
  return static_cast<int32_t>(r);
}

// A playback rate as the voice may use it: NaN plays nothing, the magnitude is bounded.
inline double ClampRate(double r) {
  if (std::isnan(r)) return 0.0;
  if (r > kMaxRate) return kMaxRate;
  if (r < -kMaxRate) return -kMaxRate;
  return r;
}

// A per-sample step of the sweep loops, bounded the same way.
inline float ClampStep(float s) {
  if (std::isnan(s)) return 0.0f;
  if (s > static_cast<float>(kMaxRate)) return static_cast<float>(kMaxRate);
  if (s < -static_cast<float>(kMaxRate)) return -static_cast<float>(kMaxRate);
  return s;
}

// The 32.32 phase increment of a rate magnitude (at most kMaxRate).
inline uint64_t PhaseIncrement(double abs_rate) {
  return static_cast<uint64_t>(Nearest64(abs_rate * kTwo32));
}

// A loop fraction input (1.0 = 10 V) as a 32-bit fraction: the low 32 bits of the value
// times 10 * 2^32, truncated toward zero.
inline uint32_t LoopFractionBits(float value) {
  const double scaled = static_cast<double>(value) * 42949672960.0;
  return static_cast<uint32_t>(static_cast<uint64_t>(TruncateToInt64(scaled)));
}

}  // namespace voice
