/*
 * Checks the gate, compressor, limiter and attack/release envelope in this namespace through their
 * public setters and accessors. Coefficients are compared exactly against ExpectedCoef, so they
 * must come from the same double-precision formula rounded once to float. The limiter tests treat
 * Process as a fixed delay of LookAhead() samples followed by a gain that is shared by both
 * channels. InitRuntime must leave every processor, including the limiter's delay line and
 * reduction, at rest.
 */
#include "platform/simple_dynamics/simple_dynamics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace simple_dynamics {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Computed in double and rounded once to float, so EXPECT_EQ can demand bit equality. For example,
// 1 ms at 44100 Hz gives exp(-1000/44100), about 0.9776.
float ExpectedCoef(double ms, double rate) {
  return static_cast<float>(std::exp(-1000.0 / (ms * rate)));
}

TEST(SimpleDynamicsConstruction, KitValues) {
  SimpleGate gate;
  EXPECT_EQ(gate.GetAttack(), 1.0f);
  EXPECT_EQ(gate.GetRelease(), 100.0f);
  EXPECT_EQ(gate.GetThresh(), 0.0f);
  EXPECT_EQ(gate.GetThreshLinear(), 1.0f);
  EXPECT_EQ(gate.GetSampleRate(), 44100.0f);
  EXPECT_EQ(gate.AttackCoef(), ExpectedCoef(1, 44100));
  EXPECT_EQ(gate.ReleaseCoef(), ExpectedCoef(100, 44100));

  SimpleComp comp;
  EXPECT_EQ(comp.GetAttack(), 10.0f);
  EXPECT_EQ(comp.GetRelease(), 100.0f);
  EXPECT_EQ(comp.GetThresh(), 0.0f);
  EXPECT_EQ(comp.GetRatio(), 1.0f);
  EXPECT_EQ(comp.GetSampleRate(), 44100.0f);
  EXPECT_EQ(comp.AttackCoef(), ExpectedCoef(10, 44100));

  auto limit = std::make_unique<SimpleLimit>();
  EXPECT_EQ(limit->GetThresh(), 0.0f);
  EXPECT_EQ(limit->GetThreshLinear(), 1.0f);
  EXPECT_EQ(limit->GetAttack(), 1.0f);
  EXPECT_EQ(limit->GetRelease(), 10.0f);
  EXPECT_EQ(limit->GetSampleRate(), 44100.0f);
  // With a 1 ms attack, the look-ahead is 44.1 samples truncated to 44.
  EXPECT_EQ(limit->LookAhead(), 44);
}

TEST(SimpleDynamicsSetters, CoefficientsFollowTimeAndRate) {
  SimpleComp comp;
  comp.SetSampleRate(48000.0f);
  comp.SetAttack(5.0f);
  comp.SetRelease(250.0f);
  EXPECT_EQ(comp.AttackCoef(), ExpectedCoef(5, 48000));
  EXPECT_EQ(comp.ReleaseCoef(), ExpectedCoef(250, 48000));
  comp.SetThresh(-18.0f);
  comp.SetRatio(3.0f);
  EXPECT_EQ(comp.GetThresh(), -18.0f);
  EXPECT_EQ(comp.GetRatio(), 3.0f);

  SimpleGate gate;
  gate.SetThresh(-20.0f);
  EXPECT_EQ(gate.GetThresh(), -20.0f);
  // Thresholds are decibels converted as 10^(dB/20): -20 dB gives 0.1 and -100 dB gives 1e-5.
  EXPECT_FLOAT_EQ(gate.GetThreshLinear(), 0.1f);
  gate.SetThresh(-100.0f);
  EXPECT_FLOAT_EQ(gate.GetThreshLinear(), 1e-5f);
}

