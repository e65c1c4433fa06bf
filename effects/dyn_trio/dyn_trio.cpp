// dyn_trio: stereo gate, compressor and look-ahead limiter with a makeup gain. Gate and
// compressor share one key for both channels (the larger magnitude of the pair), so the
// stereo image stays. Parameters are read at their events only.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "host/exports.h"
#include "host/kit.h"
#include "host/pin_rows.h"
#include "host/sample_check.h"
#include "platform/simple_dynamics/simple_dynamics.h"

namespace {


// Audio pin indices (every row is an audio row, so the index is the row number).
enum PinId : int32_t {
  kCompOnOff = 0,
  kLeftIn = 1,
  kRightIn = 2,
  kLeftOut = 3,
  kRightOut = 4,
  kCompThreshold = 5,
  kCompRatio = 6,
  kCompAttack = 7,
  kCompRelease = 8,
  kLimitOnOff = 9,
  kLimitThreshold = 10,
  kLimitAttack = 11,
  kLimitRelease = 12,
  kGateOnOff = 13,
  kGateThreshold = 14,
  kMakeupGain = 15,
};

const kit::ModuleIdentity kIdentity = {
    .name = "dyn_trio",
    .id = "dyn_trio",
    .about = "Gate, compressor and limiter by the suite's developers",
    .module_tag = 0x44594E33,
    .module_flags = 0x100,
};

// Stream parameters are read in volts: the stored value times 10.
constexpr float kVolts = 10.0f;
// Keeps envelopes and logarithms clear of zero: silence has a key level near -500 dB.
constexpr float kOffset = 1e-25f;
constexpr float kNepersToDb = 8.685889f;              // 20 / ln 10
constexpr double kDbToNepers = 0.115129254758358;     // ln 10 / 20
// The lowest compressor threshold: the key level of silence (the offset, 20 log10 1e-25).
// Below it the excess of every sound grows with the distance, and the envelope takes as
// long to release as it took to get there; at minus infinity it becomes no number.
constexpr float kLowestThreshold = -500.0f;
constexpr float kMinMakeup = 1.0f;
constexpr float kMaxMakeup = 4.0f;
// Pairs the compressor takes in one pass.
constexpr int32_t kChunk = 64;

// One attack-release step of an envelope held by a kit object.
template <class Dynamics>
float FollowEnvelope(Dynamics& d, float target) {
  float env = d.GetEnvelope();
  if (target > env) {
    env = target + d.AttackCoef() * (env - target);
  } else {
    env = target + d.ReleaseCoef() * (env - target);
  }
  d.SetEnvelope(env);
  return env;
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
    sleep_countdown.Start(CurrentBlockSize());
    makeup = 1.0f;
    SelectProcess(&CountdownProcess);
    compressor.InitRuntime();
    limiter.InitRuntime();
    gate.InitRuntime();
    compressor.SetSampleRate(CurrentSampleRate());
    limiter.SetSampleRate(CurrentSampleRate());
    gate.SetSampleRate(CurrentSampleRate());
    limiter.SetAttack(10.0f);
    limiter.SetRelease(100.0f);
  }

  void OnPinStateChange(Pin* pin) override {
    const float volts = pin->ValueNow() * kVolts;
    switch (pin->Index()) {
      case kCompOnOff:
        SelectDirectProcess();
        break;
      case kCompThreshold:
        // A NaN stays: the excess takes it as none.
        compressor.SetThresh(volts < kLowestThreshold ? kLowestThreshold : volts);
        break;
      case kCompRatio: compressor.SetRatio(volts); break;
      case kCompAttack: compressor.SetAttack(volts); break;
      case kCompRelease: compressor.SetRelease(volts); break;
      case kLimitThreshold: limiter.SetThresh(volts); break;
      case kLimitAttack: limiter.SetAttack(volts); break;
      case kLimitRelease: limiter.SetRelease(volts); break;
      case kGateThreshold: gate.SetThresh(volts); break;
      case kMakeupGain: makeup = kit::Limit(volts, kMinMakeup, kMaxMakeup); break;
      default:
        // The process functions read the switches.
        break;
    }
    // Every output follows its input's state; with no input streaming, one more block and
    // then sleep.
    const int32_t left_state = PinAt(kLeftIn)->State();
    const int32_t right_state = PinAt(kRightIn)->State();
    PinAt(kLeftOut)->SendState(SampleClock(), left_state);
    PinAt(kRightOut)->SendState(SampleClock(), right_state);
    if (left_state >= PS_STREAMING || right_state >= PS_STREAMING) {
      SelectDirectProcess();
    } else {
      sleep_countdown.Start(CurrentBlockSize());
      SelectProcess(&CountdownProcess);
    }
  }

