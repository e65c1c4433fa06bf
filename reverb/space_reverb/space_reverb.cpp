// space_reverb: the stereo reverb module.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/exports.h"
#include "host/kit.h"
#include "host/pin_rows.h"
#include "host/sample_check.h"
#include "reverb/space_reverb/reverb_engine.h"
#include "reverb/space_reverb/tunings.h"

namespace {

using kit::Bind;
using kit::BindElement;
using kit::kOffOn;
using kit::kUnipolar;
using kit::SaturatingIncrement;

// Audio pin indices (every row is an audio row, so the index is the row number).
enum PinId : int32_t {
  kOnOff = 0,
  kSlidersOnOff = 1,
  kMode = 2,
  kGate = 3,
  kFreeze = 4,
  kLeftIn = 5,
  kRightIn = 6,
  kLeftOut = 7,
  kRightOut = 8,
  kTime = 9,
  kDamp = 10,
  kWidth = 11,
  kMix = 12,
  kAllpassAmount = 13,
  kCombAmount = 14,
  kComb1 = 15,  // to kComb1 + 7
  kAllpass1 = 23,  // to kAllpass1 + 3
  kCombScale = 27,
  kCombMinVal = 28,
  kGateMode = 29,
  kWaitTime = 30,
  kEchoAmt = 31,
  kSizeLimit = 32,
  kCustomAp = 33,
  kMute = 34,
  kCombMode = 35,
};

constexpr const char* kWaitTimes =
    "500=0,1000=1,1500=2,2000=3,2500=4,3000=5,3500=6,4000=7,8000=8,16000=9,32000=10,64000=11,"
    "128000=12";
constexpr const char* kEchoAmounts =
    "Combs 1=0,Combs 2=1,Combs 3=2,Combs 4=3,Combs 5=4,Plate 1=5,Plate 2=6,Spring 1=7,Spring 2=8,"
    "Spring 3=9,Room 1=10,Room 2=11,Hall 1=12,Hall 2=13,Canyon 1=14,Canyon 2=15,Echoes 1=16,"
    "Echoes 2=17,Echoes 3=18,Echoes 4=19,Echoes 5=20,Echoes 6=21,Echoes 7=22,Echoes 8=23,"
    "Echoes 9=24,Echoes 10=25,Echoes 11=26,Echoes 12=27,Echoes 13=28,Echoes 14=29,Echoes 15=30,"
    "Echoes 16=31,Echoes 17=32,Echoes 18=33,Medium 1=34,Medium 2=35,Medium 3=36,Medium 4=37,"
    "Medium 5=38,Medium 6=39,Medium 7=40,Medium 8=41,Medium 9=42,Medium 10=43,Large 1=44,"
    "Large 2=45,Large 3=46,Large 4=47,Large 5=48,Large 6=49,Large 7=50,Vast 1=51,Vast 2=52,"
    "Vast 3=53,Vast 4=54,Vast 5=55,Vast 6=56,Vast 7=57";

const kit::ModuleIdentity kIdentity = {
    .name = "space_reverb",
    .id = "space_reverb",
    .about = "Stereo reverb by the suite's developers",
    .module_tag = 0x53525642,
    .module_flags = 0x100,
};

constexpr int kCombs = ReverbEngine::kCombs;
constexpr int kStages = ReverbEngine::kStages;
constexpr float kBufferSeconds = 4.32f;
// "Damp" as far as the combs' low-pass can take it: its coefficient (0.4 × Damp) stays
// within 0 … 1. Above 1 the low-pass grows without bound; below 0 every pass lifts the
// highest frequencies above the room's feedback. (The pin's own range is 0 … 1.)
constexpr float kDampLimit = 2.5f;
constexpr float kOpenWetGain = 1.2f;
constexpr float kAllpassWetGain = 1.5f;
constexpr float kGateThreshold = 0.0001f;
// Compared exactly: the float nearest 0.001 lies above 0.001 and freezes.
constexpr double kFreezeThreshold = 0.001;
constexpr float kMuteThreshold = 0.00001f;
constexpr float kSilenceDb = -140.0f;
constexpr float kFloorDb = -160.0f;
constexpr float kFloorLevel = 1e-8f;
constexpr int kFadeSteps = 100;
constexpr int32_t kIdleCallsBeforeSleep = 4;
constexpr float kOpenCombFraction = 0.5f;
constexpr float kOpenAllpassFraction = 0.1f;
constexpr int32_t kOpenQuietWait = 1000;
// Samples the whole-block path hands the engine per call (a multiple of 4).
constexpr int32_t kEngineChunk = 256;

// out[j] = wet × engine[j] + dry × in[j] for both sides over n samples, n a multiple of 4. Both
// inputs of a sample are read before either output is written, so an output may share its
// buffer with either input.
void MixWet(float* left_out, float* right_out, const float* left_in, const float* right_in,
            const float* left_engine, const float* right_engine, int32_t n, float dry, float wet) {
#if defined(__SSE2__)
  const __m128 dry4 = _mm_set1_ps(dry), wet4 = _mm_set1_ps(wet);
  for (int32_t j = 0; j < n; j += 4) {
    const __m128 dry_l = _mm_mul_ps(dry4, _mm_loadu_ps(left_in + j));
    const __m128 dry_r = _mm_mul_ps(dry4, _mm_loadu_ps(right_in + j));
    _mm_storeu_ps(left_out + j, _mm_add_ps(_mm_mul_ps(wet4, _mm_loadu_ps(left_engine + j)), dry_l));
    _mm_storeu_ps(right_out + j, _mm_add_ps(_mm_mul_ps(wet4, _mm_loadu_ps(right_engine + j)), dry_r));
  }
#else
  for (int32_t j = 0; j < n; ++j) {
    const float dry_l = dry * left_in[j];
    const float dry_r = dry * right_in[j];
    left_out[j] = wet * left_engine[j] + dry_l;
    right_out[j] = wet * right_engine[j] + dry_r;
  }
#endif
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
    comb_scale = 0.0f;
    comb_min = 0.0f;
    wet_gain = kOpenWetGain;
    quiet_runs = 0;
    gate_open = false;
    gate_ramping = false;
    freeze_input = false;
    outputs_streaming = false;
    time_streams = false;
    comb_scale_streams = false;
    room_limit = 1.0f;
    last_gate = 0.0f;
    quiet_wait = kOpenQuietWait;
    for (float& f : comb_fractions) f = kOpenCombFraction;
    for (float& f : allpass_fractions) f = kOpenAllpassFraction;
    saved_block_size = CurrentBlockSize();
    odd_block = saved_block_size % 4 != 0;
    sleep_countdown.Start(saved_block_size);
    engine.Init(CurrentSampleRate(), kBufferSeconds);
    idle_calls = 0;
    for (int i = 0; i <= kFadeSteps; ++i) {
      fade_in[i] = static_cast<float>(i) * 0.01f;
      fade_out[i] = 1.0f - fade_in[i];
    }
    // No output state yet: the host's first events choose again.
    SelectProcess(&PlainProcess);
  }

