// tone_sculptor: stereo filter voice. Velocity gain, volume and linear pan, one stereo filter
// bank in any of its nineteen modes, an optional soft drive, and sleep after a run of
// silence in the filtered signal.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effects/filter_bank/filter_bank.h"
#include "effects/filter_bank/filter_rows.h"
#include "host/exports.h"
#include "host/kit.h"
#include "host/pin_rows.h"
#include "platform/simple_dynamics/simple_dynamics.h"

namespace {

using filter_bank::FilterPin;
using filter_bank::FilterRow;
using kit::Limit;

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
// Pairs filtered in one call of the bank.
constexpr int32_t kRunPairs = 64;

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

  bool DescribePin(int32_t row, PinProperties* p) override {
    return kit::DescribeRow(kPinRows, this, row, p);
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
    // Held to the pins' range 0 .. 1: a gain far above it fills the filters with values that
    // ring on, finite but past what the drive and the outputs can carry, long after the
    // velocity is sound again.
    m->vel_gain = Limit(std::max(m->velocity_in[s], m->velocity_amount_in[s]), 0.0f, 1.0f);

    const bool filter_on = m->filter_disable < 1;
    if (filter_on) m->UpdateBank(s);

    float p = Limit(m->pan_in[s] + 0.5f, kMinPan, kMaxPan);
    bool arrived = false;
    if (m->pan_smoothing) m->pan_smoother.Step(p, arrived);
    float vol = Limit(m->volume_in[s], 0.0f, 1.0f);
    if (m->volume_smoothing) m->volume_smoother.Step(vol, arrived);
    const float gain_left = m->vel_gain * vol * p;
    const float gain_right = m->vel_gain * vol * (1.0f - p);

    // A run of pairs at a time through the bank; each pair gets the steps of a
    // pair-by-pair loop.
    const float* const left_in = m->left_in;
    const float* const right_in = m->right_in;
    for (int32_t base = s; base < s + count; base += kRunPairs) {
      const int32_t n = std::min(kRunPairs, s + count - base);
      float pairs[2 * kRunPairs];
      for (int32_t j = 0; j < n; ++j) {
        pairs[2 * j] = left_in[base + j] * gain_left;
        pairs[2 * j + 1] = right_in[base + j] * gain_right;
      }
      if (filter_on) m->bank.ProcessPairs(pairs, n, m->mode);
      float* const left_out = m->left_out + base;
      float* const right_out = m->right_out + base;
      if (drive) {
        const Module& k = *m;
        for (int32_t j = 0; j < n; ++j) {
          left_out[j] = k.Drive(pairs[2 * j]);
          right_out[j] = k.Drive(pairs[2 * j + 1]);
        }
      } else {
        for (int32_t j = 0; j < n; ++j) {
          left_out[j] = pairs[2 * j];
          right_out[j] = pairs[2 * j + 1];
        }
      }
      // The detector works on a copy, which the output stores above cannot touch.
      SilenceDetector detector = m->detector;
      for (int32_t j = 0; j < n; ++j) {
        if (detector.Test(&pairs[2 * j])) {
          m->sleep_countdown.Start(m->CurrentBlockSize());
          m->SelectProcess(&CountdownProcess);
        }
      }
      m->detector = detector;
    }
  }

  static void CountdownProcess(Module* m, int32_t start, int32_t count) {
    if (m->on_off > 0) {
      FilterProcess(m, start, count);
    } else {
      SilentProcess(m, start, count);
    }
    if (m->sleep_countdown.Spend(count)) {
      m->PinAt(kLeftOut)->SendState(m->SampleClock(), PS_ONE_CHANGE);
      m->PinAt(kRightOut)->SendState(m->SampleClock(), PS_ONE_CHANGE);
      m->RequestSleep();
    }
  }

