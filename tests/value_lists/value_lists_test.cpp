// The value-list helpers called directly, as the modules that compile them in call them.
#include <algorithm>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "controls/value_lists/value_lists.h"

using namespace value_lists;

namespace {

// The cases sit on each change of digit count and at both int32 ends. INT32_MIN is among them, and
// its magnitude has no int32 form.
TEST(IntToText, DecimalFormWithoutPadding) {
  const struct {
    int32_t value;
    const char* text;
  } cases[] = {{0, "0"},           {-7, "-7"},          {9, "9"},
               {10, "10"},         {99, "99"},          {100, "100"},
               {12345, "12345"},   {999999999, "999999999"},
               {1000000000, "1000000000"},              {-123456, "-123456"},
               {INT32_MAX, "2147483647"},               {INT32_MIN, "-2147483648"}};
  for (const auto& c : cases) EXPECT_EQ(IntToText(c.value), c.text) << c.value;
}

// The sign is kept even when the digits round to zero, as in -0.0004 giving "-0.000". The value
// 1234567.5 would be "1234567.500" at three decimals, which is 11 characters, so the cut to ten
// gives "1234567.50". For -1e30 only the length is checked.
TEST(FloatToText, ThreeDecimalsCutToTenCharacters) {
  EXPECT_EQ(FloatToText(0.5f), "0.500");
  EXPECT_EQ(FloatToText(100.0f), "100.000");
  EXPECT_EQ(FloatToText(-0.0004f), "-0.000");
  EXPECT_EQ(FloatToText(1234567.5f), "1234567.50");
  EXPECT_EQ(FloatToText(-1e30f).size(), 10u);
}

// From the cases, the input x runs over [in_a, in_b] (the last two arguments) and maps onto
// [out_a, out_b]. For example, 2 in [1,3] is halfway, so it gives 0.5 of [0,1]. In the third case,
// 0.25 gives 1 + 0.25 × (1 − 3) = 0.5.
TEST(Lerp, MapsBetweenBoundsInEitherDirection) {
  EXPECT_FLOAT_EQ(Lerp(0.5f, 10.0f, 20.0f, 0.0f, 1.0f), 15.0f);
  EXPECT_FLOAT_EQ(Lerp(2.0f, 0.0f, 1.0f, 1.0f, 3.0f), 0.5f);
  EXPECT_FLOAT_EQ(Lerp(0.25f, 1.0f, -1.0f, 0.0f, 1.0f), 0.5f);
  EXPECT_FLOAT_EQ(Lerp(4.0f, 0.0f, 1.0f, 0.0f, 2.0f), 2.0f);  // extrapolates
  // EXPECT_EQ rather than EXPECT_FLOAT_EQ, so the two end points must come back exactly, not
  // merely within a few ulps.
  EXPECT_EQ(Lerp(0.0f, 0.2f, 0.6f, 0.0f, 1.0f), 0.2f);
  EXPECT_EQ(Lerp(1.0f, 0.2f, 0.6f, 0.0f, 1.0f), 0.6f);
  // Extended precision: the difference of two huge outputs does not overflow a float.
  EXPECT_EQ(Lerp(0.5f, -3e38f, 3e38f, 0.0f, 1.0f), 0.0f);
}

TEST(SnapToDivisions, SnapsUpToTheNextPoint) {
  const struct {
    float x;
    int32_t n;
    float result;
  } cases[] = {{0.00005f, 4, 0.0f}, {0.001f, 4, 0.25f},   {0.26f, 4, 0.5f},  {0.3f, 4, 0.5f},
               {0.5f, 4, 0.5f},     {0.500005f, 4, 0.5f}, {0.51f, 4, 0.75f}, {0.99f, 4, 1.0f},
               {1.5f, 4, 1.0f},     {0.0001f, 1, 1.0f},   {0.7f, 1, 1.0f},   {0.0001f, 0, 1.0f},
               {0.5f, 0, 1.0f},     {0.5f, -3, 1.0f},     {-2.0f, 4, 0.0f},  {1e30f, INT32_MAX, 1.0f},
               {std::numeric_limits<float>::quiet_NaN(), INT32_MAX, 1.0f}};
  for (const auto& c : cases)
    EXPECT_EQ(SnapToDivisions(c.x, c.n), c.result) << c.x << " in " << c.n;
  // Tracing this case: with n = 1e6, the point 0.999989 plus 0.00001 gives 0.999999, which is
  // still below x, while 0.99999 plus 0.00001 passes. The walk therefore ends at 0.99999.
  EXPECT_NEAR(SnapToDivisions(0.9999999f, 1000000), 0.99999f, 1e-6);  // within 0.00001 of it
  // In tenths of a thousandth, 0.1000 + 0.00001 = 0.10001 is not above 0.1000105, so the next
  // point, 0.1001, is the answer.
  EXPECT_FLOAT_EQ(SnapToDivisions(0.1000105f, 10000), 0.1001f);
}

// The walk from 0 over every division point, as the snapping is defined.
float SnapByWalkFromZero(float x, int32_t n) {
  if (x < 0.0001f) return 0.0f;
  const float step = 1.0f / static_cast<float>(n);
  // The counter is 64-bit so that i <= n still ends when n is INT32_MAX. The sum is done in double
  // because 0.00001 is a double literal.
  for (int64_t i = 0; i <= n; ++i)
    if (static_cast<float>(i) * step + 0.00001 > x) return static_cast<float>(i) * step;
  return 1.0f;
}

TEST(SnapToDivisions, StartingNearTheAnswerGivesTheWalkFromZero) {
  // This is a fixed-seed linear congruential generator, so every run sees the same draws. The top
  // 24 bits divided by 2^24 give [0,1), and the factor 1.001 carries a few inputs past 1.
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  };
  for (int32_t n : {1, 2, 3, 4, 7, 10, 64, 100, 999, 4096, 100000, 1048583}) {
    for (int k = 0; k < 200; ++k) {
      const float x = next() * 1.001f;
      ASSERT_EQ(SnapToDivisions(x, n), SnapByWalkFromZero(x, n)) << x << " in " << n;
    }
    // On and just around the points themselves, where the 0.00001 tolerance decides.
    for (int32_t i = 0; i <= std::min(n, 300); ++i) {
      const float point = static_cast<float>(i) / static_cast<float>(n);
      // nextafter gives the float just below the point. The offset +0.000009 stays inside the
      // tolerance and snaps to this point, while +0.000011 goes to the next one.
      for (float x : {point, point + 0.000009f, point + 0.000011f, std::nextafter(point, 0.0f)})
        ASSERT_EQ(SnapToDivisions(x, n), SnapByWalkFromZero(x, n)) << x << " in " << n;
    }
  }
  // A count near the int limit answers without walking billions of points.
  const float snapped = SnapToDivisions(0.99f, INT32_MAX);
  // The snapped value may sit up to the 0.00001 tolerance below 0.99, and only float rounding
  // above it.
  EXPECT_GT(snapped, 0.99f - 0.00001f);
  EXPECT_LE(snapped, 0.99f + 0.000001f);
}

