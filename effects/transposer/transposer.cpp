// transposer: a real-time pitch shifter. The input runs into a delay line; two read taps
// sweep through a window of past samples at a speed set by the pitch ratio, the far tap
// half a window behind the near one, and a crossfade law hands the output from one tap to
// the other so that neither tap's jump at the end of its sweep is heard.
#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "host/exports.h"
#include "host/kit.h"
#include "host/pin_rows.h"
#include "host/sample_check.h"
#include "samples/bank_voice/voice_gui_shell.h"

namespace {

// Audio pin indices (no GUI rows, so the index is the row number).
enum PinId : int32_t {
  kAudio = 0,
  kPreDelay = 1,
  kPitchShift = 2,
  kWindow = 3,
  kOut = 4,
  kSystem = 5,
  kWaveQuality = 6,
  kPitchMode = 7,
  kActive = 8,
  kMonoMode = 9,
  kGate = 10,
};

// "System" values.
constexpr int16_t kBypass = 0;
constexpr int16_t kSystemA = 1;
constexpr int16_t kSystemB = 2;
constexpr int16_t kSystemC = 3;
constexpr int16_t kSystemD = 4;
// "Pitch Shift Mode" values.
constexpr int16_t kOctave = 0;
constexpr int16_t kRatio = 2;
// "Active" and "Mono Mode": 0 is off.
constexpr int16_t kOff = 0;

// How often a parameter is read from its input at the start of a shifting call.
constexpr int32_t kNoUpdate = 0;
constexpr int32_t kUpdateOnce = 1;
constexpr int32_t kUpdateEveryCall = 2;
// "Audio" state as the bypass sees it.
constexpr int32_t kAudioStatic = 1;

// The ring: 65,536 elements and one guard element after them that mirrors element 0, so
// an interpolated read at the last element needs no wrap test.
constexpr int32_t kRingSize = 65536;
constexpr int32_t kRingMask = kRingSize - 1;
constexpr int32_t kLineLength = kRingSize + 1;

// Pitch volts to octaves: one volt is one octave, or one semitone (10/12 as a float).
constexpr float kOctaveScale = 10.0f;
constexpr float kSemitoneScale = 0.8333333f;
// In Ratio mode the volts are the ratio: stored 0.1 is a ratio of 1.
constexpr float kUnityRatio = 0.1f;
constexpr float kRatioScale = 10.0f;
// The shortest window, 1 ms (one volt is one millisecond; 1.0 stored is 10 V).
constexpr float kMinWindow = 0.1f;
// Samples per second to samples per stored unit of a millisecond pin (10 ms).
constexpr float kMsPerUnit = 0.01f;

const char kAbout[] =
    "transposer - pitch shifter with two crossfaded delay taps\n"
    "\n"
    "**NOTE Max Pre-Delay & Window(ms) is for 44.1/48Khz system : Use Half Max Range for "
    "96Khz support**\n"
    "\n"
    "Pre-Delay(ms): Delay time\n"
    "Pitch Shift: Amount to shift the pitch either by Semitones or Octaves\n"
    "Pitch Shift Mode: 1v/Octave or 1v/Semitone or Ratio control\n"
    "Window(ms): buffering window size, smaller increases noise, larger creates echos\n"
    "   Good general range is 60-100ms\n"
    "System: Various window crossfading systems - use whichever sounds best for your pitch "
    "setting\n"
    "   Generally A or C should be used for shifts over 2 semitones\n"
    "   B or D are best used for small shifts only and should give a cleaner sound\n"
    "Wave Quality: Low is OK for small shifts (detuning) and uses Less CPU\n"
    "   High is recommended esp for shifting beyond several semitones\n"
    "Gate(Poly Reset): Link if used in a Polyphonic chain";

const kit::ModuleIdentity kIdentity = {
    .name = "transposer",
    .id = "transposer",
    .about = kAbout,
    .module_tag = 0x54525053,  // "TRPS"
    .kit_version_for_any_index = false,
};

// Library-wide: rewritten with the host's rate at every open of any instance.
float s_sample_rate = 44100.0f;
float s_ms_factor = 441.0f;       // samples per stored unit of a millisecond pin
float s_half_ms_factor = 220.5f;  // half of it: a window's stored value to half its span

// What the processor's conversion yields for a value no 32-bit integer holds (NaN, an
// infinity, anything out of range). Ring indices are masked, so it reads inside the line.
constexpr int32_t kIndefinite = INT32_MIN;

inline int32_t ToInt32(double whole) {
  if (!(whole >= -2147483648.0 && whole <= 2147483647.0)) return kIndefinite;
  return static_cast<int32_t>(whole);
}
// To the nearest integer in the rounding mode in force.
inline int32_t NearestInt(double x) { return ToInt32(std::nearbyint(x)); }
// The integer part, toward minus infinity.
inline int32_t FloorInt(double x) { return ToInt32(std::floor(x)); }

// Rounding toward minus infinity from construction to the end of the scope; the mode in
// force before is put back, so the host finds its own mode after every call.
class FloorRounding {
 public:
  FloorRounding() : m_saved(std::fegetround()) { std::fesetround(FE_DOWNWARD); }
  ~FloorRounding() { std::fesetround(m_saved); }
  FloorRounding(const FloorRounding&) = delete;
  FloorRounding& operator=(const FloorRounding&) = delete;

