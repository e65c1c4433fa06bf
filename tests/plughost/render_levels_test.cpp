// The level figures render prints: NaN and infinities are counted, since NaN adds nothing
// to a peak and an all-NaN output would otherwise read as silence; finite output prints
// the figures alone.
#include "plughost/render_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using plughost::OutputLevels;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Adds `blocks` blocks of `n` frames of every channel, channel c's sample k of block b
// from fill(b, c, k); the tail starts at frame tail_from.
template <class Fill>
OutputLevels Levels(std::size_t channels, std::size_t n, int blocks, int64_t tail_from, Fill fill) {
  OutputLevels levels(channels);
  std::vector<float> block(channels * n);
  for (int b = 0; b < blocks; ++b) {
    for (std::size_t c = 0; c < channels; ++c)
      for (std::size_t k = 0; k < n; ++k) block[c * n + k] = fill(b, c, k);
    const int64_t start = tail_from - static_cast<int64_t>(b * n);
    const auto tail_start =
        static_cast<std::size_t>(std::clamp<int64_t>(start, 0, static_cast<int64_t>(n)));
    levels.Add(block.data(), n, n, tail_start);
  }
  return levels;
}

TEST(OutputLevelsTest, FiniteOutputPrintsTheFiguresAlone) {
  // Two channels: 0.5 and -0.25 throughout, the last block's left at 0.75.
  const OutputLevels levels = Levels(2, 4, 3, 8, [](int b, std::size_t c, std::size_t) {
    return c == 0 ? (b == 2 ? 0.75f : 0.5f) : -0.25f;
  });
  EXPECT_EQ(levels.non_finite(), 0);
  EXPECT_EQ(levels.Line(12),
            "peak 0.750000 (-2.5 dBFS), rms 0.456435 (-6.8 dBFS), last 0.5 s peak 0.750000 (-2.5 dBFS)");
}

TEST(OutputLevelsTest, CountsEveryNonFiniteSampleOfEveryChannel) {
  struct Case {
    const char* what;
    std::size_t channels;
    int blocks;
    float bad;
    std::vector<std::size_t> at;  // flat indices (block * channels * 4 + channel * 4 + k) made bad
    int64_t count;
  } cases[] = {
      {"one NaN, mono", 1, 3, kNaN, {5}, 1},
      {"+Inf in the right channel", 2, 2, kInf, {6}, 1},
      {"-Inf in both channels of a frame", 2, 2, -kInf, {1, 5}, 2},
      // Three channels run as a pair and a single one; the third's block counts alone.
      {"NaN in the third channel and the first", 3, 2, kNaN, {8, 9, 12}, 3},
      {"an all-NaN tail after finite blocks", 2, 3, kNaN, {16, 17, 18, 19, 20, 21, 22, 23}, 8},
  };
  for (const Case& c : cases) {
    auto fill = [&](int b, std::size_t ch, std::size_t k) {
      const std::size_t flat = static_cast<std::size_t>(b) * c.channels * 4 + ch * 4 + k;
      for (std::size_t i : c.at)
        if (i == flat) return c.bad;
      return 0.125f;
    };
    const OutputLevels levels = Levels(c.channels, 4, c.blocks, 0, fill);
    EXPECT_EQ(levels.non_finite(), c.count) << c.what;
    const std::string line = levels.Line(4 * c.blocks);
    EXPECT_NE(line.find(", non-finite " + std::to_string(c.count)), std::string::npos) << c.what << ": " << line;
  }
}

TEST(OutputLevelsTest, AnAllNaNTailNoLongerReadsAsSilence) {
  // The last half second all NaN: its peak reads 0, and the count says why.
  const OutputLevels levels = Levels(2, 4, 4, 8, [](int b, std::size_t, std::size_t) {
    return b < 2 ? 0.5f : kNaN;
  });
  EXPECT_EQ(levels.tail_peak(), 0.0f);
  EXPECT_EQ(levels.non_finite(), 16);
  const std::string line = levels.Line(16);
  EXPECT_NE(line.find("last 0.5 s peak 0.000000 (-inf dBFS), non-finite 16"), std::string::npos) << line;
}

}  // namespace
