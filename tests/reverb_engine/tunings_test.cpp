#include "reverb/space_reverb/tunings.h"

#include <gtest/gtest.h>

#include <memory>

#include "reverb/space_reverb/reverb_engine.h"

namespace {

struct GivenRow {
  int mode;
  Tuning tuning;
};

const GivenRow kGivenRows[] = {
    {0, {{0.186f, 0.198f, 0.212833f, 0.226f, 0.237f, 0.2485f, 0.2595f, 0.2695f},
         {0.1853334f, 0.147f, 0.1136666f, 0.075f}}},
    {1, {{0.23502f, 0.0599156f, 0.272475f, 0.185743f, 0.0478099f, 0.335734f, 0.251785f, 0.0989888f},
         {0.0796582f, 0.13815f, 0.205432f, 0.217191f}}},
    {2, {{0.226306f, 0.299855f, 0.343462f, 0.144188f, 0.0304894f, 0.111946f, 0.122014f, 0.158153f},
         {0.222132f, 0.247911f, 0.0459241f, 0.178038f}}},
    {100, {{0.0414913f, 0.519932f, 0.801567f, 0.144247f, 0.0552098f, 0.010526f, 0.103562f, 0.450152f},
           {0.213092f, 0.155924f, 0.247676f, 0.0450391f}}},
    {150, {{0.826245f, 0.780369f, 0.538498f, 0.0965297f, 0.386549f, 0.155358f, 0.800783f, 0.452603f},
           {0.278896f, 0.147093f, 0.281498f, 0.13018f}}},
    {200, {{0.109313f, 0.259975f, 0.125095f, 0.187773f, 0.285553f, 0.337961f, 0.204714f, 0.309657f},
           {0.272734f, 0.247846f, 0.182102f, 0.268023f}}},
    {299, {{0.198791f, 0.139076f, 0.319775f, 0.0643746f, 0.355983f, 0.367816f, 0.389594f, 0.209987f},
           {0.260082f, 0.191277f, 0.0102524f, 0.010829f}}},
};

TEST(TuningTable, GivenRowsAreExact) {
  for (const GivenRow& row : kGivenRows) {
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(TuningTable[row.mode].comb[i], row.tuning.comb[i]) << row.mode << " comb " << i;
    }
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(TuningTable[row.mode].allpass[i], row.tuning.allpass[i]) << row.mode << " ap " << i;
    }
  }
}

TEST(TuningTable, EveryRowLiesInItsBandAndTheBandsReachTheirEnds) {
  constexpr float kCombLow = 0.0011932f;
  constexpr float kShortHigh = 0.405f;
  constexpr float kLongHigh = 0.897376f;
  constexpr float kAllpassLow = 0.00250919f;
  constexpr float kAllpassHigh = 0.304372f;
  float short_min = 1.0f, short_max = 0.0f, long_min = 1.0f, long_max = 0.0f;
  float ap_min = 1.0f, ap_max = 0.0f;
  for (int mode = 1; mode < kTuningCount; ++mode) {
    const bool long_band = mode >= 100 && mode <= 199;
    for (float f : TuningTable[mode].comb) {
      EXPECT_GE(f, kCombLow) << mode;
      EXPECT_LE(f, long_band ? kLongHigh : kShortHigh) << mode;
      float& lo = long_band ? long_min : short_min;
      float& hi = long_band ? long_max : short_max;
      lo = std::min(lo, f);
      hi = std::max(hi, f);
    }
    for (float f : TuningTable[mode].allpass) {
      EXPECT_GE(f, kAllpassLow) << mode;
      EXPECT_LE(f, kAllpassHigh) << mode;
      ap_min = std::min(ap_min, f);
      ap_max = std::max(ap_max, f);
    }
  }
  EXPECT_EQ(short_min, kCombLow);
  EXPECT_EQ(short_max, kShortHigh);
  EXPECT_EQ(long_min, kCombLow);
  EXPECT_EQ(long_max, kLongHigh);
  EXPECT_EQ(ap_min, kAllpassLow);
  EXPECT_EQ(ap_max, kAllpassHigh);
}

