// transposer driven through its built library by the stand-in host. At 44.1 kHz the default
// 60 ms window gives a near-tap sweep of 1323 samples and a far tap 1323 samples behind it.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "plughost/plughost.h"
#include "tests/common/module_test.h"

using namespace plughost;

namespace {

using testkit::Bits;
using testkit::Noise;

enum Row : int {
  kAudio = 0, kPreDelay = 1, kPitchShift = 2, kWindow = 3, kOut = 4, kSystem = 5,
  kWaveQuality = 6, kPitchMode = 7, kActive = 8, kMonoMode = 9, kGate = 10,
};
enum System : int { kBypass = 0, kA = 1, kB = 2, kC = 3, kD = 4 };
enum Mode : int { kOctave = 0, kSemitone = 1, kRatio = 2 };

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 64;
constexpr int kSpan = 1323;  // half a 60 ms window, and the far tap's distance
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::shared_ptr<Library> Shifter() { return testkit::LoadModule("transposer"); }

intptr_t NullHost(void*, int32_t, int32_t, intptr_t, void*, float) { return 0; }

std::unique_ptr<Instance> Make(Options options = {}) {
  return testkit::OpenInstance(Shifter(), kRate, kBlock, options);
}

// Switched on at clock 0 with `system`. "Active" resets the phase by the System in force
// (0.5 for B and D, else 0); `start_as` lets `system` run from that System's phase.
std::unique_ptr<Instance> Running(int system, int start_as = -1) {
  auto inst = Make();
  inst->Set(kSystem, start_as < 0 ? system : start_as, 0);
  inst->Set(kActive, 1, 0);
  if (start_as >= 0) inst->Set(kSystem, system, 0);
  return inst;
}

float Impulse(int64_t clock) { return clock == 100 ? 1.0f : 0.0f; }
float NoiseIn(int64_t clock) { return Noise(clock, 0x7A11u); }

std::vector<HostCall> OutStates(Instance& inst) {
  std::vector<HostCall> states;
  for (const HostCall& c : inst.CallsOf(AUDIO_HOST_SET_PIN_STATE))
    if (c.index == kOut) states.push_back(c);
  return states;
}

// ---- Identity and pins -------------------------------------------------------------------

TEST(TransposerIdentityTest, PropertiesOnlyForIndexZero) {
  const Identity id = ReadIdentity(*Shifter(), 0);
  EXPECT_EQ(id.result, 1);
  EXPECT_EQ(id.name, "transposer");
  EXPECT_EQ(id.id, "transposer");
  EXPECT_EQ(id.kit_version, 2230);
  EXPECT_FALSE(id.wrote_module_flags);
  EXPECT_FALSE(id.wrote_extra_flags);
  const std::string note =
      "\n\n**NOTE Max Pre-Delay & Window(ms) is for 44.1/48Khz system : Use Half Max Range "
      "for 96Khz support**\n\nPre-Delay(ms): Delay time\nPitch Shift: ";
  EXPECT_NE(id.about.find(note), std::string::npos);
  EXPECT_NE(id.about.find("\n   Good general range is 60-100ms\nSystem: "), std::string::npos);
  const std::string last = "\nGate(Poly Reset): Link if used in a Polyphonic chain";
  ASSERT_GE(id.about.size(), last.size());
  EXPECT_EQ(id.about.substr(id.about.size() - last.size()), last);

  const Identity other = ReadIdentity(*Shifter(), 1);
  EXPECT_EQ(other.result, 0);
  EXPECT_FALSE(other.wrote_kit_version);
  EXPECT_FALSE(other.wrote_name || other.wrote_id || other.wrote_about);
  EXPECT_FALSE(other.wrote_module_flags || other.wrote_extra_flags);
}

TEST(TransposerIdentityTest, MakesBothPartsAndNothingElse) {
  auto* audio = static_cast<AudioHostRecord*>(Shifter()->MakeModule(0, 1, &NullHost, 1));
  auto* gui = static_cast<GuiHostRecord*>(Shifter()->MakeModule(0, 2, &NullHost, 1));
  ASSERT_NE(audio, nullptr);
  ASSERT_NE(gui, nullptr);
  EXPECT_EQ(gui->magic, GUI_RECORD_MAGIC);
  EXPECT_EQ(Shifter()->MakeModule(1, 1, &NullHost, 1), nullptr);
  EXPECT_EQ(Shifter()->MakeModule(0, 3, &NullHost, 1), nullptr);
  audio->dispatch_entry(audio, AUDIO_OP_CLOSE, 0, 0, nullptr, 0.0f);
  gui->dispatch_entry(gui, GUI_OP_CLOSE, 0, 0, nullptr, 0.0f);
}

TEST(TransposerPinTest, TableAsTheHostReadsIt) {
  Instance inst(Shifter());
  ASSERT_EQ(inst.Rows().size(), 11u);
  testkit::ExpectAudioRows(
      inst.Rows(),
      {
          {kAudio, "Audio", DR_IN, DT_FSAMPLE, "0", nullptr, IO_FLAG_200},
          {kPreDelay, "Pre-Delay (ms)", DR_IN, DT_FSAMPLE, "0.000", "1000,0,1000,0"},
          {kPitchShift, "Pitch Shift", DR_IN, DT_FSAMPLE, "0.000", "2,-3,2,-3"},
          {kWindow, "Window (ms)", DR_IN, DT_FSAMPLE, "60.000", "300,1,300,1"},
          {kOut, "Out", DR_OUT, DT_FSAMPLE, nullptr, nullptr},
          {kSystem, "System", DR_IN, DT_CHOICE, "0", "Bypass,A,B,C,D"},
          {kWaveQuality, "Wave Quality", DR_IN, DT_CHOICE, "1", "Low,High"},
          {kPitchMode, "Pitch Shift Mode", DR_IN, DT_CHOICE, "1", "Octave,Semitone,Ratio"},
          {kActive, "Active", DR_IN, DT_CHOICE, "0", "OFF,ON"},
          {kMonoMode, "Midi_to_CV:Mono Mode(Poly Reset)", DR_IN, DT_CHOICE, "0", "On=1,Off=0"},
          {kGate, "Midi_to_CV:Gate(Poly Reset)", DR_IN, DT_FSAMPLE, "0", nullptr},
      });
}

// ---- Process choice, bypass, silence and sleep -------------------------------------------

TEST(TransposerProcessTest, OpenChoosesNothingUntilAChoicePinChanges) {
  Options options;
  options.initial_events = false;
  auto inst = Make(options);
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_PROCESS_CHANGED), 0);
  // Stream pins update parameters only.
  inst->Set(kAudio, 0.3, 0);
  inst->Set(kPitchShift, 0.1, 0);
  inst->Set(kWindow, 3.0, 0);
  inst->Set(kGate, 0.5, 0);
  inst->RunBlocks(1);
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_PROCESS_CHANGED), 0);

  inst->Set(kActive, 1, kBlock);  // System Bypass
  inst->RunBlocks(1);
  EXPECT_EQ(inst->CountCalls(AUDIO_HOST_PROCESS_CHANGED), 1);
  for (int k = kBlock; k < 2 * kBlock; ++k) ASSERT_EQ(inst->Captured(kOut)[k], 0.3f) << k;
}

