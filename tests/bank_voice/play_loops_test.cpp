// The twelve play loops and the voice control around them, through the real library:
// fabricated slots whose element values are their indices give exact expectations.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <vector>

#include "platform/test_control.h"
#include "tests/bank_voice/voice_fixture.h"

using namespace plughost;
using namespace voicetest;

namespace {

constexpr double kScale16 = 3.0517578125e-05;

class PlayLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::test::SetLow32Checking(true); }
  void TearDown() override { platform::test::SetLow32Checking(false); }
};

enum class Kind { kCopy, kBlock, kSweep };

const char* KindName(Kind k) {
  return k == Kind::kCopy ? "copy" : (k == Kind::kBlock ? "block" : "sweep");
}

// Selects the family member: the copy plays a steady unity rate, the block loop a steady
// rate given (or a streaming one at "Low" accuracy), the sweep a streaming rate at "High".
void UseRate(Voice& v, Kind kind, double rate) {
  if (kind == Kind::kSweep) {
    const float value = static_cast<float>(rate / 10.0);
    v->Stream(kRate, [value](int64_t) { return value; }, 0);
    v.Set(kAccuracy, 1, 0);
  } else {
    v.Rate(rate, 0);
  }
}

struct Format {
  bool int16, stereo;
};
const Format kFormats[] = {{false, false}, {false, true}, {true, false}, {true, true}};

std::string Name(Format f, Kind k) {
  return std::string(f.int16 ? "16-bit " : "float ") + (f.stereo ? "stereo " : "mono ") + KindName(k);
}

double Scale(const Format& f) { return f.int16 ? kScale16 : 1.0; }

TEST_F(PlayLoopTest, EveryMemberPlaysTheSlotOnceInEndMode) {
  // Rate 1 through the copy, rate 0.5 through the interpolating loops: element values are
  // indices, so every output is the play position (halves at rate 0.5).
  for (const Format& f : kFormats) {
    for (Kind kind : {Kind::kCopy, Kind::kBlock, Kind::kSweep}) {
      SCOPED_TRACE(Name(f, kind));
      FakeBank bank;
      SlotSpec s;
      s.frames = 50;
      s.int16 = f.int16;
      s.stereo = f.stereo;
      bank.Fill(0, s);
      Voice v(64);
      const double rate = kind == Kind::kCopy ? 1.0 : 0.5;
      UseRate(v, kind, rate);
      v.Play(bank);
      v->RunBlocks(2);
      const int played = kind == Kind::kCopy ? 49 : 98;  // elements 0 .. F - 2
      for (int k = 0; k < 128; ++k) {
        const double pos = k < played ? k * rate : 0.0;
        const float want = k < played ? static_cast<float>(pos * Scale(f)) : 0.0f;
        const float want_right =
            k < played ? static_cast<float>((f.stereo ? 1000.0 + pos : pos) * Scale(f)) : 0.0f;
        ASSERT_EQ(v.Left()[k], want) << k;
        ASSERT_EQ(v.Right()[k], want_right) << k;
      }
    }
  }
}

TEST_F(PlayLoopTest, SixteenBitScaling) {
  FakeBank bank;
  SlotSpec s;
  s.int16 = true;
  s.frames = 8;
  s.left = [](int64_t i) { return i == 0 ? 32767.0 : (i == 1 ? -32768.0 : 1.0); };
  bank.Fill(0, s);
  Voice v(64);
  v.Play(bank);
  v->RunBlocks(1);
  EXPECT_EQ(v.Left()[0], static_cast<float>(32767 * 3.0517578125e-05));
  EXPECT_EQ(v.Left()[1], -1.0f);
  EXPECT_EQ(v.Left()[2], 3.0517578125e-05f);
}

// Position model of a forward loop S..E with fraction phi, entered from 0.
std::vector<double> ForwardLoopModel(double rate, double loop_s, double loop_e, double phi, int n) {
  std::vector<double> out;
  double p = 0, end = loop_s;
  for (int k = 0; k < n; ++k) {
    out.push_back(p);
    p += rate;
    if (p >= end + phi) {
      p = loop_s + (p - phi - end);
      if (p >= loop_e) p = loop_s;
      end = loop_e;
    }
  }
  return out;
}

