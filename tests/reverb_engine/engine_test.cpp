#include "reverb/space_reverb/reverb_engine.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kSeconds = 4.32f;

std::unique_ptr<ReverbEngine> MakeEngine(float rate = 44100.0f) {
  auto engine = std::make_unique<ReverbEngine>();
  engine->Init(rate, kSeconds);
  return engine;
}

uint32_t Bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Renders `n` samples of a unit impulse on the left input through `engine`.
void RenderImpulse(ReverbEngine& engine, int n, std::vector<float>& left, std::vector<float>& right) {
  left.assign(n, 0.0f);
  right.assign(n, 0.0f);
  for (int k = 0; k < n; ++k) {
    float l = k == 0 ? 1.0f : 0.0f;
    float r = 0.0f;
    engine.ProcessSample(l, r);
    left[k] = l;
    right[k] = r;
  }
}

TEST(ReverbEngineInit, BufferLengthFollowsRate) {
  struct Case {
    float rate;
    int length;
  };
  const Case cases[] = {{44100.0f, 190512}, {48000.0f, 207360}, {44100.9f, 190512}, {8000.0f, 34560}};
  for (const Case& c : cases) {
    EXPECT_EQ(MakeEngine(c.rate)->buffer_length(), c.length) << c.rate;
  }
}

TEST(ReverbEngineInit, RateWithoutLengthStillGetsOneElementAndRuns) {
  for (float rate : {0.0f, -44100.0f, kNaN, -kInf, 0.1f}) {
    auto engine = MakeEngine(rate);
    ASSERT_EQ(engine->buffer_length(), 1) << rate;
    float l = 0.5f, r = -0.25f;
    for (int k = 0; k < 64; ++k) engine->ProcessSample(l, r);
    float four_l[4] = {0.1f, 0.2f, 0.3f, 0.4f}, four_r[4] = {0.4f, 0.3f, 0.2f, 0.1f};
    engine->ProcessFour(four_l, four_r);
    EXPECT_TRUE(std::isfinite(l) && std::isfinite(four_l[3])) << rate;
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// Runs in a child process: lowers the address-space limit below what sixteen buffers of 190512
// floats need, then opens and runs an engine.
[[noreturn]] void InitUnderTightAddressLimit() {
  auto engine = std::make_unique<ReverbEngine>();
  FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) std::_Exit(2);
  std::fclose(statm);
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + 4ul * 1024 * 1024;
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
  engine->Init(44100.0f, kSeconds);
  if (!engine->storage_failed() || engine->buffer_length() != 1) std::_Exit(4);
  float l = 1.0f, r = 1.0f;
  for (int k = 0; k < 100; ++k) engine->ProcessSample(l, r);
  std::_Exit(std::isfinite(l) ? 0 : 5);
}
#endif

TEST(ReverbEngineInit, FailedAllocationIsAbsorbed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address limit cannot be lowered under the address sanitizer";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(InitUnderTightAddressLimit(), ::testing::ExitedWithCode(0), "");
#endif
}

TEST(ReverbEngineInit, DefaultSetup) {
  auto engine = MakeEngine();
  const int length = engine->buffer_length();
  const float combs[8] = {0.186f, 0.198f, 0.212833f, 0.226f, 0.237f, 0.2485f, 0.2595f, 0.2695f};
  const float stages[4] = {0.1853334f, 0.147f, 0.1136666f, 0.075f};
  EXPECT_EQ(engine->comb(0).size, 35435);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(engine->comb(i).size, static_cast<int>(static_cast<float>(length) * combs[i])) << i;
    EXPECT_EQ(engine->comb_tunings()[i], combs[i]);
    EXPECT_EQ(engine->comb(i).feedback, 0.849f);
    EXPECT_EQ(engine->comb(i).damp1, 0.2f);
    EXPECT_EQ(engine->comb(i).damp2, 1.0f - 0.2f);
  }
  EXPECT_EQ(engine->left_allpass(0).size, 35308);
  EXPECT_EQ(engine->right_allpass(0).size, 35326);
  for (int i = 0; i < 4; ++i) {
    const int left = static_cast<int>(static_cast<float>(length) * stages[i]);
    EXPECT_EQ(engine->left_allpass(i).size, left) << i;
    EXPECT_EQ(engine->right_allpass(i).size, left + 18) << i;
    EXPECT_EQ(engine->left_allpass(i).feedback, 0.5f);
    EXPECT_EQ(engine->right_allpass(i).feedback, 0.5f);
  }
  EXPECT_EQ(engine->comb_count(), 8);
  EXPECT_EQ(engine->allpass_count(), 4);
  EXPECT_EQ(engine->count_gain(), 0.0f);
  EXPECT_EQ(engine->fixed_gain(), 0.015f);
  EXPECT_FALSE(engine->frozen());
  EXPECT_EQ(engine->width().width_length, 4504);
  EXPECT_EQ(engine->width().width_write, 4500);
  EXPECT_EQ(engine->width().width_read, 0);

  // Any allpass tuning gives both chains the same lengths.
  engine->SetAllpassTunings(stages);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(engine->left_allpass(i).size, engine->right_allpass(i).size) << i;
  }
  EXPECT_EQ(engine->left_allpass(0).size, 35308);
}

