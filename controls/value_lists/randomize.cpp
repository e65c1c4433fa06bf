#include <algorithm>

#include "controls/value_lists/value_lists.h"

namespace value_lists {

void RandomizeValues(std::vector<float>& out, const std::vector<float>& low,
                     const std::vector<float>& high) {
  const std::size_t k = std::min({out.size(), low.size(), high.size()});
  MersenneTwister& random = SharedRandom();
  for (std::size_t i = 0; i < k; ++i) {
    if (high[i] <= 0.000001) continue;  // this value takes no part
    if (high[i] > 1.000001) {
      out[i] = static_cast<float>(random.RandomInt(0, 1));  // an on/off value
      continue;
    }
    const float r = static_cast<float>(random.NextReal());
    out[i] = Lerp(r, low[i], high[i], 0.0f, 1.0f);
  }
}

}  // namespace value_lists