  void OnPinStateChange(Pin* pin) override {
    switch (pin->Index()) {
      case kOnOff:
        engine.Mute();
        UpdateGate();
        break;
      case kSlidersOnOff:
        engine.Mute();
        if (!SlidersOn()) {
          ApplyTableTuning();
        } else {
          SetCombScale(comb_scale_buffer[0]);
          ApplySliderTuning();
          ApplyPinAllpassTuning();
        }
        break;
      case kMode:
        if (!SlidersOn()) {
          engine.Mute();
          ApplyTableTuning();
        }
        break;
      case kGate:
        last_gate = pin->ValueNow();
        UpdateGate();
        break;
      case kFreeze:
        freeze_input = static_cast<double>(pin->ValueNow()) > kFreezeThreshold;
        engine.SetFreeze(freeze_input);
        break;
      case kTime:
        if (pin->State() == PS_STREAMING) {
          time_streams = true;
        } else {
          time_streams = false;
          engine.SetRoomSize(LimitRoom(pin->ValueNow()));
        }
        break;
      case kDamp:
        engine.SetDamp(kit::Limit(pin->ValueNow(), 0.0f, kDampLimit));
        break;
      case kWidth:
        // A streaming width is not followed: the width keeps its last value.
        if (pin->State() != PS_STREAMING) engine.SetWidth(pin->ValueNow());
        break;
      case kAllpassAmount:
        engine.SetAllpassCount(allpass_amount);
        wet_gain = kAllpassWetGain;
        break;
      case kCombAmount:
        engine.SetCombCount(comb_amount);
        break;
      case kComb1 + 0: case kComb1 + 1: case kComb1 + 2: case kComb1 + 3:
      case kComb1 + 4: case kComb1 + 5: case kComb1 + 6: case kComb1 + 7:
        if (SlidersOn()) ApplySliderTuning();
        break;
      case kAllpass1 + 0: case kAllpass1 + 1: case kAllpass1 + 2: case kAllpass1 + 3:
        if (custom_ap > 0) {
          ApplyPinAllpassTuning();
        } else {
          ApplyTableTuning();
        }
        break;
      case kCombScale:
        if (SlidersOn()) {
          if (pin->State() == PS_STREAMING) {
            comb_scale_streams = true;
          } else {
            comb_scale_streams = false;
            SetCombScale(pin->ValueNow());
            ApplySliderTuning();
          }
        }
        break;
      case kCombMinVal:
        comb_min = CombMinFromPin(comb_min_value);
        ApplySliderTuning();
        break;
      case kWaitTime:
        WaitBlocks();
        break;
      case kEchoAmt:
      case kCombMode:
        if (SlidersOn()) {
          ApplySliderTuning();
        } else {
          engine.Mute();
          ApplyTableTuning();
        }
        break;
      case kSizeLimit:
        // Taken as at least 0, which holds "Time" to 0: below that the room's feedback
        // falls towards and past -1, and the combs ring up without bound.
        room_limit = kit::Limit(size_limit * 0.1f, 0.0f, std::numeric_limits<float>::infinity());
        engine.SetRoomSize(LimitRoom(time_buffer[0]));
        break;
      case kCustomAp:
        ApplyTableTuning();
        break;
      case kMute:
        if (pin->ValueNow() > kMuteThreshold) engine.Mute();
        break;
      default:
        break;
    }
    ChooseProcess();
  }

