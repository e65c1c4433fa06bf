// lamp_switch: an on/off button or light in one of many fixed styles; a press toggles it,
// momentary styles fall back to off on release. The state goes out as a float on both
// "Float out" pins. Everything lives in the GUI part; the audio part sleeps.
#include <cstdint>

#include "controls/drawing/drawing.h"
#include "controls/lamp_switch/lamp_style.h"
#include "host/exports.h"
#include "host/kit.h"
#include "host/pin_rows.h"
#include "host/sleeping_module.h"
#include "platform/win_crt.h"

namespace {

enum PinId : int32_t {
  kButtonMode = 0,
  kRandom = 1,
  kDefault = 2,
  kFloatOut = 3,
  kFloatIn = 4,
  kDefaultMode = 5,
};

const kit::ModuleIdentity kIdentity = {
    .name = "lamp_switch",
    .id = "lamp_switch",
    .about = "Button and light by the suite's developers",
    .module_tag = 0x4C414D50,
    .module_flags = 0x180,
    .extra_flags = 0x200,
};

// A press writes this for on; Random and Default write 1.0.
constexpr float kPressedOn = 10.0f;
// Trigger inputs fire above this, and a start reads the outputs as on above it too.
constexpr float kTriggerLevel = 0.1f;
// While running, either output above this reads as on.
constexpr float kOnLevel = 0.01f;

// One start-up holder for every instance: each panel open stores its token over the one
// before, each close shuts down with the token stored last.
drawing::GdiplusSession g_session;

}  // namespace

class Module : public kit::SleepingModule<Module> {
 public:
  using SleepingModule::SleepingModule;

 private:
  friend SleepingModule;
  static constexpr kit::PinRow<Module> kPinRows[] = {
      kit::GuiRow<Module>(kButtonMode, "Button Mode", DR_IN, DT_CHOICE, nullptr, "range: 0,500"),
      kit::GuiRow<Module>(kRandom, "Random", DR_OUT, DT_FLOAT32),
      kit::GuiRow<Module>(kDefault, "Default", DR_OUT, DT_FLOAT32),
      kit::GuiRow<Module>(kFloatOut, "Float out", DR_OUT, DT_FLOAT32, "0"),
      kit::GuiRow<Module>(kFloatIn, "Float out", DR_IN, DT_FLOAT32),
      kit::GuiRow<Module>(kDefaultMode, "Default Mode", DR_IN, DT_CHOICE, nullptr, kit::kOffOn),
  };
  static_assert(kit::RowsAgree(kPinRows));
};

namespace {

class GuiModule : public GuiBase {
 public:
  GuiModule(HostCallback host, intptr_t hostCookie) : GuiBase(host, hostCookie) {
    CallGuiHost(GUI_HOST_SET_DEFAULT_SIZE, 50, 25);
    CallGuiHost(GUI_HOST_OP_11, 0, 0);
    CallGuiHost(GUI_HOST_OP_13, 3, 0);
  }

  void OnGuiStart() override {
    GuiBase::OnGuiStart();
    CallGuiHost(GUI_HOST_OP_11, 0, 0);
    LoadStyle();
    on = GetPinFloat(GuiPinAt(kFloatOut)) > kTriggerLevel ||
         GetPinFloat(GuiPinAt(kFloatIn)) > kTriggerLevel;
    CallGuiHost(GUI_HOST_REDRAW);
  }

  void OnPanelOpen(GuiPanelInfo*) override { g_session.start(); }
  void OnPanelClose(GuiPanelInfo*) override { g_session.stop(); }

  void PaintControl(intptr_t deviceContext, GuiPanelInfo*) override {
    const HDC hdc = reinterpret_cast<HDC>(deviceContext);
    const lamp_switch::LampStyle& s = style;
    switch (lamp_switch::DrawingOf(s.mode)) {
      case lamp_switch::Drawing::Led:
        if (on) drawing::drawLed(hdc, s.width, s.height, s.width, s.height, s.colour_a, s.colour_b,
                                 s.inset, 0, 0);
        break;
      case lamp_switch::Drawing::Bar:
        if (on) drawing::drawLine(hdc, 0, s.height, s.width, s.height, s.colour_a, s.inset, true);
        break;
      case lamp_switch::Drawing::Block:
        if (on) drawing::drawFilledBox(hdc, 4, 4, 7, 4, s.colour_a, s.colour_a, 1.0f, true);
        break;
      case lamp_switch::Drawing::Button:
        drawing::drawRoundedButton(hdc, s.colour_a, on ? s.on_surround : s.off_surround,
                                   on ? s.on_centre : s.off_centre, 0, 0, s.width, s.height,
                                   s.radius);
        g_session.drawTextBox(hdc, s.label, 1, 1, s.width, s.height, s.colour_b, s.font_index,
                              s.font_size, s.font_style, s.h_align, 1, s.smooth_text);
        break;
    }
  }

  void OnPointerDown(GuiPanelInfo*, int32_t, GuiPoint) override {
    on = !on;
    WriteState(on ? kPressedOn : 0.0f);
    CallGuiHost(GUI_HOST_REDRAW);
  }

  // The redraw comes with the host's report of the writes.
  void OnPointerUp(GuiPanelInfo*, int32_t, GuiPoint) override {
    if (style.momentary != 1) return;
    on = false;
    WriteState(0.0f);
  }

  void OnGuiPinChanged(GuiPinHandle* handle) override {
    switch (handle->index) {
      case kButtonMode:
        LoadStyle();
        break;
      case kRandom:
        if (GetPinFloat(GuiPinAt(kRandom)) > kTriggerLevel) {
          on = (crt::rand() & 1) != 0;
          WriteState(on ? 1.0f : 0.0f);
        }
        break;
      case kDefault:
        if (GetPinFloat(GuiPinAt(kDefault)) > kTriggerLevel) {
          on = GetPinInt(GuiPinAt(kDefaultMode)) != 0;
          WriteState(on ? 1.0f : 0.0f);
        }
        break;
      case kFloatOut:
      case kFloatIn:
        on = GetPinFloat(GuiPinAt(kFloatOut)) > kOnLevel || GetPinFloat(GuiPinAt(kFloatIn)) > kOnLevel;
        break;
      default:
        break;
    }
    CallGuiHost(GUI_HOST_REDRAW);
  }

 private:
  void LoadStyle() { lamp_switch::LoadStyle(GetPinInt(GuiPinAt(kButtonMode)), &style); }

  void WriteState(float value) {
    SetPinFloat(GuiPinAt(kFloatOut), value);
    SetPinFloat(GuiPinAt(kFloatIn), value);
  }

  bool on = false;
  lamp_switch::LampStyle style;
};

}  // namespace

DEFINE_MODULE_EXPORTS(kIdentity, Module, GuiModule)
