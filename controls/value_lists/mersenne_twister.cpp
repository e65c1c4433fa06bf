#include <ctime>

#include "controls/value_lists/value_lists.h"

namespace value_lists {
namespace {

constexpr int kMiddle = 397;
constexpr uint32_t kMatrixA = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;

// Seeded when the library loads, before any module instance exists; every instance in
// the process draws from this one sequence.
struct LoadedGenerator {
  LoadedGenerator() {
    generator.Seed(static_cast<uint32_t>(std::time(nullptr)));
    for (int i = 0; i < 37; ++i) generator.NextInt();
  }
  MersenneTwister generator;
};
LoadedGenerator g_loaded;

}  // namespace

MersenneTwister& SharedRandom() { return g_loaded.generator; }

void MersenneTwister::Seed(uint32_t seed) {
  state_[0] = seed;
  for (int i = 1; i < kWords; ++i)
    state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + static_cast<uint32_t>(i);
  position_ = kWords;
}

void MersenneTwister::Regenerate() {
  for (int i = 0; i < kWords; ++i) {
    const uint32_t y = (state_[i] & kUpperMask) | (state_[(i + 1) % kWords] & kLowerMask);
    state_[i] = state_[(i + kMiddle) % kWords] ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
  }
  position_ = 0;
}

uint32_t MersenneTwister::NextInt() {
  if (position_ >= kWords || position_ < 0) Regenerate();
  uint32_t y = state_[position_++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

double MersenneTwister::NextReal() { return NextInt() * (1.0 / 4294967296.0); }

int32_t MersenneTwister::RandomInt(int32_t low, int32_t high) {
  if (high == low) return high;
  if (high < low) return INT32_MIN;
  // The span (high - low + 1) and the sum are taken in 64 bits: a span over the whole
  // int range would overflow 32.
  const int64_t span = static_cast<int64_t>(high) - low + 1;
  const int64_t value = low + static_cast<int64_t>(NextReal() * static_cast<double>(span));
  return value > high ? high : static_cast<int32_t>(value);
}

}  // namespace value_lists
