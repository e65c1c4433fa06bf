// The slowest pin reaction of every module that has audio pins, at 44.1 kHz with 64-sample
// blocks. Every input pin is swept over its values (choices over their lists or ranges, floats
// and static streams over a spread, streams also switched to streaming), with one block of
// noise on the audio inputs rendered between changes, and each event call (the module's
// OnPinStateChange and the kit's delivery) is timed. The sweep runs from the pins' defaults
// and again with every choice first set to its largest value (the largest tunings). Each
// sweep runs three times on fresh instances and a step counts with its fastest time, so that
// a preemption is not taken for the module's cost. Text pins (file names) are not swept, nor
// sample-link inputs, which carry a table address that only a sample bank may put there.
//
// ReverbMuteOfFullBuffers times the one reaction whose cost follows a buffer: space_reverb's
// clear after seconds of sound in its longest tuning (its buffers written through).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "plughost/plughost.h"

using namespace plughost;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBlock = 64;
constexpr int kRuns = 3;
constexpr std::size_t kMaxChoices = 400;

float Noise(int64_t clock) {
  uint32_t x = static_cast<uint32_t>(clock) * 2654435761u;
  x ^= x >> 15;
  x *= 2246822519u;
  x ^= x >> 13;
  return static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
}

struct Step {
  int row;
  bool stream;  // switch to streaming noise instead of setting `value`
  double value;
};

bool IsAudioInput(const PinRow& r) {
  if (r.is_gui() || r.direction != DR_IN || r.data_type != DT_FSAMPLE) return false;
  if (r.name.find("Link") != std::string::npos) return false;
  if (r.has_default && r.default_text != "0") return false;
  for (const char* word : {"Left", "Right", "In", "Audio", "Signal"})
    if (r.name.find(word) != std::string::npos) return true;
  return false;
}

std::vector<double> ChoiceValues(const PinRow& r) {
  std::vector<double> values;
  int lo, hi;
  if (ParseRange(r.detail, &lo, &hi)) {
    const int64_t n = static_cast<int64_t>(hi) - lo + 1;
    const int64_t stride = std::max<int64_t>(1, n / static_cast<int64_t>(kMaxChoices));
    for (int64_t v = lo; v <= hi; v += stride) values.push_back(static_cast<double>(v));
    if (values.back() != hi) values.push_back(hi);
  } else {
    for (const ChoiceItem& item : ParseChoiceList(r.detail)) values.push_back(item.value);
  }
  if (values.empty()) values = {0, 1};
  return values;
}

std::vector<Step> Sweep(const std::vector<PinRow>& rows, bool largest_first, std::vector<Step>* preset) {
  std::vector<Step> steps;
  for (const PinRow& r : rows) {
    if (r.is_gui() || r.direction != DR_IN || r.name.find("Link") != std::string::npos) continue;
    switch (r.data_type) {
      case DT_CHOICE: {
        const std::vector<double> values = ChoiceValues(r);
        if (largest_first) preset->push_back({r.row, false, *std::max_element(values.begin(), values.end())});
        for (double v : values) steps.push_back({r.row, false, v});
        break;
      }
      case DT_FLAG:
        steps.push_back({r.row, false, 1});
        steps.push_back({r.row, false, 0});
        break;
      case DT_FLOAT32:
        for (double v : {0.0, 0.5, 1.0, 8.0, 100.0, 1422.0, 10000.0, -1.0}) steps.push_back({r.row, false, v});
        break;
      case DT_FSAMPLE:
        if (IsAudioInput(r)) break;
        for (double v : {0.0, 0.05, 0.5, 1.0, -0.5, 2.0}) steps.push_back({r.row, false, v});
        steps.push_back({r.row, true, 0});
        steps.push_back({r.row, false, 0.5});
        break;
      default:
        break;
    }
  }
  return steps;
}