TEST(TuningLookups, SizeScale) {
  const float expected[58] = {
      0.005f, 0.01f, 0.02f, 0.03f, 0.04f, 0.05f, 0.06f, 0.07f, 0.08f, 0.09f, 0.1f, 0.2f,
      0.3f,   0.4f,  0.5f,  0.6f,  0.7f,  0.8f,  0.9f,  1.0f,  1.5f,  2.0f,  2.5f, 3.0f,
      3.5f,   4.0f,  4.5f,  5.0f,  5.5f,  6.0f,  6.5f,  7.0f,  7.5f,  8.0f,  9.0f, 10.0f,
      11.0f,  12.0f, 13.0f, 14.0f, 15.0f, 16.0f, 17.0f, 18.0f, 19.0f, 20.0f, 21.0f, 22.0f,
      23.0f,  24.0f, 25.0f, 26.0f, 27.0f, 28.0f, 29.0f, 30.0f, 31.0f, 32.0f};
  for (int v = 0; v < 58; ++v) EXPECT_EQ(SizeScale(v), expected[v]) << v;
  for (int v : {58, -1, 1000, -32768}) EXPECT_EQ(SizeScale(v), 0.005f) << v;
}

TEST(TuningLookups, WaitBlocks) {
  const int32_t expected[] = {500, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 8000, 16000, 32000, 64000};
  for (int v = 0; v < 12; ++v) EXPECT_EQ(WaitBlocks(v), expected[v]) << v;
  for (int v : {12, 13, -1, 32767}) EXPECT_EQ(WaitBlocks(v), 128000) << v;
}

TEST(TuningArithmetic, ScalesAndLimits) {
  EXPECT_EQ(TableCombScale(SizeScale(57), false), 32.0f);
  EXPECT_EQ(TableCombScale(SizeScale(57), true), static_cast<float>(32.0 * 0.02));
  EXPECT_EQ(TableCombScale(SizeScale(57), true), 0.64f);
  EXPECT_EQ(SliderCombFactor(SizeScale(57)), 3.2f);
  // Row 0 at scale 1 hands the engine its default tuning; "Custom AP" scales the allpasses by 0.01.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(ScaleTableComb(TuningTable[0].comb[i], SizeScale(19)), TuningTable[0].comb[i]);
  }
  EXPECT_EQ(ScaleTableAllpass(TuningTable[0].allpass[0], SizeScale(19)), 0.001853334f);

  struct SliderCase {
    float slider, factor, comb_scale, comb_min, fraction;
  };
  const SliderCase sliders[] = {
      {1422.0f, 0.01f, 0.01f, 0.0f, 1422.0f * 0.01f * 0.01f},
      {1.0f, 0.01f, 0.001f, 0.0001f, 0.0001f},  // below the floor
      {5000.0f, 3.2f, 1.0f, 0.0001f, 1.0f},     // above 1.0
      {1.5f, 1.0f, 1.0f, 2.0f, 2.0f},           // a floor above 1.0 wins
      {-10.0f, 0.1f, 0.5f, 0.0f, 0.0f},
  };
  for (const SliderCase& c : sliders) {
    EXPECT_EQ(SliderCombFraction(c.slider, c.factor, c.comb_scale, c.comb_min), c.fraction) << c.slider;
  }

  EXPECT_EQ(PinAllpassFraction(1500.0f), 1.0f);
  EXPECT_EQ(PinAllpassFraction(-5.0f), 0.0f);
  EXPECT_EQ(PinAllpassFraction(250.0f), 250.0f * 0.001f);
  EXPECT_EQ(CombScaleFloor(0.0f), 0.001f);
  EXPECT_EQ(CombScaleFloor(0.5f), 0.5f);
  EXPECT_EQ(CombMinFromPin(0.0f), 0.0001f);
  EXPECT_EQ(CombMinFromPin(8.0f), 8.0f * 0.0005f);
}

TEST(TuningArithmetic, WorkedDelayLengths) {
  auto engine = std::make_unique<ReverbEngine>();
  engine->Init(44100.0f, 4.32f);
  ASSERT_EQ(engine->buffer_length(), 190512);

  // Mode 0, "Echo Amt" 10 (Room 1), sliders off: comb 1 is 0.0186 of the buffer.
  const float scale = TableCombScale(SizeScale(10), false);
  float combs[8];
  for (int i = 0; i < 8; ++i) combs[i] = ScaleTableComb(TuningTable[0].comb[i], scale);
  engine->SetCombTunings(combs);
  EXPECT_EQ(engine->comb(0).size, 3543);

  // Sliders on, "Comb 5" at 1422, "Echo Amt" 10, comb scale 0.01: comb 5 is 0.1422 of the buffer.
  const float factor = SliderCombFactor(SizeScale(10));
  for (int i = 0; i < 8; ++i) {
    combs[i] = SliderCombFraction(i == 4 ? 1422.0f : 0.0f, factor, CombScaleFloor(0.01f), 0.0f);
  }
  engine->SetCombTunings(combs);
  EXPECT_EQ(engine->comb(4).size, 27090);
}

}  // namespace
