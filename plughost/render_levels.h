// The level figures `plughost render` prints of what it wrote: peak, rms and the peak of
// the last half second over every channel, and how many samples were not finite numbers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plughost {

class OutputLevels {
 public:
  explicit OutputLevels(std::size_t channels) : sums_(channels, 0.0) {}

  // One block of every channel: channel c's n samples start at block + c * stride. The
  // frames from tail_start on lie in the last half second of the render.
  void Add(const float* block, std::size_t stride, std::size_t n, std::size_t tail_start);

  // "peak P (D dBFS), rms R (D dBFS), last 0.5 s peak T (D dBFS)" over `frames` frames,
  // and ", non-finite N" when any sample added was NaN or infinite. NaN adds nothing to
  // a peak, so the count is what tells a broken output from a silent one.
  std::string Line(int64_t frames) const;

  float peak() const { return peak_; }
  float tail_peak() const { return tail_peak_; }
  int64_t non_finite() const { return non_finite_; }

 private:
  float peak_ = 0;
  float tail_peak_ = 0;  // over the frames from the tail start on
  std::vector<double> sums_;  // each channel's sum of squares, added in frame order
  int64_t non_finite_ = 0;
};

}  // namespace plughost