TEST_F(PlayLoopTest, ForwardLoopWithAndWithoutFraction) {
  struct Case {
    const char* what;
    uint32_t fraction;
    bool streaming_rate;
  } cases[] = {
      {"fraction 0, streaming rate", 0, true},
      {"fraction 1/2, streaming rate", 0x80000000u, true},
      {"fraction 1/2, steady rate", 0x80000000u, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeBank bank;
    SlotSpec s;
    s.loop_start = 100;
    s.loop_end = 200;
    s.play_mode = PLAY_MODE_LOOP;
    s.fraction = c.fraction;
    bank.Fill(0, s);
    Voice v(64);
    if (c.streaming_rate) {
      v->Stream(kRate, [](int64_t) { return 0.1f; }, 0);
      v.Set(kAccuracy, 0, 0);
    }
    v.Play(bank);
    v->RunBlocks(10);
    const double phi = c.fraction / 4294967296.0;
    const std::vector<double> want = ForwardLoopModel(1.0, 100, 200, phi, 640);
    for (int k = 0; k < 640; ++k) ASSERT_FLOAT_EQ(v.Left()[k], static_cast<float>(want[k])) << k;
  }
  // The sequence the loop is known by: ... 199, 200, then halfway between 100 and 101.
  const std::vector<double> half = ForwardLoopModel(1.0, 100, 200, 0.5, 400);
  bool seen = false;
  for (int k = 2; k < 400; ++k)
    if (half[k - 2] == 199 && half[k - 1] == 200 && half[k] == 100.5) seen = true;
  EXPECT_TRUE(seen);
}

// Position model of an alternating loop S..E entered from 0 at a constant rate.
// `turn_bias` is what the member adds on a turn at a whole-element position.
std::vector<double> AlternatingModel(double rate, double s, double e, int n, bool copy) {
  std::vector<double> out;
  double p = 0, end = s;
  bool forward = true, in_loop = false;
  for (int k = 0; k < n; ++k) {
    out.push_back(p);
    p += forward ? rate : -rate;
    if (!in_loop) {
      if (p >= end) {
        in_loop = true;
        end = e;
      }
      continue;
    }
    if (forward && p >= e) {
      p = copy ? 2 * e - p : 2 * e - p - (p == std::floor(p) ? 1 : 0);
      forward = false;
    } else if (!forward && p < s) {
      p = copy ? 2 * s - p : 2 * s - p - (p == std::floor(p) ? 1 : 0);
      forward = true;
    }
  }
  return out;
}

TEST_F(PlayLoopTest, AlternatingLoopsTurnAtBothEnds) {
  struct Case {
    Kind kind;
    double rate;
  } cases[] = {{Kind::kCopy, 1.0}, {Kind::kBlock, 1.37}, {Kind::kSweep, 1.37}};
  for (const Case& c : cases) {
    SCOPED_TRACE(KindName(c.kind));
    FakeBank bank;
    SlotSpec s;
    s.loop_start = 100;
    s.loop_end = 200;
    s.play_mode = PLAY_MODE_LOOP;
    s.alternating = true;
    bank.Fill(0, s);
    Voice v(64);
    UseRate(v, c.kind, c.rate);
    v.Play(bank);
    v->RunBlocks(12);
    // The rate as the voice sees it: the float input times ten.
    const double rate = c.kind == Kind::kCopy ? 1.0 : static_cast<double>(static_cast<float>(c.rate / 10.0) * 10.0f);
    const std::vector<double> want = AlternatingModel(rate, 100, 200, 768, c.kind == Kind::kCopy);
    for (int k = 0; k < 768; ++k) ASSERT_NEAR(v.Left()[k], want[k], 2e-4) << k;
  }
}

// An alternating loop from element 0 with a loop fraction of about 3/4, at a rate of 1/4:
// each backward leg crosses the start at -1/4, the fraction carries that back onto element
// 0, and the turn reflects it to just before element 0. The voice must go on from inside
// the data. The buffer starts its block as the bank's does, so a read before element 0
// leaves the block (AddressSanitizer reports it; a plain build reads a value below
// element 0's). The loop comes from the record, or from the "User" inputs.
TEST_F(PlayLoopTest, TurnAtALoopStartingAtElementZeroReadsNothingBeforeIt) {
  for (bool user : {false, true}) {
    for (const Format& f : kFormats) {
      for (Kind kind : {Kind::kBlock, Kind::kSweep}) {
        SCOPED_TRACE(Name(f, kind) + (user ? ", User loop" : ", Sample loop"));
        FakeBank bank;
        SlotSpec s;
        s.frames = 40;
        s.int16 = f.int16;
        s.stereo = f.stereo;
        s.left = [](int64_t i) { return 1.0 + i; };
        s.right = [](int64_t i) { return 1001.0 + i; };
        s.elements_before = 0;
        if (!user) {
          s.loop_start = 0;
          s.loop_end = 20;
          s.play_mode = PLAY_MODE_LOOP;
          s.alternating = true;
          s.fraction = 0xC0000000u;
        }
        bank.Fill(0, s);
        Voice v(64);
        UseRate(v, kind, 0.25);
        if (user) {
          v.Set(kPlayParams, 1, 0);
          v.Set(kUserLoopMode, 1, 0);     // Alternate
          v.Set(kUserPlayMode, 4, 0);     // Loop/Rel
          v.Set(kUserLoopEnd, 5.0, 0);    // 50 %: element 20; the loop start stays at 0 %
          v.Set(kUserFraction, 0.075, 0);  // 0xC0000080
        }
        v.Play(bank);
        v->RunBlocks(6);
        // Between element 0 and the element after the loop end, on both channels.
        const double scale = Scale(f);
        const double right_base = f.stereo ? 1000.0 : 0.0;
        int turns_at_start = 0;
        for (int k = 0; k < 384; ++k) {
          ASSERT_GE(v.Left()[k], static_cast<float>(1.0 * scale)) << k;
          ASSERT_LE(v.Left()[k], static_cast<float>(22.0 * scale)) << k;
          ASSERT_GE(v.Right()[k], static_cast<float>((right_base + 1.0) * scale)) << k;
          ASSERT_LE(v.Right()[k], static_cast<float>((right_base + 22.0) * scale)) << k;
          if (k > 0 && k + 1 < 384 && v.Left()[k] < static_cast<float>(1.5 * scale) &&
              v.Left()[k - 1] >= v.Left()[k] && v.Left()[k + 1] > v.Left()[k])
            ++turns_at_start;
        }
        EXPECT_EQ(turns_at_start, 2);  // two backward legs turned there
      }
    }
  }
}

TEST_F(PlayLoopTest, CopyTurnsStartAtTheLoopEndAndAfterTheLoopStart) {
  FakeBank bank;
  SlotSpec s;
  s.loop_start = 100;
  s.loop_end = 200;
  s.play_mode = PLAY_MODE_LOOP;
  s.alternating = true;
  bank.Fill(0, s);
  Voice v(64);
  v.Play(bank);
  v->RunBlocks(5);
  const auto& out = v.Left();
  EXPECT_EQ(out[199], 199.0f);
  EXPECT_EQ(out[200], 200.0f);  // the backward run starts at the loop end itself
  EXPECT_EQ(out[201], 199.0f);
  EXPECT_EQ(out[300], 100.0f);
  EXPECT_EQ(out[301], 101.0f);  // the forward run at the loop start + 1
}

TEST_F(PlayLoopTest, ReverseNoteLoopsDownAndPlaysOutToThePlayStart) {
  for (Kind kind : {Kind::kCopy, Kind::kBlock}) {
    SCOPED_TRACE(KindName(kind));
    FakeBank bank;
    SlotSpec s;
    s.loop_start = 100;
    s.loop_end = 200;
    s.play_mode = PLAY_MODE_LOOP;
    bank.Fill(0, s);
    Voice v(64);
    // -1 plays through the copy. The block loop takes a streaming -1 (-1.0000000149 as
    // the float -0.1 times ten) with a root a hair below 1, so that it runs a little slow
    // rather than a little fast and its boundaries fall on the copy's samples.
    v.Rate(-1.0, 0);
    if (kind == Kind::kBlock) {
      v->Stream(kRate, [](int64_t) { return -0.1f; }, 0);
      v.Set(kAccuracy, 0, 0);
      v.Set(kRoot, std::nextafter(0.1f, 0.0f), 0);
    }
    v.Play(bank);
    v.Set(kGate, 0.0, 400);
    v->RunBlocks(10);
    const auto& out = v.Left();
    // From one before the last element to play (F - 2) down to the loop end ...
    EXPECT_FLOAT_EQ(out[0], 298.0f);
    EXPECT_FLOAT_EQ(out[98], 200.0f);
    // ... then the loop going down from its end, again and again.
    EXPECT_FLOAT_EQ(out[99], 199.0f);
    EXPECT_FLOAT_EQ(out[198], 100.0f);
    EXPECT_FLOAT_EQ(out[199], 199.0f);
    // Released at 400 (position 100 + ...): plays on down to the play start, then stops.
    const double at_release = out[400];
    EXPECT_NEAR(out[400 + static_cast<int>(at_release)], 0.0f, 1e-3);
    EXPECT_NEAR(out[399 + static_cast<int>(at_release)], 1.0f, 1e-3);
    for (int k = 401 + static_cast<int>(at_release); k < 640; ++k) ASSERT_EQ(out[k], 0.0f) << k;
  }
}

TEST_F(PlayLoopTest, ReleaseOfAForwardLoopPlaysToThePlayEnd) {
  FakeBank bank;
  SlotSpec s;
  s.frames = 300;
  s.loop_start = 100;
  s.loop_end = 150;
  s.play_end = 250;
  s.play_mode = PLAY_MODE_LOOP;
  bank.Fill(0, s);
  Voice v(64);
  v.Play(bank);
  v.Set(kGate, 0.0, 180);  // at position 130
  v->RunBlocks(5);
  const auto& out = v.Left();
  EXPECT_EQ(out[180], 130.0f);
  EXPECT_EQ(out[298], 248.0f);  // up to the last element to play less one
  for (int k = 299; k < 320; ++k) ASSERT_EQ(out[k], 0.0f) << k;
}

TEST_F(PlayLoopTest, OscModeLoopsWhileTheVoiceLivesAndRestartsOnGate) {
  FakeBank bank;
  SlotSpec s;
  s.loop_start = 0;
  s.loop_end = 10;
  s.play_mode = PLAY_MODE_OSC;
  bank.Fill(0, s);
  Voice v(64);
  v.Play(bank);
  v.Set(kGate, 0.0, 25);
  v.Set(kGate, 1.0, 103);
  v->RunBlocks(3);
  const auto& out = v.Left();
  for (int k = 0; k < 103; ++k) ASSERT_EQ(out[k], static_cast<float>(k % 10)) << k;
  for (int k = 103; k < 192; ++k) ASSERT_EQ(out[k], static_cast<float>((k - 103) % 10)) << k;
}

// Boundary clocks of a forward loop S..E entered from 0 at an integer rate.
std::vector<int> BoundaryModel(int rate, int s, int e, int n) {
  std::vector<int> at;
  int p = 0, end = s;
  for (int k = 0; k < n; ++k) {
    p += rate;
    if (p >= end) {
      at.push_back(k);
      p = s + (p - end);
      if (p >= e) p = s;
      end = e;
    }
  }
  return at;
}

TEST_F(PlayLoopTest, CountStatusSeesEveryBoundaryAndWraps) {
  struct Case {
    int16_t wrap;
    int cycle;
  } cases[] = {{7, 8}, {0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wrap);
    FakeBank bank;
    SlotSpec s;
    s.loop_start = 100;
    s.loop_end = 104;
    s.play_mode = PLAY_MODE_LOOP;
    bank.Fill(0, s);
    Voice v(64);
    v.Set(kStatusMode, 3, 0);
    v.Set(kCountWrap, c.wrap, 0);
    v.Rate(3.0, 0);
    v->RunBlocks(1);
    v->ClearCalls();
    v.Play(bank, 64);
    v->RunBlocks(2);
    const auto got = v.Announced(kStatusOut);
    const std::vector<int> boundaries = BoundaryModel(3, 100, 104, 127);
    ASSERT_EQ(got.size(), boundaries.size() + 1);
    EXPECT_EQ(got[0].clock, 64);  // the note starts before the loop: 0
    EXPECT_EQ(got[0].value, 0.0);
    for (std::size_t i = 0; i < boundaries.size(); ++i) {
      EXPECT_EQ(got[i + 1].clock, 64 + boundaries[i] + 1) << i;
      EXPECT_EQ(got[i + 1].value, static_cast<double>(i % c.cycle + 1)) << i;
    }
    // Several boundaries fall into one run of one call.
    EXPECT_EQ(boundaries[1] - boundaries[0], 1);
  }
}

TEST_F(PlayLoopTest, CountStatusOfANoteThatStartsAtTheLoop) {
  FakeBank bank;
  SlotSpec s;
  s.loop_start = 0;
  s.loop_end = 50;
  s.play_mode = PLAY_MODE_LOOP;
  bank.Fill(0, s);
  Voice v(64);
  v.Set(kStatusMode, 3, 0);
  v.Set(kCountWrap, 7, 0);
  v->RunBlocks(1);
  v->ClearCalls();
  v.Play(bank, 64);
  v->RunBlocks(2);
  const auto got = v.Announced(kStatusOut);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].clock, 64);
  EXPECT_EQ(got[0].value, 1.0);
  EXPECT_EQ(got[1].clock, 114);
  EXPECT_EQ(got[1].value, 2.0);
  EXPECT_EQ(got[2].clock, 164);
  EXPECT_EQ(got[2].value, 3.0);
}