  // Picks the process function from the switches and the inputs' states.
  void ChooseProcess() {
    if (on_off < 1) {
      // The outputs now follow the inputs, so switching on again must announce streaming.
      outputs_streaming = false;
      const int32_t a = PinAt(kLeftIn)->State();
      const int32_t b = PinAt(kRightIn)->State();
      PinAt(kLeftOut)->SendState(SampleClock(), a);
      PinAt(kRightOut)->SendState(SampleClock(), b);
      if (a != PS_STREAMING && b != PS_STREAMING) {
        sleep_countdown.Start(saved_block_size);
        SelectProcess(&StaticInputProcess);
      } else {
        SelectProcess(&BypassProcess);
      }
      return;
    }
    if (!outputs_streaming) {
      outputs_streaming = true;
      PinAt(kLeftOut)->SendState(SampleClock(), PS_STREAMING);
      PinAt(kRightOut)->SendState(SampleClock(), PS_STREAMING);
    }
    if (gate_mode < 1) {
      SelectProcess(&PlainProcess);
    } else {
      idle_calls = 0;
      SelectProcess(&GatedProcess);
    }
  }

  // Tuning operations.

  // The stored tuning, scaled by "Echo Amt", then the sliders or the allpass pins where the
  // switches say so.
  void ApplyTableTuning() {
    if (mode >= 0 && mode < kTuningCount) {
      for (int i = 0; i < kCombs; ++i) comb_fractions[i] = TuningTable[mode].comb[i];
      for (int i = 0; i < kStages; ++i) allpass_fractions[i] = TuningTable[mode].allpass[i];
    }
    const float s = TableCombScale(SizeScale(), comb_mode > 0);
    if (!SlidersOn()) {
      for (float& f : comb_fractions) f = ScaleTableComb(f, s);
      engine.SetCombTunings(comb_fractions);
    } else {
      ApplySliderTuning();
    }
    if (custom_ap > 0) {
      for (float& f : allpass_fractions) f = ScaleTableAllpass(f, s);
      engine.SetAllpassTunings(allpass_fractions);
    } else {
      ApplyPinAllpassTuning();
    }
  }

  void ApplySliderTuning() {
    const float c = SliderCombFactor(SizeScale());
    for (int k = 0; k < kCombs; ++k) {
      comb_fractions[k] = SliderCombFraction(comb_values[k], c, comb_scale, comb_min);
    }
    engine.SetCombTunings(comb_fractions);
  }

  void ApplyPinAllpassTuning() {
    for (int k = 0; k < kStages; ++k) allpass_fractions[k] = PinAllpassFraction(allpass_values[k]);
    engine.SetAllpassTunings(allpass_fractions);
  }

  void SetCombScale(float v) {
    comb_scale = CombScaleFloor(v);
    ApplySliderTuning();
  }