  // A run that takes in a wild sample (kit::HoldsWildSample; checked before the run, as an
  // output may share its input's buffer) clears the limiter's look-ahead after it: the
  // sample would come out of it after the run has ended, and reduce the gain of what
  // follows. The run's own output is what it is.
  static void CompOnProcess(Module* m, int32_t start, int32_t count) {
    const bool wild = kit::HoldsWildSample(m->left_in + start, m->right_in + start, count);
    for (int32_t base = start; base < start + count; base += kChunk) {
      m->CompOnChunk(base, std::min(kChunk, start + count - base));
    }
    if (wild) m->limiter.InitRuntime();
    // Once per run: an infinite level (an infinite sample) makes the envelope no number,
    // which it would stay for good.
    if (!std::isfinite(m->compressor.GetEnvelope())) m->compressor.InitRuntime();
  }

  static void CompOffProcess(Module* m, int32_t start, int32_t count) {
    const bool wild = kit::HoldsWildSample(m->left_in + start, m->right_in + start, count);
    for (int32_t i = start; i < start + count; ++i) {
      float left = m->left_in[i] * m->makeup;
      float right = m->right_in[i] * m->makeup;
      if (m->gate_on_off > 0) m->GateStep(left, right);
      if (m->limit_on_off > 0) {
        m->limiter.Process(left, right);
        left *= m->makeup;
        right *= m->makeup;
      }
      m->left_out[i] = left;
      m->right_out[i] = right;
    }
    if (wild) m->limiter.InitRuntime();
  }

  // Asks to sleep without announcing the outputs: they keep the states copied from the
  // inputs at the last event.
  static void CountdownProcess(Module* m, int32_t start, int32_t count) {
    if (m->comp_on_off > 0) {
      CompOnProcess(m, start, count);
    } else {
      CompOffProcess(m, start, count);
    }
    m->CountDownToSleep(m->sleep_countdown, count);
  }

 private:
  void SelectDirectProcess() {
    if (comp_on_off > 0) {
      SelectProcess(&CompOnProcess);
    } else {
      SelectProcess(&CompOffProcess);
    }
  }

  // Opens (gain 1) above the gate's threshold and closes (gain 0) below it, along the
  // gate's attack and release.
  void GateStep(float& left, float& right) {
    const float key = std::max(std::fabs(left), std::fabs(right));
    float target = key > gate.GetThreshLinear() ? 1.0f : 0.0f;
    target += kOffset;
    const float g = FollowEnvelope(gate, target) - kOffset;
    left *= g;
    right *= g;
  }

  // Gate, compressor, limiter and makeup over up to kChunk pairs, in passes: the key levels
  // and the gains do not depend on one another from pair to pair, so their logarithms and
  // exponentials can overlap; only the envelope runs pair after pair. Each pair gets exactly
  // the operations of a pair-by-pair loop.
  //
  // The envelope follows the level over the threshold in dB; the gain takes away all but
  // 1/ratio of it. A ratio of 1 or less (or no number) leaves the pairs as they are.
  void CompOnChunk(int32_t base, int32_t n) {
    float left[kChunk];
    float right[kChunk];
    float level[kChunk];  // key level in dB, then the gain exponent
    const bool gate_on = gate_on_off > 0;
    for (int32_t j = 0; j < n; ++j) {
      float l = left_in[base + j];
      float r = right_in[base + j];
      if (gate_on) GateStep(l, r);
      left[j] = l;
      right[j] = r;
    }
    for (int32_t j = 0; j < n; ++j) {
      const float key = std::max(std::fabs(left[j]), std::fabs(right[j]));
      level[j] = static_cast<float>(std::log(static_cast<double>(key + kOffset))) * kNepersToDb;
    }
    const float threshold = compressor.GetThresh();
    const float ratio = compressor.GetRatio();
    const float slope = ratio > 1.0f ? 1.0f / ratio - 1.0f : 0.0f;
    const float attack = compressor.AttackCoef();
    const float release = compressor.ReleaseCoef();
    float env = compressor.GetEnvelope();
    for (int32_t j = 0; j < n; ++j) {
      float over = level[j] - threshold;
      // An excess that is no number (a NaN sample or threshold) counts as none: taken in,
      // the NaN would stay in the envelope for good.
      if (!(over >= 0.0f)) over = 0.0f;
      over += kOffset;
      // The coefficient is chosen, not the branch: rise and fall alternate unpredictably.
      const float coef = over > env ? attack : release;
      env = over + coef * (env - over);
      level[j] = slope * (env - kOffset);
    }
    compressor.SetEnvelope(env);
    const bool limit_on = limit_on_off > 0;
    for (int32_t j = 0; j < n; ++j) {
      // exp(0) is exactly 1: a ratio of 1 needs no call.
      const float gr = level[j] == 0.0f
                           ? 1.0f
                           : static_cast<float>(std::exp(static_cast<double>(level[j]) * kDbToNepers));
      float l = left[j] * gr;
      float r = right[j] * gr;
      if (limit_on) {
        limiter.Process(l, r);
        l *= makeup;
        r *= makeup;
      }
      left_out[base + j] = l;
      right_out[base + j] = r;
    }
  }