// A time that is not above 0 would give a coefficient of 1 or more (an envelope that never
// moves or one that runs away); it gives 0, an envelope that follows at once.
TEST(SimpleDynamicsSetters, TimesNotAboveZeroGiveCoefficientZero) {
  // Negative zero and NaN must behave like zero and negative times.
  for (float ms : {0.0f, -5.0f, -0.0f, kNaN}) {
    SimpleComp comp;
    comp.SetAttack(ms);
    comp.SetRelease(ms);
    EXPECT_EQ(comp.AttackCoef(), 0.0f) << ms;
    EXPECT_EQ(comp.ReleaseCoef(), 0.0f) << ms;
  }
}

TEST(AttRelEnvelope, RisesWithAttackAndFallsWithRelease) {
  AttRelEnvelope env(10.0f, 100.0f);
  float state = 0.0f;
  env.Run(1.0f, state);
  // Starting from 0 with input 1, one step gives coef·0 + (1 − coef)·1, using the attack
  // coefficient because the level rises.
  EXPECT_FLOAT_EQ(state, 1.0f - env.AttackCoef());
  const float up = state;
  env.Run(0.0f, state);
  // Falling towards 0 uses the release coefficient, which leaves release·up.
  EXPECT_FLOAT_EQ(state, env.ReleaseCoef() * up);
}

TEST(SimpleDynamicsRuntime, InitRuntimeRestsTheEnvelopes) {
  SimpleGate gate;
  SimpleComp comp;
  gate.SetEnvelope(0.7f);
  comp.SetEnvelope(12.0f);
  gate.InitRuntime();
  comp.InitRuntime();
  EXPECT_EQ(gate.GetEnvelope(), kEnvelopeRest);
  EXPECT_EQ(comp.GetEnvelope(), kEnvelopeRest);
}

// ---- limiter --------------------------------------------------------------------------

struct Pair {
  float left, right;
};

// Processes a copy of the input pair by pair, in place, so each pair sees the state left by the
// one before it.
std::vector<Pair> Limit(SimpleLimit& limit, const std::vector<Pair>& in) {
  std::vector<Pair> out = in;
  for (Pair& p : out) limit.Process(p.left, p.right);
  return out;
}

// A fixed seed makes each run reproducible, so exact comparisons stay stable.
std::vector<Pair> Noise(int count, float amplitude, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  std::vector<Pair> v(count);
  for (Pair& p : v) p = {dist(gen), dist(gen)};
  return v;
}

TEST(SimpleLimit, PairsBelowThresholdComeOutUnchangedAfterTheLookAhead) {
  auto limit = std::make_unique<SimpleLimit>();
  limit->SetSampleRate(48000.0f);
  limit->SetAttack(2.0f);  // 96 samples
  limit->SetThresh(-6.0f);
  // 2 ms at 48 kHz is exactly 96 samples.
  ASSERT_EQ(limit->LookAhead(), 96);
  // Peaks of 0.45 stay below -6 dB, which is about 0.501, so no gain reduction ever starts.
  const auto in = Noise(1000, 0.45f, 1);
  const auto out = Limit(*limit, in);
  // The delay line starts empty, so the first LookAhead() outputs are zeros.
  for (int n = 0; n < 96; ++n) {
    EXPECT_EQ(out[n].left, 0.0f);
    EXPECT_EQ(out[n].right, 0.0f);
  }
  for (int n = 96; n < 1000; ++n) {
    ASSERT_EQ(out[n].left, in[n - 96].left) << n;
    ASSERT_EQ(out[n].right, in[n - 96].right) << n;
  }
}

TEST(SimpleLimit, SteadyLevelAboveThresholdSettlesOnTheThreshold) {
  auto limit = std::make_unique<SimpleLimit>();
  limit->SetThresh(-6.0f);
  const float threshold = limit->GetThreshLinear();
  std::vector<Pair> in(20000, Pair{0.9f, -0.3f});
  const auto out = Limit(*limit, in);
  EXPECT_NEAR(out.back().left, threshold, 1e-4f);
  // Right is scaled by the same gain as left, threshold/0.9, so the stereo image is kept.
  EXPECT_NEAR(out.back().right, -0.3f * threshold / 0.9f, 1e-4f);
  EXPECT_GT(limit->Reduction(), 0.0f);
}

