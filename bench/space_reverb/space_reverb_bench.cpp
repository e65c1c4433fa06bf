// space_reverb through the stand-in host: real-time factor for one minute of stereo audio at
// 44.1 kHz. The host sets the module up and delivers its events; the timed loop then plays the
// host's block loop itself (copy the block's input in, call the process entry), so the
// figures hold the module's cost without the test host's capture bookkeeping.
//
//   noise/1024    whole-block path (four samples at a time through the engine)
//   noise/1023    per-sample path (a block size that is not a multiple of four)
//   impulse_tail  one impulse, then silence with "Wait Time" 12: the decaying tail is
//                 rendered, not idled, and must cost no more than noise
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plughost/plughost.h"

using namespace plughost;

namespace {

constexpr int kOnOff = 0, kLeftIn = 5, kRightIn = 6, kMix = 12, kWaitTime = 30, kEchoAmt = 31,
              kTime = 9;
constexpr double kRate = 44100.0;
constexpr double kSeconds = 60.0;
constexpr int64_t kFrames = static_cast<int64_t>(kRate * kSeconds);

std::shared_ptr<Library> Reverb() {
  static std::shared_ptr<Library> lib = [] {
    std::string error;
    auto l = Library::Load("space_reverb", &error);
    if (!l) std::fprintf(stderr, "space_reverb: %s\n", error.c_str());
    return l;
  }();
  return lib;
}

std::vector<float> Noise(uint32_t seed) {
  std::vector<float> v(static_cast<std::size_t>(kFrames));
  uint32_t x = seed;
  for (float& s : v) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
  }
  return v;
}

void Render(benchmark::State& state, int32_t block, const std::vector<float>& left,
            const std::vector<float>& right) {
  auto lib = Reverb();
  if (!lib) {
    state.SkipWithError("space_reverb not built");
    return;
  }
  Options options;
  options.initial_events = true;
  Instance inst(lib, options);
  inst.SetSampleRate(static_cast<float>(kRate));
  inst.SetBlockSize(block);
  inst.Open();
  inst.Set(kOnOff, 1, 0);
  inst.Set(kMix, 0.5, 0);
  inst.Set(kTime, 0.8, 0);
  inst.Set(kEchoAmt, 4, 0);
  inst.Set(kWaitTime, 12, 0);
  inst.RunBlocks(1);
  inst.ClearCalls();

  AudioHostRecord* record = inst.audio_record();
  float* in_l = inst.Buffer(kLeftIn);
  float* in_r = inst.Buffer(kRightIn);
  for (auto _ : state) {
    for (int64_t at = 0; at < kFrames; at += block) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, kFrames - at));
      std::memcpy(in_l, left.data() + at, sizeof(float) * n);
      std::memcpy(in_r, right.data() + at, sizeof(float) * n);
      if (n < block) {
        std::memset(in_l + n, 0, sizeof(float) * (block - n));
        std::memset(in_r + n, 0, sizeof(float) * (block - n));
      }
      record->process_entry(record, 0, block);
    }
    benchmark::DoNotOptimize(inst.Buffer(7)[0]);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
  // The tail case must stay on the rendering path.
  state.counters["went_idle"] = inst.CountCalls(AUDIO_HOST_PROCESS_CHANGED) > 0 ? 1 : 0;
}

void BM_Noise(benchmark::State& state) {
  static const std::vector<float> left = Noise(1), right = Noise(2);
  Render(state, static_cast<int32_t>(state.range(0)), left, right);
}

void BM_ImpulseTail(benchmark::State& state) {
  static const std::vector<float> left = [] {
    std::vector<float> v(static_cast<std::size_t>(kFrames), 0.0f);
    v[0] = 1.0f;
    return v;
  }();
  static const std::vector<float> right(static_cast<std::size_t>(kFrames), 0.0f);
  Render(state, static_cast<int32_t>(state.range(0)), left, right);
}

// Ten minutes of audio per case keeps the quiet-run count of the tail case far from its wait.
BENCHMARK(BM_Noise)->Arg(1024)->Arg(1023)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImpulseTail)->Arg(1024)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
