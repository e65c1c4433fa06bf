// reset_pulse: when "Trigger" is reported above a small threshold, copies "DEF Amount" to
// "Default Out", so one trigger resets a control to a stored default. Everything happens
// on GUI pins in the GUI part; the audio part only sleeps.
#include <cstdint>

#include "host/exports.h"
#include "host/kit.h"
#include "host/pin_rows.h"
#include "host/sleeping_module.h"

namespace {

// Pin table rows, all of them GUI rows, addressed by row number.
enum Row : int32_t {
  kTrigger = 0,
  kDefaultOut = 1,
  kDefAmount = 2,
};

// Compared in double precision: a trigger of 0.01 as a float lies just below it.
constexpr double kTriggerAbove = 0.01;

const kit::ModuleIdentity kIdentity = {
    .name = "reset_pulse",
    .id = "reset_pulse",
    .about = "Default trigger by the suite's developers",
    .module_tag = 0x52535450,  // "RSTP"
    .module_flags = 0x100,
};

}  // namespace

class Module : public kit::SleepingModule<Module, kit::SleepSelected::kBeforePins> {
 public:
  using SleepingModule::SleepingModule;

 private:
  friend SleepingModule;
  static constexpr kit::PinRow<Module> kPinRows[] = {
      kit::GuiRow<Module>(kTrigger, "Trigger", DR_IN, DT_FLOAT32),
      kit::GuiRow<Module>(kDefaultOut, "Default Out", DR_OUT, DT_FLOAT32),
      kit::GuiRow<Module>(kDefAmount, "DEF Amount", DR_IN, DT_FLOAT32),
  };
  static_assert(kit::RowsAgree(kPinRows));
};

class GuiModule : public GuiBase {
 public:
  GuiModule(HostCallback host, intptr_t hostCookie) : GuiBase(host, hostCookie) {}

  // Every write comes back here, our own "Default Out" included: only "Trigger" acts.
  // Each report above the threshold copies again, not only a rise from below; a NaN
  // trigger does not compare and copies nothing.
  void OnGuiPinChanged(GuiPinHandle* handle) override {
    if (handle->index != kTrigger) return;
    if (!(static_cast<double>(GetPinFloat(GuiPinAt(kTrigger))) > kTriggerAbove)) return;
    const float amount = GetPinFloat(GuiPinAt(kDefAmount));
    SetPinFloat(GuiPinAt(kDefaultOut), amount);
  }
};

DEFINE_MODULE_EXPORTS(kIdentity, Module, GuiModule)
