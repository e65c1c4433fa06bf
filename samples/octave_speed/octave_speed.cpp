// octave_speed: a pitch in octaves (one volt per octave, two inputs summed) becomes a
// playback rate for the sample voice: 2 to the power of the sum, in volts.
//
// The exponential comes from two tables shared by every instance of the library: whole
// octaves, and 512 steps within an octave with linear interpolation between them.
#include <cmath>
#include <cstdint>

#include "host/exports.h"
#include "host/kit.h"
#include "host/pin_rows.h"
#include "samples/bank_voice/voice_gui_shell.h"

namespace {

using kit::Bind;

// Audio pin indices (every row is an audio row, so the index is the row number).
enum PinId : int32_t {
  kPitchIn = 0,
  kOffsetIn = 1,
  kRateOut = 2,
  kModeIn = 3,
  kActiveIn = 4,
  kReverseIn = 5,
};

// Realtime converts every sample while an input streams; Step converts the held pin values;
// Block/Status converts the first sample of each block and announces a change whenever the sum
// differs; Block/Stream converts the first sample per block and announces nothing while the output
// streams.
enum RateMode : int16_t {
  MODE_STEP = 0,
  MODE_REALTIME = 1,
  MODE_BLOCK_STATUS = 2,
  MODE_BLOCK_STREAM = 3,
};

// The octave table runs from 0.1 * 2^-30 at entry 0 through 0.1 at entry 30 to 0.1 * 2^30 at entry
// 60.
constexpr int kOctaves = 30;                     // each side of the middle entry
constexpr int kOctaveEntries = 2 * kOctaves + 1;
constexpr int kStepsPerOctave = 512;
constexpr double kSumLimit = 3.0;                // 30 V: the bottom and top of the octave table
// Worked numbers: a sum of 0 gives position 15360, octave entry 30 and step 0, so 0.1 (unity); a
// sum of 0.1 gives 15872, entry 31, step 0, so 0.2, one volt per doubling.
constexpr double kPositionsPerUnit = 5120.0;     // ten octaves of 512 steps per stream unit
constexpr float kUnityRate = 0.1f;               // one volt
constexpr float kNoSum = -10000.0f;              // no conversion announced yet

// Shared by all instances and filled once, by the first OnOpen that finds s_tables_built false.
float s_octave_table[kOctaveEntries] = {};
float s_fraction_table[kStepsPerOctave + 1] = {};
bool s_tables_built = false;

void BuildRateTables() {
  for (int k = 0; k <= kOctaves; ++k) {
    s_octave_table[kOctaves + k] = static_cast<float>(0.1L * std::ldexp(1.0L, k));
    s_octave_table[kOctaves - k] = static_cast<float>(0.1L * std::ldexp(1.0L, -k));
  }
  // 513 entries, so the upper neighbour of step 511 is entry 512, which holds 2.0 and meets the
  // next octave.
  for (int i = 0; i <= kStepsPerOctave; ++i)
    s_fraction_table[i] = static_cast<float>(std::exp2(static_cast<long double>(i) / kStepsPerOctave));
  s_tables_built = true;
}

// Pitch sum (1.0 = ten octaves) to rate (0.1 = unity). The position is never negative,
// so the conversion to an integer truncates toward zero as the table lookup needs.
float PitchToRate(float sum) {
  double s = sum;
  // A sum that is not a number would give no table position: it reads the bottom entry.
  if (!(s >= -kSumLimit)) s = -kSumLimit;
  if (s > kSumLimit) s = kSumLimit;
  // The clamped sum [-3, 3] maps to [0, 30720]; at the top, 30720 / 512 = 60 is the last octave
  // entry with step 0, so no index runs past either table.
  const double e = (s + kSumLimit) * kPositionsPerUnit;
  const int32_t n = static_cast<int32_t>(e);
  const double f = e - n;
  const int32_t octave = n / kStepsPerOctave;
  // Step stays in [0, 511], keeping step + 1 inside the fraction table.
  const int32_t step = n % kStepsPerOctave;
  const double low = s_fraction_table[step];
  const double high = s_fraction_table[step + 1];
  // Linear interpolation between adjacent fraction entries by the fractional part f, scaled by the
  // whole-octave entry.
  return static_cast<float>(s_octave_table[octave] * (low + f * (high - low)));
}

const char kAbout[] =
    "octave_speed: Pitch (Octave) to Playback Rate\n"
    "\n"
    "Pitch(octave) Range Valid only for range +/-30\n"
    "\n"
    "Modes:-\n"
    "   REALTIME: Realtime input conversion **Recommended**\n"
    "   STEP: Updates Only when input STATUS Changes\n"
    "     i.e Only at Start & End of an Audio/Mod signal/Gate *Specialists only*\n"
    "   BLOCK/STATUS: Updates at Block Rate and generates STATUS signals, requires higher internal CPU\n"
    "     Less Cpu used on *downstream* modules (osc/filters) but could cause noise with Deep/Fast Mod\n"
    "   BLOCK/STREAM: Updates at Block Rate: Only some modules respond to this mode\n"
    "     You must check to see if this mode has any benefit on downstream modules";

class Module : public ModuleBase {
 public:
  Module(HostCallback host, intptr_t hostCookie) : ModuleBase(host, hostCookie) {}

