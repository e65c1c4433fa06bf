// The stand-in host's own cost per process call at block size 1: one module runs the same
// stream of calls through the host's block loop (inputs fed a block at a time, no capture,
// no call log, as the command line runs it) and through direct calls of its process entry
// that copy the inputs in themselves. The two are timed in alternating chunks on the
// thread's CPU clock (the machine is shared); overhead_ns is the difference per call.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "plughost/plughost.h"

using namespace plughost;

namespace {

constexpr int kChunk = 20000;
constexpr std::size_t kNoise = 1 << 16;

struct Setup {
  const char* module;
  std::vector<int> inputs;                       // audio inputs fed with noise
  std::vector<std::pair<int, double>> settings;  // set at clock 0
};

double ThreadNs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

const std::vector<float>& Noise() {
  static const std::vector<float> v = [] {
    std::vector<float> n(kNoise);
    uint32_t x = 1;
    for (float& s : n) {
      x = x * 1664525u + 1013904223u;
      s = static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
    }
    return n;
  }();
  return v;
}

void Overhead(benchmark::State& state, const Setup& setup) {
  std::string error;
  auto lib = Library::Load(setup.module, &error);
  if (!lib) {
    state.SkipWithError(error.c_str());
    return;
  }
  Options options;
  options.capture = CaptureMode::kNone;
  options.record_calls = false;
  Instance inst(lib, options);
  inst.SetSampleRate(44100.0f);
  inst.SetBlockSize(1);
  inst.Open();
  for (auto [row, value] : setup.settings) inst.Set(row, value, 0);
  const std::vector<float>& noise = Noise();
  for (std::size_t i = 0; i < setup.inputs.size(); ++i) {
    const std::size_t salt = i * 977;
    inst.StreamBlocks(setup.inputs[i], [&noise, salt](int64_t clock, float* out, int count) {
      for (int k = 0; k < count; ++k) out[k] = noise[(static_cast<std::size_t>(clock + k) + salt) & (kNoise - 1)];
    }, 0);
  }
  inst.RunBlocks(64);

  AudioHostRecord* record = inst.audio_record();
  std::vector<float*> buffers;
  for (int row : setup.inputs) buffers.push_back(inst.Buffer(row));
  double direct_ns = 0, host_ns = 0;
  int64_t at = 0;
  for (auto _ : state) {
    const double t0 = ThreadNs();
    for (int c = 0; c < kChunk; ++c, ++at) {
      for (std::size_t i = 0; i < buffers.size(); ++i)
        buffers[i][0] = noise[(static_cast<std::size_t>(at) + i * 977) & (kNoise - 1)];
      record->process_entry(record, 0, 1);
    }
    const double t1 = ThreadNs();
    inst.RunBlocks(kChunk);
    const double t2 = ThreadNs();
    direct_ns += t1 - t0;
    host_ns += t2 - t1;
    state.SetIterationTime((t2 - t1) * 1e-9);
  }
  const double calls = static_cast<double>(state.iterations()) * kChunk;
  state.counters["direct_ns"] = direct_ns / calls;
  state.counters["host_ns"] = host_ns / calls;
  state.counters["overhead_ns"] = (host_ns - direct_ns) / calls;
  state.counters["asleep"] = inst.asleep() ? 1 : 0;
}

const Setup kRangeMapper{"range_mapper", {0}, {}};
const Setup kDynTrio{"dyn_trio", {1, 2}, {{0, 1}, {5, -2.0}, {6, 0.4}}};  // compressor on
const Setup kReverb{"space_reverb", {5, 6}, {{0, 1}, {30, 12}, {31, 12}, {12, 1.0}}};

void BM_RangeMapper(benchmark::State& state) { Overhead(state, kRangeMapper); }
void BM_DynTrio(benchmark::State& state) { Overhead(state, kDynTrio); }
void BM_SpaceReverb(benchmark::State& state) { Overhead(state, kReverb); }

BENCHMARK(BM_RangeMapper)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DynTrio)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpaceReverb)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