  // Bound pin members.
  int16_t comp_on_off = 0;
  float* left_in = nullptr;
  float* right_in = nullptr;
  float* left_out = nullptr;
  float* right_out = nullptr;
  float* comp_threshold_in = nullptr;
  float* comp_ratio_in = nullptr;
  float* comp_attack_in = nullptr;
  float* comp_release_in = nullptr;
  int16_t limit_on_off = 0;
  float* limit_threshold_in = nullptr;
  float* limit_attack_in = nullptr;
  float* limit_release_in = nullptr;
  int16_t gate_on_off = 0;
  float* gate_threshold_in = nullptr;
  float* makeup_gain_in = nullptr;

  simple_dynamics::SimpleComp compressor;
  simple_dynamics::SimpleLimit limiter;
  simple_dynamics::SimpleGate gate;
  float makeup = 1.0f;
  kit::SleepCountdown sleep_countdown;

  static constexpr kit::PinRow<Module> kPinRows[] = {
      {kCompOnOff, "Comp OFF/ON", DR_IN, DT_CHOICE, kit::Bind<&Module::comp_on_off>, "0",
       kit::kOffOn},
      {kLeftIn, "Left", DR_IN, DT_FSAMPLE, kit::Bind<&Module::left_in>},
      {kRightIn, "Right", DR_IN, DT_FSAMPLE, kit::Bind<&Module::right_in>},
      {kLeftOut, "Left", DR_OUT, DT_FSAMPLE, kit::Bind<&Module::left_out>},
      {kRightOut, "Right", DR_OUT, DT_FSAMPLE, kit::Bind<&Module::right_out>},
      {kCompThreshold, "Comp Threshold db", DR_IN, DT_FSAMPLE,
       kit::Bind<&Module::comp_threshold_in>, "0", "0,-60,0,-60"},
      {kCompRatio, "Comp Ratio db", DR_IN, DT_FSAMPLE, kit::Bind<&Module::comp_ratio_in>, "1",
       "4,1,4,1"},
      {kCompAttack, "Comp Attack ms", DR_IN, DT_FSAMPLE, kit::Bind<&Module::comp_attack_in>, "10",
       "500,10,500,10"},
      {kCompRelease, "Comp Release ms", DR_IN, DT_FSAMPLE, kit::Bind<&Module::comp_release_in>,
       "100", "500,10,500,10"},
      {kLimitOnOff, "Limit OFF/ON", DR_IN, DT_CHOICE, kit::Bind<&Module::limit_on_off>, "0",
       kit::kOffOn},
      {kLimitThreshold, "Limit Threshold db", DR_IN, DT_FSAMPLE,
       kit::Bind<&Module::limit_threshold_in>, "0", "-60,0,-60,0"},
      {kLimitAttack, "Limit Attack ms (1-20)", DR_IN, DT_FSAMPLE,
       kit::Bind<&Module::limit_attack_in>, "10", "500,10,500,10"},
      {kLimitRelease, "Limit Release ms", DR_IN, DT_FSAMPLE, kit::Bind<&Module::limit_release_in>,
       "100", "500,10,500,10"},
      {kGateOnOff, "Gate OFF/ON", DR_IN, DT_CHOICE, kit::Bind<&Module::gate_on_off>, "0",
       kit::kOffOn},
      {kGateThreshold, "Gate Threshold db", DR_IN, DT_FSAMPLE,
       kit::Bind<&Module::gate_threshold_in>, "-100", "0,-100,0,-100"},
      {kMakeupGain, "Makeup Gain", DR_IN, DT_FSAMPLE, kit::Bind<&Module::makeup_gain_in>, "1",
       "4,1,4,1"},
  };
  static_assert(kit::RowsAgree(kPinRows));
};

DEFINE_MODULE_EXPORTS(kIdentity, Module, kit::NoGuiPart)
