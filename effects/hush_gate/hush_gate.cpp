// hush_gate: passes a stereo signal through while it is audible, and puts the outputs to
// rest (silence written once, then left alone) once both channels have stayed below a
// threshold for a number of process calls. "Gate Out" shows the state. The module never
// asks the host to stop processing it.
#include <cmath>
#include <cstdint>

#include "host/exports.h"
#include "host/kit.h"
#include "host/pin_rows.h"

namespace {

using kit::SaturatingIncrement;

// Audio pin indices (every row is an audio row, so the index is the row number).
enum PinId : int32_t {
  kInLeft = 0,
  kInRight = 1,
  kOutLeft = 2,
  kOutRight = 3,
  kGateOut = 4,
  kSleepCount = 5,
  kDbValue = 6,
};

const kit::ModuleIdentity kIdentity = {
    .name = "hush_gate",
    .id = "hush_gate",
    .about = "Silence detector by the suite's developers",
    .module_tag = 0x48555348,
    .module_flags = 0x100,
};

constexpr const char* kDbList =
    "-180=0,-170=1,-160=2,-150=3,-140=4,-130=5,-120=6,-110=7,-100=8,-90=9,-80=10,-70=11,"
    "-60=12,-50=13,-40=14,-30=15,-20=16";

// Until the host reports the two settings.
constexpr int32_t kStartSleepCalls = 100;
constexpr int32_t kStartThresholdDb = -120;

constexpr int32_t kLowestDb = -180;
constexpr int32_t kDbStep = 10;
constexpr int32_t kLastDbIndex = 16;
constexpr int32_t kUnlistedDb = -160;

// The choice's list value to a threshold in dB.
int32_t DbThreshold(int32_t index) {
  if (index < 0 || index > kLastDbIndex) return kUnlistedDb;
  return kLowestDb + kDbStep * index;
}

// A stream sample's level in dB, 10.0 (100 V) being 0 dB; silence is minus infinity.
float LevelToDb(float x) {
  return static_cast<float>(20.0 * std::log10(std::fabs(0.1 * static_cast<double>(x))));
}

// Truncation toward zero of a pin value; values no int32 holds are decided in floating
// point first (no number counts as 0).
int32_t TruncateToInt(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

class Module : public ModuleBase {
 public:
  Module(HostCallback host, intptr_t hostCookie) : ModuleBase(host, hostCookie) {}

  bool DescribePin(int32_t row, PinProperties* p) override {
    return kit::DescribeRow(kPinRows, this, row, p);
  }

  void OnOpen() override {
    ModuleBase::OnOpen();
    m_threshold_db = kStartThresholdDb;
    m_sleep_calls = kStartSleepCalls;
    m_awake = false;
    SelectProcess(&GateProcess);
  }

  void OnPinStateChange(Pin* pin) override {
    switch (pin->Index()) {
      case kSleepCount: m_sleep_calls = TruncateToInt(sleep_count); break;
      case kDbValue: m_threshold_db = DbThreshold(db_value); break;
      default: break;
    }
  }

  // Each channel is judged at the first sample of the run only.
  static void GateProcess(Module* m, int32_t start, int32_t count) {
    const float threshold = static_cast<float>(m->m_threshold_db);
    if (m->m_awake) {
      // One channel at or above the threshold keeps the gate open.
      if (LevelToDb(m->in_left[start]) >= threshold ||
          LevelToDb(m->in_right[start]) >= threshold) {
        m->m_quiet_calls = 0;
        m->CopyThrough(start, count);
        return;
      }
      const int32_t n = m->m_quiet_calls;
      m->m_quiet_calls = SaturatingIncrement(n);
      if (n <= m->m_sleep_calls) {
        m->CopyThrough(start, count);
        return;
      }
      m->GoToRest();
      return;
    }
    // Waking needs both channels strictly above the threshold.
    if (LevelToDb(m->in_left[start]) > threshold && LevelToDb(m->in_right[start]) > threshold) {
      m->Wake();
      return;
    }
    m->m_quiet_calls = 0;
  }

 private:
  void CopyThrough(int32_t start, int32_t count) {
    for (int32_t k = start; k < start + count; ++k) {
      out_left[k] = in_left[k];
      out_right[k] = in_right[k];
    }
  }

  // The outputs are left alone while resting, so the whole buffer is made silent once.
  void GoToRest() {
    m_quiet_calls = 0;
    m_awake = false;
    const int32_t block = CurrentBlockSize();
    for (int32_t k = 0; k < block; ++k) {
      out_left[k] = 0.0f;
      out_right[k] = 0.0f;
      gate_out[k] = 0.0f;
    }
    const int32_t clock = SampleClock();
    PinAt(kOutLeft)->SendState(clock, PS_ONE_CHANGE);
    PinAt(kOutRight)->SendState(clock, PS_ONE_CHANGE);
    PinAt(kGateOut)->SendState(clock, PS_ONE_CHANGE);
  }

  // Copying resumes with the next call.
  void Wake() {
    const int32_t block = CurrentBlockSize();
    for (int32_t k = 0; k < block; ++k) gate_out[k] = 1.0f;
    m_quiet_calls = 0;
    m_awake = true;
    const int32_t clock = SampleClock();
    PinAt(kOutLeft)->SendState(clock, PS_STREAMING);
    PinAt(kOutRight)->SendState(clock, PS_STREAMING);
    PinAt(kGateOut)->SendState(clock, PS_ONE_CHANGE);
  }

  // Bound pin members.
  float* in_left = nullptr;
  float* in_right = nullptr;
  float* out_left = nullptr;
  float* out_right = nullptr;
  float sleep_count = 1000.0f;
  float* gate_out = nullptr;
  int16_t db_value = 2;

  bool m_awake = false;
  int32_t m_quiet_calls = 0;
  int32_t m_sleep_calls = kStartSleepCalls;
  int32_t m_threshold_db = kStartThresholdDb;

  static constexpr kit::PinRow<Module> kPinRows[] = {
      {kInLeft, "In Left", DR_IN, DT_FSAMPLE, kit::Bind<&Module::in_left>, "0"},
      {kInRight, "In Right", DR_IN, DT_FSAMPLE, kit::Bind<&Module::in_right>, "0"},
      {kOutLeft, "Out Left", DR_OUT, DT_FSAMPLE, kit::Bind<&Module::out_left>},
      {kOutRight, "Out Right", DR_OUT, DT_FSAMPLE, kit::Bind<&Module::out_right>},
      {kGateOut, "Gate Out", DR_OUT, DT_FSAMPLE, kit::Bind<&Module::gate_out>},
      {kSleepCount, "Sleep Count", DR_IN, DT_FLOAT32, kit::Bind<&Module::sleep_count>, "1000"},
      {kDbValue, "DB Value", DR_IN, DT_CHOICE, kit::Bind<&Module::db_value>, "2", kDbList},
  };
  static_assert(kit::RowsAgree(kPinRows));
};

DEFINE_MODULE_EXPORTS(kIdentity, Module, kit::NoGuiPart)
