#include "plughost/render_levels.h"

#include <cmath>
#include <cstdio>

namespace plughost {
namespace {

// The larger of p and the largest magnitude in v[0..n). NaN is passed over (a running peak
// stays when its comparison fails). Max is exact, so four running peaks side by side give
// the same answer as one.
float Peak(const float* v, std::size_t n, float p) {
  auto over = [](float peak, float x) {
    x = std::fabs(x);
    return peak < x ? x : peak;
  };
  float q[4] = {p, p, p, p};
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4)
    for (int i = 0; i < 4; ++i) q[i] = over(q[i], v[k + i]);
  for (; k < n; ++k) q[0] = over(q[0], v[k]);
  return over(over(over(q[0], q[1]), q[2]), q[3]);
}

// Statistics of one output block of one or two channels (b null for one): the peaks, and
// each channel's sum of squares added in frame order. Kept out of line, so that the
// running values stay in registers.
[[gnu::noinline]] void MeasureBlock(const float* a, const float* b, std::size_t n,
                                    std::size_t tail_start, float& peak, float& tail_peak,
                                    double* sum_a, double* sum_b) {
  double sa = *sum_a;
  if (b) {
    double sb = *sum_b;
    for (std::size_t k = 0; k < n; ++k) {
      sa += static_cast<double>(a[k]) * a[k];
      sb += static_cast<double>(b[k]) * b[k];
    }
    *sum_b = sb;
  } else {
    for (std::size_t k = 0; k < n; ++k) sa += static_cast<double>(a[k]) * a[k];
  }
  *sum_a = sa;
  for (const float* v : {a, b}) {
    if (!v) continue;
    peak = Peak(v, n, peak);
    tail_peak = Peak(v + tail_start, n - tail_start, tail_peak);
  }
}

int64_t CountNonFinite(const float* v, std::size_t n) {
  int64_t count = 0;
  for (std::size_t k = 0; k < n; ++k) count += std::isfinite(v[k]) ? 0 : 1;
  return count;
}

}  // namespace

void OutputLevels::Add(const float* block, std::size_t stride, std::size_t n, std::size_t tail_start) {
  const std::size_t channels = sums_.size();
  for (std::size_t c = 0; c < channels; c += 2) {
    const float* const a = block + c * stride;
    const float* const b = c + 1 < channels ? a + stride : nullptr;
    MeasureBlock(a, b, n, tail_start, peak_, tail_peak_, &sums_[c], b ? &sums_[c + 1] : nullptr);
    // A sum of squares of finite floats stays finite (each square is below 1.2e77), so a
    // sum that is not finite has met a NaN or an infinity in this block or before it:
    // only then are the samples looked at one by one.
    if (!std::isfinite(sums_[c]) || (b && !std::isfinite(sums_[c + 1])))
      non_finite_ += CountNonFinite(a, n) + (b ? CountNonFinite(b, n) : 0);
  }
}

std::string OutputLevels::Line(int64_t frames) const {
  double sum = 0;
  for (double s : sums_) sum += s;
  const double rms =
      frames > 0 ? std::sqrt(sum / (static_cast<double>(frames) * static_cast<double>(sums_.size()))) : 0;
  auto db = [](double v) { return v > 0 ? 20 * std::log10(v) : -INFINITY; };
  const double peak = peak_, tail_peak = tail_peak_;
  char text[512];
  std::snprintf(text, sizeof text,
                "peak %.6f (%.1f dBFS), rms %.6f (%.1f dBFS), last 0.5 s peak %.6f (%.1f dBFS)", peak,
                db(peak), rms, db(rms), tail_peak, db(tail_peak));
  std::string line = text;
  if (non_finite_ > 0) line += ", non-finite " + std::to_string(non_finite_);
  return line;
}

}  // namespace plughost
