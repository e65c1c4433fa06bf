// value_relay: passes the GUI float "Float In" on to "Float Out 1W", scaled by "F Multiply"
// when that factor is above 1, and reports on "Bool Out 1W" whether the value is above 0.1.
// Everything happens on GUI pins in the GUI part; the audio part only sleeps.
#include <cstdint>

#include "host/exports.h"
#include "host/kit.h"
#include "host/pin_rows.h"
#include "host/sleeping_module.h"

namespace {

// Pin table rows, all of them GUI rows, addressed by row number.
enum Row : int32_t {
  kFloatIn = 0,
  kFloatOut = 1,
  kBoolOut = 2,
  kMultiply = 3,
};

// Compared in double precision: 0.1 as a float lies just above it and counts as above.
constexpr double kBoolAbove = 0.1;

const kit::ModuleIdentity kIdentity = {
    .name = "value_relay",
    .id = "value_relay",
    .about = "Float relay by the suite's developers",
    .module_tag = 0x56524C59,  // "VRLY"
};

}  // namespace

class Module : public kit::SleepingModule<Module> {
 public:
  using SleepingModule::SleepingModule;

 private:
  friend SleepingModule;
  // "Float In" is declared as an output, as patches know it; the GUI part reads it as its
  // input.
  static constexpr kit::PinRow<Module> kPinRows[] = {
      kit::GuiRow<Module>(kFloatIn, "Float In", DR_OUT, DT_FLOAT32),
      kit::GuiRow<Module>(kFloatOut, "Float Out 1W", DR_OUT, DT_FLOAT32),
      kit::GuiRow<Module>(kBoolOut, "Bool Out 1W", DR_OUT, DT_FLAG),
      kit::GuiRow<Module>(kMultiply, "F Multiply", DR_IN, DT_FLOAT32),
  };
  static_assert(kit::RowsAgree(kPinRows));
};

class GuiModule : public GuiBase {
 public:
  GuiModule(HostCallback host, intptr_t hostCookie) : GuiBase(host, hostCookie) {}

  void OnGuiStart() override { Relay(GetPinFloat(GuiPinAt(kFloatIn))); }

  // Every write comes back here, our own outputs included: only "Float In" relays. A new
  // factor alone waits for the next change of "Float In".
  void OnGuiPinChanged(GuiPinHandle* handle) override {
    if (handle->index == kFloatIn) Relay(GetPinFloat(GuiPinAt(kFloatIn)));
  }

 private:
  // A factor of 1 or less, or a NaN, passes x unchanged; the bool follows x, not the
  // scaled value.
  void Relay(float x) {
    const float m = GetPinFloat(GuiPinAt(kMultiply));
    SetPinFloat(GuiPinAt(kFloatOut), m > 1.0f ? x * m : x);
    SetPinInt(GuiPinAt(kBoolOut), static_cast<double>(x) > kBoolAbove ? 1 : 0);
  }
};

DEFINE_MODULE_EXPORTS(kIdentity, Module, GuiModule)
