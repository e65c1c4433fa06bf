// tone_sculptor: stereo filter voice. Velocity gain, volume and linear pan, one stereo filter
// bank in any of its nineteen modes, an optional soft drive, and sleep after a run of
// silence in the filtered signal.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effects/filter_bank/filter_bank.h"
#include "effects/filter_bank/mode_list.h"
#include "host/exports.h"
#include "host/kit.h"
#include "host/pin_rows.h"
#include "platform/simple_dynamics/simple_dynamics.h"

namespace {

using kit::Row;
using kit::SaturatingSubtract;

// Audio pin indices (every row is an audio row, so the index is the row number).
enum PinId : int32_t {
  kOnOff = 0,
  kMode = 1,
  kCascade = 2,
  kLimit = 3,
  kGate = 4,
  kLeftIn = 5,
  kRightIn = 6,
  kLeftOut = 7,
  kRightOut = 8,
  kCutoff = 9,
  kResonance = 10,
  kGainCombDamp = 11,
  kMinFreq = 12,
  kMaxFreq = 13,
  kVolume = 14,
  kPan = 15,
  kVelocity = 16,
  kVelocityAmount = 17,
  kFreqSmoothAmt = 18,
  kVolPanSmoothAmt = 19,
  kPanSmoothAmt = 20,
  kAttack = 21,
  kRelease = 22,
  kVelToFilter = 23,
  kEnvMode = 24,
  kDriveAmount = 25,
  kDriveOnOff = 26,
  kFilterDisable = 27,
};

constexpr const char* kOffOn = "OFF=0,ON=1";
constexpr const char* kUnipolar = "10,0,10,0";
constexpr const char* kBipolar = "5,-5,5,-5";

const kit::ModuleIdentity kIdentity = {
    .name = "tone_sculptor",
    .id = "tone_sculptor",
    .about = "Filter voice by the suite's developers",
    .module_tag = 0x54534350,
    .module_flags = 0x100,
};

constexpr float kChangeTolerance = 0.0001f;
constexpr float kMaxResonance = 0.99f;
constexpr float kMinCutoff = 0.01f;
constexpr float kMaxCutoff = 0.97f;
constexpr float kMinPan = 0.01f;
constexpr float kMaxPan = 0.99f;
constexpr float kMaxDrive = 0.999f;
constexpr float kMapSpan = 0.01f;  // least distance between "Min Freq" and "Max Freq"
constexpr float kSmoothingLimit = 0.00499f;
constexpr float kGateTrigger = 0.01f;
constexpr int32_t kDetectorHold = 5000;
constexpr float kE = 2.71828183f;
constexpr float kInvE = 0.367879441f;
constexpr float kDetectorThresholdDb = -160.0f;

inline float Limit(float v, float lo, float hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

// Moves `current` towards a target by at most `step` per call.
struct SlewLimiter {
  float current = 0.0f;
  float step = 0.0f;

  // Steps towards `target` and hands the new value back in it; `arrived` when it got there.
  void Step(float& target, bool& arrived) {
    if (target - step > current) {
      current += step;
      target = current;
      arrived = false;
    } else if (current > step + target) {
      current -= step;
      target = current;
      arrived = false;
    } else {
      current = target;
      arrived = true;
    }
  }
  void SetValue(float v) { current = v; }
  void SetStep(float s) { step = s; }
};

// Watches the filtered pairs. A pair is quiet when 0.1 times the larger of its two signed
// samples has a magnitude below 1e-8. Quiet pairs are counted since the last firing, whether
// consecutive or not; the detector fires on a quiet pair that finds more than `hold` of them
// counted, and keeps answering true for loud pairs until the next quiet pair.
struct SilenceDetector {
  bool fired = false;
  int32_t quiet_count = 0;
  int32_t hold = kDetectorHold;
  float threshold_db = kDetectorThresholdDb;

  bool Test(const float frame[2]) {
    float level = std::fabs(0.1f * std::max(frame[0], frame[1]));
    if (level < 1e-8f) level = threshold_db - 10.0f;
    if (threshold_db > level) {
      if (quiet_count > hold) {
        fired = true;
        quiet_count = 0;
        return true;
      }
      quiet_count += 1;
      fired = false;
      return false;
    }
    return fired;
  }
};

// Smoothing step for an amount of 0 to 10: 0.005 at 0 down to 0 at 10. Amounts above 10 act
// as 10: a negative step would move the smoothed value away from its target.
float SmoothingStep(float amount) { return std::max(0.0f, (10.0f - amount) * 0.0005f); }

}  // namespace

class Module : public ModuleBase {
 public:
  Module(HostCallback host, intptr_t hostCookie) : ModuleBase(host, hostCookie) {}

