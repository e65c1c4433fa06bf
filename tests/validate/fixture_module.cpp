// A small module for proving the validator sweep: a gain stage that is clean, or carries
// one fault (chosen at build time by FIXTURE_FAULT) that only shows once the "Mode" input
// leaves its first value, so the sweep has to reach it through its random events. The
// two faults of an OnOpen that forgets the kit's pin building show from the start: one
// announces its output at open, the other waits for its first pin event.
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "host/exports.h"
#include "host/kit.h"

#ifndef FIXTURE_FAULT
#define FIXTURE_FAULT 0
#endif

namespace {

enum Fault {
  kClean = 0,
  kNan = 1,
  kFpEnv = 2,
  kAllocation = 3,
  kState = 4,
  kBounds = 5,
  kCrash = 6,
  kNoPinsAnnounces = 7,
  kNoPinsQuiet = 8,
  kStuck = 9,       // a feedback state that keeps a NaN or an infinity for ever
  kRecovering = 10, // the same state, cleared once per block when it is poisoned
};
constexpr int kFault = FIXTURE_FAULT;

enum PinId : int32_t { kIn = 0, kOut = 1, kGain = 2, kMode = 3, kName = 4 };
constexpr int16_t kFaultyMode = 1;  // and above

class Module : public ModuleBase {
 public:
  Module(HostCallback host, intptr_t hostCookie) : ModuleBase(host, hostCookie) {}
  ~Module() override { delete[] scratch_; }

  bool DescribePin(int32_t index, PinProperties* p) override {
    switch (index) {
      case kIn:
        p->pin_name = "In";
        p->data_type = DT_FSAMPLE;
        p->bound_variable = &in_;
        return true;
      case kOut:
        p->pin_name = "Out";
        p->direction = DR_OUT;
        p->data_type = DT_FSAMPLE;
        p->bound_variable = &out_;
        return true;
      case kGain:
        p->pin_name = "Gain";
        p->data_type = DT_FSAMPLE;
        p->bound_variable = &gain_;
        p->default_text = "5";
        p->type_detail = "10,0,10,0";
        return true;
      case kMode:
        p->pin_name = "Mode";
        p->data_type = DT_CHOICE;
        p->bound_variable = &mode_;
        p->default_text = "0";
        p->type_detail = "Plain,Double,Odd";
        return true;
      case kName:
        p->pin_name = "Name";
        p->data_type = DT_STRING;
        p->bound_variable = &name_;
        return true;
      default:
        return false;
    }
  }

  void OnOpen() override {
    if (kFault != kNoPinsAnnounces && kFault != kNoPinsQuiet) ModuleBase::OnOpen();
    SelectProcess(&Process);
    if (kFault == kNoPinsAnnounces) PinAt(kOut)->SendState(SampleClock(), PS_STREAMING);
  }

  void OnPinStateChange(Pin* pin) override {
    if (pin->Index() == kMode && mode_ >= kFaultyMode) {
      if (kFault == kFpEnv) std::fesetround(FE_UPWARD);
      if (kFault == kState) PinAt(kOut)->SendState(SampleClock(), 5);
      if (kFault == kCrash) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
      }
    }
    PinAt(kOut)->SendState(SampleClock(), PS_STREAMING);
  }

  static void Process(Module* m, int32_t start, int32_t count) {
    if ((kFault == kStuck || kFault == kRecovering) && m->mode_ >= kFaultyMode) {
      // A one-pole smoother of the input: a bad value stays in its state.
      if (kFault == kRecovering && !std::isfinite(m->state_)) m->state_ = 0.0f;
      for (int32_t k = start; k < start + count; ++k) {
        m->state_ = 0.5f * m->state_ + 0.5f * m->in_[k] * m->gain_[k];
        m->out_[k] = m->state_;
      }
      return;
    }
    for (int32_t k = start; k < start + count; ++k) m->out_[k] = m->in_[k] * m->gain_[k];
    if (m->mode_ < kFaultyMode) return;
    if (kFault == kNan) m->out_[start] = std::numeric_limits<float>::quiet_NaN();
    if (kFault == kAllocation) {
      delete[] m->scratch_;
      m->scratch_ = new float[4];
    }
    if (kFault == kBounds) m->out_[m->CurrentBlockSize()] = 0.0f;
  }

 private:
  float* in_ = nullptr;
  float* out_ = nullptr;
  float* gain_ = nullptr;
  int16_t mode_ = 0;
  const char* name_ = nullptr;
  float* scratch_ = nullptr;
  float state_ = 0.0f;
};

const kit::ModuleIdentity kIdentity = {
    .name = "validate_fixture",
    .id = "validate_fixture",
    .about = "A module for testing the validator",
    .module_tag = 0x56464958,
};

}  // namespace

DEFINE_MODULE_EXPORTS(kIdentity, Module, kit::NoGuiPart)