TEST_F(PlayLoopTest, GateRetriggerAndPulseTrigger) {
  FakeBank bank;
  SlotSpec s;
  s.loop_start = 0;
  s.loop_end = 40;
  s.play_mode = PLAY_MODE_LOOP;
  bank.Fill(0, s);
  struct Case {
    int16_t mode;
    std::vector<std::pair<int64_t, double>> want;
  } cases[] = {
      // Note at 64: 1. Boundary at 103: 0 at 104, 1 at 105. Release at 114: 0. New note at
      // 124 with the status 0: 1 at 124.
      {1, {{64, 1}, {104, 0}, {105, 1}, {114, 0}, {124, 1}}},
      // A one-sample pulse at the note and at the boundary.
      {2, {{64, 1}, {65, 0}, {104, 1}, {105, 0}, {124, 1}, {125, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Voice v(64);
    v.Set(kStatusMode, c.mode, 0);
    v->RunBlocks(1);
    v->ClearCalls();
    v.Play(bank, 64);
    v.Set(kGate, 0.0, 114);
    v.Set(kGate, 1.0, 124);
    v->RunBlocks(1);
    const auto got = v.Announced(kStatusOut);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].clock, c.want[i].first) << i;
      EXPECT_EQ(got[i].value, c.want[i].second) << i;  // the bound value at each announcement
      EXPECT_EQ(got[i].state, PS_ONE_CHANGE);
    }
  }
}

