// range_mapper: maps a control signal from an input range onto an output range, or in its
// limiter mode confines it to the input range. It runs at control rate: each process call
// takes the input at the first sample of its run and writes that one result over the run.
#include <cstdint>

#include "host/exports.h"
#include "host/kit.h"
#include "host/pin_rows.h"

namespace {

// Audio pin indices (every row is an audio row, so the index is the row number).
enum PinId : int32_t {
  kInput = 0,
  kOutput = 1,
  kInMin = 2,
  kInMax = 3,
  kOutMin = 4,
  kOutMax = 5,
  kLimit = 6,
};

const kit::ModuleIdentity kIdentity = {
    .name = "range_mapper",
    .id = "range_mapper",
    .about = "Rescaler by the suite's developers",
    .module_tag = 0x524E474D,
};

// The bound pins hold volts; the stream carries a tenth of that.
constexpr float kVoltsToStream = 0.1f;

}  // namespace

class Module : public ModuleBase {
 public:
  Module(HostCallback host, intptr_t hostCookie) : ModuleBase(host, hostCookie) {}

  bool DescribePin(int32_t row, PinProperties* p) override {
    return kit::DescribeRow(kPinRows, this, row, p);
  }

  void OnOpen() override {
    ModuleBase::OnOpen();
    SelectProcess(&RescaleProcess);
    // The pin defaults in stream units, until the host reports the pins.
    m_in_min = 0.0f;
    m_in_max = 0.5f;
    m_out_min = 0.0f;
    m_out_max = 1.0f;
    m_limiter = false;
  }

  // A new bound or mode is only stored: the next process call uses it.
  void OnPinStateChange(Pin* pin) override {
    switch (pin->Index()) {
      case kInMin: m_in_min = in_min_volts * kVoltsToStream; break;
      case kInMax: m_in_max = in_max_volts * kVoltsToStream; break;
      case kOutMin: m_out_min = out_min_volts * kVoltsToStream; break;
      case kOutMax: m_out_max = out_max_volts * kVoltsToStream; break;
      case kLimit: m_limiter = limit > 0; break;
      default: break;
    }
    ChooseProcess();
  }

  static void RescaleProcess(Module* m, int32_t start, int32_t count) {
    m->m_value = m->Rescale(m->input[start]);
    m->Fill(start, count);
  }

  // The output range plays no part here.
  static void LimitProcess(Module* m, int32_t start, int32_t count) {
    m->m_value = kit::Limit(m->input[start], m->m_in_min, m->m_in_max);
    m->Fill(start, count);
  }

  // One block for a steady input, then sleep; the output keeps the state announced at the
  // event.
  static void CountdownProcess(Module* m, int32_t start, int32_t count) {
    if (m->m_limiter) {
      LimitProcess(m, start, count);
    } else {
      RescaleProcess(m, start, count);
    }
    m->CountDownToSleep(m->sleep_countdown, count);
  }

 private:
  void ChooseProcess() {
    Pin* in = PinAt(kInput);
    int32_t s = in->State();
    // A silent input that does not stream is announced as a change even when it is steady.
    if (s < PS_STREAMING && in->ValueNow() == 0.0f) s = PS_ONE_CHANGE;
    PinAt(kOutput)->SendState(SampleClock(), s);
    if (s < PS_STREAMING) {
      sleep_countdown.Start(CurrentBlockSize());
      SelectProcess(&CountdownProcess);
    } else if (m_limiter) {
      SelectProcess(&LimitProcess);
    } else {
      SelectProcess(&RescaleProcess);
    }
  }

  float Rescale(float x) const {
    const float span = m_in_max - m_in_min;
    // An empty input range has no slope: everything maps onto the bottom of the output range.
    if (span == 0.0f) return m_out_min;
    return (x - m_in_min) / span * (m_out_max - m_out_min) + m_out_min;
  }

  void Fill(int32_t start, int32_t count) {
    for (int32_t k = start; k < start + count; ++k) output[k] = m_value;
  }

  // Bound pin members.
  float* input = nullptr;
  float* output = nullptr;
  int16_t limit = 0;
  bool m_limiter = false;
  float in_min_volts = 0.0f;
  float in_max_volts = 5.0f;
  float out_min_volts = 0.0f;
  float out_max_volts = 10.0f;

  float m_value = 0.0f;
  float m_in_min = 0.0f;
  float m_in_max = 0.5f;
  float m_out_min = 0.0f;
  float m_out_max = 1.0f;
  kit::SleepCountdown sleep_countdown;

  static constexpr kit::PinRow<Module> kPinRows[] = {
      {kInput, "Input L", DR_IN, DT_FSAMPLE, kit::Bind<&Module::input>, "0"},
      {kOutput, "Output L", DR_OUT, DT_FSAMPLE, kit::Bind<&Module::output>},
      {kInMin, "In Min", DR_IN, DT_FLOAT32, kit::Bind<&Module::in_min_volts>, "0", kit::kUnipolar},
      {kInMax, "In Max", DR_IN, DT_FLOAT32, kit::Bind<&Module::in_max_volts>, "5", kit::kUnipolar},
      {kOutMin, "Out Min", DR_IN, DT_FLOAT32, kit::Bind<&Module::out_min_volts>, "0", kit::kUnipolar},
      {kOutMax, "Out Max", DR_IN, DT_FLOAT32, kit::Bind<&Module::out_max_volts>, "10", kit::kUnipolar},
      {kLimit, "Limit", DR_IN, DT_CHOICE, kit::Bind<&Module::limit>, "0", "Rescaler=0,Limiter=1"},
  };
  static_assert(kit::RowsAgree(kPinRows));
};

DEFINE_MODULE_EXPORTS(kIdentity, Module, kit::NoGuiPart)
