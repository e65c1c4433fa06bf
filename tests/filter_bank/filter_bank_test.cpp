#include "effects/filter_bank/filter_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/filter_bank/test_signals.h"

namespace filter_bank {
namespace {

using filter_test::Bits;
using filter_test::Noise;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The parameter that the cutoff column of mode m sets on stage i.
template <int C>
float CutoffParam(const FilterBank<C>& b, int m, int i = 0) {
  if (m <= 2) return b.TwoPole(i).freq_hz;
  if (m <= 11) return b.Biquad(i).freq_hz;
  if (m <= 17) return b.Ladder(i).cutoff;
  return static_cast<float>(b.Comb().delay_target);
}

template <int C>
void Configure(FilterBank<C>& b, int16_t m, float x, float res, float g, int16_t cascade = 0,
               float fs = 48000.0f) {
  b.SetSampleRate(fs);
  b.SetCascade(cascade);
  b.SetMode(m);
  b.SetCutoff(x, m);
  b.SetResonance(res, m);
  b.SetGain(g, m);
}

// ---- start values ---------------------------------------------------------------------

TEST(FilterBankInit, StereoStartValues) {
  StereoFilterBank b;
  EXPECT_EQ(b.SampleRate(), 48000.0f);
  EXPECT_EQ(b.MaxCutoffHz(), 12000.0f);
  EXPECT_EQ(b.Mode(), 0);
  EXPECT_EQ(b.Cascade(), 0);
  EXPECT_EQ(b.Cutoff(), 0.1f);
  EXPECT_EQ(b.Resonance(), 0.0f);
  EXPECT_EQ(b.Gain(), 0.0f);
  EXPECT_EQ(b.Biquad(0).sample_rate, 48000.0f);
}

TEST(FilterBankInit, MonoStartValues) {
  MonoFilterBank b;
  EXPECT_EQ(b.SampleRate(), 48000.0f);
  EXPECT_EQ(b.MaxCutoffHz(), 16000.0f);
  EXPECT_EQ(b.Mode(), 3);
  EXPECT_EQ(b.Cascade(), 0);
  EXPECT_EQ(b.Cutoff(), 0.99f);
  EXPECT_EQ(b.Resonance(), 0.01f);
  EXPECT_EQ(b.Gain(), 0.0f);
  EXPECT_EQ(b.MinCutoff(), 1e-6f);
  EXPECT_EQ(b.MaxCutoff(), 0.99f);
  EXPECT_EQ(b.Biquad(0).freq_hz, 0.99f * 16000.0f);
  EXPECT_EQ(b.Biquad(0).q, 1.0f + 10.0f * 0.01f);
}

// The mono top is 16000 Hz, or half the rate where that is lower.
TEST(FilterBankInit, MonoTopFollowsTheRateGivenBeforeInit) {
  const struct {
    float rate;
    float top;
  } cases[] = {{22050.0f, 11025.0f}, {32000.0f, 16000.0f}, {44100.0f, 16000.0f},
               {96000.0f, 16000.0f}};
  for (const auto& c : cases) {
    MonoFilterBank b;
    b.SetSampleRate(c.rate);
    b.Init();
    EXPECT_EQ(b.MaxCutoffHz(), c.top) << c.rate;
    EXPECT_EQ(b.Biquad(0).sample_rate, c.rate);
  }
}

TEST(FilterBankInit, MonoStateAfterOpenAt22kHzIsStable) {
  MonoFilterBank b;
  b.SetSampleRate(22050.0f);
  b.Init();
  float peak = 0.0f;
  for (float x : Noise(22050, 1.0f, 7)) {
    b.ProcessSample(&x, 3);
    peak = std::max(peak, std::fabs(x));
  }
  EXPECT_LT(peak, 20.0f);
}

// ---- mapping --------------------------------------------------------------------------

TEST(FilterBankMapping, EveryModeMapsItsThreeControls) {
  struct Row {
    int16_t mode;
    float cutoff;     // stage parameter from x = 0.5 (F = 12000)
    float resonance;  // damping, q, ladder resonance or comb feedback from r = 0.3
    float gain_db;    // biquad gain from g = 0.2, or NaN where gain maps to nothing
  } rows[] = {
      {0, 6000, 1 - 0.999f * 0.3f, kNaN},  {1, 6000, 1 - 0.999f * 0.3f, kNaN},
      {2, 6000, 1 - 0.999f * 0.3f, kNaN},  {3, 6000, 1 + 10 * 0.3f, kNaN},
      {4, 6000, 1 + 10 * 0.3f, kNaN},      {5, 6000, 1 + 10 * 0.3f, kNaN},
      {6, 6000, 1 + 10 * 0.3f, kNaN},      {7, 6000, 1 + 10 * (1 - 0.3f), kNaN},
      {8, 6000, 1 + 50 * 0.3f, kNaN},      {9, 6000, 1 + 20 * (1 - 0.3f), 10 * (1 - 0.2f)},
      {10, 6000, 1 + 10 * 0.3f, 10 * (1 - 0.2f)}, {11, 6000, 1 + 10 * 0.3f, 10 * (1 - 0.2f)},
      {12, 6000, 0.9f * 0.3f, kNaN},       {13, 6000, 0.9f * 0.3f, kNaN},
      {14, 6000, 0.9f * 0.3f, kNaN},       {15, 0.5f, 0.3f, kNaN},
      {16, 0.5f, 0.3f, kNaN},              {17, 0.5f, 0.3f, kNaN},
      {18, 100, 0.3f, kNaN},
  };
  for (const Row& r : rows) {
    StereoFilterBank b;
    Configure(b, r.mode, 0.5f, 0.3f, 0.2f);
    EXPECT_FLOAT_EQ(CutoffParam(b, r.mode), r.cutoff) << "mode " << r.mode;
    float res;
    if (r.mode <= 2) {
      res = b.TwoPole(0).damping;
    } else if (r.mode <= 11) {
      res = b.Biquad(0).q;
    } else if (r.mode <= 17) {
      res = b.Ladder(0).resonance;
    } else {
      res = b.Comb().feedback;
    }
    EXPECT_FLOAT_EQ(res, r.resonance) << "mode " << r.mode;
    if (!std::isnan(r.gain_db)) {
      EXPECT_FLOAT_EQ(b.Biquad(0).gain_db, r.gain_db) << "mode " << r.mode;
    }
  }
  StereoFilterBank comb;
  Configure(comb, 18, 0.5f, 0.3f, 0.2f);
  EXPECT_EQ(comb.Comb().damp, 0.2f);
}

TEST(FilterBankMapping, CutoffFloorsAndCeilings) {
  // Expected stage parameter at x = 0 and at x = 1.5, stereo bank at F = 12000.
  const struct {
    int16_t mode;
    float at_zero;
    float at_high;
  } rows[] = {{0, 0, 18000},      {1, 100, 12000},   {2, 100, 12000},    {3, 50, 12000},
              {4, 100, 12000},    {8, 100, 12000},   {11, 100, 12000},   {12, 10, 12000},
              {14, 10, 12000},    {15, 0, 1},        {17, 0, 1},         {18, 200, 4}};
  for (const auto& r : rows) {
    StereoFilterBank b;
    Configure(b, r.mode, 0.0f, 0.3f, 0.5f);
    EXPECT_EQ(CutoffParam(b, r.mode), r.at_zero) << "mode " << r.mode;
    b.SetCutoff(1.5f, r.mode);
    EXPECT_EQ(CutoffParam(b, r.mode), r.at_high) << "mode " << r.mode;
  }
}

TEST(FilterBankMapping, MonoBankBoundsTheCutoffFirst) {
  MonoFilterBank b;
  Configure(b, 15, 1.5f, 0.3f, 0.5f);
  EXPECT_EQ(b.Cutoff(), 0.99f);
  EXPECT_EQ(b.Ladder(0).cutoff, 0.99f);
  b.SetCutoff(1.5f, 12);
  EXPECT_EQ(b.Ladder(0).cutoff, 0.99f * 12000.0f);

  b.SetMaxCutoff(1.0f);
  EXPECT_EQ(b.MaxCutoff(), 0.98f);
  b.SetMinCutoff(0.0f);
  EXPECT_EQ(b.MinCutoff(), 0.0005f);
  b.SetCutoff(1.0f, 15);
  EXPECT_EQ(b.Cutoff(), 0.98f);
  b.SetCutoff(0.0f, 15);
  EXPECT_EQ(b.Cutoff(), 0.0005f);

  // Each bound is held against the other.
  b.SetMinCutoff(0.5f);
  b.SetMaxCutoff(0.2f);
  EXPECT_EQ(b.MaxCutoff(), 0.5f);
  b.SetMinCutoff(0.9f);
  EXPECT_EQ(b.MinCutoff(), 0.5f);
}

TEST(FilterBankMapping, MonoResonanceStoresBoundedValueButMapsTheGivenOne) {
  MonoFilterBank b;
  Configure(b, 3, 0.5f, 1.0f, 0.5f);
  EXPECT_EQ(b.Resonance(), 0.97f);
  EXPECT_EQ(b.Biquad(0).q, 11.0f);
  b.SetCascade(0);
  EXPECT_EQ(b.Biquad(0).q, 1.0f + 10.0f * 0.97f);
}

TEST(FilterBankMapping, MonoGainIsBoundedForTheMapping) {
  MonoFilterBank b;
  Configure(b, 9, 0.5f, 0.5f, 0.0f);
  EXPECT_EQ(b.Gain(), 0.0f);
  EXPECT_FLOAT_EQ(b.Biquad(0).gain_db, 10.0f * (1.0f - 0.01f));
  b.SetGain(1.0f, 18);
  EXPECT_FLOAT_EQ(b.Comb().damp, 0.97f);
}

TEST(FilterBankMapping, BandwidthFormLastsUntilTheNextCutoffOrGain) {
  StereoFilterBank a, b;
  Configure(a, 9, 0.3f, 0.4f, 0.5f);
  a.SetResonance(0.4f, 9);  // bandwidth form
  BiquadStage<2> reference = a.Biquad(0);
  reference.Recompute(6, true);
  EXPECT_EQ(a.Biquad(0).c0, reference.c0);
  a.SetCutoff(0.3f, 9);  // back to the quality-factor form
  reference.Recompute(6, false);
  EXPECT_EQ(a.Biquad(0).c0, reference.c0);
}

TEST(FilterBankMapping, SetModeRecomputesOnlyTwoPoleTypes) {
  StereoFilterBank b;
  Configure(b, 0, 0.3f, 0.5f, 0.5f);
  TwoPoleStage<2> high = b.TwoPole(0);
  high.Recompute(1);
  b.SetMode(1);
  EXPECT_EQ(b.Mode(), 1);
  EXPECT_EQ(b.TwoPole(0).a1, high.a1);
  EXPECT_EQ(b.TwoPole(0).b1, high.b1);

  const float c0 = b.Biquad(0).c0;
  b.SetMode(5);
  EXPECT_EQ(b.Mode(), 5);
  EXPECT_EQ(b.Biquad(0).c0, c0);
}

// Modes outside 0..18 store only and pass the samples; negative modes are such modes.
TEST(FilterBankMapping, ModesOutsideTheTableStoreOnlyAndPass) {
  for (int16_t m : {int16_t{19}, int16_t{200}, int16_t{-1}, int16_t{-32768}}) {
    StereoFilterBank b;
    const StereoFilterBank fresh;
    b.SetCutoff(0.7f, m);
    b.SetResonance(0.7f, m);
    b.SetGain(0.7f, m);
    b.SetMode(m);
    EXPECT_EQ(b.Mode(), m);
    EXPECT_EQ(b.Cutoff(), 0.7f);
    EXPECT_EQ(b.TwoPole(0).freq_hz, fresh.TwoPole(0).freq_hz);
    EXPECT_EQ(b.Biquad(0).c0, fresh.Biquad(0).c0);
    EXPECT_EQ(b.Ladder(0).p, fresh.Ladder(0).p);
    EXPECT_EQ(b.Comb().delay_target, fresh.Comb().delay_target);
    float pair[2] = {0.25f, kNaN};
    b.ProcessPair(pair, m);
    EXPECT_EQ(pair[0], 0.25f);
    EXPECT_TRUE(std::isnan(pair[1]));

    MonoFilterBank mono;
    float four[4] = {1, 2, 3, 4};
    mono.ProcessFour(four, m);
    EXPECT_EQ(four[3], 4.0f);
  }
}

// ---- cascade --------------------------------------------------------------------------

TEST(FilterBankCascade, RaisingTheCascadeGivesNewStagesTheCurrentParameters) {
  StereoFilterBank b;
  Configure(b, 7, 0.4f, 0.6f, 0.5f);
  EXPECT_EQ(b.Biquad(1).freq_hz, 0.5f);  // untouched beyond the cascade
  b.SetCascade(3);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(b.Biquad(i).freq_hz, b.Biquad(0).freq_hz) << i;
    EXPECT_EQ(b.Biquad(i).q, b.Biquad(0).q) << i;
    EXPECT_EQ(b.Biquad(i).c1, b.Biquad(0).c1) << i;
    EXPECT_EQ(b.Biquad(i).c4, b.Biquad(0).c4) << i;
  }
  EXPECT_EQ(b.Biquad(4).freq_hz, 0.5f);
}

TEST(FilterBankCascade, CascadeIsLimitedToZeroToSeven) {
  const struct {
    int16_t given;
    int16_t used;
  } cases[] = {{8, 7}, {100, 7}, {-1, 0}, {-32768, 0}, {5, 5}};
  for (const auto& c : cases) {
    MonoFilterBank b;
    b.SetCascade(c.given);
    EXPECT_EQ(b.Cascade(), c.used) << c.given;
  }
  // Eight stages in series, not nine: the eighth stage is in use.
  StereoFilterBank b;
  Configure(b, 4, 0.5f, 0.5f, 0.5f, 8);
  EXPECT_EQ(b.Biquad(7).freq_hz, 6000.0f);
}

TEST(FilterBankCascade, ClearHistoriesClearsTwoPoleAndBiquadStagesInUse) {
  StereoFilterBank b;
  Configure(b, 13, 0.5f, 0.2f, 0.5f, 1);
  b.SetCutoff(0.5f, 3);
  b.SetCutoff(0.5f, 0);
  for (float x : Noise(64, 1.0f, 3)) {
    float pair[2] = {x, -x};
    b.ProcessPair(pair, 0);
    pair[0] = x;
    pair[1] = -x;
    b.ProcessPair(pair, 3);
    pair[0] = x;
    pair[1] = -x;
    b.ProcessPair(pair, 13);
  }
  b.ClearHistories();
  for (int i = 0; i <= 1; ++i) {
    EXPECT_EQ(b.TwoPole(i).hist[0].y1, 0.0f);
    EXPECT_EQ(b.Biquad(i).hist[1].x1, 0.0f);
  }
  EXPECT_NE(b.Ladder(0).poles[0].y1, 0.0f);
}

// ---- processing -----------------------------------------------------------------------

// A bank runs stage 0 to `cascade` of the mode's kind with the mode's process.
TEST(FilterBankProcess, ModesRunTheirStagesInSeries) {
  for (int16_t m = 0; m <= 17; ++m) {
    StereoFilterBank b;
    Configure(b, m, 0.3f, 0.4f, 0.6f, 2);
    TwoPoleStage<2> tp[3] = {b.TwoPole(0), b.TwoPole(1), b.TwoPole(2)};
    BiquadStage<2> bq[3] = {b.Biquad(0), b.Biquad(1), b.Biquad(2)};
    LadderStage<2> ld[3] = {b.Ladder(0), b.Ladder(1), b.Ladder(2)};
    const auto left = Noise(300, 0.5f, 40 + m);
    const auto right = Noise(300, 0.5f, 80 + m);
    for (int n = 0; n < 300; ++n) {
      float got[2] = {left[n], right[n]};
      float want[2] = {left[n], right[n]};
      b.ProcessPair(got, m);
      for (int i = 0; i < 3; ++i) {
        switch (m) {
          case 0: case 1: tp[i].ProcessLowHigh(want); break;
          case 2: tp[i].ProcessBand(want); break;
          case 12: ld[i].ProcessMode12(want); break;
          case 13: ld[i].ProcessMode13(want); break;
          case 14: ld[i].ProcessMode14(want); break;
          case 15: ld[i].ProcessMode15(want); break;
          case 16: ld[i].ProcessMode16(want); break;
          case 17: ld[i].ProcessMode17(want); break;
          default: bq[i].Process(want); break;
        }
      }
      ASSERT_EQ(Bits(got[0]), Bits(want[0])) << "mode " << m << " n " << n;
      ASSERT_EQ(Bits(got[1]), Bits(want[1])) << "mode " << m << " n " << n;
    }
  }
}

TEST(FilterBankProcess, CombIgnoresTheCascade) {
  StereoFilterBank b;
  Configure(b, 18, 1.0f, 0.0f, 0.0f, 7);
  for (int n = 0; n < 400; ++n) {  // the 4-sample length takes over after the first wrap
    float pair[2] = {0.0f, 0.0f};
    b.ProcessPair(pair, 18);
  }
  std::vector<int> hits;
  for (int n = 0; n < 20; ++n) {
    float pair[2] = {n == 0 ? 1.0f : 0.0f, 0.0f};
    b.ProcessPair(pair, 18);
    if (pair[0] != 0.0f) hits.push_back(n);
  }
  EXPECT_EQ(hits, std::vector<int>({4}));
}

// Modes 10 and 11 of the mono bank are 12 dB (a factor 4) below the stereo bank.
TEST(FilterBankProcess, MonoShelvesAreTwelveDecibelsDown) {
  for (int16_t m = 9; m <= 11; ++m) {
    StereoFilterBank stereo;
    MonoFilterBank mono;
    Configure(stereo, m, 0.3f, 0.4f, 0.5f, 1);
    Configure(mono, m, 0.3f, 0.4f, 0.5f, 1);
    const float scale = (m == 9) ? 1.0f : 0.25f;
    for (float x : Noise(200, 1.0f, 9)) {
      float pair[2] = {x, 0.0f};
      float one = x;
      stereo.ProcessPair(pair, m);
      mono.ProcessSample(&one, m);
      ASSERT_EQ(one, pair[0] * scale) << "mode " << m;
    }
  }
}

// ProcessFour is bit-identical to four ProcessSample calls, in every mode, including a
// group in which an unstable setting runs out of range.
TEST(FilterBankProcess, ProcessFourEqualsFourSingleCalls) {
  struct Setting {
    float cutoff, resonance, gain;
    float amplitude;
  };
  const Setting settings[] = {{0.3f, 0.4f, 0.6f, 1.0f},
                              {0.9f, 0.97f, 0.02f, 1.0f},
                              {0.5f, 8.0f, 0.5f, 1e6f}};  // blows up in ladder and comb
  for (int16_t m = -1; m <= 19; ++m) {
    for (int16_t cascade : {int16_t{0}, int16_t{7}}) {
      for (const Setting& s : settings) {
        MonoFilterBank four, single;
        Configure(four, m, s.cutoff, s.resonance, s.gain, cascade);
        Configure(single, m, s.cutoff, s.resonance, s.gain, cascade);
        const auto input = Noise(2048, s.amplitude, 100 + m);
        for (int n = 0; n < 2048; n += 4) {
          float a[4], b[4];
          for (int k = 0; k < 4; ++k) a[k] = b[k] = input[n + k];
          four.ProcessFour(a, m);
          for (int k = 0; k < 4; ++k) single.ProcessSample(&b[k], m);
          for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(Bits(a[k]), Bits(b[k]))
                << "mode " << m << " cascade " << cascade << " n " << n + k;
          }
        }
      }
    }
  }
}