TEST(TransposerProcessTest, ActiveOffWritesZerosAndSleepsWithoutFurtherAnnouncement) {
  auto inst = Make();  // "Active" OFF by default
  inst->Stream(kAudio, NoiseIn, 0);
  inst->RunBlocks(3);
  const auto& out = inst->Captured(kOut);
  for (int k = 0; k < kBlock; ++k) ASSERT_EQ(out[k], 0.0f) << k;
  const auto states = OutStates(*inst);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].value, PS_ONE_CHANGE);
  EXPECT_TRUE(inst->asleep());
  ASSERT_EQ(inst->CountCalls(AUDIO_HOST_SLEEP), 1);
  EXPECT_EQ(inst->CallsOf(AUDIO_HOST_SLEEP)[0].clock, 0);  // within the first block
}

TEST(TransposerProcessTest, BypassCopiesAndSleepsOnlyWhileTheInputHolds) {
  auto still = Running(kBypass);
  still->Set(kAudio, 0.3, 0);
  still->RunBlocks(3);
  for (int k = 0; k < kBlock; ++k) ASSERT_EQ(still->Captured(kOut)[k], 0.3f) << k;
  EXPECT_TRUE(still->asleep());
  const auto states = OutStates(*still);
  ASSERT_EQ(states.size(), 2u);  // OFF at the initial events, then ON
  EXPECT_EQ(states[0].value, PS_ONE_CHANGE);
  EXPECT_EQ(states[1].value, PS_STREAMING);

  auto moving = Running(kBypass);
  moving->Stream(kAudio, NoiseIn, 0);
  moving->RunBlocks(10);
  EXPECT_FALSE(moving->asleep());
  EXPECT_EQ(moving->CountCalls(AUDIO_HOST_SLEEP), 0);
  const auto& out = moving->Captured(kOut);
  for (int k = 0; k < 10 * kBlock; ++k) ASSERT_EQ(Bits(out[k]), Bits(NoiseIn(k))) << k;
}