TEST_F(PlayLoopTest, GateRetriggerDipsAtANewNoteWhileHigh) {
  FakeBank bank;
  SlotSpec s;
  s.frames = 1000;
  bank.Fill(0, s);
  Voice v(64);
  v.Set(kStatusMode, 1, 0);
  v.Play(bank);
  v->RunBlocks(1);
  // A new record (a new slot) while the gate is held: the next note starts at 64 with the
  // status still 1.
  bank.Fill(1, s);
  v.Set(kSampleNo, 1, 64);
  v->ClearCalls();
  v->RunBlocks(1);
  const auto got = v.Announced(kStatusOut);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].clock, 64);
  EXPECT_EQ(got[0].value, 0.0);
  EXPECT_EQ(got[1].clock, 65);
  EXPECT_EQ(got[1].value, 1.0);
}

TEST_F(PlayLoopTest, SweepFollowsARateThatChangesSignWithinARun) {
  FakeBank bank;
  SlotSpec s;
  s.loop_start = 100;
  s.loop_end = 200;
  s.play_mode = PLAY_MODE_LOOP;
  bank.Fill(0, s);
  Voice v(64);
  v->Stream(kRate, [](int64_t clock) { return clock < 150 ? 0.1f : -0.1f; }, 0);
  v.Set(kAccuracy, 1, 0);
  v.Play(bank);
  v->RunBlocks(5);
  const auto& out = v.Left();
  for (int k = 0; k <= 150; ++k) ASSERT_EQ(out[k], static_cast<float>(k)) << k;
  // Down from 149 toward the loop start; rounded toward minus infinity a step of -0.1 * 10
  // is a hair longer than -1, so the position passes below the loop start (100) one sample
  // early and the backward crossing carries it to just below the loop end.
  for (int k = 151; k < 200; ++k) ASSERT_NEAR(out[k], 300 - k, 1e-3) << k;
  EXPECT_NEAR(out[200], 200.0f, 1e-3);
  EXPECT_LT(out[200], 200.0f);
  EXPECT_NEAR(out[201], 199.0f, 1e-3);
  EXPECT_NEAR(out[202], 198.0f, 1e-3);
}

