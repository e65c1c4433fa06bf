// Inputs that are no number, through the built libraries: a value a module limits to a
// range is taken as the range's low end when it is NaN, so no output carries a NaN.
// Where the low end is what a finite input also reaches, the NaN run must equal that
// run bit for bit; elsewhere (a filter that silences a bad setting by itself, a tuning
// that becomes a one-sample delay) the outputs must at least stay finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plughost/plughost.h"
#include "tests/common/module_test.h"

using namespace plughost;

namespace {

using testkit::Input;
using testkit::Setting;

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 64;
constexpr int kBlocks = 12;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Case {
  const char* module;
  const char* pin;                      // the input that receives the NaN
  bool streams;                         // a NaN stream rather than one event
  std::vector<Setting> settings;        // set before the NaN, at clock 0
  std::vector<const char*> noise_in;    // inputs fed with noise
  std::optional<double> low_end;        // a finite value the NaN must act as, if any
};

using Outputs = std::vector<std::vector<float>>;

// Every stream output over the run, for the pin at `value`.
Outputs Render(const Case& c, float value) {
  auto inst = testkit::OpenInstance(testkit::LoadModule(c.module), kRate, kBlock);
  for (const Setting& s : c.settings) inst->Set(Input(*inst, s.pin, s.nth), s.value);
  uint32_t salt = 1;
  for (const char* name : c.noise_in) {
    const uint32_t k = salt++;
    inst->Stream(Input(*inst, name), [k](int64_t t) { return 0.8f * testkit::Noise(t, k); });
  }
  const int row = Input(*inst, c.pin);
  if (c.streams) {
    inst->Stream(row, [value](int64_t) { return value; });
  } else {
    inst->Set(row, value);
  }
  inst->RunBlocks(kBlocks);
  Outputs out;
  for (const PinRow& r : inst->Rows())
    if (r.direction == DR_OUT && r.data_type == DT_FSAMPLE) out.push_back(inst->Captured(r.row));
  return out;
}

const std::vector<Setting> kToneFlat = {
    {"velocity", 1.0}, {"Vel->Filter", 0.0}, {"Freq Smooth Amt", 0.0},
    {"Vol/Pan Smooth Amt", 0.0}, {"Pan Smooth Amt", 0.0}};

std::vector<Setting> Tone(std::vector<Setting> more) {
  std::vector<Setting> all = kToneFlat;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

const Case kCases[] = {
    // "Makeup Gain" is held to 1 .. 4 volts: NaN makes it 1.
    {"dyn_trio", "Makeup Gain", false, {}, {"Left", "Right"}, 0.1},
    {"dyn_trio", "Makeup Gain", false,
     {{"Comp OFF/ON", 1}, {"Comp Ratio db", 0.4}, {"Limit OFF/ON", 1}, {"Limit Threshold db", -0.6}},
     {"Left", "Right"}, 0.1},
    // The level over the threshold is never below 0 dB: with no threshold there is none.
    {"dyn_trio", "Comp Threshold db", false, {{"Comp OFF/ON", 1}, {"Comp Ratio db", 0.4}},
     {"Left", "Right"}, 100.0},
    // "Time" is held to 0 .. the size limit.
    {"space_reverb", "Time", false, {{"OFF/ON", 1}}, {"Left", "Right"}, 0.0},
    {"space_reverb", "Time", true, {{"OFF/ON", 1}}, {"Left", "Right"}, -1.0},
    // Tunings that are no number give the engine a one-sample delay.
    {"space_reverb", "Comb Scale", false, {{"OFF/ON", 1}, {"Sliders OFF/ON", 1}},
     {"Left", "Right"}, std::nullopt},
    {"space_reverb", "Comb Min Val", false, {{"OFF/ON", 1}, {"Sliders OFF/ON", 1}},
     {"Left", "Right"}, std::nullopt},
    {"space_reverb", "AllPass 1", false, {{"OFF/ON", 1}}, {"Left", "Right"}, std::nullopt},
    {"space_reverb", "Size Limit", false, {{"OFF/ON", 1}}, {"Left", "Right"}, std::nullopt},
    // The clamp's input goes to the lower bound, and so does a lower bound that is no
    // number (to 0, as a negative one does).
    {"clamp_gain", "Signal In", false, {}, {}, -1.0},
    {"clamp_gain", "Signal In", true, {}, {}, -1.0},
    {"clamp_gain", "Min", false, {{"Velocity", 1}, {"Velocity", 0.5, 1}}, {"Signal In"}, -5.0},
    // The limiter's input goes to "In Min".
    {"range_mapper", "Input L", false, {{"Limit", 1}, {"In Min", 1.0}}, {}, -1.0},
    {"range_mapper", "Input L", true, {{"Limit", 1}, {"In Min", 1.0}}, {}, -1.0},
    // Drive 0 .. 0.999, volume 0 .. 1, pan 0.01 .. 0.99; the filter off, so that nothing
    // after the gains could hide a NaN.
    {"tone_sculptor", "Drive Amount", true, Tone({{"Drive OFF/ON", 1}, {"Filter Disable", 1}}),
     {"Left", "Right"}, 0.0},
    {"tone_sculptor", "Volume", true, Tone({{"Filter Disable", 1}}), {"Left", "Right"}, 0.0},
    {"tone_sculptor", "Pan", true, Tone({{"Filter Disable", 1}}), {"Left", "Right"}, -0.5},
    // Mapped cutoff 0.01 .. 0.97 and resonance 0 .. 0.99, through the filter.
    {"tone_sculptor", "Cutoff", true, Tone({{"Mode", 3}}), {"Left", "Right"}, 0.0},
    {"tone_sculptor", "Resonance", true, Tone({{"Mode", 3}}), {"Left", "Right"}, 0.0},
    {"tone_sculptor", "Min Freq", false, Tone({{"Mode", 3}}), {"Left", "Right"}, std::nullopt},
    // The filter banks silence a setting that is no number by themselves.
    {"twin_sculptor", "F1 Resonance", false, {{"F1 Mode", 3}}, {"Left In", "Right In"},
     std::nullopt},
    {"twin_sculptor", "F1 Min Freq", false, {{"F1 Mode", 3}}, {"Left In", "Right In"},
     std::nullopt},
};

std::string Name(const Case& c) {
  return std::string(c.module) + " \"" + c.pin + "\"" + (c.streams ? " streaming" : "");
}

TEST(NanInputs, OutputsStayFiniteAndNanActsAsTheLowEnd) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(Name(c));
    const Outputs nan_run = Render(c, kNaN);
    ASSERT_FALSE(nan_run.empty());
    for (std::size_t o = 0; o < nan_run.size(); ++o) {
      ASSERT_EQ(nan_run[o].size(), static_cast<std::size_t>(kBlocks * kBlock));
      int bad = 0;
      for (float v : nan_run[o]) bad += std::isfinite(v) ? 0 : 1;
      EXPECT_EQ(bad, 0) << "output " << o;
    }
    if (!c.low_end) continue;
    const Outputs low_run = Render(c, static_cast<float>(*c.low_end));
    ASSERT_EQ(low_run.size(), nan_run.size());
    for (std::size_t o = 0; o < nan_run.size(); ++o) {
      int differ = 0;
      for (std::size_t i = 0; i < nan_run[o].size(); ++i)
        differ += testkit::Bits(nan_run[o][i]) != testkit::Bits(low_run[o][i]) ? 1 : 0;
      EXPECT_EQ(differ, 0) << "output " << o;
    }
  }
}

}  // namespace