TEST(TransposerProcessTest, ShiftingNeverSleeps) {
  for (int system : {kA, kB, kC, kD}) {
    auto inst = Running(system);
    inst->Set(kAudio, 0.3, 0);
    inst->RunBlocks(40);
    EXPECT_EQ(inst->CountCalls(AUDIO_HOST_SLEEP), 0) << system;
  }
}

// Only the choice pins reload the countdown: a stream pin wakes the bypass for one call.
TEST(TransposerProcessTest, ChoicePinsReloadTheCountdown) {
  struct Case {
    int row;
    double value;
    bool asleep_after;
  };
  for (const Case& c : {Case{kPitchShift, 0.05, true}, Case{kWaveQuality, 0, false},
                        Case{kMonoMode, 1, false}}) {
    auto inst = Running(kBypass);
    inst->Set(kAudio, 0.3, 0);
    inst->RunBlocks(2);
    ASSERT_TRUE(inst->asleep());
    inst->Set(c.row, c.value, 2 * kBlock + 32);
    inst->RunBlocks(1);  // one call of 32 samples
    EXPECT_EQ(inst->asleep(), c.asleep_after) << c.row;
  }
}

// ---- The shifting loop --------------------------------------------------------------------

// Pitch 0 holds the phase: two copies of the input, weighted by the law at that phase. At
// 0.5 the near tap reads halfway between 661 and 662 samples back, the far tap 1323 further.
TEST(TransposerShiftTest, LawsWeighTheTwoCopiesAtAHeldPhase) {
  struct Case {
    int system, start_as;
    float near, far;  // the impulse's two halves through each tap
  };
  const Case cases[] = {
      {kA, kB, 0.5f * 0.9375f, 0.5f * 0.5f},
      {kB, -1, 0.5f * (1.0f - 1.0f / 65536.0f), 0.5f * 0.0625f},
      {kC, kB, 0.5f * 0.75f, 0.5f * 0.75f},
      // 0.5 × (1 − 2^-32) is stored rounding toward minus infinity: the float below 0.5.
      {kD, -1, std::nextafter(0.5f, 0.0f), 0.5f / 256.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system);
    auto inst = Running(c.system, c.start_as);
    inst->Stream(kAudio, Impulse, 0);
    inst->RunBlocks(35);
    const auto& out = inst->Captured(kOut);
    for (int k = 0; k < 35 * kBlock; ++k) {
      float expected = 0.0f;
      if (k == 100 + 661 || k == 100 + 662) expected = c.near;
      if (k == 100 + 661 + kSpan || k == 100 + 662 + kSpan) expected = c.far;
      ASSERT_EQ(out[k], expected) << k;
    }
  }
}

TEST(TransposerShiftTest, LowQualityReadsWithoutInterpolation) {
  auto inst = Running(kA, kB);
  inst->Set(kWaveQuality, 0, 0);
  inst->Stream(kAudio, Impulse, 0);
  inst->RunBlocks(35);
  const auto& out = inst->Captured(kOut);
  for (int k = 0; k < 35 * kBlock; ++k) {
    float expected = 0.0f;
    if (k == 100 + 661) expected = 0.9375f;
    if (k == 100 + 661 + kSpan) expected = 0.5f;
    ASSERT_EQ(out[k], expected) << k;
  }
}

