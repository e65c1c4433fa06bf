// beat_clock: turns a tempo into an LFO rate for a beat division and a delay time for a
// note value. All work happens when an input is reported; the outputs are one-off values
// and the module sleeps from open on.
#include <cmath>
#include <cstdint>

#include "host/exports.h"
#include "host/kit.h"
#include "host/pin_rows.h"

namespace {

// Audio pin indices (every row is an audio row, so the index is the row number).
enum PinId : int32_t {
  kTempoIn = 0,
  kLfoTempoIn = 1,
  kLfoTempoOut = 2,
  kDelayTempoIn = 3,
  kDelayDotted = 4,
  kDelayTempoOut = 5,
  kDelayOffset = 6,
};

constexpr const char* kLfoList =
    "128b=0,64b=1,32b=2,16b=3,12b=4,8b=5,7b=6,6b=7,5b=8,4b=9,3b=10,2b=11,1.5b=12,1b=13,1.5=14,"
    "2=15,2.5=16,3=17,4=18,6=19,8=20,16=21,32=22,64=23";
constexpr const char* kDelayList =
    "64b=0,48b=1,32b=2,20b=3,16b=4,12b=5,8b=6,6b=7,4b=8,3b=9,2b=10,1b=11,2=12,3=13,4=14,6=15,"
    "8=16,12=17,14=18,16=19,24=20,32=21,48=22,64=23,128=24";

const kit::ModuleIdentity kIdentity = {
    .name = "beat_clock",
    .id = "beat_clock",
    .about = "Tempo to LFO rate and delay time, by the suite's developers",
    .module_tag = 0x4254434B,  // "BTCK"
};

// The factors are tuning data, not derived from the labels. Entries 14 and 17 sit a few
// float steps below 1/3 and 1/6 on purpose.
constexpr float kLfoFactors[24] = {
    512.0f, 256.0f, 128.0f, 64.0f, 48.0f, 32.0f, 24.0f, 16.0f,
    12.0f, 8.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0x1.555554p-2f /* 0.33333331 */, 0.25f,
    0.2f, 0x1.55554Cp-3f /* 0.16666660 */, 0.125f, 0.09375f, 0.0625f, 0.03125f, 0.015625f,
    0.0078125f,
};
constexpr float kOutsideLfoList = 128.0f;

constexpr float kDelayDivisors[25] = {
    0.01953125f, 0.029296875f, 0.0390625f, 0.05859375f, 0.078125f, 0.1171875f, 0.15625f,
    0.3125f, 0.625f, 1.0f, 1.25f, 2.5f, 5.0f, 7.5f, 10.0f, 12.5f, 15.0f, 17.5f, 18.75f,
    20.0f, 25.0f, 30.0f, 35.0f, 40.0f, 80.0f,
};

float LfoFactor(int32_t index) {
  return index >= 0 && index < 24 ? kLfoFactors[index] : kOutsideLfoList;
}

// Outside the list there is no divisor: NaN, which the delay time turns into "no time".
float DelayDivisor(int32_t index) {
  return index >= 0 && index < 25 ? kDelayDivisors[index] : NAN;
}

// The stream carries tempo / 10 (1.0 is 10 beats per minute).
constexpr float kTempoScale = 10.0f;
constexpr double kMsPerMinute = 60000.0;
constexpr double kSecondsPerMinute = 60.0;
constexpr double kDottedFactor = 1.5;

}  // namespace

class Module : public ModuleBase {
 public:
  Module(HostCallback host, intptr_t hostCookie) : ModuleBase(host, hostCookie) {}

  bool DescribePin(int32_t row, PinProperties* p) override {
    return kit::DescribeRow(kPinRows, this, row, p);
  }

  void OnOpen() override {
    SelectProcess(&SleepProcess);
    ModuleBase::OnOpen();
  }

  void OnPinStateChange(Pin* pin) override {
    switch (pin->Index()) {
      case kTempoIn:
        m_tempo = pin->ValueNow();
        ComputeLfoRate();
        ComputeDelayTime();
        break;
      case kLfoTempoIn: ComputeLfoRate(); break;
      case kDelayTempoIn:
      case kDelayDotted:
      case kDelayOffset: ComputeDelayTime(); break;
      default: break;
    }
  }

 private:
  // Only the tempo in beats per minute and the beat length are rounded to float on the
  // way; the rest is carried in double and rounded once into the output.
  void ComputeLfoRate() {
    const float bpm = m_tempo * kTempoScale;
    lfo_tempo_out = static_cast<float>(
        bpm / (static_cast<double>(LfoFactor(lfo_tempo_in)) * kMsPerMinute));
    PinAt(kLfoTempoOut)->SendState(SampleClock(), PS_ONE_CHANGE);
  }

  void ComputeDelayTime() {
    // One beat in seconds.
    const float beat =
        static_cast<float>(kSecondsPerMinute / (static_cast<double>(m_tempo) * kTempoScale));
    double t = beat * (10.0 / static_cast<double>(DelayDivisor(delay_tempo_in)));
    if (delay_dotted > 0) t *= kDottedFactor;
    // A tempo of 0 (or one so slow that the time overflows) and a note value outside the
    // list give no delay time: the output carries 0 rather than an infinity or NaN.
    delay_tempo_out =
        std::isfinite(static_cast<float>(t)) ? static_cast<float>(t - delay_offset) : 0.0f;
    PinAt(kDelayTempoOut)->SendState(SampleClock(), PS_ONE_CHANGE);
  }

  // 120 beats per minute, the pin's default, until "Tempo In" is reported.
  float m_tempo = 12.0f;
  // Bound pin members; the choices hold these until the host reports them.
  int16_t lfo_tempo_in = 5;
  int16_t delay_dotted = 0;
  int16_t delay_tempo_in = 14;
  float* tempo_in = nullptr;
  float lfo_tempo_out = 0.0f;
  float delay_tempo_out = 0.0f;
  float delay_offset = 0.0f;

  static constexpr kit::PinRow<Module> kPinRows[] = {
      {kTempoIn, "Tempo In", DR_IN, DT_FSAMPLE, kit::Bind<&Module::tempo_in>, "120"},
      {kLfoTempoIn, "LFO Tempo", DR_IN, DT_CHOICE, kit::Bind<&Module::lfo_tempo_in>, "4", kLfoList},
      {kLfoTempoOut, "LFO Tempo", DR_OUT, DT_FLOAT32, kit::Bind<&Module::lfo_tempo_out>},
      {kDelayTempoIn, "Delay Tempo", DR_IN, DT_CHOICE, kit::Bind<&Module::delay_tempo_in>, "14",
       kDelayList},
      {kDelayDotted, "Delay Dotted", DR_IN, DT_CHOICE, kit::Bind<&Module::delay_dotted>, "1",
       "Off=0,On=1"},
      {kDelayTempoOut, "Delay Tempo", DR_OUT, DT_FLOAT32, kit::Bind<&Module::delay_tempo_out>},
      {kDelayOffset, "Delay Offset", DR_IN, DT_FLOAT32, kit::Bind<&Module::delay_offset>, "0"},
  };
  static_assert(kit::RowsAgree(kPinRows));
};

DEFINE_MODULE_EXPORTS(kIdentity, Module, kit::NoGuiPart)
