// The voice's float-to-integer conversions.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

#include "samples/bank_voice/voice_numeric.h"

using namespace voice;

namespace {

// The cases expect the scaled product to wrap modulo 2^32. Negative input keeps its
// two's-complement low bits, and values past the int64 range fall to the indefinite value.
TEST(VoiceNumericTest, LoopFractionKeepsTheLowThirtyTwoBits) {
  struct Case {
    float volts_over_ten;
    uint32_t want;
  } cases[] = {
      {0.0f, 0},
      {0.05f, 0x80000020u},  // 0.5 V: the float nearest 0.05
      {0.1f, 0x40u},         // 1.0 V: the product passes 2^32
      {-0.05f, 0x7FFFFFE0u},
      {NAN, 0},  // not representable: the indefinite value, whose low bits are 0
      {INFINITY, 0},
      {1e30f, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(LoopFractionBits(c.volts_over_ten), c.want) << c.volts_over_ten;
}

// Under the default round-to-nearest-even mode, 2.5 gives 2 and -2.5 gives -2. Switching the mode
// changes the result, for example 2.1 gives 3 upward.
TEST(VoiceNumericTest, NearestFollowsTheModeInForceAndIsDefinedEverywhere) {
  EXPECT_EQ(Nearest32(2.5), 2);
  EXPECT_EQ(Nearest32(-2.5), -2);
  EXPECT_EQ(Nearest32(2.6), 3);
  std::fesetround(FE_UPWARD);
  EXPECT_EQ(Nearest32(2.1), 3);
  std::fesetround(FE_TOWARDZERO);
  EXPECT_EQ(Nearest32(-2.9), -2);
  // The rounding mode is per-thread state, so it must be restored here, or later tests would round
  // differently.
  std::fesetround(FE_TONEAREST);
  // 3e9 and -3e9 lie outside the int32 range, just like NaN and the infinities.
  for (double bad : {std::nan(""), double{INFINITY}, -double{INFINITY}, 3e9, -3e9, 1e300}) {
    EXPECT_EQ(Nearest32(bad), kIndefinite32) << bad;
    EXPECT_EQ(TruncateToInt32(bad), kIndefinite32) << bad;
  }
  EXPECT_EQ(Nearest64(1e19), kIndefinite64);
  EXPECT_EQ(Nearest64(std::nan("")), kIndefinite64);
  EXPECT_EQ(TruncateToInt64(-2.9), -2);
  EXPECT_EQ(TruncateToInt32(8820.9), 8820);
}

TEST(VoiceNumericTest, RatesAreBoundedAndNaNPlaysNothing) {
  EXPECT_EQ(ClampRate(std::nan("")), 0.0);
  EXPECT_EQ(ClampRate(INFINITY), kMaxRate);
  EXPECT_EQ(ClampRate(-1e30), -kMaxRate);
  EXPECT_EQ(ClampRate(-1.37), -1.37);
  EXPECT_EQ(ClampStep(NAN), 0.0f);
  EXPECT_EQ(ClampStep(-INFINITY), -static_cast<float>(kMaxRate));
  // The increment is the rate scaled by 2^32. kMaxRate therefore gives 2^52, which means kMaxRate
  // is 2^20.
  EXPECT_EQ(PhaseIncrement(1.0), uint64_t{1} << 32);
  EXPECT_EQ(PhaseIncrement(0.5), uint64_t{1} << 31);
  EXPECT_EQ(PhaseIncrement(kMaxRate), uint64_t{1} << 52);
}

}  // namespace
