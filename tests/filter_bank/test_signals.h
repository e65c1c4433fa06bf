// Signal helpers for the filter tests.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace filter_test {

// Steady-state gain of a one-sample-in-place filter for a sine of `hz` at `fs`: the filter
// runs `settle` samples first, then the amplitude is taken by correlation over `measure`
// samples (a whole number of periods).
template <class Filter>
double SineGain(Filter&& filter, double hz, double fs, int settle = 48000, int measure = 4800) {
  const double w = 2.0 * std::numbers::pi * hz / fs;
  double in_phase = 0.0;
  double quadrature = 0.0;
  for (int n = 0; n < settle + measure; ++n) {
    float x = static_cast<float>(std::sin(w * n));
    filter(x);
    if (n >= settle) {
      in_phase += x * std::sin(w * n);
      quadrature += x * std::cos(w * n);
    }
  }
  return 2.0 * std::hypot(in_phase, quadrature) / measure;
}

// Value the filter settles to for a constant input.
template <class Filter>
float SettledValue(Filter&& filter, float input, int samples = 48000) {
  float y = 0.0f;
  for (int n = 0; n < samples; ++n) {
    y = input;
    filter(y);
  }
  return y;
}

inline std::vector<float> Noise(int count, float amplitude, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  std::vector<float> v(count);
  for (float& x : v) x = dist(gen);
  return v;
}

inline uint32_t Bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

}  // namespace filter_test
