// The preset file's text form on its own: value lines and the number reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "reverb/preset_vault/preset_file.h"

namespace {

using preset_vault::NumberReader;

std::string Float(float v) {
  char text[preset_vault::kLineTextSize];
  return std::string(text, preset_vault::FormatFloat(v, text));
}

std::string Int(int32_t v) {
  char text[preset_vault::kLineTextSize];
  return std::string(text, preset_vault::FormatInt(v, text));
}

// A read-only stream over `text` (kept alive by the caller).
struct MemoryFile {
  explicit MemoryFile(const std::string& text) : bytes(text) {
    file = bytes.empty() ? std::tmpfile() : fmemopen(bytes.data(), bytes.size(), "rb");
  }
  ~MemoryFile() {
    if (file) std::fclose(file);
  }
  std::string bytes;
  std::FILE* file = nullptr;
};

TEST(PresetTextTest, FloatsInTheSixDigitGForm) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {0.5f, "0.5"},          {1422.0f, "1422"},         {0.00001f, "1e-05"},
      {1234567.0f, "1.23457e+06"}, {0.123456789f, "0.123457"}, {0.0f, "0"},
      {-0.0f, "-0"},          {-3.25f, "-3.25"},         {100000.0f, "100000"},
      {1000000.0f, "1e+06"},  {0.0001f, "0.0001"},       {1.5e-7f, "1.5e-07"},
      {3.4028235e38f, "3.40282e+38"}, {1e-45f, "1.4013e-45"}, {999999.5f, "1e+06"},
      {inf, "inf"},           {-inf, "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "nan"},
      {-std::numeric_limits<float>::quiet_NaN(), "nan"},
  };
  for (const Case& c : cases) EXPECT_EQ(Float(c.value), c.text) << c.value;
}

TEST(PresetTextTest, IntegersInSignedDecimal) {
  EXPECT_EQ(Int(0), "0");
  EXPECT_EQ(Int(8), "8");
  EXPECT_EQ(Int(-12), "-12");
  EXPECT_EQ(Int(std::numeric_limits<int32_t>::max()), "2147483647");
  EXPECT_EQ(Int(std::numeric_limits<int32_t>::min()), "-2147483648");
}

// Reads floats until the first failure.
std::vector<float> ReadFloats(const std::string& text, std::size_t most = 32) {
  MemoryFile f(text);
  NumberReader reader(f.file);
  std::vector<float> values;
  float v = 0.0f;
  while (values.size() < most && reader.ReadFloat(&v)) values.push_back(v);
  return values;
}

TEST(NumberReaderTest, FloatsSeparatedByAnyWhiteSpace) {
  const std::vector<float> expected = {0.5f, 1422.0f, 1e-05f, -2.0f, 0.25f, 3.0f};
  for (const char* text : {"0.5\r\n1422\r\n1e-05\r\n-2\r\n.25\r\n3.\r\n",
                           "0.5\n1422\n1e-05\n-2\n.25\n3.",
                           "0.5 1422\t1e-05\v-2\f.25  +3",
                           "\n\n  0.5\r\r1422 1E-05 -2e0 2.5e-1 0.3e+1\n"}) {
    EXPECT_EQ(ReadFloats(text), expected) << text;
  }
}

TEST(NumberReaderTest, FloatsOutOfRangeAndNonFinite) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* text;
    float value;
  } cases[] = {
      {"1e999", inf},       {"-1e999", -inf},       {"3.4028236e38", inf},
      {"0.000001e45", inf}, {"1e-999", 0.0f},       {"-7e-46", -0.0f},
      {"12345e-50", 0.0f},  {"1e-45", 1e-45f},      {"inf", inf},
      {"-inf", -inf},       {"INFINITY", inf},      {"+Inf", inf},
      {"1e99999999999999999999999", inf},           {"0e99999", 0.0f},
  };
  for (const Case& c : cases) {
    const auto values = ReadFloats(c.text);
    ASSERT_EQ(values.size(), 1u) << c.text;
    EXPECT_EQ(values[0], c.value) << c.text;
    EXPECT_EQ(std::signbit(values[0]), std::signbit(c.value)) << c.text;
  }
  // "nan" alone: a following "(" is no number and ends the stream.
  for (const char* text : {"nan", "NaN", "-nan", "nan(1) 2"}) {
    const auto values = ReadFloats(text);
    ASSERT_EQ(values.size(), 1u) << text;
    EXPECT_TRUE(std::isnan(values[0])) << text;
  }
}