  bool DescribePin(int32_t index, PinProperties* p) override {
    switch (index) {
      case kOnOff: Row(p, "OFF/ON", DR_IN, DT_CHOICE, &on_off, "1", kOffOn); break;
      case kMode: Row(p, "Mode", DR_IN, DT_CHOICE, &mode, "0", filter_bank::kModeList); break;
      case kCascade: Row(p, "Cascade", DR_IN, DT_CHOICE, &cascade, "0", "range: 0,8"); break;
      case kLimit: Row(p, "Limit", DR_IN, DT_CHOICE, &limit, "1", kOffOn); break;
      case kGate: Row(p, "Gate", DR_IN, DT_FSAMPLE, &gate_in); break;
      case kLeftIn:
        Row(p, "Left", DR_IN, DT_FSAMPLE, &left_in, nullptr, nullptr, IO_FLAG_200);
        break;
      case kRightIn:
        Row(p, "Right", DR_IN, DT_FSAMPLE, &right_in, nullptr, nullptr, IO_FLAG_200);
        break;
      case kLeftOut: Row(p, "Left", DR_OUT, DT_FSAMPLE, &left_out); break;
      case kRightOut: Row(p, "Right", DR_OUT, DT_FSAMPLE, &right_out); break;
      case kCutoff: Row(p, "Cutoff", DR_IN, DT_FSAMPLE, &cutoff_in, "10", kUnipolar); break;
      case kResonance:
        Row(p, "Resonance", DR_IN, DT_FSAMPLE, &resonance_in, "0", kUnipolar);
        break;
      case kGainCombDamp:
        Row(p, "Gain/Comb Damp", DR_IN, DT_FSAMPLE, &gain_in, "2", kUnipolar);
        break;
      case kMinFreq: Row(p, "Min Freq", DR_IN, DT_FSAMPLE, &min_freq_in, "0", kUnipolar); break;
      case kMaxFreq: Row(p, "Max Freq", DR_IN, DT_FSAMPLE, &max_freq_in, "10", kUnipolar); break;
      case kVolume: Row(p, "Volume", DR_IN, DT_FSAMPLE, &volume_in, "8", kUnipolar); break;
      case kPan: Row(p, "Pan", DR_IN, DT_FSAMPLE, &pan_in, "0", kBipolar); break;
      case kVelocity: Row(p, "velocity", DR_IN, DT_FSAMPLE, &velocity_in, "0", kUnipolar); break;
      case kVelocityAmount:
        Row(p, "Velocity amount", DR_IN, DT_FSAMPLE, &velocity_amount_in, "0", kUnipolar);
        break;
      case kFreqSmoothAmt:
        Row(p, "Freq Smooth Amt", DR_IN, DT_FLOAT32, &freq_smooth_amount, "0.1", kUnipolar);
        break;
      case kVolPanSmoothAmt:
        Row(p, "Vol/Pan Smooth Amt", DR_IN, DT_FLOAT32, &volume_smooth_amount, "0.1", kUnipolar);
        break;
      case kPanSmoothAmt:
        Row(p, "Pan Smooth Amt", DR_IN, DT_FLOAT32, &pan_smooth_amount, "0.1", kUnipolar);
        break;
      case kAttack: Row(p, "Attack", DR_IN, DT_FSAMPLE, &attack_in, "0", kUnipolar); break;
      case kRelease: Row(p, "Release", DR_IN, DT_FSAMPLE, &release_in, "5", kUnipolar); break;
      case kVelToFilter:
        Row(p, "Vel->Filter", DR_IN, DT_FSAMPLE, &vel_to_filter_in, "2", kBipolar);
        break;
      case kEnvMode:
        Row(p, "Env Mode", DR_IN, DT_CHOICE, &env_mode, "0", "OFF=0,Reset=1,Pickup=2");
        break;
      case kDriveAmount:
        Row(p, "Drive Amount", DR_IN, DT_FSAMPLE, &drive_amount_in, "0", kUnipolar);
        break;
      case kDriveOnOff:
        Row(p, "Drive OFF/ON", DR_IN, DT_CHOICE, &drive_on_off, "0", kOffOn);
        break;
      case kFilterDisable:
        Row(p, "Filter Disable", DR_IN, DT_CHOICE, &filter_disable, "0", kOffOn);
        break;
      default: return false;
    }
    return true;
  }

