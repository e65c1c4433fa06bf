#include "effects/filter_bank/filter_stages.h"

#include <algorithm>
#include <cmath>

namespace filter_bank {

// ---- TwoPoleStage ----------------------------------------------------------------------

template <int Channels>
void TwoPoleStage<Channels>::SetSampleRate(float fs) {
  sample_rate = fs;
  inv_sample_rate = 1.0f / fs;
}

template <int Channels>
void TwoPoleStage<Channels>::SetFrequency(float hz, int type) {
  freq_hz = hz;
  Recompute(type);
}

template <int Channels>
void TwoPoleStage<Channels>::SetDamping(float r, int type) {
  damping = r;
  Recompute(type);
}

template <int Channels>
void TwoPoleStage<Channels>::Recompute(int type) {
  const float r = damping;
  if (type == 0) {
    // tan(pi*(0.5 - f/fs)) = 1/tan(pi*f/fs); with the float pi just below true pi it stays
    // finite at 0 Hz.
    const float c = static_cast<float>(
        std::tan(static_cast<double>(kPi * (0.5f - freq_hz * inv_sample_rate))));
    const float c2 = c * c;
    a0 = 1.0f / (1.0f + r * c + c2);
    a1 = 2.0f * a0;
    a2 = a0;
    b1 = 2.0f * (1.0f - c2) * a0;
    b2 = (1.0f - r * c + c2) * a0;
  } else if (type == 1) {
    const float c = static_cast<float>(
        std::tan(static_cast<double>(kPi * freq_hz * (1.0f / sample_rate))));
    const float c2 = c * c;
    a0 = 1.0f / (1.0f + r * c + c2);
    a1 = -2.0f * a0;
    a2 = a0;
    b1 = 2.0f * (c2 - 1.0f) * a0;
    b2 = (1.0f - r * c + c2) * a0;
  }
}

template <int Channels>
void TwoPoleStage<Channels>::ClearHistories() {
  for (StageHistory& h : hist) h = StageHistory{};
}

// ---- BiquadStage -----------------------------------------------------------------------

template <int Channels>
void BiquadStage<Channels>::SetSampleRate(float fs) {
  sample_rate = fs;
}

template <int Channels>
void BiquadStage<Channels>::SetFrequency(float hz, int type, bool bandwidth_form) {
  freq_hz = hz;
  Recompute(type, bandwidth_form);
}

template <int Channels>
void BiquadStage<Channels>::SetQ(float value, int type, bool bandwidth_form) {
  q = value;
  Recompute(type, bandwidth_form);
}

template <int Channels>
void BiquadStage<Channels>::SetGainDb(float db, int type, bool bandwidth_form) {
  gain_db = db;
  Recompute(type, bandwidth_form);
}

template <int Channels>
void BiquadStage<Channels>::Recompute(int type, bool bandwidth_form) {
  constexpr float kHalfLn2 = 0.34657359f;
  const float w0 = freq_hz * kTwoPi / sample_rate;
  const float sn = static_cast<float>(std::sin(static_cast<double>(w0)));
  const float cs = static_cast<float>(std::cos(static_cast<double>(w0)));
  float alpha;
  if (bandwidth_form) {
    alpha = sn * static_cast<float>(std::sinh(static_cast<double>(kHalfLn2 * q * w0 / sn)));
  } else {
    alpha = sn / (2.0f * q);
  }
  float A = 1.0f;
  float beta = 0.0f;
  if (type >= 6 && type <= 8) {
    A = static_cast<float>(std::pow(10.0, static_cast<double>(0.025f * gain_db)));
    beta = std::sqrt(A) / q;
  }

  float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a0 = 1.0f, a1 = 0.0f, a2 = 0.0f;
  switch (type) {
    case 0:  // low-pass
      b0 = (1.0f - cs) / 2.0f;
      b1 = 1.0f - cs;
      b2 = (1.0f - cs) / 2.0f;
      a0 = 1.0f + alpha;
      a1 = -2.0f * cs;
      a2 = 1.0f - alpha;
      break;
    case 1:  // high-pass
      b0 = (1.0f + cs) / 2.0f;
      b1 = -(1.0f + cs);
      b2 = (1.0f + cs) / 2.0f;
      a0 = 1.0f + alpha;
      a1 = -2.0f * cs;
      a2 = 1.0f - alpha;
      break;
    case 2:  // band-pass, peak gain q
      b0 = sn / 2.0f;
      b1 = 0.0f;
      b2 = -sn / 2.0f;
      a0 = 1.0f + alpha;
      a1 = -2.0f * cs;
      a2 = 1.0f - alpha;
      break;
    case 3:  // band-pass, 0 dB peak
      b0 = alpha;
      b1 = 0.0f;
      b2 = -alpha;
      a0 = 1.0f + alpha;
      a1 = -2.0f * cs;
      a2 = 1.0f - alpha;
      break;
    case 4:  // notch
      b0 = 1.0f;
      b1 = -2.0f * cs;
      b2 = 1.0f;
      a0 = 1.0f + alpha;
      a1 = -2.0f * cs;
      a2 = 1.0f - alpha;
      break;
    case 5:  // all-pass
      b0 = 1.0f - alpha;
      b1 = -2.0f * cs;
      b2 = 1.0f + alpha;
      a0 = 1.0f + alpha;
      a1 = -2.0f * cs;
      a2 = 1.0f - alpha;
      break;
    case 6:  // peaking
      b0 = 1.0f + alpha * A;
      b1 = -2.0f * cs;
      b2 = 1.0f - alpha * A;
      a0 = 1.0f + alpha / A;
      a1 = -2.0f * cs;
      a2 = 1.0f - alpha / A;
      break;
    case 7:  // low shelf
      b0 = A * ((A + 1.0f) - (A - 1.0f) * cs + beta * sn);
      b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * cs);
      b2 = A * ((A + 1.0f) - (A - 1.0f) * cs - beta * sn);
      a0 = (A + 1.0f) + (A - 1.0f) * cs + beta * sn;
      a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * cs);
      a2 = (A + 1.0f) + (A - 1.0f) * cs - beta * sn;
      break;
    case 8:  // high shelf
      b0 = A * ((A + 1.0f) + (A - 1.0f) * cs + beta * sn);
      b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * cs);
      b2 = A * ((A + 1.0f) + (A - 1.0f) * cs - beta * sn);
      a0 = (A + 1.0f) - (A - 1.0f) * cs + beta * sn;
      a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * cs);
      a2 = (A + 1.0f) - (A - 1.0f) * cs - beta * sn;
      break;
    default:
      return;
  }
  const float inv_a0 = 1.0f / a0;
  c0 = b0 * inv_a0;
  c1 = b1 * inv_a0;
  c2 = b2 * inv_a0;
  c3 = a1 * inv_a0;
  c4 = a2 * inv_a0;
}