// ProcessPairs is bit-identical to one ProcessPair call per pair, in every mode and over runs
// of any length, including runs in which an unstable setting or an Inf input calls for a
// channel reset (the run falls back to pair-by-pair filtering) and runs through denormal
// inputs.
TEST(FilterBankProcess, ProcessPairsEqualsPairByPairCalls) {
  struct Setting {
    float cutoff, resonance, gain;
    float amplitude;
  };
  const Setting settings[] = {{0.3f, 0.4f, 0.6f, 1.0f},
                              {0.9f, 0.97f, 0.02f, 1e-38f},  // denormal inputs and histories
                              {0.5f, 8.0f, 0.5f, 1e6f}};     // blows up in ladder and comb
  const int32_t runs[] = {1, 63, 64, 65, 200, 7, 128};
  for (int16_t m = -1; m <= 19; ++m) {
    for (int16_t cascade : {int16_t{0}, int16_t{7}}) {
      for (const Setting& s : settings) {
        StereoFilterBank run, single;
        Configure(run, m, s.cutoff, s.resonance, s.gain, cascade);
        Configure(single, m, s.cutoff, s.resonance, s.gain, cascade);
        auto input = Noise(2 * 2048, s.amplitude, 300 + m);
        input[2 * 700 + 1] = std::numeric_limits<float>::infinity();  // right channel only
        int32_t n = 0;
        for (int r = 0; n < 2048; ++r) {
          const int32_t count = std::min(runs[r % 7], 2048 - n);
          std::vector<float> a(input.begin() + 2 * n, input.begin() + 2 * (n + count));
          std::vector<float> b = a;
          run.ProcessPairs(a.data(), count, m);
          for (int32_t k = 0; k < count; ++k) single.ProcessPair(&b[2 * k], m);
          for (int32_t k = 0; k < 2 * count; ++k) {
            ASSERT_EQ(Bits(a[k]), Bits(b[k])) << "mode " << m << " cascade " << cascade
                                              << " amplitude " << s.amplitude << " sample "
                                              << 2 * n + k;
          }
          n += count;
        }
      }
    }
  }
}

