#include "controls/value_lists/value_lists.h"

namespace value_lists {

float Lerp(float x, float y0, float y1, float x0, float x1) {
  const long double slope_part = (static_cast<long double>(y1) - y0) *
                                 (static_cast<long double>(x) - x0);
  return static_cast<float>(y0 + slope_part / (static_cast<long double>(x1) - x0));
}

}  // namespace value_lists
