// An audio part that has nothing to process: a module whose work all happens in its GUI
// part, on GUI rows, derives its audio part from SleepingModule and gives only its table:
//
//   enum Row : int32_t { kTrigger = 0, kOut = 1 };
//   class Module : public kit::SleepingModule<Module> {
//    public:
//     using SleepingModule::SleepingModule;
//    private:
//     friend SleepingModule;
//     static constexpr kit::PinRow<Module> kPinRows[] = {
//         kit::GuiRow<Module>(kTrigger, "Trigger", DR_IN, DT_FLOAT32),
//         kit::GuiRow<Module>(kOut, "Out", DR_OUT, DT_FLOAT32),
//     };
//     static_assert(kit::RowsAgree(kPinRows));
//   };
//
// What it answers, all on the audio thread as host/kit.h gives for ModuleBase:
// - DescribePin (AUDIO_OP_DESCRIBE_PIN, and the kit's pin building inside OnOpen): the rows
//   of M::kPinRows, through DescribeRow.
// - OnOpen (AUDIO_OP_OPEN): the pin building once, and SleepProcess selected before or
//   after it as `order` says. The two orders differ in what the host sees: selected first,
//   AUDIO_HOST_PROCESS_CHANGED comes before AUDIO_HOST_PIN_COUNT, otherwise after it.
// - Every process call (SleepProcess): AUDIO_HOST_SLEEP, nothing written.
// No pin-change handler: the defaults of ModuleBase stand. The part has no members of its
// own, so there is nothing to give a start value.
#pragma once
#include <cstdint>

#include "host/kit.h"
#include "host/pin_rows.h"

namespace kit {

// When OnOpen selects SleepProcess, relative to the pin building.
enum class SleepSelected { kBeforePins, kAfterPins };

template <class M, SleepSelected order = SleepSelected::kAfterPins>
class SleepingModule : public ModuleBase {
 public:
  using ModuleBase::ModuleBase;

  bool DescribePin(int32_t row, PinProperties* p) override {
    return DescribeRow(M::kPinRows, static_cast<M*>(this), row, p);
  }

  void OnOpen() override {
    // Nothing ever happens on the audio thread: sleep from the first call on.
    if constexpr (order == SleepSelected::kBeforePins) SelectProcess(&SleepProcess);
    ModuleBase::OnOpen();
    if constexpr (order == SleepSelected::kAfterPins) SelectProcess(&SleepProcess);
  }
};

}  // namespace kit