 private:
  int m_saved;
};

// Keeps a value's computation on its side of a rounding-mode switch.
template <class T>
inline void Fence(T& value) {
  asm volatile("" : "+m"(value) : : "memory");
}

// Crossfade laws: w = 1 - frac. At frac 0 the far tap sounds alone, near frac 1 the near.
inline double Pow4(double w) {
  const double w2 = w * w;
  return w2 * w2;
}
struct LawA {
  static double Near(double w, double) { return 1.0 - Pow4(w); }
  static double Far(double w, double) { return w; }
};
struct LawB {
  static double Near(double w, double) { return 1.0 - Pow4(Pow4(w)); }
  static double Far(double w, double) { return Pow4(w); }
};
struct LawC {
  static double Near(double w, double) { return 1.0 - w * w; }
  static double Far(double, double frac) { return 1.0 - frac * frac; }
};
struct LawD {
  static double Near(double w, double) {
    const double w16 = Pow4(Pow4(w));
    return 1.0 - w16 * w16;
  }
  static double Far(double w, double) {
    const double w4 = Pow4(w);
    return w4 * w4;
  }
};

}  // namespace

class Module : public ModuleBase {
 public:
  Module(HostCallback host, intptr_t hostCookie) : ModuleBase(host, hostCookie) {
    m_out_pin = PinAt(kOut);  // the kit's stand-in pin until open
  }
  ~Module() override = default;  // frees the line

  bool DescribePin(int32_t row, PinProperties* p) override {
    return kit::DescribeRow(kPinRows, this, row, p);
  }

  // Chooses no process function: the first change of a choice pin does.
  void OnOpen() override {
    ModuleBase::OnOpen();
    m_block_size = CurrentBlockSize();
    m_out_pin = PinAt(kOut);
    s_sample_rate = CurrentSampleRate();
    s_ms_factor = kMsPerUnit * s_sample_rate;
    s_half_ms_factor = s_ms_factor * 0.5f;
    m_line.reset();
    m_phase = 0.5;
    m_mono_mode = kOff;
    m_mono_armed = false;
    m_pre_update = kUpdateOnce;
    m_pitch_update = kUpdateOnce;
    m_window_update = kUpdateOnce;
    m_audio_state = kAudioStatic;
    m_countdown.Start(m_block_size);
  }

  void OnWake() override {
    ModuleBase::OnWake();
    // In Mono Mode only the first gate after a wake clears the line.
    if (m_mono_mode != kOff) m_mono_armed = true;
  }

  void OnPinStateChange(Pin* pin) override {
    const int32_t update = pin->State() >= PS_STREAMING ? kUpdateEveryCall : kUpdateOnce;
    switch (pin->Index()) {
      case kAudio: m_audio_state = update; return;
      case kPreDelay: m_pre_update = update; return;
      case kPitchShift: m_pitch_update = update; return;
      case kWindow: m_window_update = update; return;
      case kPitchMode:
        m_pitch_scale = m_pitch_mode == kOctave ? kOctaveScale : kSemitoneScale;
        if (m_pitch_update == kNoUpdate) m_pitch_update = kUpdateOnce;
        return;
      case kGate:
        if ((m_mono_mode == kOff || m_mono_armed) && pin->ValueNow() > 0.0f) {
          m_mono_armed = false;
          if (m_active != kOff && m_line) {
            std::fill_n(m_line.get(), kLineLength, 0.0f);
            ResetPhase();
          }
        }
        return;
      case kActive:
        ResetPhase();
        if (m_active == kOff) {
          m_line.reset();
          SelectProcess(&ShiftSilence);
          m_out_pin->SendState(SampleClock(), PS_ONE_CHANGE);
        } else {
          if (!m_line) AllocateDelayLine();
          m_out_pin->SendState(SampleClock(), PS_STREAMING);
        }
        break;
      default:
        break;
    }
    if (m_active != kOff) ChooseBySystem();
    m_countdown.Start(m_block_size);
  }