// The ring wraps without a seam: the interpolated taps read the element after the last one
// from the guard, which mirrors element 0.
TEST(TransposerShiftTest, RingWrapsWithoutASeam) {
  auto inst = Running(kA, kB);
  inst->Set(kAudio, 0.25, 0);
  inst->RunSamples(65536 + 3 * kSpan);
  const auto& out = inst->Captured(kOut);
  for (int k = 2 * kSpan; k < static_cast<int>(out.size()); ++k)
    ASSERT_EQ(out[k], 0.25f * 0.9375f + 0.25f * 0.5f) << k;
}

// At phase 0 (A and C after "Active") the far tap sounds alone: a plain delay of the tap
// spacing plus the pre-delay (10 ms per stored 1.0, 441 samples).
TEST(TransposerShiftTest, PhaseZeroIsAPlainDelay) {
  struct Case {
    int system;
    double pre;
    int delay;
  };
  for (const Case& c : {Case{kA, 0.0, kSpan}, Case{kC, 0.0, kSpan}, Case{kA, 1.0, kSpan + 441},
                        Case{kC, 2.0, kSpan + 882}}) {
    SCOPED_TRACE(c.delay);
    auto inst = Running(c.system);
    inst->Set(kPreDelay, c.pre, 0);
    inst->Stream(kAudio, NoiseIn, 0);
    inst->RunBlocks(50);
    const auto& out = inst->Captured(kOut);
    for (int k = 0; k < 50 * kBlock; ++k)
      ASSERT_EQ(out[k], k < c.delay ? 0.0f : NoiseIn(k - c.delay)) << k;
  }
}

// One volt per octave up: the near tap's delay shrinks by one sample per sample, so a ramp
// comes out with twice its slope, crossfaded into the far tap 1323 samples further back.
TEST(TransposerShiftTest, OneOctaveUpDoublesARamp) {
  auto inst = Running(kA, kB);
  inst->Set(kPitchMode, kOctave, 0);
  inst->Set(kPitchShift, 0.1, 0);
  inst->Stream(kAudio, [](int64_t n) { return static_cast<float>(n) / 1024.0f; }, 0);
  inst->RunBlocks(100);
  const auto& out = inst->Captured(kOut);
  for (int n = 2800; n < 100 * kBlock; ++n) {
    const double phase = 0.5 - static_cast<double>(n) / kSpan;
    const double frac = phase - std::floor(phase);
    const double pos = frac * kSpan;
    const double near = (n - pos) / 1024.0;
    const double far = (n - pos - kSpan) / 1024.0;
    const double w = 1.0 - frac;
    const double expected = near * (1.0 - w * w * w * w) + far * w;
    ASSERT_NEAR(out[n], expected, 1e-5) << n;
  }
}

std::vector<float> Render(int mode, double pitch, double window = 6.0, int system = kA) {
  auto inst = Running(system, kB);
  inst->Set(kPitchMode, mode, 0);
  inst->Set(kPitchShift, pitch, 0);
  inst->Set(kWindow, window, 0);
  inst->Stream(kAudio, NoiseIn, 0);
  inst->RunBlocks(70);
  return inst->Captured(kOut);
}

TEST(TransposerShiftTest, OctaveSemitoneAndRatioAgree) {
  const auto octave = Render(kOctave, 0.1);
  EXPECT_EQ(Render(kSemitone, 1.2), octave);  // 12 semitones
  EXPECT_EQ(Render(kRatio, 0.2), octave);     // ratio 2
  EXPECT_NE(Render(kOctave, 0.0), octave);
  EXPECT_EQ(Render(kRatio, 0.1), Render(kSemitone, 0.0));  // ratio 1: no shift
}

TEST(TransposerShiftTest, WindowBelowOneMillisecondIsOneMillisecond) {
  const auto one_ms = Render(kSemitone, 0.7, 0.1);
  EXPECT_EQ(Render(kSemitone, 0.7, 0.0), one_ms);
  EXPECT_EQ(Render(kSemitone, 0.7, -3.0), one_ms);
  EXPECT_EQ(Render(kSemitone, 0.7, kNaN), one_ms);
  EXPECT_NE(Render(kSemitone, 0.7, 0.2), one_ms);
}

