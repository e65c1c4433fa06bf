// The GDI+ controls' paint through the stand-in host, at their default sizes, into one
// surface: tab_strip with its nine default tabs (500 × 25), lamp_switch (50 × 25) in a
// button style, off and on, and as a lit LED, menu_picker (50 × 25) with its arrows, and
// dial_pointer (50 × 50) in both pointer styles. Every paint makes and frees all its GDI+
// objects and off-screen bitmaps, as the host's redraws would.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/test_surface.h"
#include "platform/win_gdiplus.h"
#include "plughost/plughost.h"

using namespace plughost;

namespace {

struct Painted {
  std::unique_ptr<Instance> inst;
  GuiPanelInfo panel;
  std::unique_ptr<platform::Surface> surface;
};

Painted Make(const std::string& module, int width, int height) {
  static std::string error;
  auto lib = Library::Load(module, &error);
  if (!lib) std::fprintf(stderr, "%s: %s\n", module.c_str(), error.c_str());
  Painted p{std::make_unique<Instance>(lib), GuiPanelInfo{width, height, nullptr},
            std::make_unique<platform::Surface>(width, height)};
  p.inst->Open();
  return p;
}

void Paint(benchmark::State& state, Painted& p) {
  p.inst->DispatchGui(GUI_OP_PANEL_OPEN, 0, 0, &p.panel);
  const intptr_t dc = reinterpret_cast<intptr_t>(p.surface->dc());
  for (auto _ : state) p.inst->DispatchGui(GUI_OP_PAINT, 0, dc, &p.panel);
  p.inst->DispatchGui(GUI_OP_PANEL_CLOSE, 0, 0, &p.panel);
}

void BM_TabStrip(benchmark::State& state) {
  Painted p = Make("tab_strip", 500, 25);
  p.inst->WriteGuiPinInt(3, 25);  // Height
  p.inst->StartGui();             // the default texts: nine tabs
  p.inst->WriteGuiPinInt(18, static_cast<int32_t>(state.range(0)));  // No Display
  Paint(state, p);
}
BENCHMARK(BM_TabStrip)->ArgName("no_display")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LampSwitch(benchmark::State& state) {
  Painted p = Make("lamp_switch", 50, 25);
  p.inst->WriteGuiPinInt(0, static_cast<int32_t>(state.range(0)));  // Button Mode
  p.inst->StartGui();
  p.inst->WriteGuiPinFloat(3, state.range(1) ? 10.0f : 0.0f);  // on or off
  Paint(state, p);
}
BENCHMARK(BM_LampSwitch)
    ->ArgNames({"mode", "on"})
    ->Args({48, 0})
    ->Args({48, 1})
    ->Args({3, 1})
    ->Args({81, 1})
    ->Unit(benchmark::kMicrosecond);

// menu_picker starts no GDI+ of its own: the host (here the benchmark) keeps it running.
void BM_MenuPicker(benchmark::State& state) {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  Painted p = Make("menu_picker", 50, 25);
  p.inst->SetGuiPinItemList(0, L"Saw=0,Square=1,Triangle=2,Sine=3");
  p.inst->WriteGuiPinText(2, "0,15,4,6,12,2");  // Settings: arrows on
  p.inst->StartGui();
  p.inst->WriteGuiPinInt(0, 2);
  Paint(state, p);
  Gdiplus::GdiplusShutdown(token);
}
BENCHMARK(BM_MenuPicker)->Unit(benchmark::kMicrosecond);

void BM_DialPointer(benchmark::State& state) {
  Painted p = Make("dial_pointer", 50, 50);
  p.inst->WriteGuiPinInt(0, static_cast<int32_t>(state.range(0)));  // Mode
  p.inst->StartGui();
  p.inst->WriteGuiPinFloat(6, 0.37f);  // Float out
  Paint(state, p);
}
BENCHMARK(BM_DialPointer)->ArgName("mode")->Arg(0)->Arg(7)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
