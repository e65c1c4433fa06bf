// slow_osc: a wavetable LFO. One output stream from SlowOsc with a static, custom or random
// shape; the rate follows "Pitch" through the multiplier that "Hz Mode" and "Half Speed"
// choose. A switch turns it on and off, and a gate can restart its cycle.
#include <algorithm>
#include <array>
#include <cstdint>

#include "effects/slow_osc/slow_osc_engine.h"
#include "host/exports.h"
#include "host/kit.h"
#include "host/pin_rows.h"

namespace {

using slow_osc::kLevels;
using slow_osc::SlowOsc;

// Audio pin indices (every row is an audio row, so the index is the row number).
enum PinId : int32_t {
  kGate = 0,
  kOnOff = 1,
  kRetrigger = 2,
  kWaveshape = 3,
  kCustomId = 4,
  kOscOut = 5,
  kPitch = 6,
  kCustomMode = 7,
  kSliderMode = 8,
  kSlider0 = 9,
  kSlider1 = 10,
  kSlider2 = 11,
  kSlider3 = 12,
  kSlider4 = 13,
  kSlider5 = 14,
  kSlider6 = 15,
  kSlider7 = 16,
  kSmooth = 17,
  kHzMode = 18,
  kHalfSpeed = 19,
};

constexpr const char* kWaveshapes =
    "Sine=0,Cosine=1,Triangle=2,Saw=3,Square=4,Ramp=5, SawSin=6,TriSaw=7,TriSin=8,"
    "TriSquare=9,Peak=10,Double Peak=11,Dome=12,Inverse Dome=13,Razor 1=14,Razor 2=15,"
    "Jump 1=16,Jump 2=17,Pulse 1=18,Pulse 2=19,Pulse 3=20,Pulse 4=21,Saw Curve=22,"
    "Sin Fade=23,TriSin 2=24,Alarm 1=25,Alarm 2=26,Dome Pulse=27,SinRamp=28,"
    "SinPartial 1=29,SinPartial 2=30,SinPartial 3=31,Custom=32,Random=100";

const kit::ModuleIdentity kIdentity = {
    .name = "slow_osc",
    .id = "slow_osc",
    .about = "Wavetable LFO by the suite's developers",
    .module_tag = 0x534C4F53,  // "SLOS"
    .module_flags = 0x100,
};

// A gate above this restarts the cycle (compared in double: the float nearest 0.001 lies
// above it).
constexpr double kGateThreshold = 0.001;

// Pitch multipliers: KHz mode at full and half speed, Hz mode at full and half speed.
constexpr float kKhzFull = 1000.0f;
constexpr float kKhzHalf = 500.0f;
constexpr float kHzFull = 1.0f;
constexpr float kHzHalf = 0.5f;

}  // namespace

class Module : public ModuleBase {
 public:
  Module(HostCallback host, intptr_t hostCookie) : ModuleBase(host, hostCookie) {}

  bool DescribePin(int32_t row, PinProperties* p) override {
    return kit::DescribeRow(kPinRows, this, row, p);
  }

  void OnOpen() override {
    m_osc.SetSampleRate(CurrentSampleRate());
    m_osc.SetRate(1.0f);
    m_sliders.fill(0.0f);
    ModuleBase::OnOpen();
    m_block_size = CurrentBlockSize();
    SelectProcess(&RenderProcess);
    // Hz mode at full speed until "Hz Mode" or "Half Speed" is reported.
    m_multiplier = kHzFull;
  }

  void OnPinStateChange(Pin* pin) override {
    const int32_t index = pin->Index();
    if (index >= kSlider0 && index <= kSlider7) {
      if (pin->State() == PS_STREAMING) {
        m_follow_sliders = true;
      } else {
        m_sliders[static_cast<std::size_t>(index - kSlider0)] = pin->ValueNow();
        m_osc.SetSliderValues(m_sliders);
        // One flag for all eight: a one-off change of any slider stops following them all.
        m_follow_sliders = false;
      }
      return;
    }
    switch (index) {
      case kGate:
        if (on_off > 0) {
          if (pin->ValueNow() > kGateThreshold) {
            if (retrigger > 0) m_osc.ResetPhase();
            SelectProcess(&RenderProcess);
            PinAt(kOscOut)->SendState(SampleClock(), PS_STREAMING);
          }
        } else {
          SelectProcess(&SleepProcess);
        }
        break;
      case kOnOff:
        if (on_off >= 1) {
          SelectProcess(&RenderProcess);
          PinAt(kOscOut)->SendState(SampleClock(), PS_STREAMING);
        } else {
          ClearBlock();
          SelectProcess(&SleepProcess);
          PinAt(kOscOut)->SendState(SampleClock(), PS_ONE_CHANGE);
        }
        break;
      case kWaveshape: m_osc.SetShape(waveshape); break;
      case kCustomId:
      case kCustomMode: m_osc.SetCustom(custom_id, custom_mode); break;
      case kPitch:
        if (pin->State() == PS_STREAMING) {
          m_follow_pitch = true;
        } else {
          m_osc.SetRate(pin->ValueNow() * m_multiplier);
          m_follow_pitch = false;
        }
        break;
      case kSliderMode: m_osc.SetSliderMode(slider_mode); break;
      case kSmooth: m_osc.SetSmooth(smooth); break;
      case kHzMode:
      case kHalfSpeed:
        if (hz_mode < 1) {
          m_multiplier = half_speed > 0 ? kKhzHalf : kKhzFull;
        } else {
          m_multiplier = half_speed > 0 ? kHzHalf : kHzFull;
        }
        // The next process call applies the new factor.
        m_follow_pitch = true;
        break;
      default:
        // "Retrigger" is read by the gate; "OSC Out" is ours.
        break;
    }
  }