// An Inf sample that comes out of the comb restarts it from silence; inside a group of four
// the comb's index must stand where single calls leave it, or a later length change takes
// over at another wrap.
TEST(FilterBankProcess, ProcessFourEqualsSingleCallsAfterACombRestart) {
  for (int failed_at = 0; failed_at < 4; ++failed_at) {
    MonoFilterBank four, single;
    Configure(four, 18, 0.5123f, 0.5f, 0.5f);  // a delay of 97 samples
    Configure(single, 18, 0.5123f, 0.5f, 0.5f);
    auto input = Noise(4000, 1.0f, 31);
    // The construction length of 400 gives way to 97 at the first wrap; an Inf written after
    // it comes out 97 samples later, at position failed_at of its group.
    input[403 + failed_at] = std::numeric_limits<float>::infinity();
    int restarts = 0;
    for (int n = 0; n < 4000; n += 4) {
      if (n == 1000) {
        four.SetCutoff(0.3f, 18);
        single.SetCutoff(0.3f, 18);
      }
      float a[4], b[4];
      for (int k = 0; k < 4; ++k) a[k] = b[k] = input[n + k];
      four.ProcessFour(a, 18);
      for (int k = 0; k < 4; ++k) single.ProcessSample(&b[k], 18);
      for (int k = 0; k < 4; ++k) {
        if (n + k == 500 + failed_at) restarts += b[k] == 0.0f;
        ASSERT_EQ(Bits(a[k]), Bits(b[k])) << "failed at " << failed_at << " n " << n + k;
      }
      ASSERT_EQ(four.Comb().pos, single.Comb().pos) << "failed at " << failed_at << " n " << n;
    }
    EXPECT_EQ(restarts, 1) << failed_at;
  }
}

