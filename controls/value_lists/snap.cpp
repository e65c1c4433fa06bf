#include <algorithm>
#include <cmath>

#include "controls/value_lists/value_lists.h"

namespace value_lists {

float SnapToDivisions(float x, int32_t divisions) {
  if (x < 0.0001f) return 0.0f;
  // No division point lies as far as 0.00001 above 1, and none compares above a NaN: the
  // search below would find none and end at 1, so a huge count need not be walked for it.
  if (std::isnan(x) || x >= 1.0001f) return 1.0f;
  if (divisions < 1) return 1.0f;  // no division point to walk
  const float step = 1.0f / static_cast<float>(divisions);
  // Snaps upward: the first point i * step (i from 0 to n) more than 0.00001 above x, so a
  // value just past a point stays on it. Points never fall as i rises, so the walk may
  // start near the answer, just below (x - 0.00001) * n, and move down while the point
  // before still qualifies, then up until one does: the same point as a walk from 0, at
  // a cost that does not grow with the count.
  auto qualifies = [&](int64_t i) { return static_cast<float>(i) * step + 0.00001 > x; };
  int64_t i = static_cast<int64_t>(std::floor((static_cast<double>(x) - 0.00001) * divisions));
  i = std::clamp<int64_t>(i, 0, divisions);
  while (i > 0 && qualifies(i - 1)) --i;
  while (i <= divisions && !qualifies(i)) ++i;
  return i <= divisions ? static_cast<float>(i) * step : 1.0f;
}

void Clamp01(float& value) {
  if (value < 0.0f) value = 0.0f;
  if (value > 1.0f) value = 1.0f;
}

}  // namespace value_lists