  static void ShiftSystemA(Module* m, int32_t start, int32_t count) { m->Shift<LawA>(start, count); }
  static void ShiftSystemB(Module* m, int32_t start, int32_t count) { m->Shift<LawB>(start, count); }
  static void ShiftSystemC(Module* m, int32_t start, int32_t count) { m->Shift<LawC>(start, count); }
  static void ShiftSystemD(Module* m, int32_t start, int32_t count) { m->Shift<LawD>(start, count); }

  // Passes the input on; sleeps after the countdown while the input holds still. Neither
  // this nor the silence announces a state before sleeping: the output keeps the state
  // "Active" gave.
  static void ShiftBypass(Module* m, int32_t start, int32_t count) {
    // The host may hand one buffer as input and output.
    for (int32_t i = start; i < start + count; ++i) m->m_out[i] = m->m_audio_in[i];
    if (m->m_audio_state == kAudioStatic) m->CountDownToSleep(m->m_countdown, count);
  }

  // "Active" OFF.
  static void ShiftSilence(Module* m, int32_t start, int32_t count) {
    std::fill_n(m->m_out + start, count, 0.0f);
    m->CountDownToSleep(m->m_countdown, count);
  }

 private:
  // A failed allocation leaves no line; the choice then runs silence instead of a System.
  void AllocateDelayLine() {
    m_line.reset(new (std::nothrow) float[kLineLength]());
    m_write = 0;
  }

  void ResetPhase() { m_phase = (m_system == kSystemB || m_system == kSystemD) ? 0.5 : 0.0; }

  void ChooseBySystem() {
    switch (m_system) {
      case kBypass: SelectProcess(&ShiftBypass); break;
      case kSystemA: SelectShift(&ShiftSystemA); break;
      case kSystemB: SelectShift(&ShiftSystemB); break;
      case kSystemC: SelectShift(&ShiftSystemC); break;
      case kSystemD: SelectShift(&ShiftSystemD); break;
      default: break;  // keeps the current process
    }
  }

  void SelectShift(void (*fn)(Module*, int32_t, int32_t)) {
    if (m_line) {
      SelectProcess(fn);
    } else {
      SelectProcess(&ShiftSilence);
    }
  }

  // The parameters from the first sample of the call, in the rounding mode in force.
  void UpdateParameters(int32_t start) {
    if (m_pre_update != kNoUpdate) {
      if (m_pre_update == kUpdateOnce) m_pre_update = kNoUpdate;
      m_pre = NearestInt(static_cast<double>(m_pre_delay_in[start]) * s_ms_factor);
    }
    if (m_pitch_update != kNoUpdate) {
      if (m_pitch_update == kUpdateOnce) m_pitch_update = kNoUpdate;
      const float pitch = m_pitch_in[start];
      if (m_pitch_mode == kRatio) {
        m_shift = (pitch - kUnityRatio) * kRatioScale;
      } else {
        m_shift = std::exp2(static_cast<double>(pitch * m_pitch_scale)) - 1.0;
      }
      UpdateWindow(start);
    } else if (m_window_update != kNoUpdate) {
      if (m_window_update == kUpdateOnce) m_window_update = kNoUpdate;
      UpdateWindow(start);
    }
  }

  void UpdateWindow(int32_t start) {
    float window = m_window_in[start];
    if (!(window >= kMinWindow)) window = kMinWindow;
    m_span = static_cast<double>(window) * s_half_ms_factor;
    m_tap_spacing = NearestInt(m_span);
    m_increment = -m_shift / m_span;
  }

  template <class Law>
  void Shift(int32_t start, int32_t count) {
    // Checked before the run: the output may share the input's buffer.
    const bool wild = kit::HoldsWildSample(m_audio_in + start, count);
    UpdateParameters(start);
    if (m_wave_quality != 0) {
      Render<Law, true>(start, count);
    } else {
      Render<Law, false>(start, count);
    }
    if (wild) ClearWildSamples();
  }

  // A wild sample (kit::HoldsWildSample) in the line would reach the output through both
  // taps for as long as the pre-delay and the window keep it in their reach, and a NaN
  // weighted by 0 is still a NaN; after the run that took it in, it is 0 instead.
  void ClearWildSamples() {
    float* const line = m_line.get();
    for (int32_t i = 0; i < kLineLength; ++i)
      if (kit::IsWildSample(line[i])) line[i] = 0.0f;
  }

