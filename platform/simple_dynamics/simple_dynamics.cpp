#include "platform/simple_dynamics/simple_dynamics.h"

#include <algorithm>
#include <cmath>

namespace simple_dynamics {

namespace {

constexpr float kDefaultRate = 44100.0f;

float DbToLinear(float db) {
  return static_cast<float>(std::pow(10.0, static_cast<double>(db) / 20.0));
}

}  // namespace

// ---- EnvelopeDetector ------------------------------------------------------------------

EnvelopeDetector::EnvelopeDetector(float ms, float sample_rate)
    : ms_(ms), sample_rate_(sample_rate) {
  UpdateCoef();
}

void EnvelopeDetector::SetTc(float ms) {
  ms_ = ms;
  UpdateCoef();
}

void EnvelopeDetector::SetSampleRate(float sample_rate) {
  sample_rate_ = sample_rate;
  UpdateCoef();
}

void EnvelopeDetector::UpdateCoef() {
  const double samples_x1000 = static_cast<double>(ms_) * static_cast<double>(sample_rate_);
  // Written so that NaN falls to 0 as well: a coefficient of 1 or more would never move.
  coef_ = samples_x1000 > 0.0 ? static_cast<float>(std::exp(-1000.0 / samples_x1000)) : 0.0f;
}

// ---- AttRelEnvelope --------------------------------------------------------------------

AttRelEnvelope::AttRelEnvelope(float attack_ms, float release_ms)
    : attack_(attack_ms, kDefaultRate), release_(release_ms, kDefaultRate) {}

void AttRelEnvelope::SetSampleRate(float sample_rate) {
  attack_.SetSampleRate(sample_rate);
  release_.SetSampleRate(sample_rate);
}

// ---- SimpleGate ------------------------------------------------------------------------

SimpleGate::SimpleGate() : AttRelEnvelope(1.0f, 100.0f) {}

void SimpleGate::SetThresh(float db) {
  thresh_db_ = db;
  thresh_linear_ = DbToLinear(db);
}

// ---- SimpleComp ------------------------------------------------------------------------

SimpleComp::SimpleComp() : AttRelEnvelope(10.0f, 100.0f) {}

// ---- SimpleLimit -----------------------------------------------------------------------

SimpleLimit::SimpleLimit() : envelope_(1.0f, 10.0f) {
  UpdateLookAhead();
  InitRuntime();
}

void SimpleLimit::SetThresh(float db) {
  thresh_db_ = db;
  thresh_linear_ = DbToLinear(db);
}

void SimpleLimit::SetAttack(float ms) {
  envelope_.SetAttack(ms);
  UpdateLookAhead();
}

void SimpleLimit::SetSampleRate(float sample_rate) {
  envelope_.SetSampleRate(sample_rate);
  UpdateLookAhead();
}

void SimpleLimit::UpdateLookAhead() {
  const double samples =
      static_cast<double>(envelope_.GetAttack()) * envelope_.GetSampleRate() / 1000.0;
  if (samples >= kBufferLength - 1) {
    look_ahead_ = kBufferLength - 1;
  } else if (samples >= 1.0) {
    look_ahead_ = static_cast<int32_t>(samples);
  } else {
    look_ahead_ = 0;  // also for a NaN time
  }
}

void SimpleLimit::InitRuntime() {
  std::fill_n(buffer_left_, kBufferLength, 0.0f);
  std::fill_n(buffer_right_, kBufferLength, 0.0f);
  write_pos_ = 0;
  reduction_ = 0.0f;
}

void SimpleLimit::Process(float& left, float& right) {
  const float peak = std::max(std::fabs(left), std::fabs(right));
  const float wanted = peak > thresh_linear_ ? 1.0f - thresh_linear_ / peak : 0.0f;
  envelope_.Run(wanted, reduction_);
  // Below this the gain is 1 in single precision anyway; stopping here keeps the release
  // from running on denormals.
  if (!(reduction_ >= 1e-9f)) reduction_ = 0.0f;

  buffer_left_[write_pos_] = left;
  buffer_right_[write_pos_] = right;
  const int32_t read_pos = (write_pos_ - look_ahead_) & (kBufferLength - 1);
  write_pos_ = (write_pos_ + 1) & (kBufferLength - 1);

  const float gain = 1.0f - reduction_;
  left = buffer_left_[read_pos] * gain;
  right = buffer_right_[read_pos] * gain;
}

}  // namespace simple_dynamics