  float SizeScale() const { return ::SizeScale(echo_amount); }
  void WaitBlocks() { quiet_wait = ::WaitBlocks(wait_time); }

  // Process functions.

  static void PlainProcess(Module* m, int32_t start, int32_t count) {
    m->RenderRun(start, count);
    if (!m->gate_open && m->QuietRun(start)) {
      m->quiet_runs = 0;
      m->outputs_streaming = false;
      m->engine.Mute();
      m->SelectProcess(&IdleProcess);
    }
  }

  static void GatedProcess(Module* m, int32_t start, int32_t count) {
    m->RenderRun(start, count);
    if (m->gate_ramping) {
      float* left = m->left_out;
      float* right = m->right_out;
      for (int32_t k = start; k < start + count; ++k) {
        const int32_t p = m->ramp_position;
        m->ramp_position = SaturatingIncrement(p);
        if (!m->gate_open) {
          // Fades out over 100 samples, then stays silent while the gate stays closed.
          const float gain = p < kFadeSteps ? m->fade_out[p + 1] : 0.0f;
          left[k] *= gain;
          right[k] *= gain;
        } else if (p < kFadeSteps) {
          left[k] *= m->fade_in[p + 1];
          right[k] *= m->fade_in[p + 1];
        } else {
          m->gate_ramping = false;
          break;
        }
      }
    }
    if (m->QuietRun(start)) {
      m->idle_calls = 0;
      m->quiet_runs = 0;
      m->outputs_streaming = false;
      m->SelectProcess(&IdleProcess);
    }
  }

  // Writes silence over the whole block, then, from the fifth call since idle_calls was
  // cleared, announces steady outputs and asks to sleep.
  static void IdleProcess(Module* m, int32_t start, int32_t count) {
    const int32_t block = m->CurrentBlockSize();
    for (int32_t k = 0; k < block; ++k) {
      m->left_out[k] = 0.0f;
      m->right_out[k] = 0.0f;
    }
    const int32_t n = m->idle_calls;
    m->idle_calls = SaturatingIncrement(n);
    if (n >= kIdleCallsBeforeSleep) m->AnnounceSteadyAndSleep();
  }

  static void BypassProcess(Module* m, int32_t start, int32_t count) {
    for (int32_t k = start; k < start + count; ++k) {
      const float left = m->left_in[k];
      const float right = m->right_in[k];
      m->left_out[k] = left;
      m->right_out[k] = right;
    }
  }

  // Copies steady inputs until the countdown is used up, then sleeps on every call.
  static void StaticInputProcess(Module* m, int32_t start, int32_t count) {
    BypassProcess(m, start, count);
    if (m->sleep_countdown.Spend(count)) {
      m->outputs_streaming = false;
      m->AnnounceSteadyAndSleep();
    }
  }

 private:
  bool SlidersOn() const { return sliders_on_off >= 1; }

  float LimitRoom(float v) const { return kit::Limit(v, 0.0f, room_limit); }

  void UpdateGate() {
    const bool was_open = gate_open;
    gate_open = last_gate > kGateThreshold;
    if (gate_open != was_open && gate_mode > 0) {
      ramp_position = 0;
      gate_ramping = true;
    }
  }

  void AnnounceSteadyAndSleep() {
    PinAt(kLeftOut)->SendState(SampleClock(), PS_ONE_CHANGE);
    PinAt(kRightOut)->SendState(SampleClock(), PS_ONE_CHANGE);
    RequestSleep();
  }