// Times of every step of one sweep on a fresh instance, in microseconds.
std::vector<double> RunSweep(const std::shared_ptr<Library>& lib, const std::vector<Step>& preset,
                             const std::vector<Step>& steps) {
  Options options;
  options.capture = CaptureMode::kNone;
  options.record_calls = false;
  double event_us = 0;
  Clock::time_point start;
  options.module_call_hook = [&](bool before, int kind, int32_t) {
    if (kind != kCallEvents) return;
    if (before) start = Clock::now();
    else event_us = std::max(event_us, std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  };
  Instance inst(lib, options);
  inst.SetSampleRate(44100.0f);
  inst.SetBlockSize(kBlock);
  inst.Open();
  for (const PinRow& r : inst.Rows())
    if (IsAudioInput(r)) inst.Stream(r.row, Noise, 0);
  for (const Step& s : preset) inst.Set(s.row, s.value, 0);
  inst.RunBlocks(4);
  std::vector<double> times;
  for (const Step& s : steps) {
    if (s.stream) inst.Stream(s.row, Noise, inst.Clock() + 5);
    else inst.Set(s.row, s.value, inst.Clock() + 5);
    event_us = 0;
    inst.RunBlocks(1);
    times.push_back(event_us);
  }
  return times;
}

void BM_WorstPinReaction(benchmark::State& state, const std::string& module) {
  std::string error;
  auto lib = Library::Load(module, &error);
  if (!lib) {
    state.SkipWithError(error.c_str());
    return;
  }
  double worst = 0;
  std::string worst_label;
  for (auto _ : state) {
    const std::vector<PinRow> rows = Instance(lib, Options{}).Rows();
    for (bool largest : {false, true}) {
      std::vector<Step> preset;
      const std::vector<Step> steps = Sweep(rows, largest, &preset);
      std::vector<double> fastest(steps.size(), std::numeric_limits<double>::infinity());
      for (int run = 0; run < kRuns; ++run) {
        const std::vector<double> t = RunSweep(lib, preset, steps);
        for (std::size_t i = 0; i < t.size(); ++i) fastest[i] = std::min(fastest[i], t[i]);
      }
      for (std::size_t i = 0; i < steps.size(); ++i) {
        if (fastest[i] <= worst) continue;
        worst = fastest[i];
        const Step& s = steps[i];
        worst_label = "\"" + rows[s.row].name + "\"=" + (s.stream ? "streaming" : std::to_string(s.value)) +
                      (largest ? " (largest choices)" : " (defaults)");
      }
    }
  }
  state.counters["worst_us"] = worst;
  state.SetLabel(worst_label);
}

void BM_ReverbMuteOfFullBuffers(benchmark::State& state) {
  std::string error;
  auto lib = Library::Load("space_reverb", &error);
  if (!lib) {
    state.SkipWithError(error.c_str());
    return;
  }
  constexpr int kOnOff = 0, kLeft = 5, kRight = 6, kWait = 30, kEchoAmt = 31, kMute = 34;
  double clear_us = 0;
  for (auto _ : state) {
    Options options;
    options.capture = CaptureMode::kNone;
    options.record_calls = false;
    Clock::time_point start;
    double event_us = 0;
    options.module_call_hook = [&](bool before, int kind, int32_t) {
      if (kind != kCallEvents) return;
      if (before) start = Clock::now();
      else event_us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    };
    Instance inst(lib, options);
    inst.SetSampleRate(44100.0f);
    inst.SetBlockSize(kBlock);
    inst.Open();
    inst.Set(kOnOff, 1, 0);
    inst.Set(kWait, 12, 0);
    inst.Set(kEchoAmt, 57, 0);  // the longest table tuning
    inst.Stream(kLeft, Noise, 0);
    inst.Stream(kRight, Noise, 0);
    inst.RunSamples(44100 * 5);
    inst.Set(kMute, 1.0, inst.Clock() + 5);
    inst.RunBlocks(1);
    clear_us = event_us;
  }
  state.counters["clear_us"] = clear_us;
}

}  // namespace

int main(int argc, char** argv) {
  // Modules that touch files on a pin change do it in a folder of their own.
  char folder[] = "/tmp/pin_reaction_XXXXXX";
  if (mkdtemp(folder) == nullptr || chdir(folder) != 0) return 1;
  for (const std::string& module : ListModules()) {
    std::string error;
    auto lib = Library::Load(module, &error);
    if (!lib) continue;
    Instance probe(lib, Options{});
    bool audio = false;
    for (const PinRow& r : probe.Rows()) audio = audio || (!r.is_gui() && r.data_type == DT_FSAMPLE);
    if (!audio) continue;
    benchmark::RegisterBenchmark(("WorstPinReaction/" + module).c_str(), BM_WorstPinReaction, module)
        ->Iterations(1)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("ReverbMuteOfFullBuffers", BM_ReverbMuteOfFullBuffers)
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
