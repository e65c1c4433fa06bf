/*
 * Builds library-wide harmonic and shape tables once, then gives each SlowOsc a 257-value active
 * table copied from a built shape or from its custom table. The custom table is made from preset
 * or slider levels. The first constructor runs BuildShapeTables; later ones find s_tables_built
 * set and reuse g_shapes. Setters that change the custom source call BuildCustomTable before
 * RebuildTable, so the copy into m_table sees the fresh values. RebuildTable also repeats value 0
 * in slot 256 and recomputes the increment.
 */
#include "effects/slow_osc/slow_osc_engine.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace slow_osc {
namespace {

// One spare zero after the last row: reading one value past a row's end gives the next
// row's value 0 (which is 0), for the last row too.
float g_harmonic[kHarmonics * kTableSize + 1];
float g_neg_harmonic[kHarmonics * kTableSize + 1];
// Each row's value 256 ends up 0, as do rows 0 and 1's, since g_harmonic[256] is the second
// harmonic's value 0.
float g_shapes[kShapes][kGuardedSize];
bool s_tables_built = false;

// One flag for every instance of the library: the random shape's draw at index 0 is held
// until some instance passes index 1.
bool s_random_held = false;

const float kPresetTable[kPresets][kPresetValues] = {
#include "effects/slow_osc/custom_presets.inc"
};
constexpr int16_t kRandomPreset = 2;

// Lifted so a custom shape never starts from exactly 0.
constexpr double kLiftBand = 0.001;
constexpr float kLiftedFirst = 0.001f;
constexpr float kNoSearchAbove = 0.001f;

// k counts harmonics from 1, so H(1, n) is row 0.
float H(int k, int n) { return g_harmonic[(k - 1) * kTableSize + n]; }
float NegH(int k, int n) { return g_neg_harmonic[(k - 1) * kTableSize + n]; }

uint32_t ClockSeconds() { return static_cast<uint32_t>(std::time(nullptr)); }

void BuildShapeTables() {
  if (s_tables_built) return;
  const double pi = 4.0 * std::atan(1.0);
  for (int k = 1; k <= kHarmonics; ++k) {
    // q is the period in table values, rounded through float. For k = 4, q = 64, and n = 16 gives
    // sin(π/2) = 1.
    const double q = static_cast<float>(256.0 / k);
    for (int n = 0; n < kTableSize; ++n) {
      g_harmonic[(k - 1) * kTableSize + n] = static_cast<float>(std::sin(n / q * pi * 2.0));
    }
  }
  g_harmonic[kHarmonics * kTableSize] = 0.0f;
  for (int i = 0; i < kHarmonics * kTableSize + 1; ++i) g_neg_harmonic[i] = -g_harmonic[i];

  // Raw rows, each from the raw rows before it; value 256 stays 0 except in rows 0 and 1,
  // which copy 257 values of the first harmonic.
  static float raw[kShapes][kGuardedSize];
  // Rows 2 to 31 are only written for n below 256, so this fill is what keeps their value 256 at
  // 0.
  for (auto& row : raw) std::fill(std::begin(row), std::end(row), 0.0f);
  for (int n = 0; n < kGuardedSize; ++n) {
    raw[0][n] = g_harmonic[n];
    raw[1][n] = g_neg_harmonic[n];
  }
  for (int n = 0; n < kTableSize; ++n) {
    double triangle = 0.0, saw = 0.0, square = 0.0, ramp = 0.0;
    double sign = 1.0;
    for (int k = 1; k <= kHarmonics; ++k) {
      saw += H(k, n) / static_cast<double>(k);
      ramp += -H(k, n) / static_cast<double>(k);
      if (k % 2 == 1) {
        // Odd harmonics only, weighted 1/k², with the sign alternating from one odd harmonic to
        // the next.
        triangle += sign * (1.0 / (static_cast<double>(k) * k)) * NegH(k, n);
        square += H(k, n) / static_cast<double>(k);
        sign = -sign;
      }
    }
    raw[2][n] = static_cast<float>(triangle);
    raw[3][n] = static_cast<float>(saw);
    raw[4][n] = static_cast<float>(square);
    raw[5][n] = static_cast<float>(ramp);
  }
  for (int n = 0; n < kTableSize; ++n) {
    const float fall = 1.0f - static_cast<float>(n) / 256.0f;  // 1 down by 1/256
    const float rise = static_cast<float>(n) / 256.0f;         // 0 up by 1/256
    // Half a sine over the cycle, lowered by 0.5: n = 0 gives -0.5 and n = 128 gives 0.5.
    const float dome = static_cast<float>(std::sin(2.0 * pi * n / 512.0) - 0.5);
    raw[6][n] = 0.5f * raw[3][n] + 0.5f * raw[0][n];
    raw[7][n] = raw[3][n] + raw[2][n];
    raw[8][n] = raw[0][n] - raw[4][n];
    raw[9][n] = raw[2][n] - raw[4][n];
    raw[10][n] = 0.5f * raw[0][n] + 0.7f * raw[2][n];
    raw[11][n] = 0.6f * raw[0][n] + 0.5f * raw[2][n];
    raw[12][n] = dome;
    raw[13][n] = -raw[12][n];
    raw[14][n] = 0.9f * raw[3][n] + 0.7f * raw[1][n];
    raw[15][n] = raw[13][n] + raw[0][n] + raw[3][n];
    raw[16][n] = raw[4][n] + raw[1][n] + raw[3][n];
    raw[17][n] = raw[16][n] + raw[0][n];
    // Pulses high for 16, 32, 64 and 128 of the 256 values.
    raw[18][n] = n < 16 ? 1.0f : -1.0f;
    raw[19][n] = n < 32 ? 1.0f : -1.0f;
    raw[20][n] = n < 64 ? 1.0f : -1.0f;
    raw[21][n] = n < 128 ? 1.0f : -1.0f;
    raw[22][n] = raw[3][n] * fall - 0.5f;
    raw[23][n] = raw[0][n] * fall - 0.25f;
    raw[24][n] = raw[2][n] * fall + 0.25f;
    raw[25][n] = raw[4][n] * fall - 0.25f;
    raw[26][n] = raw[4][n] * rise + 0.25f;
    raw[27][n] = raw[25][n] + raw[0][n];
    raw[28][n] = 0.7f * raw[0][n] + raw[5][n];
    raw[29][n] = H(1, n) + 0.1f * H(6, n);
    raw[30][n] = H(1, n) + 0.1f * H(17, n);
    raw[31][n] = H(1, n) + 0.2f * H(3, n);
  }
  for (int s = 0; s < kShapes; ++s) {
    std::copy(std::begin(raw[s]), std::end(raw[s]), std::begin(g_shapes[s]));
    // With peak 0, the largest value is scaled to 1. Row 13, whose largest value is 0.5, is
    // doubled to span -1 to 1.
    NormalizeToPeak(g_shapes[s], kGuardedSize, 1.0f, 0.0f);
  }
  s_tables_built = true;
}

}  // namespace