TEST_F(PlayLoopTest, StreamingGateCutsTheRunAtItsEdges) {
  FakeBank bank;
  SlotSpec s;
  s.loop_start = 0;
  s.loop_end = 300;
  s.play_mode = PLAY_MODE_LOOP;
  bank.Fill(0, s);
  Voice v(64);
  v.Set(kStatusMode, 1, 0);
  // High from the first sample of the second run to the one before its last.
  v->Stream(kGate, [](int64_t c) { return c >= 64 && c < 127 ? 1.0f : 0.0f; }, 0);
  v.Link(bank);
  v.Set(kActive, 1, 0);
  v->RunBlocks(1);
  v->ClearCalls();
  v->RunBlocks(2);
  const auto& out = v.Left();
  for (int k = 0; k < 64; ++k) ASSERT_EQ(out[k], 0.0f) << k;
  for (int k = 64; k < 192; ++k) ASSERT_EQ(out[k], static_cast<float>(k - 64)) << k;
  // The note's streaming announcement and the release's status dip at their own samples.
  const auto status = v.Announced(kStatusOut);
  ASSERT_EQ(status.size(), 2u);
  EXPECT_EQ(status[0].clock, 64);
  EXPECT_EQ(status[0].value, 1.0);
  EXPECT_EQ(status[1].clock, 127);
  EXPECT_EQ(status[1].value, 0.0);
}

