// Filter bank cost per sample, for every mode at one stage and at eight, in both layouts;
// and the decaying tail after an impulse, which the denormal guard keeps as cheap as noise.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "effects/filter_bank/filter_bank.h"

namespace {

using filter_bank::MonoFilterBank;
using filter_bank::StereoFilterBank;

constexpr int kBlock = 1024;
constexpr float kRate = 48000.0f;

std::vector<float> NoiseBlock(int count, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  std::vector<float> v(count);
  for (float& x : v) x = dist(gen);
  return v;
}

template <int C>
void Configure(filter_bank::FilterBank<C>& b, int16_t mode, int16_t cascade) {
  b.SetSampleRate(kRate);
  b.SetCascade(cascade);
  b.SetMode(mode);
  b.SetResonance(0.5f, mode);
  b.SetGain(0.5f, mode);
  b.SetCutoff(0.3f, mode);
}

void SetSampleCounter(benchmark::State& state, int64_t samples_per_iteration) {
  state.counters["ns_per_sample"] = benchmark::Counter(
      static_cast<double>(samples_per_iteration) * static_cast<double>(state.iterations()) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Mono bank, one channel, whole blocks in groups of four (the stereo filter's path).
void BM_MonoFour(benchmark::State& state) {
  const auto mode = static_cast<int16_t>(state.range(0));
  const auto cascade = static_cast<int16_t>(state.range(1));
  MonoFilterBank bank;
  Configure(bank, mode, cascade);
  const std::vector<float> input = NoiseBlock(kBlock, 1);
  std::vector<float> work(kBlock);
  for (auto _ : state) {
    work = input;
    for (int k = 0; k < kBlock; k += 4) bank.ProcessFour(&work[k], mode);
    benchmark::DoNotOptimize(work.data());
  }
  SetSampleCounter(state, kBlock);
}

// Stereo bank, one left/right pair per call (the filter voice's path); a "sample" is a pair.
void BM_StereoPair(benchmark::State& state) {
  const auto mode = static_cast<int16_t>(state.range(0));
  const auto cascade = static_cast<int16_t>(state.range(1));
  StereoFilterBank bank;
  Configure(bank, mode, cascade);
  const std::vector<float> left = NoiseBlock(kBlock, 2);
  const std::vector<float> right = NoiseBlock(kBlock, 3);
  for (auto _ : state) {
    for (int k = 0; k < kBlock; ++k) {
      float pair[2] = {left[k], right[k]};
      bank.ProcessPair(pair, mode);
      benchmark::DoNotOptimize(pair);
    }
  }
  SetSampleCounter(state, kBlock);
}

void ModesAndCascades(benchmark::internal::Benchmark* b) {
  for (int mode = 0; mode <= 18; ++mode) {
    for (int cascade : {0, 7}) b->Args({mode, cascade});
  }
}

BENCHMARK(BM_MonoFour)->Apply(ModesAndCascades);
BENCHMARK(BM_StereoPair)->Apply(ModesAndCascades);

// The tail of an impulse: one second of silence after it, during which every recursion decays
// through the range where, unguarded, it would compute on denormal numbers. Compared with the
// same second of noise (argument 1).
void BM_ImpulseTail(benchmark::State& state) {
  const auto mode = static_cast<int16_t>(state.range(0));
  const bool noise = state.range(1) != 0;
  const int samples = static_cast<int>(kRate);
  const std::vector<float> input = noise ? NoiseBlock(samples, 4) : std::vector<float>(samples);
  std::vector<float> work(samples);
  for (auto _ : state) {
    state.PauseTiming();
    MonoFilterBank bank;
    Configure(bank, mode, 7);
    float impulse[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    bank.ProcessFour(impulse, mode);
    work = input;
    state.ResumeTiming();
    for (int k = 0; k < samples; k += 4) bank.ProcessFour(&work[k], mode);
    benchmark::DoNotOptimize(work.data());
  }
  SetSampleCounter(state, samples);
}

BENCHMARK(BM_ImpulseTail)
    ->ArgsProduct({{0, 3, 9, 13, 15, 18}, {0, 1}})
    ->ArgNames({"mode", "noise"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
