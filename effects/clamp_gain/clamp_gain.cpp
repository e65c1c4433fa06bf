// clamp_gain: one signal, either clamped to [min, max] (velocity mode OFF) or multiplied by a
// gain that a velocity input sets on an exponential curve between the same bounds (mode ON).
// Both modes are cheap for control signals: a steady input is evaluated once and the module
// sleeps, and the clamp reads its input once per process call, at the block's first sample.
#include <cmath>
#include <cstdint>

#include "controls/value_lists/value_lists.h"
#include "host/exports.h"
#include "host/kit.h"
#include "host/pin_rows.h"

namespace {

// Audio pin indices (every row is an audio row, so the index is the row number). Two pins
// share the name "Velocity": the mode choice and the velocity stream.
enum PinId : int32_t {
  kMode = 0,
  kSignalIn = 1,
  kVelocity = 2,
  kOut = 3,
  kMin = 4,
  kMax = 5,
};

enum Mode : int16_t { kClampMode = 0, kGainMode = 1 };

const kit::ModuleIdentity kIdentity = {
    .name = "clamp_gain",
    .id = "clamp_gain",
    .about = "Clamp and velocity gain by the suite's developers",
    .module_tag = 0x434C4D50,
    .module_flags = 0x100,
};

// The bound pins hold volts; the stream carries a tenth of that.
constexpr float kVoltsPerUnit = 10.0f;
constexpr float kTopBound = 10.0f;
// Keeps a repaired lower bound just under the upper one.
constexpr float kBoundGap = 0.01f;
// Below these tops the curve is not worth computing and the gain is 0.
constexpr float kRangeGainFloor = 0.01f;
constexpr float kVelocityGainFloor = 0.001f;
// Gains and static inputs at or below this count as silent.
constexpr float kAudibleFloor = 0.001f;
// The float nearest e: exp(velocity) runs from 1 (velocity 0) to this (velocity 1.0).
constexpr float kE = 2.7182817f;

}  // namespace

class Module : public ModuleBase {
 public:
  Module(HostCallback host, intptr_t hostCookie) : ModuleBase(host, hostCookie) {}

  bool DescribePin(int32_t row, PinProperties* p) override {
    return kit::DescribeRow(kPinRows, this, row, p);
  }

  void OnOpen() override {
    ModuleBase::OnOpen();
    m_clamp_value = 0.0f;
    m_gain = 0.0f;
    RecalcRange();
    m_velocity_exp = 0.0f;
    m_input_streams = false;
    SelectProcess(&ClampProcess);
  }

  // A new mode waits for the next event of one of the other inputs.
  void OnPinStateChange(Pin* pin) override {
    switch (pin->Index()) {
      case kSignalIn:
        if (mode == kClampMode) {
          SignalInClamp(pin);
        } else if (mode == kGainMode) {
          SignalInGain(pin);
        }
        break;
      case kVelocity:
        // The refresh inside uses the gain of the previous velocity.
        RecalcRange();
        if (mode == kGainMode) {
          m_velocity_exp = std::exp(pin->ValueNow());
          m_gain = m_max > kVelocityGainFloor ? Curve() : 0.0f;
        }
        break;
      case kMin:
      case kMax: RecalcRange(); break;
      default: break;
    }
  }

  // The input is read once per call, at the block's first element, whatever `start` is.
  static void ClampProcess(Module* m, int32_t start, int32_t count) {
    const float c = m->ClampToRange(m->signal_in[0]);
    for (int32_t k = start; k < start + count; ++k) m->out[k] = c;
  }

  // One block for a steady input, then sleep; the output keeps the state announced at the
  // event.
  static void CountdownClampProcess(Module* m, int32_t start, int32_t count) {
    ClampProcess(m, start, count);
    m->CountDownToSleep(m->sleep_countdown, count);
  }

  static void GainProcess(Module* m, int32_t start, int32_t count) {
    for (int32_t k = start; k < start + count; ++k) m->out[k] = m->m_gain * m->signal_in[k];
  }

 private:
  // exp(velocity) from [1, e] onto [min, max].
  float Curve() const {
    return value_lists::Lerp(m_velocity_exp, m_min, m_max, m_lerp_bottom, m_lerp_top);
  }