TEST_F(PlayLoopTest, UnityCopyWindowAndARateChangeMidNote) {
  // Elements alternate 0 and 1000: an interpolating loop at a rate a hair below 1 shows at
  // once, the unity copy never does.
  FakeBank bank;
  SlotSpec s;
  s.frames = 2000;
  s.rate_ratio = 0.99999994f;  // a steady rate product inside the window
  s.left = [](int64_t i) { return (i % 2) * 1000.0; };
  bank.Fill(0, s);
  Voice v(64);
  v.Play(bank);
  v.Set(kRoot, 0.1, 640);  // the same rate again: the rest of the note falls to the block loop
  v->RunBlocks(20);
  const auto& out = v.Left();
  for (int k = 0; k < 640; ++k) ASSERT_EQ(out[k], (k % 2) * 1000.0f) << k;
  bool drifted = false;
  for (int k = 641; k < 1280; ++k)
    if (out[k] != 0.0f && out[k] != 1000.0f) drifted = true;
  EXPECT_TRUE(drifted);

  // Out of the window: the block loop from the start.
  FakeBank outside;
  s.rate_ratio = 0.9999997f;
  outside.Fill(0, s);
  Voice w(64);
  w.Play(outside);
  w->RunBlocks(20);
  bool off_grid = false;
  for (float x : w.Left())
    if (x != 0.0f && x != 1000.0f) off_grid = true;
  EXPECT_TRUE(off_grid);
}

TEST_F(PlayLoopTest, LoopShiftMovesByWholeLoopsAsFarAsRoomAllows) {
  FakeBank bank;
  SlotSpec s;
  s.frames = 1000;
  s.loop_start = 0;
  s.loop_end = 100;
  s.play_mode = PLAY_MODE_LOOP;
  bank.Fill(0, s);
  Voice v(256);
  v.Set(kShiftIndex, 256, 0);
  v.Play(bank);
  v->RunBlocks(2);
  const auto& out = v.Left();
  for (int k = 0; k < 100; ++k) ASSERT_EQ(out[k], static_cast<float>(k)) << k;
  // Room after the loop start: 1000 / 100 - 1 = 9 loops.
  for (int k = 100; k < 512; ++k) ASSERT_EQ(out[k], static_cast<float>(900 + (k - 100) % 100)) << k;
}

TEST_F(PlayLoopTest, LoopLongerThanItsRoomIsNotShifted) {
  // User loop points given the wrong way round (start 80 %, end 10 %): the loop runs from
  // element 100 to 800 and has only 200 elements of room after its start.
  FakeBank bank;
  SlotSpec s;
  s.frames = 1000;
  bank.Fill(0, s);
  Voice v(256);
  v.Set(kPlayParams, 1, 0);
  v.Set(kUserPlayMode, 4, 0);
  v.Set(kUserLoopStart, 8.0, 0);
  v.Set(kUserLoopEnd, 1.0, 0);
  v.Set(kShiftIndex, 1, 0);
  v.Play(bank);
  v->RunBlocks(8);
  const auto& out = v.Left();
  // Start 0, first boundary at the loop start (800), then the loop 100 .. 800.
  for (int k = 0; k < 800; ++k) ASSERT_EQ(out[k], static_cast<float>(k)) << k;
  for (int k = 800; k < 1500; ++k) ASSERT_EQ(out[k], static_cast<float>(100 + (k - 800))) << k;
  EXPECT_EQ(out[1500], 100.0f);
}

// Magnitudes are index + 1, so each output names the element it came from.
double SignPattern(int64_t i) {
  static const int kSigns[] = {-1, -1, 1, 1, 1, -1, -1, 1, 1, -1, 1, 1, 1, 1, -1, -1};
  return kSigns[i % 16] * static_cast<double>(i + 1);
}

TEST_F(PlayLoopTest, ZeroCrossingSearchesMoveThePlayPoints) {
  struct Case {
    const char* what;
    int64_t play_start, play_end;
    int64_t first, last;  // elements played
  } cases[] = {
      // Start back to the run that begins at 2; end on past 14 .. 17 to the rise at 18.
      {"start inside a non-negative run", 4, 12, 2, 16},
      {"start on a negative sample", 6, 16, 2, 16},  // back over 6, 5 first
      {"start meets the data start", 1, 9, 0, 8},    // 1 and 0 negative: element 0
      {"end meets the data end", 10, 31, 10, 30},    // no rise after 30: F
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeBank bank;
    SlotSpec s;
    s.frames = 32;
    s.left = [](int64_t i) { return i >= 30 ? static_cast<double>(i + 1) : SignPattern(i); };
    s.play_start = c.play_start;
    s.play_end = c.play_end;
    s.zero_cross = true;
    bank.Fill(0, s);
    Voice v(64);
    v.Play(bank);
    v->RunBlocks(1);
    const auto& out = v.Left();
    const int n = static_cast<int>(c.last - c.first + 1);
    for (int k = 0; k < n; ++k)
      ASSERT_EQ(std::fabs(out[k]), static_cast<float>(c.first + k + 1)) << k;
    EXPECT_EQ(out[n], 0.0f);
  }
}