TEST(ReverbEngineTunings, SizesAreCutAndDefined) {
  auto engine = MakeEngine();
  const int length = engine->buffer_length();
  struct Case {
    float fraction;
    int size;
  };
  const Case cases[] = {
      {1.0f, length},           {1.0000001f, length},     {1.0001f, length - 8},
      {2.5f, length - 8},
      {1e30f, length - 8},      {kInf, length - 8},       {kNaN, 0},
      {-kInf, 0},               {-1e30f, 0},              {0.0f, 0},
      {-0.5f, -length / 2},     {0.1422f, 27090},         {0.0186f, 3543},
  };
  for (const Case& c : cases) {
    float combs[8];
    float stages[4];
    for (float& f : combs) f = c.fraction;
    for (float& f : stages) f = c.fraction;
    engine->SetCombTunings(combs);
    engine->SetAllpassTunings(stages);
    EXPECT_EQ(engine->comb(7).size, c.size) << c.fraction;
    EXPECT_EQ(engine->left_allpass(3).size, c.size) << c.fraction;
    EXPECT_EQ(engine->right_allpass(3).size, c.size) << c.fraction;
  }
}

TEST(ReverbEngineTunings, ShrinkingAndCutSizesStayInsideBuffers) {
  // Long sizes first, then short, zero, negative and cut ones on the running state; the address
  // sanitizer build proves no access leaves the buffers.
  auto engine = MakeEngine(1000.0f);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  const float settings[][2] = {{1.0f, 1.0f}, {0.01f, 0.002f}, {0.0f, -0.3f}, {3.0f, 1.0f}, {kNaN, kInf}};
  for (const auto& s : settings) {
    float combs[8];
    float stages[4];
    for (float& f : combs) f = s[0];
    for (float& f : stages) f = s[1];
    engine->SetCombTunings(combs);
    engine->SetAllpassTunings(stages);
    for (int k = 0; k < 5000; ++k) {
      float l = noise(rng), r = noise(rng);
      engine->ProcessSample(l, r);
    }
  }
  for (int i = 0; i < 8; ++i) {
    EXPECT_LT(engine->comb(i).index, engine->buffer_length());
    EXPECT_GE(engine->comb(i).index, 0);
  }
}

TEST(ReverbEngineWidth, Mapping) {
  struct Case {
    float x;
    int length;  // width_length; 3 or less passes the comb sum through
  };
  const Case cases[] = {
      {0.5f, 4504}, {2.0f, 9904}, {1.1f, 9904},   {0.0f, 4},     {0.1234f, 1112},
      {-0.1f, -896}, {kInf, 9904}, {1e30f, 9904}, {-0.0001f, 4},
  };
  for (const Case& c : cases) {
    auto engine = MakeEngine(1000.0f);
    engine->SetWidth(c.x);
    EXPECT_EQ(engine->width().width_length, c.length) << c.x;
    EXPECT_EQ(engine->width().width_write, c.length - 4) << c.x;
    EXPECT_EQ(engine->width().width_read, 0) << c.x;
  }
  for (float x : {-kInf, -1e30f, -3e5f}) {
    auto engine = MakeEngine(1000.0f);
    engine->SetWidth(x);
    EXPECT_LE(engine->width().width_length, 3) << x;
  }
  auto engine = MakeEngine(1000.0f);
  engine->SetWidth(0.25f);
  engine->SetWidth(kNaN);
  EXPECT_EQ(engine->width().width_length, 2252);  // a NaN leaves the width unchanged
}

