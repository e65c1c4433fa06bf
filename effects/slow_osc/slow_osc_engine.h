// SlowOsc: the table oscillator of the LFO module. A 32-bit phase reads a 257-value active
// table with linear interpolation; the table is copied from one of 32 shapes shared by the
// library, from the instance's custom table (eight levels or eight partials), or left as it
// is for the random sample-and-hold shape.
#pragma once
#include <array>
#include <cstdint>

namespace slow_osc {

constexpr int kHarmonics = 128;
constexpr int kTableSize = 256;           // values per cycle
constexpr int kGuardedSize = kTableSize + 1;
constexpr int kShapes = 32;
constexpr int16_t kCustomShape = 32;
constexpr int16_t kRandomShape = 100;
constexpr int kPresets = 150;
constexpr int kPresetValues = 16;
constexpr int kLevels = 8;                // values a custom shape is built from
constexpr int kSegment = kTableSize / kLevels;
constexpr int16_t kPartialsMode = 1;

// Library-wide tables, built by the first oscillator.
// HarmonicTable: row k-1 is sin(2π·k·n/256), rows back to back.
const float* HarmonicRow(int k_minus_1);
const float* ShapeRow(int shape);

// The 15-bit random source (0..32767) behind the random shape and the random preset.
class Random15 {
 public:
  void Seed(uint32_t seed) { m_state = seed; }
  int32_t Next() {
    m_state = m_state * 214013u + 2531011u;
    return static_cast<int32_t>((m_state >> 16) & 0x7FFF);
  }

 private:
  uint32_t m_state = 1;
};

// Scales values[0..count-1] by (1/gain)·(1/peak); a peak below 0.001 is first replaced by
// the largest value (not magnitude) found from it. A row with no positive peak, or one
// whose scaled values would not stay finite, is left as it is.
void NormalizeToPeak(float* values, int count, float gain, float peak);

// Writes preset `id` (0..149) into list[0..15]; any other number leaves the list as it is.
// Preset 2 reseeds `random` from the clock and draws its values.
void FillPreset(int16_t id, float* list, Random15& random);
float RandomBetween(float a, float b, Random15& random);

// The oscillator's increment for rate x at sample rate sr: a quarter of x·10/sr·2^32,
// kept to the low 32 bits.
uint32_t IncrementFor(float x, float sample_rate);

class SlowOsc {
 public:
  SlowOsc();
  virtual ~SlowOsc() = default;

  void SetSampleRate(float sr) { m_sample_rate = sr; }
  void SetRate(float x);
  void ResetPhase() { m_phase = 0; }
  void SetShape(int16_t shape);
  void RebuildTable();

  void SetCustom(int16_t id, int16_t mode);
  void SetSliderMode(int16_t value);
  void SetSmooth(int16_t value);
  void SetSliderValues(const std::array<float, kLevels>& values);
  void BuildCustomTable();

  // One sample: the phase before the step picks the value.
  float Step() {
    const uint32_t i = m_phase >> 24;
    const float f = static_cast<float>(m_phase & 0xFFFFFFu) * kFractionScale;
    m_phase += m_increment;
    return (1.0f - f) * m_table[i] + f * m_table[i + 1];
  }
  void RenderFour(float out[4]) {
    out[0] = Step();
    out[1] = Step();
    out[2] = Step();
    out[3] = Step();
  }
  // One sample of the random shape: a new value each time the phase passes index 0.
  float RandomStep();

  // For inspection.
  uint32_t Increment() const { return m_increment; }
  uint32_t Phase() const { return m_phase; }
  const float* Table() const { return m_table.data(); }
  const float* CustomTable() const { return m_custom_table.data(); }

 private:
  static constexpr float kFractionScale = 1.0f / 16777216.0f;  // 2^-24

  int16_t m_shape = 0;
  float m_sample_rate = 44100.0f;
  int32_t m_smooth = 0;
  int32_t m_custom_id = 0;
  std::array<float, kPresetValues> m_preset_values{};
  std::array<float, kLevels> m_slider_values{};
  std::array<float, kPresetValues> m_shape_values{};
  int16_t m_custom_mode = 0;
  bool m_slider_mode = false;
  float m_random_value = 0.0f;
  float m_rate = 1.0f;
  std::array<float, kGuardedSize> m_custom_table{};
  uint32_t m_phase = 0;
  uint32_t m_increment = 243478;
  std::array<float, kGuardedSize> m_table{};
  Random15 m_random;
};

}  // namespace slow_osc
