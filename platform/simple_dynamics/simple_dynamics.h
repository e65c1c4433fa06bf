// Feed-forward dynamics processors: gate, compressor and look-ahead peak limiter, with the
// envelope detector and attack-release envelope they are made of.
//
// The gate and the compressor hold their parameters, the one-pole coefficients derived from
// them and an envelope value; the module that owns them runs the per-sample steps itself and
// writes the envelope back. The limiter processes a left/right pair in place.
//
// Times are in milliseconds, thresholds in dB, rates in Hz. Everything starts at 44100 Hz.
#pragma once
#include <cstdint>

namespace simple_dynamics {

// Offset that keeps envelopes clear of denormal numbers; an envelope at rest holds it.
inline constexpr float kEnvelopeRest = 1e-25f;

// One-pole smoothing towards an input: state = in + coef*(state - in), with
// coef = exp(-1000/(ms*rate)). A time constant that is not above 0 (NaN included), or a rate
// that is not, gives coefficient 0: the state follows the input at once.
class EnvelopeDetector {
 public:
  explicit EnvelopeDetector(float ms = 1.0f, float sample_rate = 44100.0f);

  void SetTc(float ms);
  float GetTc() const { return ms_; }
  void SetSampleRate(float sample_rate);
  float GetSampleRate() const { return sample_rate_; }
  float Coef() const { return coef_; }

  void Run(float in, float& state) const { state = in + coef_ * (state - in); }

 private:
  void UpdateCoef();

  float ms_;
  float sample_rate_;
  float coef_ = 0.0f;
};

// Rises towards a larger input with the attack coefficient and falls towards a smaller one
// with the release coefficient.
class AttRelEnvelope {
 public:
  AttRelEnvelope(float attack_ms, float release_ms);

  void SetAttack(float ms) { attack_.SetTc(ms); }
  float GetAttack() const { return attack_.GetTc(); }
  void SetRelease(float ms) { release_.SetTc(ms); }
  float GetRelease() const { return release_.GetTc(); }
  void SetSampleRate(float sample_rate);
  float GetSampleRate() const { return attack_.GetSampleRate(); }

  float AttackCoef() const { return attack_.Coef(); }
  float ReleaseCoef() const { return release_.Coef(); }

  void Run(float in, float& state) const {
    if (in > state) {
      attack_.Run(in, state);
    } else {
      release_.Run(in, state);
    }
  }

 private:
  EnvelopeDetector attack_;
  EnvelopeDetector release_;
};

// Noise gate: attack 1 ms, release 100 ms, threshold 0 dB. Keeps the threshold in dB and as
// a linear factor 10^(dB/20).
class SimpleGate : public AttRelEnvelope {
 public:
  SimpleGate();

  void SetThresh(float db);
  float GetThresh() const { return thresh_db_; }
  float GetThreshLinear() const { return thresh_linear_; }

  // Envelope back to rest.
  void InitRuntime() { envelope_ = kEnvelopeRest; }
  float GetEnvelope() const { return envelope_; }
  void SetEnvelope(float value) { envelope_ = value; }

 private:
  float thresh_db_ = 0.0f;
  float thresh_linear_ = 1.0f;
  float envelope_ = kEnvelopeRest;
};

// Compressor: attack 10 ms, release 100 ms, threshold 0 dB, ratio 1.
class SimpleComp : public AttRelEnvelope {
 public:
  SimpleComp();

  void SetThresh(float db) { thresh_db_ = db; }
  float GetThresh() const { return thresh_db_; }
  void SetRatio(float ratio) { ratio_ = ratio; }
  float GetRatio() const { return ratio_; }

  // Envelope (level over the threshold, in dB) back to rest.
  void InitRuntime() { envelope_ = kEnvelopeRest; }
  float GetEnvelope() const { return envelope_; }
  void SetEnvelope(float value) { envelope_ = value; }

 private:
  float thresh_db_ = 0.0f;
  float ratio_ = 1.0f;
  float envelope_ = kEnvelopeRest;
};

// Look-ahead peak limiter: threshold 0 dB, attack 1 ms, release 10 ms.
//
// The output is the input delayed by the look-ahead, the attack time in samples (truncated,
// at most kBufferLength - 1 whatever the attack time), times a gain. The gain follows
// threshold / peak whenever the larger magnitude of an incoming pair exceeds the threshold,
// moving down with the attack coefficient and back up with the release coefficient. Once it
// has returned to 1, pairs below the threshold come out unchanged, only delayed.
class SimpleLimit {
 public:
  static constexpr int32_t kBufferLength = 2048;
  static_assert((kBufferLength & (kBufferLength - 1)) == 0, "index wraps by mask");

  SimpleLimit();

  void SetThresh(float db);
  float GetThresh() const { return thresh_db_; }
  float GetThreshLinear() const { return thresh_linear_; }
  void SetAttack(float ms);
  float GetAttack() const { return envelope_.GetAttack(); }
  void SetRelease(float ms) { envelope_.SetRelease(ms); }
  float GetRelease() const { return envelope_.GetRelease(); }
  void SetSampleRate(float sample_rate);
  float GetSampleRate() const { return envelope_.GetSampleRate(); }

  // Samples by which the output trails the input.
  int32_t LookAhead() const { return look_ahead_; }
  // Current gain reduction, 0 (none) to below 1.
  float Reduction() const { return reduction_; }

  // Clears the look-ahead buffers and the gain reduction.
  void InitRuntime();

  void Process(float& left, float& right);

 private:
  void UpdateLookAhead();

  AttRelEnvelope envelope_;
  float thresh_db_ = 0.0f;
  float thresh_linear_ = 1.0f;
  float reduction_ = 0.0f;
  int32_t look_ahead_ = 0;
  int32_t write_pos_ = 0;
  float buffer_left_[kBufferLength];
  float buffer_right_[kBufferLength];
};

}  // namespace simple_dynamics