TEST(ReverbEngineWidth, RightChannelIsHalfPlusDelayedCombSum) {
  struct Case {
    float x;
    int delay;  // -1: pass-through
  };
  for (const Case& c : {Case{0.5f, 4500}, Case{0.0f, 0}, Case{0.01f, 88}, Case{-0.1f, -1}}) {
    auto engine = MakeEngine(8000.0f);
    engine->SetAllpassCount(0);
    engine->SetWidth(c.x);
    std::vector<float> left, right;
    RenderImpulse(*engine, 12000, left, right);
    bool any = false;
    for (int k = 0; k < 12000; ++k) {
      float expected = left[k];
      if (c.delay >= 0) {
        expected = 0.5f * left[k] + (k >= c.delay ? left[k - c.delay] : 0.0f);
      }
      ASSERT_EQ(Bits(right[k]), Bits(expected)) << "width " << c.x << " sample " << k;
      any = any || left[k] != 0.0f;
    }
    EXPECT_TRUE(any);
  }
}

TEST(ReverbEngineCounts, CountGainAndClamps) {
  auto engine = MakeEngine(1000.0f);
  const float gains[5] = {0.065f, 0.04f, 0.025f, 0.01f, 0.0f};
  for (int16_t n = 0; n <= 4; ++n) {
    engine->SetAllpassCount(n);
    EXPECT_EQ(engine->count_gain(), gains[n]);
    EXPECT_EQ(engine->allpass_count(), n);
  }
  engine->SetAllpassCount(2);
  engine->SetAllpassCount(5);
  EXPECT_EQ(engine->count_gain(), 0.025f);  // outside the table: unchanged
  EXPECT_EQ(engine->allpass_count(), 4);
  engine->SetAllpassCount(-3);
  EXPECT_EQ(engine->count_gain(), 0.025f);
  EXPECT_EQ(engine->allpass_count(), 0);
  engine->SetCombCount(9);
  EXPECT_EQ(engine->comb_count(), 8);
  engine->SetCombCount(-1);
  EXPECT_EQ(engine->comb_count(), 0);
  engine->SetCombCount(3);
  EXPECT_EQ(engine->comb_count(), 3);
}

TEST(ReverbEngineProcess, OneCombImpulse) {
  // One comb, no allpass: the impulse comes back after exactly one comb length, scaled by the
  // comb input gain (fixed 0.015 plus 0.065 for no allpass stage).
  auto engine = MakeEngine();
  engine->SetCombCount(1);
  engine->SetAllpassCount(0);
  const int delay = engine->comb(0).size;
  std::vector<float> left, right;
  RenderImpulse(*engine, delay + 2, left, right);
  for (int k = 0; k < delay; ++k) ASSERT_EQ(left[k], 0.0f) << k;
  EXPECT_EQ(left[delay], (0.015f + 0.065f) * 1.0f);
  EXPECT_EQ(left[delay + 1], 0.0f);
}

TEST(ReverbEngineProcess, NoCombsNoAllpassesIsSilent) {
  auto engine = MakeEngine(1000.0f);
  engine->SetCombCount(0);
  engine->SetAllpassCount(0);
  for (int k = 0; k < 9000; ++k) {
    float l = 0.7f, r = -0.2f;
    engine->ProcessSample(l, r);
    ASSERT_EQ(l, 0.0f);
    ASSERT_EQ(r, 0.0f);
  }
}

// Shared set-ups for the ProcessFour comparison: short lengths so feedback is exercised.
void Configure(ReverbEngine& engine, int variant) {
  const float combs[8] = {0.011f, 0.0123f, 0.0137f, 0.0149f, 0.0161f, 0.0173f, 0.0188f, 0.0199f};
  const float stages[4] = {0.0051f, 0.0039f, 0.0027f, 0.0013f};
  engine.SetCombTunings(combs);
  engine.SetAllpassTunings(stages);
  engine.SetRoomSize(0.9f);
  engine.SetDamp(0.3f);
  engine.SetWidth(0.02f);
  switch (variant) {
    case 1:
      engine.SetCombCount(3);
      engine.SetAllpassCount(1);
      engine.SetWidth(0.0f);
      break;
    case 2:
      engine.SetFreeze(true);
      break;
    case 3:
      engine.SetAllpassCount(0);
      engine.SetWidth(-1.0f);
      break;
    default:
      break;
  }
}

