#include "plughost/test_signal.h"

#include <cmath>
#include <cstdint>

namespace plughost {
namespace {

// Sine and exponential from additions and multiplications alone: the C libraries of the
// Linux and the Windows build round their own functions' last bits differently, and the two
// builds' renders must start from the same samples. (std::fmod is exact everywhere.)
constexpr double kPi = 3.141592653589793;

double Sine(double x) {
  x = std::fmod(x, 2 * kPi);
  if (x > kPi) x -= 2 * kPi;
  if (x < -kPi) x += 2 * kPi;
  double term = x, sum = x;
  for (int n = 1; n < 24; ++n) {
    term *= -x * x / static_cast<double>((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

// For x from -16 to 0: e^(x/16) by its series, squared four times.
double Exp(double x) {
  const double y = x / 16.0;
  double term = 1.0, sum = 1.0;
  for (int n = 1; n < 20; ++n) {
    term *= y / static_cast<double>(n);
    sum += term;
  }
  for (int i = 0; i < 4; ++i) sum *= sum;
  return sum;
}

}  // namespace

std::vector<float> MakeTestSignal(double rate) {
  const std::size_t frames = static_cast<std::size_t>(rate * 0.5);
  std::vector<float> out(frames * 2, 0.0f);
  uint32_t noise = 0x12345678u;
  const double two_pi = 6.283185307179586;
  for (std::size_t k = 0; k < frames; ++k) {
    const double t = static_cast<double>(k) / rate;
    const double envelope = Exp(-t * 8.0);
    noise = noise * 1664525u + 1013904223u;
    const double burst = t < 0.01 ? (static_cast<double>(noise >> 8) / 8388608.0 - 1.0) : 0.0;
    const double left = 0.3 * Sine(two_pi * 220.0 * t) + 0.2 * Sine(two_pi * 330.0 * t);
    const double right = 0.3 * Sine(two_pi * 277.0 * t) + 0.2 * Sine(two_pi * 415.0 * t);
    out[2 * k] = static_cast<float>(envelope * left + 0.5 * burst);
    out[2 * k + 1] = static_cast<float>(envelope * right + 0.5 * burst);
  }
  return out;
}

}  // namespace plughost
