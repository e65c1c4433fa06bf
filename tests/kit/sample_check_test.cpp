// kit::HoldsWildSample, the once-a-run check of what a module with feedback or delay state
// is about to take in.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "host/sample_check.h"

namespace {

const float kLargestSound = std::nextafter(std::ldexp(1.0f, 100), 0.0f);

TEST(KitSampleCheck, WildFromTwoToTheHundredOnAndEveryNonFiniteValue) {
  const struct {
    float v;
    bool wild;
  } cases[] = {
      {0.0f, false}, {-0.0f, false}, {1.0f, false}, {-1000.0f, false}, {1e-45f, false},
      {kLargestSound, false}, {-kLargestSound, false},
      {std::ldexp(1.0f, 100), true}, {-std::ldexp(1.0f, 100), true}, {3e38f, true}, {-3e38f, true},
      {std::numeric_limits<float>::infinity(), true}, {-std::numeric_limits<float>::infinity(), true},
      {std::numeric_limits<float>::quiet_NaN(), true}, {-std::numeric_limits<float>::quiet_NaN(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(kit::IsWildSample(c.v), c.wild);
  }
}

// One wild sample at each position of runs of every length up to a few vectors, in either
// signal: the vector part and the tail both see it, and nothing outside the run counts.
TEST(KitSampleCheck, FindsOneWildSampleAnywhereInTheRunAndNothingOutsideIt) {
  for (int n = 0; n <= 13; ++n) {
    for (int at = -1; at <= n; ++at) {
      for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(::testing::Message() << "run " << n << ", wild at " << at << " in signal " << side);
        std::vector<float> a(n + 1, 0.5f), b(n + 1, -kLargestSound);
        // Element n lies past the run.
        std::vector<float>& wild_one = side == 0 ? a : b;
        const bool inside = at >= 0 && at < n;
        if (at >= 0) wild_one[at] = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ(kit::HoldsWildSample(a.data(), b.data(), n), inside);
        EXPECT_EQ(kit::HoldsWildSample(wild_one.data(), n), inside);
      }
    }
  }
}

}  // namespace