  static void RenderProcess(Module* m, int32_t start, int32_t count) {
    float* out = m->osc_out + start;
    if (m->waveshape >= slow_osc::kRandomShape) {
      for (int32_t i = 0; i < count; ++i) out[i] = m->m_osc.RandomStep();
      return;
    }
    if (m->m_follow_pitch) m->m_osc.SetRate(m->pitch_in[start] * m->m_multiplier);
    if (m->m_follow_sliders) {
      for (int k = 0; k < kLevels; ++k) m->m_sliders[static_cast<std::size_t>(k)] = m->slider_in[k][start];
      m->m_osc.SetSliderValues(m->m_sliders);
    }
    int32_t i = 0;
    if (count >= m->m_block_size) {
      for (; i + 4 <= count; i += 4) m->m_osc.RenderFour(out + i);
    }
    for (; i < count; ++i) out[i] = m->m_osc.Step();
  }

 private:
  // Switched off: the whole output block reads 0.0, and stays so while the sleeping
  // process writes nothing. The live block size, not the one read at open: the host may
  // have resized its buffers since.
  void ClearBlock() {
    if (!osc_out) return;
    const int32_t block = CurrentBlockSize();
    for (int32_t k = 0; k < block; ++k) osc_out[k] = 0.0f;
  }

  // Bound pin members.
  float* osc_out = nullptr;
  float* gate_in = nullptr;
  float* pitch_in = nullptr;
  float* slider_in[kLevels] = {};
  int16_t on_off = 0;
  int16_t waveshape = 0;
  int16_t custom_id = 0;
  int16_t retrigger = 0;
  int16_t custom_mode = 0;
  int16_t slider_mode = 0;
  int16_t smooth = 0;
  int16_t hz_mode = 0;
  int16_t half_speed = 0;

  int32_t m_block_size = 0;
  bool m_follow_pitch = false;
  bool m_follow_sliders = false;
  float m_multiplier = kHzFull;
  std::array<float, kLevels> m_sliders{};
  SlowOsc m_osc;

  static constexpr kit::PinRow<Module> kPinRows[] = {
      {kGate, "Gate", DR_IN, DT_FSAMPLE, kit::Bind<&Module::gate_in>, "0"},
      {kOnOff, "S1 OFF/ON", DR_IN, DT_CHOICE, kit::Bind<&Module::on_off>, "0", kit::kOffOn},
      {kRetrigger, "Retrigger", DR_IN, DT_CHOICE, kit::Bind<&Module::retrigger>, "1", kit::kOffOn},
      {kWaveshape, "Waveshape", DR_IN, DT_CHOICE, kit::Bind<&Module::waveshape>, "0", kWaveshapes},
      {kCustomId, "Custom ID", DR_IN, DT_CHOICE, kit::Bind<&Module::custom_id>, "0",
       "range: 0,150"},
      {kOscOut, "OSC Out", DR_OUT, DT_FSAMPLE, kit::Bind<&Module::osc_out>},
      {kPitch, "Pitch", DR_IN, DT_FSAMPLE, kit::Bind<&Module::pitch_in>, "0"},
      {kCustomMode, "Custom Mode", DR_IN, DT_CHOICE, kit::Bind<&Module::custom_mode>, "0",
       "Levels=0,Partials=1"},
      {kSliderMode, "Slider Mode", DR_IN, DT_CHOICE, kit::Bind<&Module::slider_mode>, "0",
       kit::kOffOn},
      // "Slider 0" has no detail text, unlike the other seven.
      {kSlider0, "Slider 0", DR_IN, DT_FSAMPLE, kit::BindElement<&Module::slider_in, 0>, "0"},
      {kSlider1, "Slider 1", DR_IN, DT_FSAMPLE, kit::BindElement<&Module::slider_in, 1>, "0",
       kit::kBipolar},
      {kSlider2, "Slider 2", DR_IN, DT_FSAMPLE, kit::BindElement<&Module::slider_in, 2>, "0",
       kit::kBipolar},
      {kSlider3, "Slider 3", DR_IN, DT_FSAMPLE, kit::BindElement<&Module::slider_in, 3>, "0",
       kit::kBipolar},
      {kSlider4, "Slider 4", DR_IN, DT_FSAMPLE, kit::BindElement<&Module::slider_in, 4>, "0",
       kit::kBipolar},
      {kSlider5, "Slider 5", DR_IN, DT_FSAMPLE, kit::BindElement<&Module::slider_in, 5>, "0",
       kit::kBipolar},
      {kSlider6, "Slider 6", DR_IN, DT_FSAMPLE, kit::BindElement<&Module::slider_in, 6>, "0",
       kit::kBipolar},
      {kSlider7, "Slider 7", DR_IN, DT_FSAMPLE, kit::BindElement<&Module::slider_in, 7>, "0",
       kit::kBipolar},
      {kSmooth, "Smooth", DR_IN, DT_CHOICE, kit::Bind<&Module::smooth>, "31", "range: 0,31"},
      {kHzMode, "Hz Mode", DR_IN, DT_CHOICE, kit::Bind<&Module::hz_mode>, "0", "KHz=0,Hz=1"},
      {kHalfSpeed, "Half Speed", DR_IN, DT_CHOICE, kit::Bind<&Module::half_speed>, "0",
       kit::kOffOn},
  };
  static_assert(kit::RowsAgree(kPinRows));
};

DEFINE_MODULE_EXPORTS(kIdentity, Module, kit::NoGuiPart)
