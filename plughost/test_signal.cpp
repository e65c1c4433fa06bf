#include "plughost/test_signal.h"

#include <cmath>
#include <cstdint>

namespace plughost {

std::vector<float> MakeTestSignal(double rate) {
  const std::size_t frames = static_cast<std::size_t>(rate * 0.5);
  std::vector<float> out(frames * 2, 0.0f);
  uint32_t noise = 0x12345678u;
  const double two_pi = 6.283185307179586;
  for (std::size_t k = 0; k < frames; ++k) {
    const double t = static_cast<double>(k) / rate;
    const double envelope = std::exp(-t * 8.0);
    noise = noise * 1664525u + 1013904223u;
    const double burst = t < 0.01 ? (static_cast<double>(noise >> 8) / 8388608.0 - 1.0) : 0.0;
    const double left = 0.3 * std::sin(two_pi * 220.0 * t) + 0.2 * std::sin(two_pi * 330.0 * t);
    const double right = 0.3 * std::sin(two_pi * 277.0 * t) + 0.2 * std::sin(two_pi * 415.0 * t);
    out[2 * k] = static_cast<float>(envelope * left + 0.5 * burst);
    out[2 * k + 1] = static_cast<float>(envelope * right + 0.5 * burst);
  }
  return out;
}

}  // namespace plughost