TEST(SimpleLimit, ReleaseReturnsToUnityGain) {
  auto limit = std::make_unique<SimpleLimit>();
  std::vector<Pair> burst(2000, Pair{4.0f, 4.0f});
  Limit(*limit, burst);
  EXPECT_GT(limit->Reduction(), 0.5f);
  // 10 ms release at 44.1 kHz: well within three seconds the gain is exactly 1 again.
  std::vector<Pair> quiet(132300, Pair{0.5f, -0.5f});
  // 132300 samples is three seconds at 44.1 kHz.
  const auto out = Limit(*limit, quiet);
  EXPECT_EQ(limit->Reduction(), 0.0f);
  EXPECT_EQ(out.back().left, 0.5f);
  EXPECT_EQ(out.back().right, -0.5f);
}

TEST(SimpleLimit, LookAheadNeverExceedsTheBuffers) {
  const struct {
    float attack_ms;
    float rate;
    int32_t look_ahead;
  } cases[] = {{500.0f, 44100.0f, SimpleLimit::kBufferLength - 1},
               {1e9f, 192000.0f, SimpleLimit::kBufferLength - 1},
               {0.0f, 44100.0f, 0},
               {-3.0f, 44100.0f, 0},
               {kNaN, 44100.0f, 0},
               {10.0f, 44100.0f, 441}};
  // Look-ahead is clamped to kBufferLength − 1. A time that is not above 0, or NaN, gives 0. 10 ms
  // at 44.1 kHz gives 441.
  for (const auto& c : cases) {
    auto limit = std::make_unique<SimpleLimit>();
    limit->SetSampleRate(c.rate);
    limit->SetAttack(c.attack_ms);
    EXPECT_EQ(limit->LookAhead(), c.look_ahead) << c.attack_ms;
    const auto in = Noise(3 * SimpleLimit::kBufferLength, 0.5f, 2);
    const auto out = Limit(*limit, in);
    const int d = c.look_ahead;
    // With amplitude 0.5 below the 0 dB threshold, the output is simply the input delayed by d
    // samples.
    EXPECT_EQ(out.back().left, in[in.size() - 1 - d].left) << c.attack_ms;
  }
}

TEST(SimpleLimit, InitRuntimeClearsLookAheadAndReduction) {
  auto limit = std::make_unique<SimpleLimit>();
  std::vector<Pair> loud(500, Pair{3.0f, 3.0f});
  Limit(*limit, loud);
  limit->InitRuntime();
  EXPECT_EQ(limit->Reduction(), 0.0f);
  const auto in = Noise(200, 0.1f, 3);
  const auto out = Limit(*limit, in);
  // The delay line must be zeroed too, not only the reduction.
  for (int n = 0; n < limit->LookAhead(); ++n) EXPECT_EQ(out[n].left, 0.0f) << n;
  EXPECT_EQ(out[limit->LookAhead()].left, in[0].left);
}

TEST(SimpleLimit, ChangingTheAttackMidStreamStaysInsideTheBuffers) {
  auto limit = std::make_unique<SimpleLimit>();
  const auto in = Noise(10000, 2.0f, 4);
  int n = 0;
  for (Pair p : in) {
    // Attack steps through 0, 97, 194, … 582, 79 … ms, some of them beyond the buffer. Each change
    // happens while samples are still queued.
    if (n % 1000 == 0) limit->SetAttack(static_cast<float>((n / 1000) * 97 % 600));
    limit->Process(p.left, p.right);
    ASSERT_TRUE(std::isfinite(p.left) && std::isfinite(p.right));
    // Limiting never raises a sample above the input's ±2.0 range.
    ASSERT_LE(std::fabs(p.left), 2.0f);
    ++n;
  }
}

}  // namespace
}  // namespace simple_dynamics