TEST(ReverbEngineProcess, ProcessFourMatchesFourSingleSamplesBitForBit) {
  for (int variant = 0; variant < 4; ++variant) {
    auto single = MakeEngine(44100.0f);
    auto four = MakeEngine(44100.0f);
    Configure(*single, variant);
    Configure(*four, variant);
    std::mt19937 rng(11 + variant);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    constexpr int kSamples = 8192;
    // One float past an aligned start: ProcessFour must not need 16-byte alignment.
    std::vector<float> storage_l(kSamples + 4), storage_r(kSamples + 4);
    float* in_l = storage_l.data() + 1;
    float* in_r = storage_r.data() + 1;
    for (int k = 0; k < kSamples; ++k) {
      in_l[k] = noise(rng);
      in_r[k] = k % 1000 < 500 ? noise(rng) : 0.0f;
    }
    for (int k = 0; k < kSamples; k += 4) {
      float l[4], r[4];
      for (int j = 0; j < 4; ++j) {
        l[j] = in_l[k + j];
        r[j] = in_r[k + j];
        single->ProcessSample(l[j], r[j]);
      }
      four->ProcessFour(in_l + k, in_r + k);
      for (int j = 0; j < 4; ++j) {
        ASSERT_EQ(Bits(in_l[k + j]), Bits(l[j])) << "variant " << variant << " sample " << k + j;
        ASSERT_EQ(Bits(in_r[k + j]), Bits(r[j])) << "variant " << variant << " sample " << k + j;
      }
    }
  }
}