  bool DescribePin(int32_t row, PinProperties* p) override {
    return kit::DescribeRow(kPinRows, this, row, p);
  }

  void OnOpen() override {
    ModuleBase::OnOpen();
    m_block_size = CurrentBlockSize();
    // The tables must exist before any conversion process runs.
    if (!s_tables_built) BuildRateTables();
    m_realtime = false;
    // Until a pin change selects a conversion, the output holds unity.
    SelectProcess(&RateIdle);
    m_pitch_value = 0.0f;
    m_offset_value = 0.0f;
    // kNoSum matches no real sum, so the first Step or Block/Status block announces a change.
    m_last_sum = kNoSum;
    m_out_state = PS_ONE_CHANGE;
    m_countdown.Start(m_block_size);
  }

  void OnPinStateChange(Pin* pin) override {
    const bool streaming = pin->State() == PS_STREAMING;
    switch (pin->Index()) {
      case kPitchIn:
        m_pitch_streams = streaming;
        m_last_sum = kNoSum;
        m_pitch_value = pin->ValueNow();
        break;
      case kOffsetIn:
        m_offset_streams = streaming;
        m_last_sum = kNoSum;
        m_offset_value = pin->ValueNow();
        break;
      case kModeIn:
      case kReverseIn:
        m_last_sum = kNoSum;
        break;
      case kActiveIn:
        // Turning inactive goes back to the unity output with one announced change; m_last_sum is
        // set to that rate, and the return below keeps the idle process.
        if (m_active == 0) {
          m_last_sum = kUnityRate;
          SelectProcess(&RateIdle);
          Announce(PS_ONE_CHANGE);
        }
        m_countdown.Start(m_block_size);
        break;
      default: break;
    }
    if (m_active == 0) return;
    // Reverse only negates the converted rate; the table lookup is the same either way.
    if (m_reverse != 0) SelectProcess(&RateReverse);
    else SelectProcess(&RateForward);
    const bool streams = m_pitch_streams || m_offset_streams;
    m_out_state = streams ? PS_STREAMING : PS_ONE_CHANGE;
    m_realtime = false;
    // In Block/Stream the output is announced as streaming, yet its value changes only once per
    // block.
    if (m_mode == MODE_BLOCK_STREAM && streams) Announce(PS_STREAMING);
    if (m_mode == MODE_REALTIME && streams) {
      // Only Realtime with a streaming input converts sample by sample; every other case writes
      // one rate across the block.
      m_realtime = true;
      Announce(PS_STREAMING);
    }
    // A streaming output must keep running, so the sleep countdown is only advanced while the
    // output is a held value.
    m_sleep_enabled = m_out_state != PS_STREAMING;
    m_countdown.Start(m_block_size);
  }

