// twin_sculptor: stereo multimode filter, one mono filter bank per channel with the same
// settings. Switched off it passes the inputs through, muting them after a run of near
// silence on the left input; with no input streaming it writes silence and sleeps at once.
#include <cmath>
#include <cstdint>

#include "effects/filter_bank/filter_bank.h"
#include "effects/filter_bank/filter_rows.h"
#include "host/exports.h"
#include "host/kit.h"
#include "host/pin_rows.h"

namespace {

using filter_bank::FilterPin;
using filter_bank::FilterRow;
using kit::SaturatingIncrement;

// Audio pin indices (every row is an audio row, so the index is the row number).
enum PinId : int32_t {
  kOnOff = 0,
  kMode = 1,
  kCascade = 2,
  kLeftIn = 3,
  kRightIn = 4,
  kLeftOut = 5,
  kRightOut = 6,
  kCutoff = 7,
  kResonance = 8,
  kGainCombDamp = 9,
  kMinFreq = 10,
  kMaxFreq = 11,
  kGate = 12,
};

const kit::ModuleIdentity kIdentity = {
    .name = "twin_sculptor",
    .id = "twin_sculptor",
    .about = "Stereo filter by the suite's developers",
    .module_tag = 0x54575343,
    .module_flags = 0x100,
};

// A left sample counts as quiet when its magnitude is below this level. Muting begins once
// quiet_count exceeds 500: the first quiet sample sees a count of 0, so the 502nd quiet sample in
// a row is the first one muted.
constexpr float kQuietLevel = 1e-6f;
constexpr int32_t kQuietSamplesBeforeMute = 500;

// e^-1 and e for Map, computed by the first open of any instance in the library.
float s_inv_e = 0.0f;
float s_e = 0.0f;
bool s_constants_ready = false;

}  // namespace

class Module : public ModuleBase {
 public:
  Module(HostCallback host, intptr_t hostCookie) : ModuleBase(host, hostCookie) {}

  bool DescribePin(int32_t row, PinProperties* p) override {
    return kit::DescribeRow(kPinRows, this, row, p);
  }

  // The process starts as a plain pass-through. It stays that way until a state change on an input
  // pin swaps it for StereoProcess or ZeroSleepProcess.
  void OnOpen() override {
    // The banks need no pin: they are set up before the pin building.
    bank_left.SetSampleRate(CurrentSampleRate());
    bank_right.SetSampleRate(CurrentSampleRate());
    bank_left.Init();
    bank_right.Init();
    if (!s_constants_ready) {
      s_inv_e = static_cast<float>(std::exp(-1.0));
      s_e = static_cast<float>(std::exp(1.0));
      s_constants_ready = true;
    }
    quiet_count = 0;
    resonance_streaming = false;
    gain_streaming = false;
    block_size = static_cast<uint32_t>(CurrentBlockSize());
    // A block size that is not a multiple of 4 turns off the four-sample path for good. For
    // example, a block of 1023 leaves 1023 % 4 = 3, so every sample goes through ProcessSample.
    odd_block = block_size % 4 != 0;
    ModuleBase::OnOpen();
    SelectProcess(&BypassProcess);
  }

  void OnPinStateChange(Pin* pin) override {
    switch (pin->Index()) {
      // Mode and cascade are stored in both banks, so the two channels always filter the same way.
      case kMode:
        bank_left.SetMode(mode);
        bank_right.SetMode(mode);
        break;
      case kCascade:
        bank_left.SetCascade(cascade);
        bank_right.SetCascade(cascade);
        break;
      case kLeftIn:
      case kRightIn: {
        // Each output takes on its own input's state. If either input streams, both channels are
        // filtered and the quiet run starts again. If neither streams, the silence process writes
        // zeros and sleeps.
        const int32_t left_state = PinAt(kLeftIn)->State();
        const int32_t right_state = PinAt(kRightIn)->State();
        PinAt(kLeftOut)->SendState(SampleClock(), left_state);
        PinAt(kRightOut)->SendState(SampleClock(), right_state);
        if (left_state >= PS_STREAMING || right_state >= PS_STREAMING) {
          SelectProcess(&StereoProcess);
          quiet_count = 0;
        } else {
          SelectProcess(&ZeroSleepProcess);
        }
        break;
      }
      case kResonance:
        // A streaming resonance is mapped again in each call, from that call's first sample.
        // Otherwise it is mapped once here with the current mode and held in both banks until the
        // next state change.
        if (pin->State() == PS_STREAMING) {
          resonance_streaming = true;
        } else {
          resonance_value = Map(pin->ValueNow());
          bank_left.SetResonance(resonance_value, mode);
          bank_right.SetResonance(resonance_value, mode);
          resonance_streaming = false;
        }
        break;
      case kGainCombDamp:
        if (pin->State() == PS_STREAMING) {
          gain_streaming = true;
        } else {
          gain_value = Map(pin->ValueNow());
          bank_left.SetGain(gain_value, mode);
          bank_right.SetGain(gain_value, mode);
          gain_streaming = false;
        }
        break;
      case kMinFreq:
        bank_left.SetMinCutoff(pin->ValueNow());
        bank_right.SetMinCutoff(pin->ValueNow());
        break;
      case kMaxFreq:
        bank_left.SetMaxCutoff(pin->ValueNow());
        bank_right.SetMaxCutoff(pin->ValueNow());
        break;
      // Cutoff needs no state handling because StereoProcess maps it again on every call, whatever
      // its state.
      default:
        // "OFF/ON" and "F1 Cutoff" are read by every call; "Gate" by nothing.
        break;
    }
  }