TEST(NumberReaderTest, ReadingStopsAtTheFirstNonNumberForGood) {
  struct Case {
    const char* text;
    std::vector<float> values;
  } cases[] = {
      {"", {}},
      {"   \r\n ", {}},
      {"x 1 2", {}},
      {"1 x 2", {1.0f}},
      {"1 - 2", {1.0f}},
      {"1 . 2", {1.0f}},
      {"1e 2", {}},          // an exponent without digits is no number
      {"1 2e+ 3", {1.0f}},
      {"1,5 2", {1.0f}},     // no decimal comma, whatever the locale
      {"0x10 2", {0.0f}},    // decimal only: "x" stops the stream
      {"inx 2", {}},
      {"infin 2", {}},
      {"2-3", {2.0f, -3.0f}},  // a sign starts the next number
  };
  for (const Case& c : cases) EXPECT_EQ(ReadFloats(c.text), c.values) << c.text;
}

TEST(NumberReaderTest, FailedReadLeavesTheTarget) {
  MemoryFile f("7 z");
  NumberReader reader(f.file);
  float v = 0.0f;
  int32_t n = 42;
  EXPECT_TRUE(reader.ReadFloat(&v));
  EXPECT_EQ(v, 7.0f);
  EXPECT_FALSE(reader.ReadInt(&n));
  EXPECT_EQ(n, 42);
  EXPECT_FALSE(reader.ReadFloat(&v));
  EXPECT_EQ(v, 7.0f);
  EXPECT_TRUE(reader.failed());
}

TEST(NumberReaderTest, IntegersAreBaseTenAndClamped) {
  struct Case {
    const char* text;
    std::vector<int32_t> values;  // read until the first failure
  } cases[] = {
      {"8 4 1", {8, 4, 1}},
      {"-3 +5 007", {-3, 5, 7}},
      {"3.7 4", {3}},             // the "." stays and stops every later read
      {"8.5\r\n1\r\n", {8}},
      {"0x1F 2", {0}},
      {"010", {10}},
      {"2147483647 2147483648 99999999999999999999", {2147483647, 2147483647, 2147483647}},
      {"-2147483648 -2147483649 -99999999999999999999", {-2147483647 - 1, -2147483647 - 1, -2147483647 - 1}},
      {"- 1", {}},
      {"1e3", {1}},
      {"", {}},
  };
  for (const Case& c : cases) {
    MemoryFile f(c.text);
    NumberReader reader(f.file);
    std::vector<int32_t> values;
    int32_t n = 0;
    while (values.size() < 8 && reader.ReadInt(&n)) values.push_back(n);
    EXPECT_EQ(values, c.values) << c.text;
  }
}

TEST(NumberReaderTest, LongRunsNeedNoLineBuffer) {
  // A number far longer than any line buffer, then more after a long run of blanks.
  const std::string digits(200000, '1');
  const std::string zeros = "0." + std::string(100000, '0') + "5";
  const std::string text = digits + std::string(300000, ' ') + "0.25\n" + zeros + " 1." +
                           std::string(100000, '0') + "1";
  const auto values = ReadFloats(text);
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0], std::numeric_limits<float>::infinity());
  EXPECT_EQ(values[1], 0.25f);
  EXPECT_EQ(values[2], 0.0f);
  EXPECT_EQ(values[3], 1.0f);
}

TEST(NumberReaderTest, WrittenTextReadsBackToSixDigits) {
  const float inf = std::numeric_limits<float>::infinity();
  for (float v : {0.123456789f, 1e-05f, 1234567.0f, -98.7654321f, 3.4028235e38f, 1e-45f,
                  -0.0f, inf, -inf}) {
    const auto values = ReadFloats(Float(v));
    ASSERT_EQ(values.size(), 1u) << v;
    if (std::isinf(v) || v == 0.0f || std::abs(v) < 1e-38f) {
      EXPECT_EQ(values[0], std::strtof(Float(v).c_str(), nullptr)) << v;
    } else {
      EXPECT_NEAR(values[0], v, std::abs(v) * 5e-6) << v;
      EXPECT_EQ(values[0], std::strtof(Float(v).c_str(), nullptr)) << v;
    }
  }
}

}  // namespace