const float* HarmonicRow(int k_minus_1) { return &g_harmonic[k_minus_1 * kTableSize]; }
const float* ShapeRow(int shape) { return g_shapes[shape]; }

void NormalizeToPeak(float* values, int count, float gain, float peak) {
  // The search starts from the given peak, so rows whose values never exceed it keep it and are
  // then left unscaled by the next check.
  if (peak < kNoSearchAbove) {
    for (int i = 0; i < count; ++i) {
      if (values[i] > peak) peak = values[i];
    }
  }
  // For peak 0 this is infinite; the test below returns before any value is touched.
  const float scale = (1.0f / gain) * (1.0f / peak);
  if (!(peak > 0.0f) || !std::isfinite(scale)) return;
  float largest = 0.0f;
  for (int i = 0; i < count; ++i) largest = std::max(largest, std::fabs(values[i]));
  if (!std::isfinite(largest * scale)) return;
  for (int i = 0; i < count; ++i) values[i] *= scale;
}

float RandomBetween(float a, float b, Random15& random) {
  const float lo = std::min(a, b);
  const float hi = std::max(a, b);
  const float r = static_cast<float>(random.Next());
  // r reaches 32767 at most, so hi itself is never returned: for -1..1 the top is about 0.99994.
  return lo + r * (hi - lo) / 32768.0f;
}

void FillPreset(int16_t id, float* list, Random15& random) {
  // An out-of-range id leaves the list holding whatever it had, which for m_preset_values starts
  // as zeros.
  if (id < 0 || id >= kPresets) return;
  if (id == kRandomPreset) {
    // The seed is in whole seconds, so two draws within one second give the same list.
    random.Seed(ClockSeconds());
    list[0] = 0.0f;
    for (int i = 1; i < kPresetValues; ++i) list[i] = RandomBetween(-1.0f, 1.0f, random);
    return;
  }
  std::copy(std::begin(kPresetTable[id]), std::end(kPresetTable[id]), list);
}

uint32_t IncrementFor(float x, float sample_rate) {
  // For x = 1 at 44100 Hz, 10/44100·2^32 truncates to 973915, and the shift gives 243478, the
  // default increment. That is about 2.5 cycles per second.
  const double cycle = static_cast<double>(x) * 10.0 / static_cast<double>(sample_rate) *
                       256.0 * 16777216.0;
  // Only the low 32 bits are kept; a product beyond the 64-bit range (or none at all) has
  // none left worth keeping, and its conversion would be undefined.
  constexpr double kInt64Range = 9223372036854775808.0;  // 2^63
  if (!(std::fabs(cycle) < kInt64Range)) return 0;
  const uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(cycle)));
  return low >> 2;
}