  // The left and right inputs are copied straight to the outputs, with no processing and no sleep.
  static void BypassProcess(Module* m, int32_t start, int32_t count) {
    for (int32_t i = start; i < start + count; ++i) {
      const float left = m->left_in[i];
      const float right = m->right_in[i];
      m->left_out[i] = left;
      m->right_out[i] = right;
    }
  }

  static void StereoProcess(Module* m, int32_t start, int32_t count) {
    const int32_t s = start;
    const int32_t end = start + count;
    // A zero or negative OFF/ON value skips the banks completely. Only the left input's level
    // drives the muting, so a quiet left side also mutes a loud right side.
    if (m->on_off <= 0) {
      // Off: pass through, muting both outputs once the left input has stayed near silent
      // for more than 500 samples.
      for (int32_t i = s; i < end; ++i) {
        const float left = m->left_in[i];
        const float right = m->right_in[i];
        if (std::fabs(left) < kQuietLevel) {
          const bool mute = m->quiet_count > kQuietSamplesBeforeMute;
          m->left_out[i] = mute ? 0.0f : left;
          m->right_out[i] = mute ? 0.0f : right;
          // The count grows for as long as the left input stays quiet. A single sample at or above
          // kQuietLevel sets it back to 0 and unmutes both outputs at once.
          m->quiet_count = SaturatingIncrement(m->quiet_count);
        } else {
          m->quiet_count = 0;
          m->left_out[i] = left;
          m->right_out[i] = right;
        }
      }
      return;
    }

    // Parameters are read only at the call's first sample. A change partway through a call takes
    // effect at the next call.
    if (m->resonance_streaming) {
      m->resonance_value = Map(m->resonance_in[s]);
      m->bank_left.SetResonance(m->resonance_value, m->mode);
      m->bank_right.SetResonance(m->resonance_value, m->mode);
    }
    if (m->gain_streaming) {
      m->gain_value = Map(m->gain_in[s]);
      m->bank_left.SetGain(m->gain_value, m->mode);
      m->bank_right.SetGain(m->gain_value, m->mode);
    }
    m->cutoff_value = Map(m->cutoff_in[s]);
    m->bank_left.SetCutoff(m->cutoff_value, m->mode);
    m->bank_right.SetCutoff(m->cutoff_value, m->mode);

    int32_t i = s;
    // Samples go through the banks four at a time only when the call covers at least a whole block
    // and the block size is a multiple of 4. For example, a 256-sample block gives 64 groups, and
    // the loop below gets nothing.
    if (static_cast<uint32_t>(count) >= m->block_size && !m->odd_block) {
      // A whole block: four samples per bank call, within the run.
      for (; i + 4 <= end; i += 4) {
        float left[4], right[4];
        for (int k = 0; k < 4; ++k) {
          left[k] = m->left_in[i + k];
          right[k] = m->right_in[i + k];
        }
        m->bank_left.ProcessFour(left, m->mode);
        m->bank_right.ProcessFour(right, m->mode);
        for (int k = 0; k < 4; ++k) {
          m->left_out[i + k] = left[k];
          m->right_out[i + k] = right[k];
        }
      }
    }
    // This loop handles whatever the four-sample loop left over. For a partial call or an odd
    // block size, that is every sample.
    for (; i < end; ++i) {
      float left = m->left_in[i];
      float right = m->right_in[i];
      m->bank_left.ProcessSample(&left, m->mode);
      m->bank_right.ProcessSample(&right, m->mode);
      m->left_out[i] = left;
      m->right_out[i] = right;
    }
  }