  void OnOpen() override {
    ModuleBase::OnOpen();
    applied_cutoff = 0.0f;
    last_cutoff = 0.0f;
    bank.Init();
    map_min = 0.0f;
    map_max = 1.0f;
    bank.SetSampleRate(CurrentSampleRate());
    SelectProcess(&FilterProcess);
    // Configured like the other dynamics users, but never run: it has no effect on the sound.
    limiter.InitRuntime();
    limiter.SetSampleRate(CurrentSampleRate());
    limiter.SetAttack(10.0f);
    limiter.SetRelease(10.0f);
    limiter.SetThresh(-1.0f);
    refresh_pending = true;
  }

  void OnPinStateChange(Pin* pin) override {
    switch (pin->Index()) {
      case kOnOff:
      case kLeftIn:
      case kRightIn:
        Choose();
        break;
      case kMode:
        refresh_pending = true;
        bank.SetMode(mode);
        break;
      case kCascade:
        bank.ClearHistories();
        bank.SetCascade(cascade);
        break;
      case kGate:
        if (pin->ValueNow() > kGateTrigger && (env_mode == 1 || env_mode == 2)) Choose();
        break;
      case kCutoff:
      case kResonance:
      case kGainCombDamp:
        refresh_pending = true;
        break;
      case kMinFreq: {
        const float v = pin->ValueNow();
        if (v > map_max - kMapSpan) {
          map_min = map_max - kMapSpan;
        } else if (v > 1.0f) {
          map_min = 1.0f;
        } else if (v < 0.0f) {
          map_min = 0.0f;
        } else {
          map_min = v;
        }
        break;
      }
      case kMaxFreq: {
        const float v = pin->ValueNow();
        if (v < map_min + kMapSpan) {
          map_max = map_min + kMapSpan;
        } else if (v > 1.0f) {
          map_max = 1.0f;
        } else if (v < 0.0f) {
          map_max = 0.0f;
        } else {
          map_max = v;
        }
        break;
      }
      case kFreqSmoothAmt: {
        const float step = SmoothingStep(freq_smooth_amount);
        cutoff_smoothing = step <= kSmoothingLimit;
        cutoff_smoother.SetValue(applied_cutoff);
        cutoff_smoother.SetStep(step);
        break;
      }
      case kVolPanSmoothAmt: {
        const float step = SmoothingStep(volume_smooth_amount);
        volume_smoothing = step <= kSmoothingLimit;
        volume_smoother.SetStep(step);
        break;
      }
      case kPanSmoothAmt: {
        const float step = SmoothingStep(pan_smooth_amount);
        pan_smoothing = step <= kSmoothingLimit;
        pan_smoother.SetStep(step);
        break;
      }
      default:
        // The process function reads the other inputs it uses.
        break;
    }
  }