  // Reverb and dry mix over one run. "Mix", and "Time" and "Comb Scale" when they stream, are
  // read at the run's first sample. Inputs are read before outputs are written, so input and
  // output may share a buffer.
  void RenderRun(int32_t start, int32_t count) {
    if (time_streams) engine.SetRoomSize(LimitRoom(time_buffer[start]));
    if (comb_scale_streams) SetCombScale(comb_scale_buffer[start]);
    const float mix = mix_buffer[start];
    const float dry = 1.0f - mix;
    const float wet = wet_gain * mix;
    // A run with a wild sample (kit::HoldsWildSample) is kept from the engine, which hears
    // silence as while frozen: in the combs such a sample would come back pass after pass
    // for good, or grow past the float range. Only this run's dry part carries it.
    const bool silent = freeze_input || kit::HoldsWildSample(left_in + start, right_in + start, count);
    const int32_t end = start + count;
    int32_t k = start;
    if (count >= saved_block_size && !odd_block) {
      // Whole-block path: the engine takes the run four samples at a time, a chunk per call.
      while (end - k >= 4) {
        const int32_t n = std::min<int32_t>(kEngineChunk, (end - k) & ~3);
        float eng_l[kEngineChunk], eng_r[kEngineChunk];
        if (silent) {
          std::fill_n(eng_l, n, 0.0f);
          std::fill_n(eng_r, n, 0.0f);
          engine.ProcessBlock(eng_l, eng_r, n);
        } else {
          engine.ProcessBlock(left_in + k, right_in + k, eng_l, eng_r, n);
        }
        MixWet(left_out + k, right_out + k, left_in + k, right_in + k, eng_l, eng_r, n, dry, wet);
        k += n;
      }
    }
    for (; k < end; ++k) {
      const float in_l = left_in[k];
      const float in_r = right_in[k];
      left_out[k] = in_l * dry;
      right_out[k] = in_r * dry;
      float eng_l = silent ? 0.0f : in_l;
      float eng_r = silent ? 0.0f : in_r;
      engine.ProcessSample(eng_l, eng_r);
      left_out[k] = eng_l * wet + left_out[k];
      right_out[k] = eng_r * wet + right_out[k];
    }
  }

  // Silence detection at the run's first output sample: true on the quiet run in which more
  // than quiet_wait + 1 quiet runs have been counted since open or the last idle. Loud runs
  // do not clear the count.
  bool QuietRun(int32_t start) {
    const float m = std::max(left_out[start], right_out[start]);
    const float level = std::fabs(m * 0.1f);
    level_db = level < kFloorLevel ? kFloorDb : 20.0f * std::log10(level);
    if (!(level_db < kSilenceDb)) return false;
    const int32_t n = quiet_runs;
    quiet_runs = n + 1;
    return n > quiet_wait;
  }

  // Bound pin members.
  int16_t on_off = 0;
  int16_t sliders_on_off = 0;
  int16_t mode = 0;
  float* gate_buffer = nullptr;
  float* freeze_buffer = nullptr;
  float* left_in = nullptr;
  float* right_in = nullptr;
  float* left_out = nullptr;
  float* right_out = nullptr;
  float* time_buffer = nullptr;
  float* damp_buffer = nullptr;
  float* width_buffer = nullptr;
  float* mix_buffer = nullptr;
  int16_t allpass_amount = 0;
  int16_t comb_amount = 0;
  float comb_values[8] = {};
  float allpass_values[4] = {};
  float* comb_scale_buffer = nullptr;
  float comb_min_value = 0.0f;
  int16_t gate_mode = 0;
  int16_t wait_time = 0;
  int16_t echo_amount = 0;
  float size_limit = 0.0f;
  int16_t custom_ap = 0;
  float* mute_buffer = nullptr;
  int16_t comb_mode = 0;

  ReverbEngine engine;

  // Tunings.
  float comb_fractions[kCombs] = {};
  float allpass_fractions[kStages] = {};
  float comb_scale = 0.0f;
  float comb_min = 0.0f;
  int32_t quiet_wait = kOpenQuietWait;
  float room_limit = 1.0f;

  float wet_gain = kOpenWetGain;
  bool freeze_input = false;

  // Gate.
  float last_gate = 0.0f;
  bool gate_open = false;
  bool gate_ramping = false;
  int32_t ramp_position = 0;
  float fade_in[kFadeSteps + 1] = {};
  float fade_out[kFadeSteps + 1] = {};

  bool time_streams = false;
  bool comb_scale_streams = false;

  // Silence detection and idle.
  int32_t quiet_runs = 0;
  float level_db = kFloorDb;
  int32_t idle_calls = 0;

  // Output states and the sleep idiom.
  bool outputs_streaming = false;
  int32_t saved_block_size = 1024;
  kit::SleepCountdown sleep_countdown;
  bool odd_block = false;