  // Resetting quiet_count means that switching off after a sleep does not mute the outputs until a
  // new quiet run has built up.
  static void ZeroSleepProcess(Module* m, int32_t start, int32_t count) {
    m->quiet_count = 0;
    for (int32_t i = start; i < start + count; ++i) {
      m->left_out[i] = 0.0f;
      m->right_out[i] = 0.0f;
    }
    m->RequestSleep();
  }

 private:
  // Exponential curve over 0..1; the cutoff bounds act inside the banks.
  static float Map(float v) {
    const float curve = static_cast<float>(std::exp(static_cast<double>(2.0f * v - 1.0f)));
    float w = (curve - s_inv_e) / (s_e - s_inv_e);
    if (w < 0.0f) w = 0.0f;
    if (w > 1.0f) w = 1.0f;
    return w;
  }

  // Bound pin members.
  int16_t on_off = 0;
  int16_t mode = 0;
  int16_t cascade = 0;
  float* left_in = nullptr;
  float* right_in = nullptr;
  float* left_out = nullptr;
  float* right_out = nullptr;
  float* cutoff_in = nullptr;
  float* resonance_in = nullptr;
  float* gain_in = nullptr;
  float* min_freq_in = nullptr;
  float* max_freq_in = nullptr;
  float* gate_in = nullptr;

  filter_bank::MonoFilterBank bank_left;
  filter_bank::MonoFilterBank bank_right;

  int32_t quiet_count = 0;
  // This keeps its default until OnOpen reads the host's block size.
  uint32_t block_size = 1024;
  bool odd_block = false;
  bool resonance_streaming = false;
  bool gain_streaming = false;
  // These hold the last mapped values handed to both banks.
  float cutoff_value = 0.0f;
  float resonance_value = 0.0f;
  float gain_value = 0.0f;

  // Each row's index has to match its PinId, because the index doubles as the row number. The
  // static_assert below checks the table at compile time.
  static constexpr kit::PinRow<Module> kPinRows[] = {
      {kOnOff, "OFF/ON", DR_IN, DT_CHOICE, kit::Bind<&Module::on_off>, "1", kit::kOffOn},
      FilterRow(FilterPin::kMode, kMode, "F1 Mode", kit::Bind<&Module::mode>),
      {kCascade, "F1 Cascade", DR_IN, DT_CHOICE, kit::Bind<&Module::cascade>, "0",
       "1=0,2=1,3=2,4=3,5=4,6=5,7=6,8=7"},
      {kLeftIn, "Left In", DR_IN, DT_FSAMPLE, kit::Bind<&Module::left_in>, "0"},
      {kRightIn, "Right In", DR_IN, DT_FSAMPLE, kit::Bind<&Module::right_in>, "0"},
      {kLeftOut, "Left Out", DR_OUT, DT_FSAMPLE, kit::Bind<&Module::left_out>, "0"},
      {kRightOut, "Right Out", DR_OUT, DT_FSAMPLE, kit::Bind<&Module::right_out>, "0"},
      FilterRow(FilterPin::kCutoff, kCutoff, "F1 Cutoff", kit::Bind<&Module::cutoff_in>),
      FilterRow(FilterPin::kResonance, kResonance, "F1 Resonance",
                kit::Bind<&Module::resonance_in>),
      FilterRow(FilterPin::kGainCombDamp, kGainCombDamp, "F1 Gain/Comb Damp",
                kit::Bind<&Module::gain_in>),
      FilterRow(FilterPin::kMinFreq, kMinFreq, "F1 Min Freq", kit::Bind<&Module::min_freq_in>),
      FilterRow(FilterPin::kMaxFreq, kMaxFreq, "F1 Max Freq", kit::Bind<&Module::max_freq_in>),
      {kGate, "Gate", DR_IN, DT_FSAMPLE, kit::Bind<&Module::gate_in>, "0"},
  };
  static_assert(kit::RowsAgree(kPinRows));
};

DEFINE_MODULE_EXPORTS(kIdentity, Module, kit::NoGuiPart)