  // Bounds from the pins, repaired rather than refused, and the output refreshed with them.
  void RecalcRange() {
    const float lo = min_volts / kVoltsPerUnit;
    const float hi = max_volts / kVoltsPerUnit;
    m_max = hi > kTopBound ? kTopBound : hi;
    m_min = lo > hi ? hi - kBoundGap : lo;
    // A lower bound that is no number is raised to 0 like a negative one: the clamp and
    // the gain curve both give it out.
    if (!(m_min >= 0.0f)) m_min = 0.0f;
    // Both bounds above the top: the lower one was compared with the uncapped upper one, so
    // it is kept under the capped one the same way. A negative upper bound keeps the lower
    // bound at 0.
    if (hi > kTopBound && m_min > m_max) m_min = m_max - kBoundGap;

    if (mode == kGainMode) {
      m_gain = m_max > kRangeGainFloor ? Curve() : 0.0f;
      if (!m_input_streams) {
        FillBlock(m_gain * signal_in[0]);
        PinAt(kOut)->SendState(SampleClock(), PS_ONE_CHANGE);
      }
    } else if (mode == kClampMode) {
      Pin* in = PinAt(kSignalIn);
      FillBlock(ClampToRange(in->ValueNow()));
      PinAt(kOut)->SendState(SampleClock(), in->State());
    }
  }

  // x only decides which way: inside the range the result is the block's first input sample.
  // No number, as x or as that sample, gives the lower bound.
  float ClampToRange(float x) {
    if (!(x >= m_min)) {
      m_clamp_value = m_min;
    } else if (x > m_max) {
      m_clamp_value = m_max;
    } else {
      const float first = signal_in[0];
      m_clamp_value = first == first ? first : m_min;
    }
    return m_clamp_value;
  }

  void SignalInClamp(Pin* pin) {
    const int32_t s = pin->State();
    PinAt(kOut)->SendState(SampleClock(), s);
    if (s >= PS_STREAMING) {
      SelectProcess(&ClampProcess);
      return;
    }
    FillBlock(ClampToRange(pin->ValueNow()));
    sleep_countdown.Start(CurrentBlockSize());
    SelectProcess(&CountdownClampProcess);
  }

  void SignalInGain(Pin* pin) {
    if (!(m_gain > kVelocityGainFloor)) return;
    const int32_t s = pin->State();
    m_input_streams = s >= PS_STREAMING;
    if (m_input_streams) {
      SelectProcess(&GainProcess);
      PinAt(kOut)->SendState(SampleClock(), PS_STREAMING);
    } else if (pin->ValueNow() >= kAudibleFloor) {
      FillBlock(signal_in[0] * m_gain);
      PinAt(kOut)->SendState(SampleClock(), PS_ONE_CHANGE);
      SelectProcess(&SleepProcess);
    } else {
      // Silence (negative values too), announced from the next block on.
      m_clamp_value = 0.0f;
      FillBlock(0.0f);
      const int32_t next_block = static_cast<int32_t>(static_cast<uint32_t>(SampleClock()) +
                                                      static_cast<uint32_t>(CurrentBlockSize()));
      PinAt(kOut)->SendState(next_block, PS_ONE_CHANGE);
      SelectProcess(&SleepProcess);
    }
  }

  // A steady output is written over the whole block once and then left alone.
  void FillBlock(float v) {
    const int32_t block = CurrentBlockSize();
    for (int32_t k = 0; k < block; ++k) out[k] = v;
  }

  // Bound pin members.
  float* signal_in = nullptr;
  float* velocity_in = nullptr;
  float* out = nullptr;

  float m_gain = 0.0f;
  float m_max = 0.0f;
  float m_min = 0.0f;
  int16_t mode = kClampMode;
  float min_volts = 0.0f;
  float max_volts = 10.0f;
  float m_lerp_top = kE;
  float m_lerp_bottom = 1.0f;
  float m_velocity_exp = 0.0f;
  bool m_input_streams = false;
  float m_clamp_value = 0.0f;
  kit::SleepCountdown sleep_countdown;

  static constexpr kit::PinRow<Module> kPinRows[] = {
      {kMode, "Velocity", DR_IN, DT_CHOICE, kit::Bind<&Module::mode>, nullptr, kit::kOffOn},
      {kSignalIn, "Signal In", DR_IN, DT_FSAMPLE, kit::Bind<&Module::signal_in>},
      {kVelocity, "Velocity", DR_IN, DT_FSAMPLE, kit::Bind<&Module::velocity_in>},
      {kOut, "Out", DR_OUT, DT_FSAMPLE, kit::Bind<&Module::out>},
      {kMin, "Min", DR_IN, DT_FLOAT32, kit::Bind<&Module::min_volts>},
      {kMax, "Max", DR_IN, DT_FLOAT32, kit::Bind<&Module::max_volts>, "10"},
  };
  static_assert(kit::RowsAgree(kPinRows));
};

DEFINE_MODULE_EXPORTS(kIdentity, Module, kit::NoGuiPart)