  // Stream controls are read once, at the call's first sample.
  static void FilterProcess(Module* m, int32_t start, int32_t count) {
    const int32_t s = start;
    const bool drive = m->drive_on_off > 0;
    if (drive) {
      const float c = Limit(m->drive_amount_in[s], 0.0f, kMaxDrive);
      m->drive_k = 2.0f * c / (1.0f - c);
      m->drive_k1 = m->drive_k + 1.0f;
      m->drive_makeup = 1.0f - 0.8f * c;
    }
    m->vel_gain = std::max(m->velocity_in[s], m->velocity_amount_in[s]);

    const bool filter_on = m->filter_disable < 1;
    if (filter_on) m->UpdateBank(s);

    float p = Limit(m->pan_in[s] + 0.5f, kMinPan, kMaxPan);
    bool arrived = false;
    if (m->pan_smoothing) m->pan_smoother.Step(p, arrived);
    float vol = Limit(m->volume_in[s], 0.0f, 1.0f);
    if (m->volume_smoothing) m->volume_smoother.Step(vol, arrived);
    const float gain_left = m->vel_gain * vol * p;
    const float gain_right = m->vel_gain * vol * (1.0f - p);

    for (int32_t i = s; i < s + count; ++i) {
      float pair[2] = {m->left_in[i] * gain_left, m->right_in[i] * gain_right};
      if (filter_on) m->bank.ProcessPair(pair, m->mode);
      m->left_out[i] = pair[0];
      m->right_out[i] = pair[1];
      if (drive) {
        m->left_out[i] = m->Drive(m->left_out[i]);
        m->right_out[i] = m->Drive(m->right_out[i]);
      }
      if (m->detector.Test(pair)) {
        m->sleep_countdown = m->CurrentBlockSize();
        m->SelectProcess(&CountdownProcess);
      }
    }
  }

  static void CountdownProcess(Module* m, int32_t start, int32_t count) {
    if (m->on_off > 0) {
      FilterProcess(m, start, count);
    } else {
      SilentProcess(m, start, count);
    }
    m->sleep_countdown = SaturatingSubtract(m->sleep_countdown, count);
    if (m->sleep_countdown <= 0) {
      m->PinAt(kLeftOut)->SendState(m->SampleClock(), PS_ONE_CHANGE);
      m->PinAt(kRightOut)->SendState(m->SampleClock(), PS_ONE_CHANGE);
      m->CallAudioHost(AUDIO_HOST_SLEEP, 0, 0, nullptr, 0.0f);
    }
  }

  static void SilentProcess(Module* m, int32_t start, int32_t count) {
    for (int32_t i = start; i < start + count; ++i) {
      m->left_out[i] = 0.0f;
      m->right_out[i] = 0.0f;
    }
    m->CallAudioHost(AUDIO_HOST_SLEEP, 0, 0, nullptr, 0.0f);
  }

 private:
  void Choose() {
    if (on_off < 1) {
      SelectProcess(&SilentProcess);
      PinAt(kLeftOut)->SendState(SampleClock(), PS_ONE_CHANGE);
      PinAt(kRightOut)->SendState(SampleClock(), PS_ONE_CHANGE);
    } else {
      PinAt(kLeftOut)->SendState(SampleClock(), PS_STREAMING);
      PinAt(kRightOut)->SendState(SampleClock(), PS_STREAMING);
    }
    const bool streaming = PinAt(kLeftIn)->State() >= PS_STREAMING ||
                           PinAt(kRightIn)->State() >= PS_STREAMING;
    if (on_off > 0 && streaming) SelectProcess(&FilterProcess);
  }