SlowOsc::SlowOsc() {
  m_random.Seed(ClockSeconds());
  BuildShapeTables();
  // Fills the guard slot as well, so m_table holds a whole shape before RebuildTable runs.
  std::copy(g_shapes[0], g_shapes[0] + kGuardedSize, m_table.begin());
  RebuildTable();
}

void SlowOsc::SetRate(float x) {
  m_rate = x;
  // SetSampleRate alone does not touch the increment; a new sample rate counts from the next
  // SetRate or RebuildTable.
  m_increment = IncrementFor(x, m_sample_rate);
}

void SlowOsc::SetShape(int16_t shape) {
  m_shape = shape;
  RebuildTable();
}

void SlowOsc::RebuildTable() {
  // Slider mode wins over m_shape. A shape outside 0..31 other than 32, such as the random shape,
  // leaves m_table as it was.
  if (m_shape == kCustomShape || m_slider_mode) {
    std::copy(m_custom_table.begin(), m_custom_table.begin() + kTableSize, m_table.begin());
  } else if (m_shape >= 0 && m_shape < kShapes) {
    std::copy(g_shapes[m_shape], g_shapes[m_shape] + kTableSize, m_table.begin());
  }
  // Step reads m_table[i + 1], so index 255 interpolates towards value 0 here and the cycle wraps
  // smoothly.
  m_table[kTableSize] = m_table[0];
  m_increment = IncrementFor(m_rate, m_sample_rate);
}

void SlowOsc::SetCustom(int16_t id, int16_t mode) {
  m_custom_id = id;
  m_custom_mode = mode;
  // Each of these setters rebuilds first, so RebuildTable copies the new custom values.
  BuildCustomTable();
  RebuildTable();
}

void SlowOsc::SetSliderMode(int16_t value) {
  m_slider_mode = value > 0;
  BuildCustomTable();
  RebuildTable();
}

void SlowOsc::SetSmooth(int16_t value) {
  m_smooth = value;
  BuildCustomTable();
  RebuildTable();
}

void SlowOsc::SetSliderValues(const std::array<float, kLevels>& values) {
  m_slider_values = values;
  BuildCustomTable();
  RebuildTable();
}

void SlowOsc::BuildCustomTable() {
  if (m_slider_mode) {
    std::copy(m_slider_values.begin(), m_slider_values.end(), m_shape_values.begin());
  } else {
    // Called on every rebuild, so preset 2 draws fresh values whenever smoothing, mode or preset
    // changes.
    FillPreset(static_cast<int16_t>(m_custom_id), m_preset_values.data(), m_random);
    m_shape_values = m_preset_values;
  }
  float* a = m_shape_values.data();
  if (a[0] > -kLiftBand && a[0] < kLiftBand) a[0] = kLiftedFirst;

  // Only the first eight shape values are read, as amplitudes of harmonics 1 to 8.
  if (m_custom_mode == kPartialsMode) {
    for (int n = 0; n < kGuardedSize; ++n) {
      float sum = 0.0f;
      for (int k = 0; k < kLevels; ++k) {
        // Value 256 of row k is value 0 of the next row: 0.
        sum += a[k] * g_harmonic[k * kTableSize + n];
      }
      m_custom_table[n] = sum;
    }
    NormalizeToPeak(m_custom_table.data(), kGuardedSize, 1.0f, 0.0f);
    return;
  }
  // Levels: every segment is 32 values whatever the smoothing asks, so the ramp is at
  // most a whole segment long.
  const int32_t ramp = std::clamp<int32_t>(m_smooth, 0, kSegment);
  for (int i = 0; i < kLevels; ++i) {
    const float d = a[i];
    const float e = a[(i + 1) % kLevels];
    float* out = &m_custom_table[static_cast<std::size_t>(i) * kSegment];
    int j = 0;
    if (ramp > 0) {
      const float step = (e - d) / static_cast<float>(ramp);
      float v = d;
      for (; j < ramp; ++j) {
        out[j] = v;
        v += step;
      }
    }
    for (; j < kSegment; ++j) out[j] = e;
  }
  // Only 256 values are scaled; value 256 is not written in levels mode and RebuildTable does not
  // copy it.
  NormalizeToPeak(m_custom_table.data(), kTableSize, 1.0f, 0.0f);
}

float SlowOsc::RandomStep() {
  const uint32_t i = m_phase >> 24;
  if (i == 0 && !s_random_held) {
    const float held = m_random_value;
    do {
      // Maps 0..32767 onto -0.5..0.5, redrawing until the value differs from the one held.
      m_random_value = static_cast<float>(m_random.Next()) * (1.0f / 32767.0f) - 0.5f;
    } while (m_random_value == held);
    s_random_held = true;
  }
  // An increment above 2^24 per sample can skip index 0 or 1 entirely, so a draw or a release can
  // be missed.
  if (i == 1) s_random_held = false;
  m_phase += m_increment;
  return m_random_value;
}

}  // namespace slow_osc