// No setting within or beyond the controls' ranges, and no input, makes a bank put out Inf or
// NaN.
TEST(FilterBankProcess, OutputStaysFiniteOverExtremeSettings) {
  const float cutoffs[] = {-1.0f, 0.0f, 0.5f, 1.0f, 1.5f, 100.0f, kNaN};
  const float resonances[] = {-1.0f, 0.0f, 0.99f, 1.0f, 5.0f, kNaN};
  const float gains[] = {-5.0f, 0.0f, 1.0f, 5.0f, kNaN};
  std::vector<float> input = Noise(256, 1.0f, 77);
  input[17] = 3e38f;
  input[18] = -3e38f;
  input[40] = std::numeric_limits<float>::infinity();
  input[41] = kNaN;
  int checked = 0;
  for (int16_t m = 0; m <= 18; ++m) {
    for (int16_t cascade : {int16_t{0}, int16_t{7}}) {
      for (float c : cutoffs) {
        for (float r : resonances) {
          for (float g : gains) {
            StereoFilterBank stereo;
            MonoFilterBank mono;
            Configure(stereo, m, c, r, g, cascade);
            Configure(mono, m, c, r, g, cascade);
            for (int n = 0; n < 256; n += 4) {
              float four[4] = {input[n], input[n + 1], input[n + 2], input[n + 3]};
              mono.ProcessFour(four, m);
              for (int k = 0; k < 4; ++k) {
                float pair[2] = {input[n + k], -input[n + k]};
                stereo.ProcessPair(pair, m);
                ASSERT_TRUE(std::isfinite(pair[0]) && std::isfinite(pair[1]) &&
                            std::isfinite(four[k]))
                    << "mode " << m << " cascade " << cascade << " cutoff " << c << " res "
                    << r << " gain " << g << " n " << n + k;
              }
            }
            ++checked;
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 0);
}

// ---- recovery from runaway settings ---------------------------------------------------

TEST(FilterBankRecovery, RunawayChannelRestartsFromSilenceAndTheOtherStaysExact) {
  for (int16_t m : {int16_t{12}, int16_t{13}, int16_t{18}}) {
    // Left is driven into overflow; right gets the same small signal in both banks.
    StereoFilterBank a, b;
    const float res = m == 18 ? 3.0f : 5.0f;  // comb feedback above 1, or ladder runaway
    Configure(a, m, 0.5f, res, 0.5f);
    Configure(b, m, 0.5f, res, 0.5f);
    const auto loud = Noise(20000, 1e3f, 1);
    const auto right = Noise(20000, 1e-3f, 2);
    int resets = 0;
    for (int n = 0; n < 20000; ++n) {
      float pa[2] = {loud[n], right[n]};
      float pb[2] = {0.0f, right[n]};
      a.ProcessPair(pa, m);
      b.ProcessPair(pb, m);
      ASSERT_TRUE(std::isfinite(pa[0])) << "mode " << m;
      if (pa[0] == 0.0f && loud[n] != 0.0f && n > 1000) {
        ++resets;
        // The failed channel's histories are all zero now.
        EXPECT_EQ(a.Ladder(0).poles[0].y4, 0.0f);
        EXPECT_EQ(a.Ladder(0).poles[0].x_prev, 0.0f);
        EXPECT_EQ(a.Comb().damp_state[0], 0.0f);
      }
      ASSERT_EQ(Bits(pa[1]), Bits(pb[1])) << "mode " << m << " n " << n;
    }
    EXPECT_GT(resets, 0) << "mode " << m;
  }
}

TEST(FilterBankRecovery, ResetClearsEveryStageOfTheChannel) {
  MonoFilterBank b;
  Configure(b, 13, 0.5f, 5.0f, 0.5f, 2);
  // Leave traces in other stage kinds first.
  b.SetCutoff(0.4f, 0);
  b.SetCutoff(0.4f, 3);
  for (float x : Noise(32, 1.0f, 5)) {
    b.ProcessSample(&x, 0);
    b.ProcessSample(&x, 3);
  }
  b.SetCutoff(0.5f, 13);
  bool reset = false;
  for (int n = 0; n < 100000 && !reset; ++n) {
    float x = 1e3f;
    b.ProcessSample(&x, 13);
    reset = x == 0.0f && n > 0;
  }
  ASSERT_TRUE(reset);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(b.TwoPole(i).hist[0].y1, 0.0f);
    EXPECT_EQ(b.Biquad(i).hist[0].x1, 0.0f);
    EXPECT_EQ(b.Ladder(i).poles[0].y1, 0.0f);
  }
}

TEST(FilterBankRecovery, StereoCombDampingIsHeldToZeroToOne) {
  const struct {
    float gain;
    float damp;
  } cases[] = {{5.0f, 1.0f}, {-3.0f, 0.0f}, {0.4f, 0.4f}};
  for (const auto& c : cases) {
    StereoFilterBank b;
    Configure(b, 18, 0.9f, 0.9f, c.gain);
    EXPECT_EQ(b.Gain(), c.gain);
    EXPECT_EQ(b.Comb().damp, c.damp);
    EXPECT_EQ(b.Comb().damp_inv, 1.0f - c.damp);
    float peak = 0.0f;
    for (float x : Noise(48000, 1.0f, 8)) {
      float pair[2] = {x, x};
      b.ProcessPair(pair, 18);
      peak = std::max(peak, std::fabs(pair[0]));
    }
    EXPECT_LT(peak, 100.0f) << c.gain;
  }
}

}  // namespace
}  // namespace filter_bank