TEST_F(PlayLoopTest, NegativeZeroCountsAsNegative) {
  FakeBank bank;
  SlotSpec s;
  s.frames = 16;
  const double kValues[] = {5, 6, -1, -0.0, -0.0};
  s.left = [&](int64_t i) { return i < 5 ? kValues[i] : 10.0 + i; };
  s.play_start = 4;
  s.zero_cross = true;
  bank.Fill(0, s);
  Voice v(64);
  v.Play(bank);
  v->RunBlocks(1);
  // Back over -0.0 at 4, 3 and -1 at 2 to the run 0 .. 1, which meets the data start.
  EXPECT_EQ(v.Left()[0], 5.0f);
}

TEST_F(PlayLoopTest, UserParametersPlayTheirPercentRange) {
  FakeBank bank;
  SlotSpec s;
  s.frames = 1000;
  bank.Fill(0, s);
  Voice v(64);
  v.Set(kPlayParams, 1, 0);
  v.Set(kUserStart, 1.0, 0);  // 10 %
  v.Set(kUserEnd, 2.0, 0);    // 20 %
  v.Play(bank);
  v->RunBlocks(4);
  const auto& out = v.Left();
  for (int k = 0; k < 99; ++k) ASSERT_EQ(out[k], static_cast<float>(100 + k)) << k;
  for (int k = 99; k < 256; ++k) ASSERT_EQ(out[k], 0.0f) << k;
}

TEST_F(PlayLoopTest, ReverseNoteAtPlayEndOneReadsNothingOutsideTheSlot) {
  for (Kind kind : {Kind::kCopy, Kind::kBlock, Kind::kSweep}) {
    SCOPED_TRACE(KindName(kind));
    FakeBank bank;
    SlotSpec s;
    s.frames = 20;
    s.left = [](int64_t i) { return 1.0 + i; };
    s.play_end = 1;
    bank.Fill(0, s);
    Voice v(64);
    UseRate(v, kind, -1.0);
    if (kind == Kind::kBlock) v.Set(kRoot, 0.1000001, 0);
    v.Play(bank);
    v->RunBlocks(2);
    for (float x : v.Left()) {
      ASSERT_NE(x, static_cast<float>(kSentinel));
      ASSERT_TRUE(std::isfinite(x));
    }
  }
}

TEST_F(PlayLoopTest, HostileInputsStayInsideTheSlot) {
  const float kValues[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 3.0e9f, -7.5f};
  for (const Format& f : kFormats) {
    for (Kind kind : {Kind::kCopy, Kind::kBlock, Kind::kSweep}) {
      for (float bad : kValues) {
        SCOPED_TRACE(Name(f, kind) + " " + std::to_string(bad));
        FakeBank bank;
        SlotSpec s;
        s.frames = 37;
        s.int16 = f.int16;
        s.stereo = f.stereo;
        s.loop_start = 5;
        s.loop_end = 30;
        s.play_mode = PLAY_MODE_LOOP;
        s.alternating = true;
        s.zero_cross = true;
        s.left = [](int64_t i) { return (i % 3 == 0 ? -1.0 : 1.0) * (i + 1); };
        bank.Fill(0, s);
        Voice v(64);
        UseRate(v, kind, 1.0);
        if (kind == Kind::kSweep)
          v->Stream(kRate, [bad](int64_t c) { return c % 7 == 0 ? bad : 0.3f; }, 0);
        else if (kind == Kind::kBlock)
          v->Set(kRate, bad, 0);
        for (int row : {kUserStart, kUserEnd, kUserLoopStart, kUserLoopEnd, kUserFraction, kStartShift})
          v->Set(row, bad, 0);
        v.Set(kPlayParams, 1, 30);
        v.Set(kUserPlayMode, 4, 30);
        v.Set(kShiftIndex, 3, 30);
        v.Play(bank);
        v.Set(kGate, 0.0, 200);
        v.Set(kGate, 1.0, 230);
        v.Set(kPlayParams, 0, 300);
        v->RunBlocks(8);
        // Any read outside the slot would bring the sentinel (or a guard page) in.
        const float bound = static_cast<float>(2000.0 * Scale(f));
        for (float x : v.Left()) ASSERT_LE(std::fabs(x), bound);
        for (float x : v.Right()) ASSERT_LE(std::fabs(x), bound);
      }
    }
  }
}

TEST_F(PlayLoopTest, RoundingModeIsUnchangedAfterEveryLoop) {
  for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD}) {
    for (const Format& f : kFormats) {
      for (Kind kind : {Kind::kCopy, Kind::kBlock, Kind::kSweep}) {
        SCOPED_TRACE(Name(f, kind));
        FakeBank bank;
        SlotSpec s;
        s.int16 = f.int16;
        s.stereo = f.stereo;
        s.loop_start = 10;
        s.loop_end = 20;
        s.play_mode = PLAY_MODE_LOOP;
        s.alternating = true;
        bank.Fill(0, s);
        Voice v(64);
        UseRate(v, kind, kind == Kind::kCopy ? 1.0 : 1.37);
        v.Play(bank);
        ASSERT_EQ(std::fesetround(mode), 0);
        for (int b = 0; b < 4; ++b) {
          v->RunBlocks(1);
          ASSERT_EQ(std::fegetround(), mode);
        }
        std::fesetround(FE_TONEAREST);
      }
    }
  }
}

