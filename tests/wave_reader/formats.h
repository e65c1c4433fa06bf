// The four encodings the reader accepts, and a plain reference of what the buffer must
// hold for a file of them: the mean of each run of N frames, scaled to 0.99998.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "wav_builder.h"

namespace wavtest {

struct Encoding {
  const char* name;
  std::uint16_t tag;
  std::uint16_t bits;
};

inline const Encoding kEncodings[] = {
    {"pcm16", 1, 16}, {"pcm24", 1, 24}, {"pcm32", 1, 32}, {"float", 3, 32}};

// `values` are the file's own numbers: integer samples, or floats.
inline Bytes Encode(const Encoding& e, const std::vector<double>& values) {
  if (e.tag == 3) {
    std::vector<float> f(values.begin(), values.end());
    return Float32(f);
  }
  if (e.bits == 16) return Pcm16(std::vector<int>(values.begin(), values.end()));
  if (e.bits == 24) return Pcm24(std::vector<int>(values.begin(), values.end()));
  return Pcm32(std::vector<std::int64_t>(values.begin(), values.end()));
}

// The number x a sample decodes to, and the scale that brings x to full scale 0.99998.
inline double XOf(const Encoding& e, double value) { return e.bits == 24 ? value * 256.0 : value; }
inline double ScaleOf(const Encoding& e) {
  if (e.tag == 3) return 1.0;
  return e.bits == 16 ? 0.99998 / 32768.0 : 0.99998 / 2147483648.0;
}

// Values spread over the encoding's whole range, both extremes included.
inline std::vector<double> RandomValues(const Encoding& e, std::size_t count, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<double> v(count);
  const double top = e.tag == 3 ? 0.0 : std::ldexp(1.0, e.bits - 1);
  for (std::size_t i = 0; i < count; ++i) {
    if (e.tag == 3) {
      v[i] = static_cast<float>(std::uniform_real_distribution<double>(-1.5, 1.5)(gen));
    } else {
      v[i] = std::floor(std::uniform_real_distribution<double>(-top, top)(gen));
    }
  }
  if (e.tag != 3 && count >= 2) {
    v[0] = top - 1;
    v[1] = -top;
  }
  return v;
}

struct Expected {
  std::vector<float> left, right;  // right empty unless kept stereo
  double peak = 0.0;
};

inline Expected Reference(const Encoding& e, const std::vector<double>& values, int channels,
                          int n, bool keep_stereo) {
  Expected out;
  const std::size_t frames = values.size() / channels / n;
  const double s = ScaleOf(e);
  auto keep = [&](double sum, double divisor, std::vector<float>& into) {
    const double value = sum * s / divisor;
    out.peak = std::max(out.peak, std::fabs(value));
    into.push_back(static_cast<float>(value));
  };
  for (std::size_t f = 0; f < frames; ++f) {
    const std::size_t first = f * n * channels;
    if (channels == 1) {
      double sum = 0;
      for (int i = 0; i < n; ++i) sum += XOf(e, values[first + i]);
      keep(sum, n, out.left);
    } else if (keep_stereo) {
      double l = 0, r = 0;
      for (int i = 0; i < n; ++i) {
        l += XOf(e, values[first + 2 * i]);
        r += XOf(e, values[first + 2 * i + 1]);
      }
      keep(l, n, out.left);
      keep(r, n, out.right);
    } else {
      double sum = 0;
      for (int i = 0; i < 2 * n; ++i) sum += XOf(e, values[first + i]);
      keep(sum, 2.0 * n, out.left);
    }
  }
  return out;
}

}  // namespace wavtest
