// dial_pointer: the pointer of a rotary knob, a line from the knob's centre that turns with
// the value and is clipped to the knob's circle, to sit over a knob picture. Dragging up or
// down steps the value from 0 to 1, a double click or "Default" sets "Def Value", "Random"
// draws one. Everything lives in the GUI part; the audio part only sleeps.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>

#include "controls/drawing/drawing.h"
#include "host/exports.h"
#include "host/kit.h"
#include "host/pin_rows.h"
#include "host/sleeping_module.h"
#include "platform/win_clock.h"
#include "platform/win_crt.h"

namespace {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

enum PinId : int32_t {
  kMode = 0,
  kRandom = 1,
  kDefault = 2,
  kRandMin = 3,
  kRandMax = 4,
  kDefValue = 5,
  kFloatOut = 6,
};

const kit::ModuleIdentity kIdentity = {
    .name = "dial_pointer",
    .id = "dial_pointer",
    .about = "Knob pointer by the suite's developers",
    .module_tag = 0x44494150,  // "DIAP"
    .module_flags = 0x180,
};

constexpr int kKnobSize = 28;
constexpr int kCentre = kKnobSize / 2;
constexpr float kPenWidth = 2.0f;
constexpr int kPointerReach = 56;
constexpr float kTriggerAbove = 0.1f;
constexpr std::clock_t kDoubleClick = 238;

// Float to int toward zero where that is defined; held at the ends of the int range beyond
// them, with the lowest end one up so that its absolute value exists. NaN gives 0.
int32_t TruncateHeld(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return -INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace

class Module : public kit::SleepingModule<Module> {
 public:
  using SleepingModule::SleepingModule;

 private:
  friend SleepingModule;
  static constexpr kit::PinRow<Module> kPinRows[] = {
      kit::GuiRow<Module>(kMode, "Mode", DR_IN, DT_CHOICE, nullptr, "range: 0,360"),
      kit::GuiRow<Module>(kRandom, "Random", DR_OUT, DT_FLOAT32),
      kit::GuiRow<Module>(kDefault, "Default", DR_OUT, DT_FLOAT32),
      kit::GuiRow<Module>(kRandMin, "Rand Min", DR_IN, DT_FLOAT32),
      kit::GuiRow<Module>(kRandMax, "Rand Max", DR_IN, DT_FLOAT32),
      kit::GuiRow<Module>(kDefValue, "Def Value", DR_IN, DT_FLOAT32),
      kit::GuiRow<Module>(kFloatOut, "Float out", DR_OUT, DT_FLOAT32, "0"),
  };
  static_assert(kit::RowsAgree(kPinRows));
};

class GuiModule : public GuiBase {
 public:
  GuiModule(HostCallback host, intptr_t hostCookie) : GuiBase(host, hostCookie) {
    LoadStyle(0);
    CallGuiHost(GUI_HOST_SET_DEFAULT_SIZE, 50, 50);
    CallGuiHost(GUI_HOST_OP_11, 0, 0);
    CallGuiHost(GUI_HOST_OP_13, 3, 0);
  }

  void OnGuiStart() override {
    GuiBase::OnGuiStart();
    CallGuiHost(GUI_HOST_OP_11, 0, 0);
    last_press = std::clock();
    value = GetPinFloat(GuiPinAt(kFloatOut));
    rand_min = GetPinFloat(GuiPinAt(kRandMin));
    rand_max = GetPinFloat(GuiPinAt(kRandMax));
    if (rand_max > 1.0f) rand_max = 1.0f;
    if (rand_min > 1.0f) rand_min = 0.0f;
    LoadStyle(GetPinInt(GuiPinAt(kMode)));
  }

  void OnPanelOpen(GuiPanelInfo*) override { session.start(); }
  void OnPanelClose(GuiPanelInfo*) override { session.stop(); }

  void PaintControl(intptr_t deviceContext, GuiPanelInfo*) override {
    GpGraphics* graphics = nullptr;
    GdipCreateFromHDC(reinterpret_cast<HDC>(deviceContext), &graphics);
    GdipSetSmoothingMode(graphics, SmoothingModeAntiAlias);
    const float angle = static_cast<float>(sweep) * value;
    // Turns about the knob's centre, clockwise on screen as the value grows.
    GpMatrix* matrix = nullptr;
    GdipCreateMatrix(&matrix);
    GdipTranslateMatrix(matrix, -kCentre, -kCentre, MatrixOrderAppend);
    GdipRotateMatrix(matrix, angle, MatrixOrderAppend);
    GdipTranslateMatrix(matrix, kCentre, kCentre, MatrixOrderAppend);
    GpPath* path = nullptr;
    GdipCreatePath(FillModeAlternate, &path);
    GdipAddPathEllipseI(path, inset, inset, kKnobSize - 2 * inset, kKnobSize - 2 * inset);
    GdipSetClipPath(graphics, path, CombineModeReplace);
    GdipSetWorldTransform(graphics, matrix);
    GpPen* pen = nullptr;
    GdipCreatePen1(pointer_colour, kPenWidth, UnitWorld, &pen);
    GdipDrawLine(graphics, pen, kCentre, kCentre, static_cast<REAL>(end_x), static_cast<REAL>(end_y));
    GdipDeletePen(pen);
    GdipDeletePath(path);
    GdipDeleteMatrix(matrix);
    GdipDeleteGraphics(graphics);
  }

  void OnPointerDown(GuiPanelInfo*, int32_t, GuiPoint point) override {
    const std::clock_t now = std::clock();
    if (now < last_press + kDoubleClick) {
      SetValue(GetPinFloat(GuiPinAt(kDefValue)));
    } else {
      CapturePointer();
      last_y = point.y;
    }
    last_press = now;
    CallGuiHost(GUI_HOST_REDRAW);
  }

  void OnPointerMove(GuiPanelInfo*, int32_t flags, GuiPoint point) override {
    if (!IsPointerCaptured()) return;
    const bool ctrl = (flags & GUI_KEY_CONTROL) != 0, shift = (flags & GUI_KEY_SHIFT) != 0;
    const float step = ctrl && shift ? 0.032f : ctrl ? 0.001f : shift ? 0.005f : 0.012f;
    if (point.y < last_y) SetValue(value + step);
    else if (point.y > last_y) SetValue(value - step);
    last_y = point.y;
    CallGuiHost(GUI_HOST_REDRAW);
  }

  void OnPointerUp(GuiPanelInfo*, int32_t, GuiPoint) override {
    ReleasePointer();
    CallGuiHost(GUI_HOST_REDRAW);
  }

  void OnGuiPinChanged(GuiPinHandle* handle) override {
    switch (handle->index) {
      case kMode:
        LoadStyle(GetPinInt(GuiPinAt(kMode)));
        break;
      case kRandom:
        if (GetPinFloat(GuiPinAt(kRandom)) > kTriggerAbove) PickRandom();
        break;
      case kDefault:
        if (GetPinFloat(GuiPinAt(kDefault)) > kTriggerAbove) SetValue(GetPinFloat(GuiPinAt(kDefValue)));
        break;
      case kRandMin:
        rand_min = GetPinFloat(GuiPinAt(kRandMin));
        break;
      case kRandMax:
        rand_max = GetPinFloat(GuiPinAt(kRandMax));
        break;
      case kFloatOut:
        value = GetPinFloat(GuiPinAt(kFloatOut));
        break;
      default:
        break;
    }
    CallGuiHost(GUI_HOST_REDRAW);
  }

 private:
  // Modes 0 to 3 draw a translucent pointer from the rim, any other an opaque one inset by 4.
  void LoadStyle(int32_t mode) {
    const bool classic = mode >= 0 && mode <= 3;
    pointer_colour = classic ? 0xC8141414 : 0xFF141414;
    inset = classic ? 0 : 4;
    const int base_angle = classic ? 95 : 100;
    sweep = 360 - base_angle;
    const int start_angle = base_angle + 10 * ((360 - base_angle) / base_angle);
    const float radians_per_degree = static_cast<float>(std::numbers::pi / 180.0);
    const double start = start_angle * radians_per_degree;
    end_x = static_cast<int>(kPointerReach * std::cos(start) + 0.5);
    end_y = static_cast<int>(kPointerReach * std::sin(start) + 0.5);
  }

  // Limited to 0 to 1 on the way out; a NaN goes out as 0. The stored value follows when
  // the host reports the write back.
  void SetValue(float v) {
    if (!(v >= 0.0f)) v = 0.0f;
    if (v > 1.0f) v = 1.0f;
    SetPinFloat(GuiPinAt(kFloatOut), v);
  }

  void PickRandom() {
    const int32_t n = TruncateHeld((rand_max - rand_min) * 1000.0f);
    if (n == 0) {
      SetValue(rand_min);
      return;
    }
    const int32_t r = crt::rand() % std::abs(n);
    SetValue(rand_min + static_cast<float>(r) * 0.001f);
  }

  drawing::GdiplusSession session;
  // Pointer style.
  ARGB pointer_colour = 0;
  int inset = 0;
  int sweep = 0;
  int end_x = 0, end_y = 0;
  float value = 0.0f, rand_min = 0.0f, rand_max = 0.0f;
  std::clock_t last_press = 0;
  int32_t last_y = 0;
};

DEFINE_MODULE_EXPORTS(kIdentity, Module, GuiModule)