// ProcessBlock runs stretches without wraps side by side and everything else group by group;
// across tunings that make lines straight, one-sample, tiny or mixed, and changes between
// calls, it must give exactly what ProcessSample gives.
TEST(ReverbEngineProcess, ProcessBlockMatchesSingleSamplesBitForBit) {
  struct Setting {
    const char* what;
    float comb;      // comb i gets comb × (1 + 0.07 i)
    float stages[4];
    int16_t combs;
    int16_t allpasses;
    float width;
    bool freeze;
    bool denormals = false;  // denormals planted where every line reads next; silent input
  };
  const Setting settings[] = {
      {"long combs, one-sample allpasses", 0.05f, {0.0f, 0.0f, 0.0f, 0.0f}, 8, 4, 0.5f, false},
      {"long combs, long allpasses", 0.3f, {0.004f, 0.003f, 0.002f, 0.001f}, 8, 4, 0.7f, false},
      {"five combs, two stages", 0.02f, {0.003f, 0.001f, 0.0f, 0.0f}, 5, 2, 0.1f, false},
      {"mixed allpass kinds", 0.02f, {0.0f, 0.002f, 0.0f, 0.0001f}, 8, 4, 0.2f, false},
      {"tiny lines", 0.00003f, {0.00003f, 0.00006f, 0.0001f, 0.00012f}, 8, 4, 0.0005f, false},
      {"width zero, one comb", 0.01f, {0.001f, 0.001f, 0.001f, 0.001f}, 1, 3, 0.0f, false},
      {"width bypassed, no allpass", 0.01f, {0.0f, 0.0f, 0.0f, 0.0f}, 3, 0, -1.0f, false},
      {"shrunk below the running index", 0.002f, {0.0003f, 0.0f, 0.0002f, 0.0f}, 8, 4, 0.3f, false},
      {"frozen", 0.04f, {0.002f, 0.002f, 0.001f, 0.001f}, 7, 4, 0.4f, true},
      {"no comb", 0.04f, {0.002f, 0.002f, 0.001f, 0.001f}, 0, 4, 0.4f, false},
      {"one-sample allpasses again", 0.1f, {0.0f, 0.0f, 0.0f, 0.0f}, 8, 4, 1.0f, false},
      {"denormals, one-sample allpasses", 0.05f, {0.0f, 0.0f, 0.0f, 0.0f}, 8, 4, 0.5f, false, true},
      {"denormals, long allpasses", 0.05f, {0.004f, 0.003f, 0.002f, 0.001f}, 8, 4, 0.5f, false, true},
  };
  const float denormal = std::numeric_limits<float>::denorm_min() * 77.0f;
  auto plant = [&](ReverbEngine& e) {
    auto line = [&](float* buffer, int index) {
      for (int k = 0; k < 64 && index + k < e.buffer_length(); ++k) buffer[index + k] = denormal;
      buffer[0] = denormal;
    };
    for (int i = 0; i < 8; ++i) line(e.comb(i).buffer, e.comb(i).index);
    for (int i = 0; i < 4; ++i) {
      line(e.left_allpass(i).buffer, e.left_allpass(i).index);
      line(e.right_allpass(i).buffer, e.right_allpass(i).index);
    }
  };
  ReverbEngine single, block;
  single.Init(8000.0f, kSeconds);
  block.Init(8000.0f, kSeconds);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> left(512), right(512);
  for (int round = 0; round < 2; ++round) {
    for (const Setting& s : settings) {
      SCOPED_TRACE(s.what);
      float combs[8];
      for (int i = 0; i < 8; ++i) combs[i] = s.comb * (1.0f + 0.07f * i);
      for (ReverbEngine* e : {&single, &block}) {
        e->SetCombTunings(combs);
        e->SetAllpassTunings(s.stages);
        e->SetCombCount(s.combs);
        e->SetAllpassCount(s.allpasses);
        e->SetWidth(s.width);
        e->SetFreeze(s.freeze);
        if (round == 1) e->Mute();
        if (s.denormals) plant(*e);
      }
      for (int call = 0; call < 60; ++call) {
        const int n = 4 * static_cast<int>(1 + rng() % 128);
        for (int k = 0; k < n; ++k) {
          left[k] = s.denormals ? 0.0f : noise(rng);
          right[k] = s.denormals || k % 7 == 0 ? 0.0f : noise(rng);
        }
        std::vector<float> l(left.begin(), left.begin() + n), r(right.begin(), right.begin() + n);
        if (call % 2 == 0) {
          block.ProcessBlock(l.data(), r.data(), n);  // in place
        } else {
          std::fill(l.begin(), l.end(), kNaN);
          std::fill(r.begin(), r.end(), kNaN);
          block.ProcessBlock(left.data(), right.data(), l.data(), r.data(), n);
        }
        for (int k = 0; k < n; ++k) {
          float sl = left[k], sr = right[k];
          single.ProcessSample(sl, sr);
          ASSERT_EQ(Bits(l[k]), Bits(sl)) << "round " << round << " call " << call << " sample " << k;
          ASSERT_EQ(Bits(r[k]), Bits(sr)) << "round " << round << " call " << call << " sample " << k;
        }
      }
      for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(block.comb(i).index, single.comb(i).index) << i;
        ASSERT_EQ(Bits(block.comb(i).filter_store), Bits(single.comb(i).filter_store)) << i;
      }
      for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(block.left_allpass(i).index, single.left_allpass(i).index) << i;
        ASSERT_EQ(block.right_allpass(i).index, single.right_allpass(i).index) << i;
      }
      ASSERT_EQ(block.width().width_write, single.width().width_write);
      ASSERT_EQ(block.width().width_read, single.width().width_read);
    }
  }
  // Same contents, and the same written extents for the clears that follow.
  const size_t bytes = sizeof(float) * static_cast<size_t>(block.buffer_length());
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(std::memcmp(block.comb(i).buffer, single.comb(i).buffer, bytes), 0) << i;
    EXPECT_EQ(block.comb(i).marks.wrap_end, single.comb(i).marks.wrap_end) << i;
    EXPECT_EQ(block.comb(i).marks.cleared_at, single.comb(i).marks.cleared_at) << i;
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(std::memcmp(block.left_allpass(i).buffer, single.left_allpass(i).buffer, bytes), 0);
    EXPECT_EQ(std::memcmp(block.right_allpass(i).buffer, single.right_allpass(i).buffer, bytes), 0);
    EXPECT_EQ(block.left_allpass(i).marks.wrap_end, single.left_allpass(i).marks.wrap_end) << i;
    EXPECT_EQ(block.right_allpass(i).marks.wrap_end, single.right_allpass(i).marks.wrap_end) << i;
  }
  EXPECT_EQ(std::memcmp(block.width().width_ring, single.width().width_ring,
                        sizeof block.width().width_ring), 0);
}