  // Exponential curve between the "Min Freq" and "Max Freq" bounds.
  float Map(float v) const {
    if (v < map_min) {
      v = map_min;
    } else if (v > map_max) {
      v = map_max;
    }
    const float curve = static_cast<float>(std::exp(static_cast<double>(2.0f * v - 1.0f)));
    float w = map_min + (curve - kInvE) / (kE - kInvE) * (map_max - map_min);
    if (w < 0.0f) w = 0.0f;
    return w;
  }

  static bool Moved(float value, float last) {
    return value - kChangeTolerance > last || last > value + kChangeTolerance;
  }

  // Resonance, gain and cutoff reach the bank when their inputs move or a refresh is due.
  // The cutoff is compared with the mapped value last applied, so in practice it is applied,
  // and its smoother stepped, on nearly every call.
  void UpdateBank(int32_t s) {
    const float r = resonance_in[s];
    if (Moved(r, last_resonance_input) || refresh_pending) {
      const float v = Limit(Map(r), 0.0f, kMaxResonance);
      last_resonance_input = r;
      bank.SetResonance(v, mode);
    }
    const float g = gain_in[s];
    if (Moved(g, last_gain_input) || refresh_pending) {
      last_gain_input = g;
      bank.SetGain(g, mode);
    }
    const float c = cutoff_in[s];
    if (Moved(c, last_cutoff) || refresh_pending) {
      const float wanted = Map(c + vel_to_filter_in[s] * velocity_in[s]);
      applied_cutoff = Limit(wanted, kMinCutoff, kMaxCutoff);
      bool arrived = false;
      if (cutoff_smoothing) cutoff_smoother.Step(applied_cutoff, arrived);
      bank.SetCutoff(applied_cutoff, mode);
      last_cutoff = applied_cutoff;
      refresh_pending = false;
    }
  }

  float Drive(float y) const {
    return (drive_k1 * y / (1.0f + drive_k * std::fabs(y))) * drive_makeup;
  }

  // Bound pin members.
  int16_t on_off = 0;
  int16_t mode = 0;
  int16_t cascade = 0;
  int16_t limit = 0;
  float* gate_in = nullptr;
  float* left_in = nullptr;
  float* right_in = nullptr;
  float* left_out = nullptr;
  float* right_out = nullptr;
  float* cutoff_in = nullptr;
  float* resonance_in = nullptr;
  float* gain_in = nullptr;
  float* min_freq_in = nullptr;
  float* max_freq_in = nullptr;
  float* volume_in = nullptr;
  float* pan_in = nullptr;
  float* velocity_in = nullptr;
  float* velocity_amount_in = nullptr;
  float freq_smooth_amount = 0.0f;
  float volume_smooth_amount = 0.0f;
  float pan_smooth_amount = 0.0f;
  float* attack_in = nullptr;
  float* release_in = nullptr;
  float* vel_to_filter_in = nullptr;
  int16_t env_mode = 0;
  float* drive_amount_in = nullptr;
  int16_t drive_on_off = 0;
  int16_t filter_disable = 0;

  filter_bank::StereoFilterBank bank;

  // Mapping bounds.
  float map_min = 0.0f;
  float map_max = 1.0f;

  // Parameter tracking.
  float applied_cutoff = 0.0f;
  float last_cutoff = 0.0f;
  float last_resonance_input = 0.0f;
  float last_gain_input = 0.0f;
  bool refresh_pending = true;

  // Velocity and drive.
  float vel_gain = 0.0f;
  float drive_k = 0.0f;
  float drive_k1 = 1.0f;
  float drive_makeup = 1.0f;

  // Smoothing.
  SlewLimiter cutoff_smoother;
  SlewLimiter volume_smoother;
  SlewLimiter pan_smoother;
  bool cutoff_smoothing = false;
  bool volume_smoothing = false;
  bool pan_smoothing = false;

  SilenceDetector detector;
  int32_t sleep_countdown = 0;
  simple_dynamics::SimpleLimit limiter;
};

DEFINE_MODULE_EXPORTS(kIdentity, Module, kit::NoGuiPart)
