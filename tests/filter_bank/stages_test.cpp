#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "effects/filter_bank/filter_stages.h"
#include "tests/filter_bank/test_signals.h"

namespace filter_bank {
namespace {

using filter_test::Bits;
using filter_test::SettledValue;
using filter_test::SineGain;

constexpr float kFs = 48000.0f;
constexpr float kF0 = 1000.0f;  // 48 samples per period at kFs

TEST(FilterConstants, PiValuesAreTheSinglePrecisionPatterns) {
  EXPECT_EQ(Bits(kPi), 0x40490FD8u);
  EXPECT_EQ(Bits(kTwoPi), 0x40C90FD8u);
}

// ---- two-pole -----------------------------------------------------------------------

TEST(TwoPoleStage, ConstructionValues) {
  TwoPoleStage<2> s;
  EXPECT_EQ(s.sample_rate, 48000.0f);
  EXPECT_EQ(s.inv_sample_rate, 1.0f / 48000.0f);
  EXPECT_EQ(s.freq_hz, 0.5f);
  EXPECT_EQ(s.damping, 0.1f);
  EXPECT_EQ(s.hist[1].y1, 0.0f);
}

// At f0 both the low-pass and the high-pass have gain 1/r.
TEST(TwoPoleStage, GainAtCutoffIsOneOverDamping) {
  for (int type : {0, 1}) {
    for (float r : {0.25f, 0.5f, 1.0f, 1.41421356f}) {
      TwoPoleStage<1> s;
      s.SetSampleRate(kFs);
      s.SetDamping(r, type);
      s.SetFrequency(kF0, type);
      const double g = SineGain([&](float& x) { s.ProcessLowHigh(&x); }, kF0, kFs);
      EXPECT_NEAR(g, 1.0 / r, 1e-3 / r) << "type " << type << " r " << r;
    }
  }
}

TEST(TwoPoleStage, LowPassPassesDcAndHighPassBlocksIt) {
  TwoPoleStage<1> lp;
  lp.SetSampleRate(kFs);
  lp.SetDamping(0.7f, 0);
  lp.SetFrequency(kF0, 0);
  EXPECT_NEAR(SettledValue([&](float& x) { lp.ProcessLowHigh(&x); }, 0.5f), 0.5f, 1e-5f);

  TwoPoleStage<1> hp;
  hp.SetSampleRate(kFs);
  hp.SetDamping(0.7f, 1);
  hp.SetFrequency(kF0, 1);
  EXPECT_NEAR(SettledValue([&](float& x) { hp.ProcessLowHigh(&x); }, 0.5f), 0.0f, 1e-6f);
}

TEST(TwoPoleStage, BandOutputOfConstantSettlesToZero) {
  TwoPoleStage<1> s;
  s.SetSampleRate(kFs);
  s.SetDamping(0.5f, 0);
  s.SetFrequency(kF0, 0);
  EXPECT_NEAR(SettledValue([&](float& x) { s.ProcessBand(&x); }, 0.8f), 0.0f, 1e-6f);
}

TEST(TwoPoleStage, BandOutputIsThreeTimesTheStepOfTheLowPass) {
  TwoPoleStage<1> band, low;
  for (TwoPoleStage<1>* s : {&band, &low}) {
    s->SetSampleRate(kFs);
    s->SetDamping(0.3f, 0);
    s->SetFrequency(2000.0f, 0);
  }
  float previous = 0.0f;
  for (float x : filter_test::Noise(64, 1.0f, 3)) {
    float b = x, l = x;
    band.ProcessBand(&b);
    low.ProcessLowHigh(&l);
    EXPECT_EQ(b, 3.0f * (l - previous));
    previous = l;
  }
}

// The float pi lies below true pi, so pi/2 stays below the pole of tan.
TEST(TwoPoleStage, LowPassAtZeroHertzStaysFinite) {
  TwoPoleStage<1> s;
  s.SetSampleRate(kFs);
  s.SetDamping(0.5f, 0);
  s.SetFrequency(0.0f, 0);
  for (float c : {s.a0, s.a1, s.a2, s.b1, s.b2}) EXPECT_TRUE(std::isfinite(c));
  EXPECT_GT(s.a0, 0.0f);
  EXPECT_LT(s.a0, 1e-12f);
  for (float x : filter_test::Noise(4800, 1.0f, 5)) {
    s.ProcessLowHigh(&x);
    EXPECT_LT(std::fabs(x), 1e-6f);
  }
}

TEST(TwoPoleStage, UnknownTypeKeepsCoefficients) {
  TwoPoleStage<1> s;
  s.SetSampleRate(kFs);
  s.SetFrequency(kF0, 0);
  const float a0 = s.a0, b1 = s.b1;
  s.SetFrequency(3000.0f, 7);
  EXPECT_EQ(s.freq_hz, 3000.0f);
  EXPECT_EQ(s.a0, a0);
  EXPECT_EQ(s.b1, b1);
}

// ---- biquad -------------------------------------------------------------------------

struct BiquadCase {
  const char* name;
  int type;
  float q;
  float gain_db;
  double expected_at_f0;
};

TEST(BiquadStage, GainAtCenterFrequencyMatchesClosedForm) {
  const double a6 = std::pow(10.0, 6.0 / 40.0);  // A for +6 dB
  const BiquadCase cases[] = {
      {"low-pass", 0, 3.0f, 0.0f, 3.0},
      {"high-pass", 1, 2.0f, 0.0f, 2.0},
      {"band-pass peak gain q", 2, 4.0f, 0.0f, 4.0},
      {"band-pass 0 dB", 3, 4.0f, 0.0f, 1.0},
      {"notch", 4, 2.0f, 0.0f, 0.0},
      {"all-pass", 5, 5.0f, 0.0f, 1.0},
      {"peaking +6 dB", 6, 2.0f, 6.0f, a6 * a6},
      {"peaking -9 dB", 6, 2.0f, -9.0f, std::pow(10.0, -9.0 / 20.0)},
      {"peaking 0 dB", 6, 2.0f, 0.0f, 1.0},
      {"low shelf +6 dB", 7, 1.0f, 6.0f, a6},
      {"high shelf +6 dB", 8, 1.0f, 6.0f, a6},
  };
  for (const BiquadCase& c : cases) {
    BiquadStage<1> s;
    s.SetSampleRate(kFs);
    s.SetGainDb(c.gain_db, c.type, false);
    s.SetQ(c.q, c.type, false);
    s.SetFrequency(kF0, c.type, false);
    const double g = SineGain([&](float& x) { s.Process(&x); }, kF0, kFs, 96000);
    EXPECT_NEAR(g, c.expected_at_f0, 2e-3 * std::max(1.0, c.expected_at_f0)) << c.name;
  }
}

TEST(BiquadStage, AllPassAndFlatPeakingKeepAmplitudeEverywhere) {
  for (double hz : {100.0, 700.0, 3000.0, 9000.0}) {
    BiquadStage<1> ap;
    ap.SetSampleRate(kFs);
    ap.SetQ(3.0f, 5, false);
    ap.SetFrequency(kF0, 5, false);
    EXPECT_NEAR(SineGain([&](float& x) { ap.Process(&x); }, hz, kFs), 1.0, 2e-3) << hz;

    BiquadStage<1> pk;
    pk.SetSampleRate(kFs);
    pk.SetGainDb(0.0f, 6, false);
    pk.SetQ(3.0f, 6, false);
    pk.SetFrequency(kF0, 6, false);
    EXPECT_NEAR(SineGain([&](float& x) { pk.Process(&x); }, hz, kFs), 1.0, 2e-3) << hz;
  }
}

// DC gain tells the shelves (and low-pass from high-pass) apart.
TEST(BiquadStage, DcGains) {
  struct DcCase {
    int type;
    float gain_db;
    float expected;
  } cases[] = {{0, 0, 1.0f}, {1, 0, 0.0f}, {4, 0, 1.0f},
               {7, 6, static_cast<float>(std::pow(10.0, 6.0 / 20.0))}, {8, 6, 1.0f}};
  for (const DcCase& c : cases) {
    BiquadStage<1> s;
    s.SetSampleRate(kFs);
    s.SetGainDb(c.gain_db, c.type, false);
    s.SetQ(1.0f, c.type, false);
    s.SetFrequency(kF0, c.type, false);
    EXPECT_NEAR(SettledValue([&](float& x) { s.Process(&x); }, 0.25f), 0.25f * c.expected,
                1e-4f)
        << "type " << c.type;
  }
}

TEST(BiquadStage, BandwidthFormChangesAlpha) {
  BiquadStage<1> s;
  s.SetSampleRate(kFs);
  s.SetFrequency(kF0, 3, false);
  s.SetQ(1.5f, 3, true);  // 1.5 octaves
  const double w0 = kF0 * 6.283184051513672 / kFs;
  const double alpha =
      std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * 1.5 * w0 / std::sin(w0));
  // Type 3 has c0 = alpha / (1 + alpha).
  EXPECT_NEAR(s.c0, alpha / (1.0 + alpha), 1e-6);
}

TEST(BiquadStage, LastRecomputationDecidesTheForm) {
  BiquadStage<1> a, b;
  for (BiquadStage<1>* s : {&a, &b}) s->SetSampleRate(kFs);
  a.SetFrequency(kF0, 6, false);
  a.SetQ(2.0f, 6, true);
  a.SetFrequency(1500.0f, 6, false);
  b.SetQ(2.0f, 6, false);
  b.SetFrequency(1500.0f, 6, false);
  EXPECT_EQ(a.c0, b.c0);
  EXPECT_EQ(a.c2, b.c2);
  EXPECT_EQ(a.c4, b.c4);
}

// ---- ladder -------------------------------------------------------------------------

TEST(LadderStage, StartsWithZeroParametersAndCoefficients) {
  LadderStage<2> s;
  for (float v : {s.cutoff, s.resonance, s.p, s.r0, s.k0, s.r1, s.k1}) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(s.sample_rate, 44100.0f);
  EXPECT_EQ(s.poles[1].x_prev, 0.0f);
}

TEST(LadderStage, CoefficientFormulas) {
  LadderStage<1> s;
  s.SetSampleRate(44100.0f);
  s.SetResonance(0.5f, 0);
  s.SetCutoff(1000.0f, 0);
  const double f = 2.0 * 1000.0 / 44100.0;
  const double p = f * (1.8 - 0.8 * f);
  const double t = (1.0 - p) * 1.386249;
  EXPECT_NEAR(s.p, p, 1e-6);
  EXPECT_NEAR(s.k0, 2.0 * p - 1.0, 1e-6);
  EXPECT_NEAR(s.r0, 0.5 * (t * t + 12 + 6 * t) / (t * t + 12 - 6 * t), 1e-5);

  s.SetResonance(0.8f, 1);
  s.SetCutoff(0.3f, 1);
  const double q = 0.7;
  const double p1 = 0.3 * (1.0 + 0.8 * q);
  EXPECT_NEAR(s.p, p1, 1e-6);
  EXPECT_NEAR(s.k1, 2.0 * p1 - 1.0, 1e-6);
  EXPECT_NEAR(s.r1, 0.8 * (1.0 + 0.5 * q * (1.0 - q + 5.6 * q * q)), 1e-5);
  // Variant 1 leaves the variant-0 terms alone.
  EXPECT_NEAR(s.r0, 0.5 * (t * t + 12 + 6 * t) / (t * t + 12 - 6 * t), 1e-5);
}

// Every pole has DC gain 1, so the feedback alone sets the settled value: in/(1 + r0) for
// the first ladder, and in/(1 + r1/2) for the second, whose first pole sees the raw input.
TEST(LadderStage, SettledValuesOfEachProcess) {
  // p is shared by the variants, so each variant gets a stage of its own.
  LadderStage<1> first, second;
  first.SetSampleRate(kFs);
  first.SetResonance(0.5f, 0);
  first.SetCutoff(2000.0f, 0);
  second.SetResonance(0.6f, 1);
  second.SetCutoff(0.2f, 1);
  const float in = 1e-3f;  // small enough for the cubic to vanish
  const float r0 = first.r0, r1 = second.r1;
  ASSERT_GT(r0, 0.5f);
  ASSERT_GT(r1, 0.5f);
  struct Case {
    int mode;
    float expected;
  } cases[] = {{12, in / (1 + r0)},
               {13, in / (1 + r0)},
               {14, in / (1 + r0)},
               {15, in / (1 + r1 / 2)},
               {16, in - in / (1 + r1 / 2)},
               {17, 0.0f}};
  for (const Case& c : cases) {
    LadderStage<1> t = c.mode <= 14 ? first : second;
    const float y = SettledValue(
        [&](float& x) {
          switch (c.mode) {
            case 12: t.ProcessMode12(&x); break;
            case 13: t.ProcessMode13(&x); break;
            case 14: t.ProcessMode14(&x); break;
            case 15: t.ProcessMode15(&x); break;
            case 16: t.ProcessMode16(&x); break;
            default: t.ProcessMode17(&x); break;
          }
        },
        in);
    EXPECT_NEAR(y, c.expected, 1e-8f) << "mode " << c.mode;
  }
}

TEST(LadderStage, CubicSoftensOnlyModes12And15To17) {
  LadderStage<1> a;
  a.SetSampleRate(kFs);
  a.SetCutoff(5000.0f, 0);
  LadderStage<1> b = a;
  float x12 = 2.0f, x13 = 2.0f;
  for (int n = 0; n < 200; ++n) {
    x12 = 2.0f;
    x13 = 2.0f;
    a.ProcessMode12(&x12);
    b.ProcessMode13(&x13);
  }
  EXPECT_NEAR(x13, 2.0f, 1e-4f);
  EXPECT_LT(x12, 1.5f);
}

// ---- comb ---------------------------------------------------------------------------

TEST(CombStage, DelaySetting) {
  CombStage<1> c;
  EXPECT_EQ(c.delay_target, 400);
  EXPECT_EQ(c.delay_len, 400);
  const struct {
    float x;
    int32_t target;
  } cases[] = {{0.0f, 200}, {1.0f, 4}, {0.5f, 100}, {0.99f, 4}, {0.9f, 20},
               {std::numeric_limits<float>::quiet_NaN(), 4}};
  for (const auto& k : cases) {
    c.SetDelay(k.x);
    EXPECT_EQ(c.delay_target, k.target) << k.x;
    EXPECT_EQ(c.delay_len, 400);
  }
}

// Returns the sample indices at which a non-zero value came out.
template <int Channels>
std::vector<int> ImpulseTimes(CombStage<Channels>& c, int samples, int channel = 0) {
  std::vector<int> times;
  for (int n = 0; n < samples; ++n) {
    float frame[Channels] = {};
    if (n == 0) frame[channel] = 1.0f;
    c.Process(frame);
    if (frame[channel] != 0.0f) times.push_back(n);
  }
  return times;
}

TEST(CombStage, WithoutFeedbackIsAPlainDelayOfTheLengthInUse) {
  CombStage<1> c;
  c.SetFeedback(0.0f);
  c.SetDelay(0.5f);  // target 100, but 400 stays until the wrap
  EXPECT_EQ(ImpulseTimes(c, 1000), std::vector<int>({400}));
  EXPECT_EQ(c.delay_len, 100);
}

TEST(CombStage, NewLengthTakesOverAtTheWrap) {
  CombStage<1> c;
  c.SetFeedback(0.0f);
  // Run to index 10, then ask for 4 samples: the 400-sample length stays until index 399.
  for (int n = 0; n < 10; ++n) {
    float x = 0.0f;
    c.Process(&x);
  }
  c.SetDelay(1.0f);
  int wrap_at = -1;
  for (int n = 10; n < 500 && wrap_at < 0; ++n) {
    float x = 0.0f;
    c.Process(&x);
    if (c.pos == 0) wrap_at = n;
  }
  EXPECT_EQ(wrap_at, 399);
  EXPECT_EQ(c.delay_len, 4);
  // From now on an impulse comes back after 4 samples.
  EXPECT_EQ(ImpulseTimes(c, 12), std::vector<int>({4}));
}

TEST(CombStage, FeedbackEchoesThroughTheDampingLowPass) {
  CombStage<1> c;
  c.SetFeedback(0.5f);
  c.SetDamping(0.0f);
  c.SetDelay(0.5f);
  for (int n = 0; n < 400; ++n) {  // let the 100-sample length take over
    float silence = 0.0f;
    c.Process(&silence);
  }
  std::vector<float> out;
  for (int n = 0; n < 301; ++n) {
    float x = n == 0 ? 1.0f : 0.0f;
    c.Process(&x);
    out.push_back(x);
  }
  EXPECT_EQ(out[100], 1.0f);
  EXPECT_EQ(out[200], 0.5f);
  EXPECT_EQ(out[300], 0.25f);

  // With damping the echo is low-passed: out*(1 - d) enters the loop.
  CombStage<1> d;
  d.SetFeedback(1.0f);
  d.SetDamping(0.5f);
  std::vector<float> echo;
  for (int n = 0; n < 801; ++n) {
    float x = n == 0 ? 1.0f : 0.0f;
    d.Process(&x);
    echo.push_back(x);
  }
  EXPECT_EQ(echo[400], 1.0f);
  EXPECT_EQ(echo[800], 0.5f);
}

TEST(CombStage, StereoLinesAreIndependent) {
  CombStage<2> c;
  c.SetFeedback(0.0f);
  EXPECT_EQ(ImpulseTimes(c, 500, 1), std::vector<int>({400}));
  CombStage<2> d;
  d.SetFeedback(0.0f);
  float frame[2] = {1.0f, 0.0f};
  d.Process(frame);
  for (int n = 1; n <= 400; ++n) {
    float f[2] = {0.0f, 0.0f};
    d.Process(f);
    EXPECT_EQ(f[1], 0.0f);
  }
}

// ---- denormal guard and channel independence ------------------------------------------

TEST(DenormalGuard, DenormalInputActsAsZero) {
  const float tiny = std::numeric_limits<float>::denorm_min() * 1000.0f;
  ASSERT_EQ(std::fpclassify(tiny), FP_SUBNORMAL);
  BiquadStage<1> a, b;
  for (BiquadStage<1>* s : {&a, &b}) {
    s->SetSampleRate(kFs);
    s->SetQ(1.0f, 0, false);
    s->SetFrequency(kF0, 0, false);
  }
  float xa = tiny, xb = 0.0f;
  a.Process(&xa);
  b.Process(&xb);
  EXPECT_EQ(Bits(xa), Bits(xb));
  EXPECT_EQ(Bits(a.hist[0].x1), Bits(0.0f));
}

TEST(DenormalGuard, DenormalHistoryIsUsedAsZero) {
  const float tiny = std::numeric_limits<float>::denorm_min() * 1000.0f;
  TwoPoleStage<1> t;
  t.SetSampleRate(kFs);
  t.SetFrequency(kF0, 0);
  t.hist[0].y2 = tiny;
  t.hist[0].y1 = tiny;
  float x = 0.0f;
  t.ProcessLowHigh(&x);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(t.hist[0].y2, 0.0f);

  LadderStage<1> l;
  l.SetSampleRate(kFs);
  l.SetCutoff(1000.0f, 0);
  l.poles[0].y4 = tiny;
  l.poles[0].x_prev = tiny;
  float y = 0.0f;
  l.ProcessMode13(&y);
  EXPECT_EQ(y, 0.0f);
}

TEST(DenormalGuard, ZeroLeftSampleLeavesRightSampleAlone) {
  TwoPoleStage<2> a, b;
  for (TwoPoleStage<2>* s : {&a, &b}) {
    s->SetSampleRate(kFs);
    s->SetFrequency(kF0, 0);
  }
  const auto right = filter_test::Noise(256, 1.0f, 11);
  const auto left = filter_test::Noise(256, 1.0f, 12);
  for (int n = 0; n < 256; ++n) {
    float fa[2] = {0.0f, right[n]};
    float fb[2] = {left[n], right[n]};
    a.ProcessLowHigh(fa);
    b.ProcessLowHigh(fb);
    ASSERT_EQ(Bits(fa[1]), Bits(fb[1])) << n;
  }
}

// The mono four-sample form is four one-sample calls, for every stage kind.
TEST(MonoStages, FourSampleFormEqualsFourSingleCalls) {
  const auto input = filter_test::Noise(400, 1.0f, 21);
  TwoPoleStage<1> t4, t1;
  BiquadStage<1> b4, b1;
  LadderStage<1> l4, l1;
  for (auto* t : {&t4, &t1}) {
    t->SetSampleRate(kFs);
    t->SetDamping(0.2f, 0);
    t->SetFrequency(3000.0f, 0);
  }
  for (auto* b : {&b4, &b1}) {
    b->SetSampleRate(kFs);
    b->SetQ(5.0f, 2, false);
    b->SetFrequency(3000.0f, 2, false);
  }
  for (auto* l : {&l4, &l1}) {
    l->SetSampleRate(kFs);
    l->SetResonance(0.8f, 1);
    l->SetCutoff(0.4f, 1);
  }
  for (int n = 0; n < 400; n += 4) {
    float four[3][4];
    float one[3][4];
    for (int k = 0; k < 4; ++k) {
      for (int s = 0; s < 3; ++s) four[s][k] = one[s][k] = input[n + k];
    }
    t4.ProcessBand<4>(four[0]);
    b4.Process<4>(four[1]);
    l4.ProcessMode17<4>(four[2]);
    for (int k = 0; k < 4; ++k) {
      t1.ProcessBand(&one[0][k]);
      b1.Process(&one[1][k]);
      l1.ProcessMode17(&one[2][k]);
    }
    for (int s = 0; s < 3; ++s) {
      for (int k = 0; k < 4; ++k) ASSERT_EQ(Bits(four[s][k]), Bits(one[s][k]));
    }
  }
}

}  // namespace
}  // namespace filter_bank