// The loop as the module runs it (law A, interpolated, no pre-delay), block by block, with
// its arithmetic in `mode`.
std::vector<float> ReferenceLawA(std::size_t n, double phase, double span, double increment,
                                 int block, int mode) {
  std::vector<float> line(65537, 0.0f);
  std::vector<float> out(n);
  const uint32_t spacing = static_cast<uint32_t>(std::nearbyint(span));
  uint32_t write = 0;
  const int saved = std::fegetround();
  for (std::size_t b = 0; b < n; b += static_cast<std::size_t>(block)) {
    std::fesetround(mode);
    for (std::size_t j = b; j < b + static_cast<std::size_t>(block) && j < n; ++j) {
      write = (write - 1) & 65535u;
      if (write == 65535u) line[65536] = line[0];
      line[write] = NoiseIn(static_cast<int64_t>(j));
      volatile double frac = phase - std::floor(phase);
      volatile double pos = frac * span;
      const double k = std::floor(pos);
      const double sub = pos - k;
      const uint32_t i1 = (write + static_cast<uint32_t>(k)) & 65535u;
      const uint32_t i2 = (i1 + spacing) & 65535u;
      const double near = line[i1] + sub * (static_cast<double>(line[i1 + 1]) - line[i1]);
      const double far = line[i2] + sub * (static_cast<double>(line[i2 + 1]) - line[i2]);
      const double w = 1.0 - frac;
      const double w2 = w * w;
      out[j] = static_cast<float>(near * (1.0 - w2 * w2) + far * w);
      phase += increment;
    }
    phase -= std::floor(phase);
    std::fesetround(saved);
  }
  return out;
}

// The loop rounds toward minus infinity, whatever mode the host runs in, and the host finds
// its own mode again after every call.
TEST(TransposerShiftTest, LoopRoundsTowardMinusInfinityAndRestoresTheHostMode) {
  struct Case {
    int mode;
    double pitch;
  };
  for (const Case& c : {Case{kOctave, 0.1}, Case{kSemitone, -0.5}}) {
    SCOPED_TRACE(c.pitch);
    const float scale = c.mode == kOctave ? 10.0f : 0.8333333f;
    volatile float volts = static_cast<float>(c.pitch) * scale;
    volatile double span = kSpan;
    const double shift = std::exp2(static_cast<double>(volts)) - 1.0;
    const double increment = -shift / span;
    const auto floor_ref = ReferenceLawA(70 * kBlock, 0.5, span, increment, kBlock, FE_DOWNWARD);
    const auto nearest_ref = ReferenceLawA(70 * kBlock, 0.5, span, increment, kBlock, FE_TONEAREST);
    EXPECT_NE(floor_ref, nearest_ref);  // the mode shows in the result

    const auto out = Render(c.mode, c.pitch);
    ASSERT_EQ(out.size(), floor_ref.size());
    for (std::size_t k = 0; k < out.size(); ++k) ASSERT_EQ(Bits(out[k]), Bits(floor_ref[k])) << k;
  }

  for (int mode : {FE_TONEAREST, FE_UPWARD, FE_TOWARDZERO, FE_DOWNWARD}) {
    auto inst = Running(kD);
    inst->Set(kPitchMode, kOctave, 0);
    inst->Set(kPitchShift, 0.07, 0);
    inst->Stream(kAudio, NoiseIn, 0);
    ASSERT_EQ(std::fesetround(mode), 0);
    for (int b = 0; b < 8; ++b) {
      inst->RunBlocks(1);
      ASSERT_EQ(std::fegetround(), mode);
    }
    std::fesetround(FE_TONEAREST);
  }
}

// ---- Clearing the line: gate and "Active" -------------------------------------------------

constexpr float kHeld = 0.25f;

// A plain delay of a held input (System A at phase 0) with the line full.
std::unique_ptr<Instance> FullLine(int mono_mode) {
  auto inst = Running(kA);
  inst->Set(kMonoMode, mono_mode, 0);
  inst->Set(kAudio, kHeld, 0);
  inst->RunBlocks(24);
  return inst;
}