template <int Channels>
void BiquadStage<Channels>::ClearHistories() {
  for (StageHistory& h : hist) h = StageHistory{};
}

// ---- LadderStage -----------------------------------------------------------------------

template <int Channels>
void LadderStage<Channels>::SetCutoff(float value, int variant) {
  cutoff = value;
  Recompute(variant);
}

template <int Channels>
void LadderStage<Channels>::SetResonance(float value, int variant) {
  resonance = value;
  Recompute(variant);
}

template <int Channels>
void LadderStage<Channels>::SetSampleRate(float fs) {
  sample_rate = fs;
}

template <int Channels>
void LadderStage<Channels>::Recompute(int variant) {
  if (variant == 0) {
    const float f = 2.0f * cutoff / sample_rate;
    p = f * (1.8f - 0.8f * f);
    k0 = 2.0f * p - 1.0f;
    const float t = (1.0f - p) * 1.386249f;
    r0 = resonance * (t * t + 12.0f + 6.0f * t) / (t * t + 12.0f - 6.0f * t);
  } else if (variant == 1) {
    const float f = cutoff;
    const float q = 1.0f - f;
    p = f * (1.0f + 0.8f * q);
    k1 = 2.0f * p - 1.0f;
    r1 = resonance * (1.0f + 0.5f * q * (1.0f - q + 5.6f * q * q));
  }
}

template <int Channels>
void LadderStage<Channels>::ClearHistories() {
  for (LadderPoles& s : poles) s = LadderPoles{};
}

// ---- CombStage -------------------------------------------------------------------------

template <int Channels>
CombStage<Channels>::CombStage() : lines(new float[Channels * kLineLength]()) {}

template <int Channels>
void CombStage<Channels>::SetDelay(float x) {
  const float d = (1.0f - x) * 200.0f;
  // Written so that a NaN lands on the shortest delay instead of an undefined conversion;
  // the ceiling keeps a direct caller inside the lines.
  if (d >= static_cast<float>(kMaxDelay)) {
    delay_target = kMaxDelay;
  } else if (d >= static_cast<float>(kMinDelay)) {
    delay_target = static_cast<int32_t>(d);
  } else {
    delay_target = kMinDelay;
  }
}

template <int Channels>
void CombStage<Channels>::ClearChannel(int channel) {
  std::fill_n(Line(channel), kLineLength, 0.0f);
  damp_state[channel] = 0.0f;
}

template struct TwoPoleStage<1>;
template struct TwoPoleStage<2>;
template struct BiquadStage<1>;
template struct BiquadStage<2>;
template struct LadderStage<1>;
template struct LadderStage<2>;
template class CombStage<1>;
template class CombStage<2>;

}  // namespace filter_bank