TEST(ReverbEngineState, RoomDampAndFreeze) {
  auto engine = MakeEngine(1000.0f);
  engine->SetRoomSize(0.5f);
  EXPECT_EQ(engine->room_size(), 0.5f * 0.298f + 0.7f);
  engine->SetDamp(0.5f);
  EXPECT_EQ(engine->damp(), 0.2f);
  engine->SetFreeze(true);
  EXPECT_EQ(engine->room_feedback(), 1.0f);
  EXPECT_EQ(engine->damp_now(), 0.0f);
  EXPECT_EQ(engine->fixed_gain(), 0.0f);
  EXPECT_EQ(engine->comb(3).feedback, 1.0f);
  EXPECT_EQ(engine->comb(3).damp2, 1.0f);
  engine->SetRoomSize(0.0f);  // still frozen: feedback stays 1
  EXPECT_EQ(engine->comb(3).feedback, 1.0f);
  engine->SetFreeze(false);
  EXPECT_EQ(engine->room_feedback(), 0.7f);
  EXPECT_EQ(engine->comb(3).feedback, 0.7f);
  EXPECT_EQ(engine->comb(3).damp1, 0.2f);
  EXPECT_EQ(engine->fixed_gain(), 0.015f);
}

TEST(ReverbEngineState, FreezeHoldsSoundAndMuteClearsIt) {
  auto engine = MakeEngine(1000.0f);
  const float combs[8] = {0.01f, 0.011f, 0.012f, 0.013f, 0.014f, 0.015f, 0.016f, 0.017f};
  engine->SetCombTunings(combs);
  for (int k = 0; k < 100; ++k) {
    float l = 0.5f, r = 0.5f;
    engine->ProcessSample(l, r);
  }
  engine->SetFreeze(true);
  float level = 0.0f;
  for (int k = 0; k < 20000; ++k) {
    float l = 1.0f, r = 1.0f;  // count_gain 0 with four stages: the input does not reach the combs
    engine->ProcessSample(l, r);
    if (k >= 19900) level = std::max(level, std::fabs(l));
  }
  EXPECT_GT(level, 0.01f);  // lossless while frozen
  engine->Mute();
  for (int k = 0; k < 20000; ++k) {
    float l = 0.0f, r = 0.0f;
    engine->ProcessSample(l, r);
    ASSERT_EQ(l, 0.0f) << k;
    ASSERT_EQ(r, 0.0f) << k;
  }
}

TEST(ReverbEngineState, MuteKeepsFiniteFilterStateAndClearsNonFinite) {
  auto engine = MakeEngine(1000.0f);
  for (int k = 0; k < 2000; ++k) {
    float l = 0.3f, r = 0.1f;
    engine->ProcessSample(l, r);
  }
  const float store = engine->comb(0).filter_store;
  const int index = engine->comb(0).index;
  ASSERT_NE(store, 0.0f);
  engine->Mute();
  EXPECT_EQ(engine->comb(0).filter_store, store);
  EXPECT_EQ(engine->comb(0).index, index);

  // One NaN sample poisons every comb's low-pass; Mute must bring the reverb back.
  float l = kNaN, r = 0.0f;
  engine->ProcessSample(l, r);
  for (int k = 0; k < 2000; ++k) {
    l = 0.0f;
    r = 0.0f;
    engine->ProcessSample(l, r);
  }
  ASSERT_TRUE(std::isnan(engine->comb(0).filter_store));
  engine->Mute();
  float peak = 0.0f;
  for (int k = 0; k < 2000; ++k) {
    l = k == 0 ? 1.0f : 0.0f;
    r = 0.0f;
    engine->ProcessSample(l, r);
    ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << k;
    peak = std::max(peak, std::fabs(l));
  }
  EXPECT_GT(peak, 0.0f);
}

TEST(ReverbEngineState, DenormalsReadBackAsZero) {
  const float denormal = std::numeric_limits<float>::denorm_min() * 1000.0f;
  ASSERT_EQ(Bits(denormal) & 0x7F800000u, 0u);
  ASSERT_NE(denormal, 0.0f);

  auto engine = MakeEngine(1000.0f);
  engine->SetCombCount(1);
  engine->SetAllpassCount(0);
  engine->SetWidth(-1.0f);
  engine->comb(0).buffer[engine->comb(0).index] = denormal;
  float l = 0.0f, r = 0.0f;
  engine->ProcessSample(l, r);
  EXPECT_EQ(Bits(l), 0u);
  EXPECT_EQ(Bits(engine->comb(0).filter_store), 0u);

  engine->SetCombCount(0);
  engine->SetAllpassCount(1);
  engine->left_allpass(0).buffer[engine->left_allpass(0).index] = denormal;
  l = 0.0f;
  r = 0.0f;
  engine->ProcessSample(l, r);
  EXPECT_EQ(Bits(l), 0u);
}

}  // namespace