TEST_F(PlayLoopTest, SweepTakesWholeElementsTowardMinusInfinityInEveryMode) {
  // Elements alternate 0 and 1000, so reading the wrong pair of elements shows at once; the
  // mode in force may only move a result by its last bits.
  std::vector<float> reference;
  for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    SCOPED_TRACE(mode);
    FakeBank bank;
    SlotSpec s;
    s.loop_start = 10;
    s.loop_end = 20;
    s.play_mode = PLAY_MODE_LOOP;
    s.alternating = true;
    s.left = [](int64_t i) { return (i % 2) * 1000.0; };
    bank.Fill(0, s);
    Voice v(64);
    UseRate(v, Kind::kSweep, 1.37);
    v.Play(bank);
    std::fesetround(mode);
    v->RunBlocks(4);
    std::fesetround(FE_TONEAREST);
    if (reference.empty()) {
      reference = v.Left();
      continue;
    }
    for (std::size_t k = 0; k < reference.size(); ++k) ASSERT_NEAR(v.Left()[k], reference[k], 0.01) << k;
  }
}

}  // namespace

namespace {

// A sweep step as the voice must take it: the rate input times the exact product of the
// root, ten and the slot's rate ratio, rounded once toward minus infinity into a float.
float SweepStep(float rate_input, float rate_ratio) {
  const int saved = std::fegetround();
  std::fesetround(FE_DOWNWARD);
  volatile double q = 1.0 * 10.0 * static_cast<double>(rate_ratio);
  volatile double product = static_cast<double>(rate_input) * q;
  volatile float step = static_cast<float>(product);
  std::fesetround(saved);
  return step;
}

// `value` rounded toward minus infinity into a float.
float FloorFloat(long double value) {
  const int saved = std::fegetround();
  std::fesetround(FE_DOWNWARD);
  volatile long double v = value;
  volatile float f = static_cast<float>(v);
  std::fesetround(saved);
  return f;
}

}  // namespace

TEST_F(PlayLoopTest, SweepStepTakesTheRateFactorsUnrounded) {
  // A rate ratio whose product with ten is no float (24000 / 44100): rounding that factor
  // before the step moves the step by its last bit in about every third rate.
  const float ratio = 0.5442177f;
  const float rate = 0.10001f;
  FakeBank bank;
  SlotSpec s;
  s.frames = 300;
  s.rate_ratio = ratio;
  bank.Fill(0, s);
  Voice v(64);
  v->Stream(kRate, [rate](int64_t) { return rate; }, 0);
  v.Set(kAccuracy, 1, 0);
  v.Play(bank);
  v->RunBlocks(4);
  // Element values are their indices, so each output is the position itself, rounded
  // down into a float; the positions are exact sums of the steps.
  const float step = SweepStep(rate, ratio);
  for (int k = 0; k < 256; ++k)
    ASSERT_EQ(v.Left()[k], FloorFloat(static_cast<long double>(k) * step)) << k;
}

TEST_F(PlayLoopTest, SweepStoresThePositionFractionRoundedOnce) {
  // Three rate samples move the position to 1 - 2^-32 - 2^-60 by the end of the first run
  // (q = 1.25 exactly: root 1, ten, rate ratio 0.125). Stored to nearest, its fraction is
  // 2^32 - 2 just below element 1; a detour through a double rounds 2^31 - 0.5 - 2^-29
  // half units to the tie 2^31 - 0.5 and then up to a whole element.
  const float inputs[] = {0x1.999998p-1f, 0x1.97fffep-25f, 0x1.998ccep-48f};
  long double x = 0.0L;
  for (float in : inputs) x += SweepStep(in, 0.125f);
  ASSERT_EQ(x, 1.0L - std::ldexp(1.0L, -32) - std::ldexp(1.0L, -60));

  FakeBank bank;
  SlotSpec s;
  s.frames = 300;
  s.rate_ratio = 0.125f;
  bank.Fill(0, s);
  Voice v(64);
  v->Stream(kRate, [inputs](int64_t clock) { return clock < 3 ? inputs[clock] : 0.0f; }, 0);
  v.Set(kAccuracy, 1, 0);
  v.Play(bank);
  v->RunBlocks(2);
  // The second run starts at 1 - 2^-31, which reads as the float just below 1.
  EXPECT_EQ(v.Left()[64], FloorFloat(1.0L - std::ldexp(1.0L, -31)));
  EXPECT_LT(v.Left()[64], 1.0f);
}
