// bank_voice's play loops through the stand-in host: nanoseconds per output sample for
// each loop family (unity copy, block-rate interpolation, per-sample-rate sweep), mono and
// stereo, float and 16-bit data; once over a long sample (no boundary in the measured
// runs) and once in a 64-element loop, at rate 1.37 (the copy at its only rate, 1).
// "per_sample" is the time per output sample; "voices" is how many such voices one core
// renders in real time at 44.1 kHz (the library prints it as a rate, "k/s").
//
// The host sets the voice up and delivers its events; the timed loop then calls the
// process entry block after block itself, so the figures hold the voice's own cost.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "plughost/plughost.h"
#include "tests/bank_voice/fake_bank.h"

using namespace plughost;
using voicetest::FakeBank;
using voicetest::SlotSpec;

namespace {

constexpr int kRate = 1, kGate = 2, kAccuracy = 7, kActive = 9, kLeft = 4;
constexpr int32_t kBlock = 256;

enum Family { kCopy, kBlockRate, kSweep };
const char* const kFamilyNames[] = {"copy", "block", "sweep"};

std::shared_ptr<Library> Voice() {
  static std::shared_ptr<Library> lib = [] {
    std::string error;
    auto l = Library::Load("bank_voice", &error);
    if (!l) std::fprintf(stderr, "bank_voice: %s\n", error.c_str());
    return l;
  }();
  return lib;
}

// args: family, stereo, 16-bit, looped
void BM_PlayLoop(benchmark::State& state) {
  const auto family = static_cast<Family>(state.range(0));
  const bool stereo = state.range(1) != 0;
  const bool int16 = state.range(2) != 0;
  const bool looped = state.range(3) != 0;
  auto lib = Voice();
  if (!lib) {
    state.SkipWithError("bank_voice not built");
    return;
  }
  FakeBank bank;
  SlotSpec s;
  s.frames = 1u << 21;  // 47 s at 44.1 kHz: no boundary within the measured runs
  s.stereo = stereo;
  s.int16 = int16;
  s.left = [](int64_t i) { return 8000.0 * std::sin(0.001 * static_cast<double>(i)); };
  s.right = [](int64_t i) { return 8000.0 * std::cos(0.001 * static_cast<double>(i)); };
  s.play_mode = PLAY_MODE_LOOP;
  s.loop_start = looped ? 1000 : 0;
  s.loop_end = looped ? 1064 : -1;
  bank.Fill(0, s);

  Options options;
  Instance inst(lib, options);
  inst.SetBlockSize(kBlock);
  inst.Open();
  const float link = bank.LinkValue();
  inst.Stream(0, [link](int64_t) { return link; }, 0, PS_ONE_CHANGE);
  const float rate = family == kCopy ? 0.1f : 0.137f;
  if (family == kSweep) {
    inst.Stream(kRate, [rate](int64_t) { return rate; }, 0);
    inst.Set(kAccuracy, 1, 0);
  } else {
    inst.Set(kRate, rate, 0);
  }
  inst.Set(kActive, 1, 0);
  inst.Set(kGate, 1.0, 0);
  inst.RunBlocks(2);

  AudioHostRecord* record = inst.audio_record();
  for (auto _ : state) {
    record->process_entry(record, 0, kBlock);
    benchmark::DoNotOptimize(inst.Buffer(kLeft)[kBlock - 1]);
  }
  state.SetLabel(std::string(kFamilyNames[family]) + (stereo ? " stereo" : " mono") +
                 (int16 ? " 16-bit" : " float") + (looped ? " loop64" : " long"));
  state.counters["per_sample"] = benchmark::Counter(
      kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["voices"] =
      benchmark::Counter(kBlock / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
}

void Families(benchmark::internal::Benchmark* b) {
  for (int family : {kCopy, kBlockRate, kSweep})
    for (int looped : {0, 1})
      for (int int16 : {0, 1})
        for (int stereo : {0, 1}) b->Args({family, stereo, int16, looped});
}

BENCHMARK(BM_PlayLoop)->Apply(Families);

}  // namespace

BENCHMARK_MAIN();