// Values below 0 and above 1 move to the nearest bound, and values inside stay. NaN is left as NaN
// rather than being forced to a bound.
TEST(Clamp01, LimitsAndKeepsNaN) {
  float v = -0.2f;
  Clamp01(v);
  EXPECT_EQ(v, 0.0f);
  v = 1.7f;
  Clamp01(v);
  EXPECT_EQ(v, 1.0f);
  v = 0.4f;
  Clamp01(v);
  EXPECT_EQ(v, 0.4f);
  v = std::numeric_limits<float>::quiet_NaN();
  Clamp01(v);
  EXPECT_TRUE(std::isnan(v));
}

// The vector's length decides how many items are read: extra items are dropped, and elements past
// the items keep their old 9. An empty item, or an item with no leading number such as "abc",
// writes 0. The empty text still writes one 0, and "2.5x" keeps its leading 2.5. A trailing
// delimiter adds one empty item, so "1,2," writes 1, 2, 0.
TEST(ParseFloatList, FillsInPlaceAndKeepsTheLength) {
  const std::vector<float> before(10, 9.0f);
  const struct {
    const char* text;
    std::vector<float> expect;
  } cases[] = {
      {"0.1,0.2", {0.1f, 0.2f, 9, 9, 9, 9, 9, 9, 9, 9}},
      {"", {0, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
      {"1,,3", {1, 0, 3, 9, 9, 9, 9, 9, 9, 9}},
      {" 0.5", {0.5f, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
      {"abc", {0, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
      {"2.5x,-1e3", {2.5f, -1000, 9, 9, 9, 9, 9, 9, 9, 9}},
      {"1,2,3,4,5,6,7,8,9,10,11,12", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"1,2,3,4,5,6,7,8,9,10", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"1,2,", {1, 2, 0, 9, 9, 9, 9, 9, 9, 9}},
  };
  for (const auto& c : cases) {
    std::vector<float> list = before;
    ParseFloatList(c.text, list, ",");
    EXPECT_EQ(list, c.expect) << '"' << c.text << '"';
  }
  std::vector<float> empty;
  // A zero-length vector takes no items at all.
  ParseFloatList("1,2", empty, ",");
  EXPECT_TRUE(empty.empty());
}

// A non-number item writes 0, and missing items leave the old -1. Values beyond 32 bits saturate,
// so 99999999999 becomes INT32_MAX.
TEST(ParseIntList, FillsInPlace) {
  std::vector<int32_t> list(4, -1);
  ParseIntList("3,x,7", list, ",");
  EXPECT_EQ(list, (std::vector<int32_t>{3, 0, 7, -1}));
  list.assign(2, -1);
  ParseIntList("5,6,7,8", list, ",");
  EXPECT_EQ(list, (std::vector<int32_t>{5, 6}));
  // Numbers beyond 32 bits are held at the ends of the range.
  list.assign(2, -1);
  ParseIntList("99999999999,-99999999999", list, ",");
  EXPECT_EQ(list, (std::vector<int32_t>{INT32_MAX, INT32_MIN}));
}

// Items are not trimmed, so " b" keeps its space, and a delimiter may be several characters long.
// An empty delimiter matches nowhere.
TEST(ParseTextList, KeepsSpacesAndTakesLongDelimiters) {
  std::vector<std::string> list(3, "old");
  ParseTextList("a, b", list, ",");
  EXPECT_EQ(list, (std::vector<std::string>{"a", " b", "old"}));
  list.assign(3, "old");
  ParseTextList("one::two::three::four", list, "::");
  EXPECT_EQ(list, (std::vector<std::string>{"one", "two", "three"}));
  // A delimiter that is never found leaves the whole text as the first item.
  list.assign(2, "old");
  ParseTextList("a,b", list, "");
  EXPECT_EQ(list, (std::vector<std::string>{"a,b", "old"}));
}

// Unlike the Parse functions, the result grows to the item count, so n delimiters give n+1
// elements: "," gives {0, 0} and "" gives {0}. With an empty delimiter the whole of "1,2" is one
// item, read as its leading 1.
TEST(SplitIntList, BuildsOneElementPerItem) {
  const struct {
    const char* text;
    const char* delimiter;
    std::vector<int32_t> expect;
  } cases[] = {{"", ",", {0}},           {"1,2,", ",", {1, 2, 0}}, {"4,5,6", ",", {4, 5, 6}},
               {"42", ",", {42}},        {" 7, 8", ",", {7, 8}},   {"1--2--3", "--", {1, 2, 3}},
               {",", ",", {0, 0}},       {"1,2", "", {1}}};
  for (const auto& c : cases)
    EXPECT_EQ(SplitIntList(c.text, c.delimiter), c.expect) << '"' << c.text << '"';
}

// Each float is written with three decimals. An empty list joins to an empty string.
TEST(JoinLists, JoinsTextFormsWithTheDelimiter) {
  EXPECT_EQ(JoinFloatList(std::vector<float>(10, 0.8f), ","),
            "0.800,0.800,0.800,0.800,0.800,0.800,0.800,0.800,0.800,0.800");
  EXPECT_EQ(JoinIntList({1, 20, 300}, ","), "1,20,300");
  EXPECT_EQ(JoinIntList({-5}, ","), "-5");
  EXPECT_EQ(JoinFloatList({1.0f, 2.0f}, "; "), "1.000; 2.000");
  EXPECT_EQ(JoinIntList({}, ","), "");
  // A joined list parses back to the same values.
  std::vector<float> back(3, 0.0f);
  // 0.25, 0.5 and 0.75 have exact three-decimal forms, so the round trip can be compared exactly.
  ParseFloatList(JoinFloatList({0.25f, 0.5f, 0.75f}, ","), back, ",");
  EXPECT_EQ(back, (std::vector<float>{0.25f, 0.5f, 0.75f}));
}

// These are the words std::mt19937 gives from seed 5489, including 4123659995 as its 10000th
// output.
TEST(MersenneTwister, MatchesThePublishedSequence) {
  MersenneTwister mt;
  mt.Seed(5489);
  EXPECT_EQ(mt.NextInt(), 3499211612u);
  EXPECT_EQ(mt.NextInt(), 581869302u);
  EXPECT_EQ(mt.NextInt(), 3890346734u);
  // The 10000th output of the reference generator seeded with 5489.
  MersenneTwister ref;
  ref.Seed(5489);
  uint32_t v = 0;
  for (int i = 0; i < 10000; ++i) v = ref.NextInt();
  EXPECT_EQ(v, 4123659995u);
  // Seeding again starts the sequence over.
  mt.Seed(5489);
  EXPECT_EQ(mt.NextInt(), 3499211612u);
}

// Dividing by 2^32 maps the largest word, 4294967295, to just under 1, so every result stays in
// [0,1).
TEST(MersenneTwister, RealIsTheWordTimesTwoToTheMinus32) {
  MersenneTwister a, b;
  a.Seed(1);
  b.Seed(1);
  for (int i = 0; i < 100; ++i) {
    const double r = a.NextReal();
    EXPECT_EQ(r, b.NextInt() / 4294967296.0);
    EXPECT_GE(r, 0.0);
    EXPECT_LT(r, 1.0);
  }
}

// Both bounds are included, and a low above the high returns INT32_MIN. For 2000 draws from {0,1}
// about 1000 of each are expected, and the floor of 850 leaves room for chance.
TEST(MersenneTwister, RandomIntBounds) {
  MersenneTwister mt;
  mt.Seed(1234);
  EXPECT_EQ(mt.RandomInt(3, 3), 3);
  EXPECT_EQ(mt.RandomInt(5, 2), INT32_MIN);
  int counts[2] = {0, 0};
  for (int i = 0; i < 2000; ++i) {
    const int32_t v = mt.RandomInt(0, 1);
    ASSERT_TRUE(v == 0 || v == 1) << v;
    ++counts[v];
  }
  EXPECT_GT(counts[0], 850);
  EXPECT_GT(counts[1], 850);
  for (int i = 0; i < 2000; ++i) {
    const int32_t v = mt.RandomInt(-3, 4);
    ASSERT_GE(v, -3);
    ASSERT_LE(v, 4);
  }
  // The whole int range: the span does not overflow.
  for (int i = 0; i < 100; ++i) {
    // The full int32 span is 2^32 − 1 values, more than an int32 can hold.
    const int64_t v = mt.RandomInt(INT32_MIN, INT32_MAX);
    ASSERT_GE(v, INT32_MIN);
    ASSERT_LE(v, INT32_MAX);
  }
}

// From the checks: a high of 0 or below leaves the element unchanged, and a high of 2 over a low
// of 0 yields only 0 or 1. A low of 0.2 with a high of 0.6 stays inside those bounds. Elements
// past the shortest of the three lists are not touched.
TEST(RandomizeValues, FollowsEachHighValue) {
  SharedRandom().Seed(99);
  std::vector<float> out = {0.9f, 0.9f, 0.9f, 0.9f, 0.9f};
  const std::vector<float> low = {0.0f, 0.0f, 0.2f, 0.0f};
  const std::vector<float> high = {0.0f, 2.0f, 0.6f, -1.0f, 1.0f};
  for (int round = 0; round < 200; ++round) {
    RandomizeValues(out, low, high);
    EXPECT_EQ(out[0], 0.9f);  // high 0: unchanged
    EXPECT_TRUE(out[1] == 0.0f || out[1] == 1.0f) << out[1];
    EXPECT_GE(out[2], 0.2f);
    EXPECT_LE(out[2], 0.6f);
    EXPECT_EQ(out[3], 0.9f);  // high below 0: unchanged
    EXPECT_EQ(out[4], 0.9f);  // past the shortest list (low has four)
  }
}

// SharedRandom is one generator shared by every caller, so each test seeds it before drawing.
// Seeding a fresh MersenneTwister with the same 7 reproduces the first value it hands out.
TEST(RandomizeValues, DrawsFromTheSharedGenerator) {
  SharedRandom().Seed(7);
  std::vector<float> out(1, 0.0f);
  RandomizeValues(out, {0.0f}, {1.0f});
  MersenneTwister mt;
  mt.Seed(7);
  EXPECT_EQ(out[0], Lerp(static_cast<float>(mt.NextReal()), 0.0f, 1.0f, 0.0f, 1.0f));
}

}  // namespace