  template <class Law, bool kInterpolate>
  void Render(int32_t start, int32_t count) {
    float* const line = m_line.get();
    const float* const in = m_audio_in + start;
    float* const out = m_out + start;
    const double span = m_span;
    const double increment = m_increment;
    const uint32_t pre = static_cast<uint32_t>(m_pre);
    const uint32_t spacing = static_cast<uint32_t>(m_tap_spacing);
    uint32_t write = static_cast<uint32_t>(m_write);
    double phase = m_phase;

    // From here to the stored phase every operation rounds toward minus infinity.
    FloorRounding floor_mode;
    Fence(phase);
    for (int32_t j = 0; j < count; ++j) {
      write = (write - 1) & kRingMask;
      if (write == kRingMask) line[kRingSize] = line[0];
      line[write] = in[j];
      const double frac = phase - std::floor(phase);
      const double pos = frac * span;
      const int32_t k = FloorInt(pos);
      const double sub = pos - k;
      const uint32_t i1 = (write + pre + static_cast<uint32_t>(k)) & kRingMask;
      const uint32_t i2 = (i1 + spacing) & kRingMask;
      double near_tap = line[i1];
      double far_tap = line[i2];
      if constexpr (kInterpolate) {
        near_tap += sub * (static_cast<double>(line[i1 + 1]) - near_tap);
        far_tap += sub * (static_cast<double>(line[i2 + 1]) - far_tap);
      }
      const double w = 1.0 - frac;
      out[j] = static_cast<float>(near_tap * Law::Near(w, frac) + far_tap * Law::Far(w, frac));
      phase += increment;
    }
    phase -= std::floor(phase);
    Fence(phase);
    m_write = static_cast<int32_t>(write);
    m_phase = phase;
    // A phase that is no number would silence every later call; it starts again instead.
    if (std::isnan(m_phase)) ResetPhase();
  }

  // Bound pin members.
  float* m_audio_in = nullptr;
  float* m_pre_delay_in = nullptr;
  float* m_pitch_in = nullptr;
  float* m_window_in = nullptr;
  float* m_out = nullptr;
  int16_t m_system = 0;
  int16_t m_wave_quality = 0;
  int16_t m_pitch_mode = 0;
  int16_t m_active = 0;
  int16_t m_mono_mode = 0;
  float* m_gate_in = nullptr;

  std::unique_ptr<float[]> m_line;
  int32_t m_write = 0;
  int32_t m_pre = 0;
  double m_span = 0.0;
  int32_t m_tap_spacing = 0;
  double m_shift = 0.0;
  double m_increment = 0.0;
  double m_phase = 0.0;
  float m_pitch_scale = 0.0f;
  int32_t m_pre_update = kNoUpdate;
  int32_t m_pitch_update = kNoUpdate;
  int32_t m_window_update = kNoUpdate;
  int32_t m_audio_state = kAudioStatic;
  bool m_mono_armed = false;
  int32_t m_block_size = 0;
  kit::SleepCountdown m_countdown;
  Pin* m_out_pin = nullptr;

  static constexpr kit::PinRow<Module> kPinRows[] = {
      {kAudio, "Audio", DR_IN, DT_FSAMPLE, kit::Bind<&Module::m_audio_in>, "0", nullptr,
       IO_FLAG_200},
      {kPreDelay, "Pre-Delay (ms)", DR_IN, DT_FSAMPLE, kit::Bind<&Module::m_pre_delay_in>, "0.000",
       "1000,0,1000,0"},
      {kPitchShift, "Pitch Shift", DR_IN, DT_FSAMPLE, kit::Bind<&Module::m_pitch_in>, "0.000",
       "2,-3,2,-3"},
      {kWindow, "Window (ms)", DR_IN, DT_FSAMPLE, kit::Bind<&Module::m_window_in>, "60.000",
       "300,1,300,1"},
      {kOut, "Out", DR_OUT, DT_FSAMPLE, kit::Bind<&Module::m_out>},
      {kSystem, "System", DR_IN, DT_CHOICE, kit::Bind<&Module::m_system>, "0", "Bypass,A,B,C,D"},
      {kWaveQuality, "Wave Quality", DR_IN, DT_CHOICE, kit::Bind<&Module::m_wave_quality>, "1",
       "Low,High"},
      {kPitchMode, "Pitch Shift Mode", DR_IN, DT_CHOICE, kit::Bind<&Module::m_pitch_mode>, "1",
       "Octave,Semitone,Ratio"},
      {kActive, "Active", DR_IN, DT_CHOICE, kit::Bind<&Module::m_active>, "0", "OFF,ON"},
      {kMonoMode, "Midi_to_CV:Mono Mode(Poly Reset)", DR_IN, DT_CHOICE,
       kit::Bind<&Module::m_mono_mode>, "0", "On=1,Off=0"},
      {kGate, "Midi_to_CV:Gate(Poly Reset)", DR_IN, DT_FSAMPLE, kit::Bind<&Module::m_gate_in>, "0"},
  };
  static_assert(kit::RowsAgree(kPinRows));
};

DEFINE_MODULE_EXPORTS(kIdentity, Module, GuiModule)
