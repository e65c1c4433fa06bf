// kit::Limit, the range limit modules use for their pin values.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "host/pin_rows.h"

namespace {

// Copies the float's bits so the comparison below tells -0.0 from 0.0 and can match a NaN result,
// neither of which float equality does.
uint32_t Bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

TEST(KitLimit, HoldsToTheRangeAndSendsNoNumberToTheLowEnd) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // The crossed-end rows fix the order of the checks: 2.5 with ends 3 and 2 is below the low end
  // and gets 3, while 5 is not below 3 and is cut to the high end, 2.
  const struct {
    const char* what;
    float v, lo, hi, expected;
  } cases[] = {
      {"inside", 0.25f, 0.0f, 1.0f, 0.25f},
      {"below", -3.0f, 0.0f, 1.0f, 0.0f},
      {"above", 7.0f, 0.0f, 1.0f, 1.0f},
      {"on the ends", 1.0f, 1.0f, 4.0f, 1.0f},
      {"minus zero stays", -0.0f, 0.0f, 1.0f, -0.0f},
      {"infinities", -kInf, 0.01f, 0.99f, 0.01f},
      {"infinities", kInf, 0.01f, 0.99f, 0.99f},
      {"no number", kNaN, 1.0f, 4.0f, 1.0f},
      {"no number, ends crossed", kNaN, 3.0f, 2.0f, 3.0f},
      {"ends crossed: the low end wins", 2.5f, 3.0f, 2.0f, 3.0f},
      {"ends crossed, above both", 5.0f, 3.0f, 2.0f, 2.0f},
      {"low end no number", 7.0f, kNaN, 1.0f, 1.0f},
      {"low end no number", -7.0f, kNaN, 1.0f, -7.0f},
      {"high end no number", 7.0f, 0.0f, kNaN, 7.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Bits(kit::Limit(c.v, c.lo, c.hi)), Bits(c.expected)) << c.v;
  }
}

}  // namespace