// Whether the line was emptied at `clock`: the delayed input stops there for 1323 samples.
bool ClearedAt(Instance& inst, int clock) {
  const auto& out = inst.Captured(kOut);
  return out.at(clock - 1) == kHeld && out.at(clock) == 0.0f && out.at(clock + kSpan - 1) == 0.0f &&
         out.at(clock + kSpan) == kHeld;
}

TEST(TransposerGateTest, MonoOffClearsOnEveryPositiveGate) {
  auto inst = FullLine(0);
  inst->Set(kGate, 0.5, 1536);
  inst->Set(kGate, 0.0, 3000);
  inst->Set(kGate, 0.5, 3300);
  inst->RunBlocks(80);
  EXPECT_TRUE(ClearedAt(*inst, 1536));
  EXPECT_EQ(inst->Captured(kOut)[3000], kHeld);  // a gate of exactly 0 never clears
  EXPECT_TRUE(ClearedAt(*inst, 3300));
}

TEST(TransposerGateTest, MonoOnClearsOnlyOnTheFirstPositiveGateAfterAWake) {
  auto inst = FullLine(1);
  inst->Set(kGate, 0.5, 1536);  // not armed: no wake since open
  inst->RunBlocks(26);
  EXPECT_EQ(inst->Captured(kOut)[1536], kHeld);

  inst->DispatchAudio(AUDIO_OP_WAKE);
  inst->Set(kGate, 0.0, 3400);  // not above 0: the arming stays
  inst->Set(kGate, 0.5, 3500);
  inst->Set(kGate, 0.0, 4900);
  inst->Set(kGate, 0.5, 5000);
  inst->RunBlocks(60);
  EXPECT_EQ(inst->Captured(kOut)[3400], kHeld);
  EXPECT_TRUE(ClearedAt(*inst, 3500));
  EXPECT_EQ(inst->Captured(kOut)[5000], kHeld);
}

TEST(TransposerGateTest, ActiveOffAndOnStartsFromAClearedLine) {
  auto inst = FullLine(0);
  inst->Set(kActive, 0, 1536);
  inst->Set(kActive, 1, 1600);
  inst->RunBlocks(50);
  const auto& out = inst->Captured(kOut);
  EXPECT_EQ(out[1535], kHeld);
  for (int k = 1536; k < 1600 + kSpan; ++k) ASSERT_EQ(out[k], 0.0f) << k;
  EXPECT_EQ(out[1600 + kSpan], kHeld);
  const auto states = OutStates(*inst);
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states[states.size() - 2].value, PS_ONE_CHANGE);
  EXPECT_EQ(states[states.size() - 2].clock, 1536);
  EXPECT_EQ(states.back().value, PS_STREAMING);
  EXPECT_EQ(states.back().clock, 1600);
}

// ---- Values no pin range allows -----------------------------------------------------------

// A non-finite or huge setting may spoil the calls that use it, but once the setting is
// sane again the output is too.
TEST(TransposerHostileTest, NonFiniteSettingsLeaveNoTrace) {
  struct Case {
    int row;
    float bad;
    float good;
  };
  for (const Case& c : {Case{kPitchShift, kNaN, 0.1f}, Case{kPitchShift, kInf, 0.1f},
                        Case{kPitchShift, 1e30f, 0.1f}, Case{kWindow, kInf, 6.0f},
                        Case{kWindow, 1e30f, 6.0f}, Case{kPreDelay, kNaN, 0.0f},
                        Case{kPreDelay, -1e30f, 0.0f}}) {
    SCOPED_TRACE(c.row);
    SCOPED_TRACE(c.bad);
    auto inst = Running(kA);
    inst->Set(kPitchMode, kOctave, 0);
    inst->Set(kPitchShift, 0.1, 0);
    inst->Stream(kAudio, NoiseIn, 0);
    inst->Set(c.row, c.bad, 640);
    inst->Set(c.row, c.good, 1280);
    inst->RunBlocks(60);
    const auto& out = inst->Captured(kOut);
    for (int k = 1280; k < 60 * kBlock; ++k) ASSERT_TRUE(std::isfinite(out[k])) << k;
  }
}

}  // namespace
