// fader_rack through the stand-in host: one paint of a ten-slider rack at the default
// size (100 x 200) and at 1000 x 400, and one drag step (press, move, repaint, release).
// The host records every call the part makes; the record is emptied on each iteration
// so it does not grow.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/test_surface.h"
#include "platform/test_time.h"
#include "plughost/plughost.h"

using namespace plughost;

namespace {

enum Row { kStyle = 3, kSliderSize = 4, kOut1 = 13, kSliderTotal = 23 };

std::unique_ptr<Instance> TenSliders(int width, int height) {
  static std::string error;
  static auto lib = Library::Load("fader_rack", &error);
  if (!lib) std::fprintf(stderr, "fader_rack: %s\n", error.c_str());
  auto inst = std::make_unique<Instance>(lib);
  inst->Open();
  inst->WriteGuiPinInt(kStyle, 12);  // bar, end marks and a framed thumb: every rectangle
  inst->WriteGuiPinInt(kSliderSize, width / 10);  // ten lanes across the panel
  inst->WriteGuiPinInt(kSliderTotal, 10);
  for (int i = 0; i < 10; ++i) inst->WriteGuiPinFloat(kOut1 + i, 0.1f * static_cast<float>(i));
  inst->StartGui();
  inst->SetPanelSize(width, height);
  return inst;
}

void BM_Paint(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  auto inst = TenSliders(width, height);
  platform::Surface surface(width, height);
  for (auto _ : state) {
    inst->Paint(surface.dc());
    inst->ClearCalls();
  }
}
BENCHMARK(BM_Paint)->ArgNames({"w", "h"})->Args({100, 200})->Args({1000, 400})
    ->Unit(benchmark::kMicrosecond);

void BM_DragStep(benchmark::State& state) {
  auto inst = TenSliders(100, 200);
  platform::Surface surface(100, 200);
  long now = 100000;
  int y = 20;
  for (auto _ : state) {
    now += 1000;  // no press comes within a double click of the one before
    platform::test::SetRuntimeClock(now);
    inst->PointerDown(35, y);
    y = y < 180 ? y + 7 : 20;
    inst->PointerMove(35, y);
    inst->Paint(surface.dc());
    inst->PointerUp(35, y);
    inst->ClearCalls();
  }
  platform::test::ClearRuntimeClock();
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
