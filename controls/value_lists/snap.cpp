#include <cmath>

#include "controls/value_lists/value_lists.h"

namespace value_lists {

float SnapToDivisions(float x, int32_t divisions) {
  if (x < 0.0001f) return 0.0f;
  // No division point lies as far as 0.00001 above 1, and none compares above a NaN: the
  // search below would find none and end at 1, so a huge count need not be walked for it.
  if (std::isnan(x) || x >= 1.0001f) return 1.0f;
  const float step = 1.0f / static_cast<float>(divisions);
  // Snaps upward: the first point more than 0.00001 above x, so a value just past a
  // point stays on it.
  for (int64_t i = 0; i <= divisions; ++i) {
    const float point = static_cast<float>(i) * step;
    if (point + 0.00001 > x) return point;
  }
  return 1.0f;
}

void Clamp01(float& value) {
  if (value < 0.0f) value = 0.0f;
  if (value > 1.0f) value = 1.0f;
}

}  // namespace value_lists