  static constexpr kit::PinRow<Module> kPinRows[] = {
      {kOnOff, "OFF/ON", DR_IN, DT_CHOICE, Bind<&Module::on_off>, "0", kOffOn},
      {kSlidersOnOff, "Sliders OFF/ON", DR_IN, DT_CHOICE, Bind<&Module::sliders_on_off>, "0", kOffOn},
      {kMode, "Mode", DR_IN, DT_CHOICE, Bind<&Module::mode>, "0", "range: 0,299"},
      {kGate, "Gate", DR_IN, DT_FSAMPLE, Bind<&Module::gate_buffer>},
      {kFreeze, "Freeze", DR_IN, DT_FSAMPLE, Bind<&Module::freeze_buffer>},
      {kLeftIn, "Left", DR_IN, DT_FSAMPLE, Bind<&Module::left_in>},
      {kRightIn, "Right", DR_IN, DT_FSAMPLE, Bind<&Module::right_in>},
      {kLeftOut, "Left", DR_OUT, DT_FSAMPLE, Bind<&Module::left_out>},
      {kRightOut, "Right", DR_OUT, DT_FSAMPLE, Bind<&Module::right_out>},
      {kTime, "Time", DR_IN, DT_FSAMPLE, Bind<&Module::time_buffer>, "5", kUnipolar},
      {kDamp, "Damp", DR_IN, DT_FSAMPLE, Bind<&Module::damp_buffer>, "5", kUnipolar},
      {kWidth, "Width", DR_IN, DT_FSAMPLE, Bind<&Module::width_buffer>, "10", kUnipolar},
      {kMix, "Mix", DR_IN, DT_FSAMPLE, Bind<&Module::mix_buffer>, "10", kUnipolar},
      {kAllpassAmount, "AllPass Amount", DR_IN, DT_CHOICE, Bind<&Module::allpass_amount>, "4", "range: 0,4"},
      {kCombAmount, "Comb Amount", DR_IN, DT_CHOICE, Bind<&Module::comb_amount>, "8", "range: 1,8"},
      {kComb1 + 0, "Comb 1", DR_IN, DT_FLOAT32, BindElement<&Module::comb_values, 0>},
      {kComb1 + 1, "Comb 2", DR_IN, DT_FLOAT32, BindElement<&Module::comb_values, 1>},
      {kComb1 + 2, "Comb 3", DR_IN, DT_FLOAT32, BindElement<&Module::comb_values, 2>},
      {kComb1 + 3, "Comb 4", DR_IN, DT_FLOAT32, BindElement<&Module::comb_values, 3>},
      {kComb1 + 4, "Comb 5", DR_IN, DT_FLOAT32, BindElement<&Module::comb_values, 4>, "1422"},
      {kComb1 + 5, "Comb 6", DR_IN, DT_FLOAT32, BindElement<&Module::comb_values, 5>},
      {kComb1 + 6, "Comb 7", DR_IN, DT_FLOAT32, BindElement<&Module::comb_values, 6>},
      {kComb1 + 7, "Comb 8", DR_IN, DT_FLOAT32, BindElement<&Module::comb_values, 7>},
      {kAllpass1 + 0, "AllPass 1", DR_IN, DT_FLOAT32, BindElement<&Module::allpass_values, 0>},
      {kAllpass1 + 1, "AllPass 2", DR_IN, DT_FLOAT32, BindElement<&Module::allpass_values, 1>},
      {kAllpass1 + 2, "AllPass 3", DR_IN, DT_FLOAT32, BindElement<&Module::allpass_values, 2>},
      {kAllpass1 + 3, "AllPass 4", DR_IN, DT_FLOAT32, BindElement<&Module::allpass_values, 3>},
      {kCombScale, "Comb Scale", DR_IN, DT_FSAMPLE, Bind<&Module::comb_scale_buffer>, "0"},
      {kCombMinVal, "Comb Min Val", DR_IN, DT_FLOAT32, Bind<&Module::comb_min_value>, "8"},
      {kGateMode, "Gate Mode", DR_IN, DT_CHOICE, Bind<&Module::gate_mode>, "0", kOffOn},
      {kWaitTime, "Wait Time", DR_IN, DT_CHOICE, Bind<&Module::wait_time>, "0", kWaitTimes},
      {kEchoAmt, "Echo Amt", DR_IN, DT_CHOICE, Bind<&Module::echo_amount>, "0", kEchoAmounts},
      {kSizeLimit, "Size Limit", DR_IN, DT_FLOAT32, Bind<&Module::size_limit>, "10"},
      {kCustomAp, "Custom AP", DR_IN, DT_CHOICE, Bind<&Module::custom_ap>, "0", kOffOn},
      {kMute, "Mute", DR_IN, DT_FSAMPLE, Bind<&Module::mute_buffer>},
      {kCombMode, "Comb_Mode", DR_IN, DT_CHOICE, Bind<&Module::comb_mode>, "0", kOffOn},
  };
  static_assert(kit::RowsAgree(kPinRows));
};

DEFINE_MODULE_EXPORTS(kIdentity, Module, kit::NoGuiPart)