// Mute clears only what the delay lines wrote since the last clear; the engine must still end
// every clear exactly as a clear of all sixteen buffers and the whole width ring would leave it.
namespace mute_extent {

void ClearWhole(ReverbEngine& engine) {
  const size_t bytes = static_cast<size_t>(engine.buffer_length()) * sizeof(float);
  for (int i = 0; i < ReverbEngine::kCombs; ++i) std::memset(engine.comb(i).buffer, 0, bytes);
  for (int i = 0; i < ReverbEngine::kStages; ++i) {
    std::memset(engine.left_allpass(i).buffer, 0, bytes);
    std::memset(engine.right_allpass(i).buffer, 0, bytes);
  }
  std::memset(const_cast<float*>(engine.width().width_ring), 0, sizeof engine.width().width_ring);
}

bool AllZero(const ReverbEngine& engine) {
  auto zero = [&](const float* b, int n) {
    return std::all_of(b, b + n, [](float v) { return Bits(v) == 0; });
  };
  const int n = engine.buffer_length();
  for (int i = 0; i < ReverbEngine::kCombs; ++i)
    if (!zero(engine.comb(i).buffer, n)) return false;
  for (int i = 0; i < ReverbEngine::kStages; ++i)
    if (!zero(engine.left_allpass(i).buffer, n) || !zero(engine.right_allpass(i).buffer, n)) return false;
  return zero(engine.width().width_ring, WidthDelay::kRingSize);
}

struct Step {
  const char* what;
  float comb;      // every comb's fraction (spread a little per comb)
  float allpass;   // every stage's fraction
  float width;
  bool freeze;
  int samples;     // rendered after the settings, before the mute
  bool mute;
};

TEST(ReverbEngineMute, ClearsWhatWasWrittenAsAWholeClearWould) {
  const Step steps[] = {
      {"large, less than one lap", 0.9f, 0.5f, 0.5f, false, 20000, true},
      {"large, past one lap of the longest line", 0.99f, 0.6f, 1.0f, false, 40000, true},
      {"small, many laps", 0.01f, 0.004f, 0.1f, false, 9000, true},
      {"large again from the small positions", 0.95f, 0.7f, 2.0f, false, 15000, false},
      {"shrunk below the running index, no mute between", 0.002f, 0.001f, 0.0f, false, 500, true},
      {"mute with nothing written", 0.002f, 0.001f, 0.0f, false, 0, true},
      {"frozen large", 1.2f, 0.9f, 0.7f, true, 30000, true},
      {"one-sample lines", 0.0f, 0.0f, -0.1f, false, 300, true},
      {"large to finish", 0.97f, 0.8f, 0.5f, false, 36000, true},
  };
  ReverbEngine tracked, whole;
  tracked.Init(8000.0f, kSeconds);
  whole.Init(8000.0f, kSeconds);
  std::mt19937 noise(7);
  std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    float combs[ReverbEngine::kCombs], stages[ReverbEngine::kStages];
    for (int i = 0; i < ReverbEngine::kCombs; ++i) combs[i] = step.comb * (1.0f - 0.01f * i);
    for (int i = 0; i < ReverbEngine::kStages; ++i) stages[i] = step.allpass * (1.0f - 0.02f * i);
    for (ReverbEngine* e : {&tracked, &whole}) {
      e->SetCombTunings(combs);
      e->SetAllpassTunings(stages);
      e->SetWidth(step.width);
      e->SetFreeze(step.freeze);
    }
    for (int k = 0; k < step.samples; ++k) {
      float l = sample(noise), r = sample(noise);
      float wl = l, wr = r;
      tracked.ProcessSample(l, r);
      whole.ProcessSample(wl, wr);
      ASSERT_EQ(Bits(l), Bits(wl)) << k;
      ASSERT_EQ(Bits(r), Bits(wr)) << k;
    }
    if (step.mute) {
      tracked.Mute();
      whole.Mute();
      ClearWhole(whole);
      ASSERT_TRUE(AllZero(tracked));
    }
  }
  // The tails after the last clear match too.
  for (int k = 0; k < 5000; ++k) {
    float l = k == 0 ? 1.0f : 0.0f, r = 0.0f, wl = l, wr = r;
    tracked.ProcessSample(l, r);
    whole.ProcessSample(wl, wr);
    ASSERT_EQ(Bits(l), Bits(wl)) << k;
    ASSERT_EQ(Bits(r), Bits(wr)) << k;
  }
}

}  // namespace mute_extent