  static void SilentProcess(Module* m, int32_t start, int32_t count) {
    for (int32_t i = start; i < start + count; ++i) {
      m->left_out[i] = 0.0f;
      m->right_out[i] = 0.0f;
    }
    m->RequestSleep();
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
  kit::SleepCountdown sleep_countdown;
  simple_dynamics::SimpleLimit limiter;

  static constexpr kit::PinRow<Module> kPinRows[] = {
      {kOnOff, "OFF/ON", DR_IN, DT_CHOICE, kit::Bind<&Module::on_off>, "1", kit::kOffOn},
      FilterRow(FilterPin::kMode, kMode, "Mode", kit::Bind<&Module::mode>),
      {kCascade, "Cascade", DR_IN, DT_CHOICE, kit::Bind<&Module::cascade>, "0", "range: 0,8"},
      {kLimit, "Limit", DR_IN, DT_CHOICE, kit::Bind<&Module::limit>, "1", kit::kOffOn},
      {kGate, "Gate", DR_IN, DT_FSAMPLE, kit::Bind<&Module::gate_in>},
      {kLeftIn, "Left", DR_IN, DT_FSAMPLE, kit::Bind<&Module::left_in>, nullptr, nullptr,
       IO_FLAG_200},
      {kRightIn, "Right", DR_IN, DT_FSAMPLE, kit::Bind<&Module::right_in>, nullptr, nullptr,
       IO_FLAG_200},
      {kLeftOut, "Left", DR_OUT, DT_FSAMPLE, kit::Bind<&Module::left_out>},
      {kRightOut, "Right", DR_OUT, DT_FSAMPLE, kit::Bind<&Module::right_out>},
      FilterRow(FilterPin::kCutoff, kCutoff, "Cutoff", kit::Bind<&Module::cutoff_in>),
      FilterRow(FilterPin::kResonance, kResonance, "Resonance", kit::Bind<&Module::resonance_in>),
      FilterRow(FilterPin::kGainCombDamp, kGainCombDamp, "Gain/Comb Damp",
                kit::Bind<&Module::gain_in>),
      FilterRow(FilterPin::kMinFreq, kMinFreq, "Min Freq", kit::Bind<&Module::min_freq_in>),
      FilterRow(FilterPin::kMaxFreq, kMaxFreq, "Max Freq", kit::Bind<&Module::max_freq_in>),
      {kVolume, "Volume", DR_IN, DT_FSAMPLE, kit::Bind<&Module::volume_in>, "8", kit::kUnipolar},
      {kPan, "Pan", DR_IN, DT_FSAMPLE, kit::Bind<&Module::pan_in>, "0", kit::kBipolar},
      {kVelocity, "velocity", DR_IN, DT_FSAMPLE, kit::Bind<&Module::velocity_in>, "0",
       kit::kUnipolar},
      {kVelocityAmount, "Velocity amount", DR_IN, DT_FSAMPLE,
       kit::Bind<&Module::velocity_amount_in>, "0", kit::kUnipolar},
      {kFreqSmoothAmt, "Freq Smooth Amt", DR_IN, DT_FLOAT32, kit::Bind<&Module::freq_smooth_amount>,
       "0.1", kit::kUnipolar},
      {kVolPanSmoothAmt, "Vol/Pan Smooth Amt", DR_IN, DT_FLOAT32,
       kit::Bind<&Module::volume_smooth_amount>, "0.1", kit::kUnipolar},
      {kPanSmoothAmt, "Pan Smooth Amt", DR_IN, DT_FLOAT32, kit::Bind<&Module::pan_smooth_amount>,
       "0.1", kit::kUnipolar},
      {kAttack, "Attack", DR_IN, DT_FSAMPLE, kit::Bind<&Module::attack_in>, "0", kit::kUnipolar},
      {kRelease, "Release", DR_IN, DT_FSAMPLE, kit::Bind<&Module::release_in>, "5", kit::kUnipolar},
      {kVelToFilter, "Vel->Filter", DR_IN, DT_FSAMPLE, kit::Bind<&Module::vel_to_filter_in>, "2",
       kit::kBipolar},
      {kEnvMode, "Env Mode", DR_IN, DT_CHOICE, kit::Bind<&Module::env_mode>, "0",
       "OFF=0,Reset=1,Pickup=2"},
      {kDriveAmount, "Drive Amount", DR_IN, DT_FSAMPLE, kit::Bind<&Module::drive_amount_in>, "0",
       kit::kUnipolar},
      {kDriveOnOff, "Drive OFF/ON", DR_IN, DT_CHOICE, kit::Bind<&Module::drive_on_off>, "0",
       kit::kOffOn},
      {kFilterDisable, "Filter Disable", DR_IN, DT_CHOICE, kit::Bind<&Module::filter_disable>, "0",
       kit::kOffOn},
  };
  static_assert(kit::RowsAgree(kPinRows));
};

DEFINE_MODULE_EXPORTS(kIdentity, Module, kit::NoGuiPart)
