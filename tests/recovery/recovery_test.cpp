// One bad value and then none, through the built libraries: a NaN, an infinity or a finite
// value far outside any range reaches one input of an audio module (every module with a
// stream output), for a block or held for a tenth of a second, and then the input is as it
// was. Two blocks after the value has gone, every stream output is finite again and stays
// so, and the module still sounds where the same run without the bad value sounds.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/test_control.h"
#include "plughost/host_services.h"
#include "plughost/patch.h"
#include "plughost/plughost.h"
#include "plughost/wav_io.h"
#include "tests/common/module_test.h"

using namespace plughost;

namespace {

using testkit::Input;
using testkit::Setting;

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 64;
constexpr int64_t kBadAt = 2560;      // sample of the first bad value (a block start)
constexpr int64_t kSamples = 64000;   // the whole run, about 1.45 s: long enough for the reverb's combs
constexpr int64_t kLast = 6400;       // the stretch at the end where the module must still sound
constexpr int kGrace = 2;             // blocks after the bad value's last that may still carry it
constexpr int kHeldBlocks = 70;       // about 0.1 s at 64 samples a block

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kBadValues[] = {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf, 3e38f, -3e38f};

// An input fed with a signal: a sine of this amplitude and frequency around an offset.
struct Feed {
  const char* pin;
  double amplitude;
  double hz;
  double offset = 0.0;
};

struct Case {
  const char* module;
  const char* what;                // the settings, in a few words
  std::vector<Setting> settings;   // at clock 0
  std::vector<Feed> feeds;
  std::vector<const char*> only;   // the inputs that get the bad value; empty: every stream input
  int held = 1;                    // blocks the bad value stays
  bool bank = false;               // fed by a wave_bank's slot 1
  int32_t block = kBlock;          // 1 leaves two samples for the recovery
  float rate = kRate;
};

using Outputs = std::vector<std::vector<float>>;

// A temporary folder for the files of a run (the bank's sample, the cue's config and
// recording folder): Windows paths are mapped into it, and the modules' own file names
// resolve to its folder C:\run.
class Folder {
 public:
  Folder() {
    char pattern[] = "/tmp/recovery_test_XXXXXX";
    root_ = mkdtemp(pattern) ? pattern : "";
    EXPECT_FALSE(root_.empty());
    std::filesystem::create_directories(root_ + "/C/run");
    saved_ = FileFolder();
    SetFileFolder("C:\\run");
    platform::test::SetRootFolder(root_);
  }
  ~Folder() {
    platform::test::SetRootFolder("");
    SetFileFolder(saved_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::string path() const { return root_ + "/C/run"; }

 private:
  std::string root_, saved_;
};

// A looped stereo tone of two seconds for the bank.
void WriteSample(const std::string& path) {
  wav::Writer w;
  ASSERT_TRUE(w.Open(path, 2, static_cast<int>(kRate)));
  std::vector<float> frames(2 * 88200);
  for (std::size_t i = 0; i < frames.size() / 2; ++i) {
    frames[2 * i] = 0.5f * static_cast<float>(std::sin(0.031 * static_cast<double>(i)));
    frames[2 * i + 1] = 0.5f * static_cast<float>(std::cos(0.023 * static_cast<double>(i)));
  }
  ASSERT_TRUE(w.WriteFloat(frames.data(), static_cast<int64_t>(frames.size() / 2)));
  ASSERT_TRUE(w.Close());
}

// Every stream output of the module over the run; `bad_row` < 0 for none.
Outputs Render(const Case& c, int bad_row, float bad) {
  Folder folder;
  Patch patch;
  Instance* bank = nullptr;
  if (c.bank) {
    WriteSample(folder.path() + "/tone.wav");
    bank = &patch.Add(testkit::LoadModule("wave_bank"));
  }
  Instance& inst = patch.Add(testkit::LoadModule(c.module));
  if (bank) patch.Wire(*bank, bank->FindRow("ZN_Sample Link >", DR_OUT), inst, Input(inst, ">ZN_Sample Link"));
  patch.SetSampleRate(c.rate);
  patch.SetBlockSize(c.block);
  if (bank) bank->SetText(bank->FindRow("Sample 1", DR_IN), "tone.wav", 0);
  for (const Setting& s : c.settings) inst.Set(Input(inst, s.pin, s.nth), s.value, 0);

  const int64_t from = kBadAt;
  const int64_t to = from + static_cast<int64_t>(c.held) * c.block;
  bool fed = false;
  for (const Feed& f : c.feeds) {
    const int row = Input(inst, f.pin);
    const bool poisoned = row == bad_row;
    fed = fed || poisoned;
    const double rate = c.rate;
    inst.Stream(row, [f, poisoned, bad, from, to, rate](int64_t t) {
      if (poisoned && t >= from && t < to) return bad;
      return static_cast<float>(f.offset + f.amplitude * std::sin(2.0 * M_PI * f.hz * static_cast<double>(t) / rate));
    }, 0);
  }
  patch.RunSamples(kBadAt);
  if (bad_row >= 0 && !fed) {
    // A steady input: the bad value arrives as an event and the old value as another.
    const PinRow& r = inst.Rows()[bad_row];
    const double was = r.data_type == DT_FSAMPLE ? inst.Buffer(bad_row)[0] : inst.BoundValue(bad_row);
    inst.Set(bad_row, bad, from);
    patch.RunBlocks(c.held);
    inst.Set(bad_row, was, to);
    patch.RunSamples(kSamples - to);
  } else {
    patch.RunSamples(kSamples - from);
  }
  Outputs out;
  for (const PinRow& r : inst.Rows())
    if (r.direction == DR_OUT && r.data_type == DT_FSAMPLE) out.push_back(inst.Captured(r.row));
  return out;
}

float LastPeak(const Outputs& outs) {
  float peak = 0.0f;
  for (const auto& o : outs)
    for (std::size_t k = o.size() - static_cast<std::size_t>(kLast); k < o.size(); ++k)
      if (std::isfinite(o[k])) peak = std::max(peak, std::fabs(o[k]));
  return peak;
}

const Case kCases[] = {
    {"space_reverb", "on", {{"OFF/ON", 1}}, {{"Left", 0.3, 440}, {"Right", 0.3, 330}}, {}},
    {"space_reverb", "on, half wet, sliders, gate mode, no allpasses",
     {{"OFF/ON", 1}, {"Mix", 0.5}, {"Sliders OFF/ON", 1}, {"Gate Mode", 1}, {"Gate", 0.5},
      {"AllPass Amount", 0}, {"Comb 1", 3000}, {"Comb 2", 500}},
     {{"Left", 0.3, 440}, {"Right", 0.3, 330}}, {}},
    {"space_reverb", "on, block size path per sample: a streaming time", {{"OFF/ON", 1}},
     {{"Left", 0.3, 440}, {"Right", 0.3, 330}, {"Time", 0.2, 3, 0.5}}, {}},
    {"dyn_trio", "compressor, limiter and gate",
     {{"Comp OFF/ON", 1}, {"Comp Ratio db", 0.4}, {"Comp Threshold db", -2.0}, {"Limit OFF/ON", 1},
      {"Limit Threshold db", -0.6}, {"Gate OFF/ON", 1}, {"Gate Threshold db", -4.0}, {"Makeup Gain", 0.2}},
     {{"Left", 0.5, 440}, {"Right", 0.5, 330}}, {}},
    {"dyn_trio", "compressor only", {{"Comp OFF/ON", 1}, {"Comp Ratio db", 0.4}, {"Comp Threshold db", -2.0}},
     {{"Left", 0.5, 440}, {"Right", 0.5, 330}}, {}},
    {"dyn_trio", "limiter and gate, makeup before and after",
     {{"Limit OFF/ON", 1}, {"Limit Threshold db", -0.6}, {"Gate OFF/ON", 1}, {"Makeup Gain", 0.2}},
     {{"Left", 0.5, 440}, {"Right", 0.5, 330}}, {}},
    {"clamp_gain", "velocity on", {{"Velocity", 1}, {"Velocity", 0.5, 1}}, {{"Signal In", 0.5, 220}}, {}},
    {"hush_gate", "defaults", {}, {{"In Left", 0.3, 440}, {"In Right", 0.3, 330}}, {}},
    {"octave_speed", "active", {{"Active", 1}}, {{"Pitch (Octave) +/-30", 0.05, 2}}, {}},
    {"range_mapper", "limiter", {{"Limit", 1}}, {{"Input L", 0.4, 50, 0.3}}, {}},
    {"range_mapper", "rescaler", {}, {{"Input L", 0.4, 50, 0.3}}, {}},
    {"slow_osc", "on", {{"S1 OFF/ON", 1}, {"Gate", 1.0}, {"Pitch", 0.5}}, {}, {}},
    {"slow_osc", "sliders", {{"S1 OFF/ON", 1}, {"Slider Mode", 1}, {"Gate", 1.0}, {"Pitch", 0.5},
                             {"Slider 1", 0.3}, {"Slider 2", -0.2}}, {}, {}},
    {"take_cue", "triggered", {{"Trigger", 1.0}}, {}, {}},
    {"tone_sculptor", "resonant low pass, driven",
     {{"velocity", 1.0}, {"Mode", 3}, {"Resonance", 0.8}, {"Cutoff", 0.4}, {"Drive OFF/ON", 1},
      {"Drive Amount", 0.5}},
     {{"Left", 0.3, 440}, {"Right", 0.3, 330}}, {}},
    {"tone_sculptor", "ladder, cascaded, envelope", {{"velocity", 1.0}, {"Mode", 12}, {"Cascade", 3}, {"Resonance", 0.9},
                                                     {"Env Mode", 1}, {"Gate", 1.0}},
     {{"Left", 0.3, 440}, {"Right", 0.3, 330}}, {}},
    {"twin_sculptor", "resonant low pass, cascaded", {{"F1 Mode", 3}, {"F1 Cascade", 3}, {"F1 Resonance", 0.8}},
     {{"Left In", 0.3, 440}, {"Right In", 0.3, 330}}, {}},
    {"transposer", "active, a fifth up", {{"Active", 1}, {"System", 1}, {"Pitch Shift", 0.7}},
     {{"Audio", 0.3, 440}}, {}},
    {"bank_voice", "playing a looped slot",
     {{"Active", 1}, {"Gate/Trigger", 1.0}, {"Play Paramaters", 1}, {"User Play Mode", 5}},
     {}, {}, 1, true},
    // Bad settings held for a tenth of a second.
    {"space_reverb", "on", {{"OFF/ON", 1}}, {{"Left", 0.3, 440}, {"Right", 0.3, 330}},
     {"Damp", "Size Limit", "Time", "Width", "Mix", "Comb Scale"}, kHeldBlocks},
    {"space_reverb", "on, sliders", {{"OFF/ON", 1}, {"Sliders OFF/ON", 1}},
     {{"Left", 0.3, 440}, {"Right", 0.3, 330}},
     {"Damp", "Size Limit", "Comb 1", "AllPass 1", "Comb Min Val", "Comb Scale"}, kHeldBlocks},
    {"tone_sculptor", "high pass, cascaded, driven, envelope, smoothed",
     {{"velocity", 0.69}, {"Velocity amount", 0.81}, {"Mode", 4}, {"Cascade", 3}, {"Resonance", 0.36},
      {"Gain/Comb Damp", 0.0}, {"Cutoff", 0.0}, {"Min Freq", 0.86}, {"Max Freq", 0.15}, {"Volume", 0.49},
      {"Pan", 0.5}, {"Freq Smooth Amt", 2.4}, {"Vol/Pan Smooth Amt", 9.76}, {"Pan Smooth Amt", 9.67},
      {"Attack", 0.94}, {"Release", 0.37}, {"Vel->Filter", 0.5}, {"Env Mode", 2}, {"Drive OFF/ON", 1},
      {"Drive Amount", 0.6}},
     {{"Left", 1.0, 71}, {"Right", 0.9, 130}, {"Gate", 1.0, 3}},
     {"velocity", "Velocity amount"}, 1, false, 1, 48000.0f},
    {"dyn_trio", "compressor and limiter", {{"Comp OFF/ON", 1}, {"Comp Ratio db", 0.4}, {"Limit OFF/ON", 1}},
     {{"Left", 0.5, 440}, {"Right", 0.5, 330}},
     {"Comp Threshold db", "Comp Ratio db", "Comp Attack ms", "Comp Release ms", "Limit Threshold db",
      "Limit Attack ms (1-20)", "Limit Release ms", "Makeup Gain"},
     kHeldBlocks},
};

// The inputs of a case that get the bad value: the named ones, or every stream input but a
// link (an address, not a signal).
std::vector<int> BadRows(const Case& c, const Instance& inst) {
  std::vector<int> rows;
  if (!c.only.empty()) {
    for (const char* name : c.only) rows.push_back(Input(inst, name));
    return rows;
  }
  for (const PinRow& r : inst.Rows())
    if (r.direction == DR_IN && r.data_type == DT_FSAMPLE && r.name.rfind(">ZN_", 0) != 0) rows.push_back(r.row);
  return rows;
}

TEST(Recovery, OutputsAreFiniteTwoBlocksAfterABadValueAndTheModuleStillSounds) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.module) + ", " + c.what);
    const Outputs reference = Render(c, -1, 0.0f);
    ASSERT_FALSE(reference.empty());
    const float reference_peak = LastPeak(reference);
    EXPECT_GT(reference_peak, 0.0f) << "the case makes no sound to keep";
    auto probe = testkit::OpenInstance(testkit::LoadModule(c.module), c.rate, c.block);
    for (int row : BadRows(c, *probe)) {
      for (float bad : kBadValues) {
        SCOPED_TRACE("\"" + probe->Rows()[row].name + "\" at " + std::to_string(bad));
        const Outputs run = Render(c, row, bad);
        ASSERT_EQ(run.size(), reference.size());
        const std::size_t clean_from = static_cast<std::size_t>(kBadAt + (c.held + kGrace) * c.block);
        for (std::size_t o = 0; o < run.size(); ++o) {
          ASSERT_EQ(run[o].size(), static_cast<std::size_t>(kSamples));
          int bad_samples = 0;
          for (std::size_t k = clean_from; k < run[o].size(); ++k) bad_samples += std::isfinite(run[o][k]) ? 0 : 1;
          EXPECT_EQ(bad_samples, 0) << "output " << o;
        }
        EXPECT_GT(LastPeak(run), 0.25f * reference_peak) << "silent at the end";
      }
    }
  }
}

}  // namespace