  static void RateForward(Module* m, int32_t start, int32_t count) { m->Convert<false>(start, count); }
  static void RateReverse(Module* m, int32_t start, int32_t count) { m->Convert<true>(start, count); }

  static void RateIdle(Module* m, int32_t start, int32_t count) {
    // The idle output counts down to sleep unconditionally, since its value never changes.
    m->CountDownToSleep(m->m_countdown, count);
    float* out = m->m_rate + start;
    for (int32_t i = 0; i < count; ++i) out[i] = kUnityRate;
  }

 private:
  void Announce(int32_t state) { PinAt(kRateOut)->SendState(SampleClock(), state); }

  template <bool kReverse>
  static float Signed(float rate) { return kReverse ? -rate : rate; }

  template <bool kReverse>
  void Convert(int32_t start, int32_t count) {
    const float* pitch = m_pitch + start;
    const float* offset = m_offset + start;
    float* out = m_rate + start;
    if (m_realtime) {
      for (int32_t i = 0; i < count; ++i) out[i] = Signed<kReverse>(PitchToRate(pitch[i] + offset[i]));
    } else {
      float sum;
      // While streaming in Block/Stream no state change is sent, as the output is already marked
      // streaming.
      if (m_mode == MODE_BLOCK_STREAM && m_out_state == PS_STREAMING) {
        sum = pitch[0] + offset[0];
      } else {
        // Step ignores the sample buffers and uses the values taken at the last pin state change.
        sum = m_mode == MODE_STEP ? m_pitch_value + m_offset_value : pitch[0] + offset[0];
        // Announcing only on a changed sum lets downstream modules see a one-time change rather
        // than a stream.
        if (sum != m_last_sum) {
          m_last_sum = sum;
          Announce(PS_ONE_CHANGE);
        }
      }
      const float rate = Signed<kReverse>(PitchToRate(sum));
      for (int32_t i = 0; i < count; ++i) out[i] = rate;
    }
    // Sleep countdown runs only when OnPinStateChange found the output not streaming.
    if (m_sleep_enabled) CountDownToSleep(m_countdown, count);
  }

  // Pin variables.
  float* m_pitch = nullptr;
  float* m_offset = nullptr;
  float* m_rate = nullptr;
  int16_t m_mode = MODE_REALTIME;
  int16_t m_active = 0;
  int16_t m_reverse = 0;

  float m_pitch_value = 0.0f;
  float m_offset_value = 0.0f;
  bool m_pitch_streams = false;
  bool m_offset_streams = false;
  float m_last_sum = kNoSum;
  bool m_realtime = false;
  int32_t m_out_state = PS_ONE_CHANGE;
  bool m_sleep_enabled = false;
  kit::SleepCountdown m_countdown;
  int32_t m_block_size = 0;

  static constexpr kit::PinRow<Module> kPinRows[] = {
      {kPitchIn, "Pitch (Octave) +/-30", DR_IN, DT_FSAMPLE, Bind<&Module::m_pitch>, "5"},
      {kOffsetIn, "Pitch/Root Offset", DR_IN, DT_FSAMPLE, Bind<&Module::m_offset>, "0"},
      {kRateOut, "Playback Rate", DR_OUT, DT_FSAMPLE, Bind<&Module::m_rate>},
      {kModeIn, "Mode", DR_IN, DT_CHOICE, Bind<&Module::m_mode>, "1",
       "Step,Realtime,Block/Status,Block/Stream"},
      {kActiveIn, "Active", DR_IN, DT_CHOICE, Bind<&Module::m_active>, "0", "OFF,ON"},
      {kReverseIn, "Reverse?", DR_IN, DT_CHOICE, Bind<&Module::m_reverse>, "0", "OFF,ON"},
  };
  static_assert(kit::RowsAgree(kPinRows));
};

const kit::ModuleIdentity kIdentity = {
    .name = "octave_speed",
    .id = "octave_speed",
    .about = kAbout,
    .module_tag = 0x4F435350,  // "OCSP"
    .kit_version_for_any_index = false,
};

}  // namespace

DEFINE_MODULE_EXPORTS(kIdentity, Module, GuiModule)
