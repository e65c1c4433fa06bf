// The four stage kinds the multimode filter bank is built from.
//
// Every stage is a template over its channel count: the stereo layout (2) keeps one set of
// histories per channel and filters a left/right pair per call; the mono layout (1) keeps one
// set and filters one sample or a group of consecutive samples per call. The per-sample
// entry points take `Frames` frames of `Channels` interleaved samples, in place; four mono
// frames therefore give exactly the result of four one-frame calls in order.
//
// All arithmetic is single precision; transcendental functions are evaluated in double and
// rounded when stored. The literal constants below are part of the filters' behaviour: the
// single-precision pi sits a little below true pi, which keeps the two-pole low-pass finite
// at 0 Hz.
#pragma once
#include <bit>
#include <cstdint>
#include <memory>

namespace filter_bank {

// pi and 2*pi as the filters use them (float 0x40490FD8 and 0x40C90FD8).
inline constexpr float kPi = 3.141592025756836f;
inline constexpr float kTwoPi = 6.283184051513672f;

// A value whose exponent field is zero (denormal or zero) is used as 0, so recursions that
// decay towards silence never run on denormal numbers.
inline float Flushed(float v) {
  return (std::bit_cast<std::uint32_t>(v) & 0x7F800000u) != 0 ? v : 0.0f;
}

inline bool IsFinite(float v) {
  return (std::bit_cast<std::uint32_t>(v) & 0x7F800000u) != 0x7F800000u;
}

// x1, x2: the last two inputs; y1, y2: the last two outputs.
struct StageHistory {
  float x1 = 0.0f;
  float x2 = 0.0f;
  float y1 = 0.0f;
  float y2 = 0.0f;
};

// Runs `step(state, sample)` over `frames` frames of `Channels` interleaved samples in place,
// with each channel's state copied into a local for the run, so that a recursion keeps it
// in registers instead of memory. The same steps as one-frame calls, in the same order.
template <int Channels, class State, class Step>
inline void RunFrames(State (&states)[Channels], float* samples, int32_t frames, Step step) {
  // Named locals rather than an array, which the compiler would keep in memory.
  State a = states[0];
  if constexpr (Channels == 1) {
    for (int32_t f = 0; f < frames; ++f) samples[f] = step(a, samples[f]);
  } else {
    static_assert(Channels == 2, "mono or stereo layout");
    State b = states[1];
    for (int32_t f = 0; f < frames; ++f) {
      samples[2 * f] = step(a, samples[2 * f]);
      samples[2 * f + 1] = step(b, samples[2 * f + 1]);
    }
    states[1] = b;
  }
  states[0] = a;
}

// What the first Step of a run does to the histories it keeps: after it, x1, x2 and y2 hold
// values that passed the guard, and passing it again changes nothing.
template <int Channels>
inline void GuardHistories(StageHistory (&hist)[Channels]) {
  for (StageHistory& h : hist) {
    h.x1 = Flushed(h.x1);
    h.x2 = Flushed(h.x2);
    h.y2 = Flushed(h.y2);
  }
}

// One sample of the direct-form recursion y = k0*x + k1*x1 + k2*x2 - k3*y1 - k4*y2 that
// the two-pole and biquad stages share, histories moved on. The input and every history
// pass the denormal guard first; `kGuarded` says GuardHistories has run, after which x1, x2
// and y2 only ever take values that passed it (the guard leaves those as they are), so only
// the input and y1 still need it.
template <bool kGuarded = false>
inline float DirectFormStep(StageHistory& h, float in, float k0, float k1, float k2, float k3,
                            float k4) {
  const float x = Flushed(in);
  if constexpr (!kGuarded) {
    h.x1 = Flushed(h.x1);
    h.x2 = Flushed(h.x2);
    h.y2 = Flushed(h.y2);
  }
  h.y1 = Flushed(h.y1);
  const float y = k0 * x + k1 * h.x1 + k2 * h.x2 - k3 * h.y1 - k4 * h.y2;
  h.x2 = h.x1;
  h.x1 = x;
  h.y2 = h.y1;
  h.y1 = y;
  return y;
}

// Resonant two-pole section: low-pass (type 0) or high-pass (type 1) coefficients, and a
// band output taken as the scaled difference of successive low-pass outputs.
template <int Channels>
struct TwoPoleStage {
  float sample_rate = 48000.0f;
  float inv_sample_rate = 1.0f / 48000.0f;
  float freq_hz = 0.5f;
  float damping = 0.1f;  // the resonance term r
  float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, b1 = 0.0f, b2 = 0.0f;
  StageHistory hist[Channels];

  void SetSampleRate(float fs);
  void SetFrequency(float hz, int type);
  void SetDamping(float r, int type);
  // Type 0 low-pass, type 1 high-pass; any other type keeps the coefficients.
  void Recompute(int type);
  void ClearHistories();

  template <int Frames = 1>
  void ProcessLowHigh(float* samples) {
    for (int i = 0; i < Frames * Channels; ++i) {
      samples[i] = Step(hist[i % Channels], samples[i]);
    }
  }

  template <int Frames = 1>
  void ProcessBand(float* samples) {
    for (int i = 0; i < Frames * Channels; ++i) {
      StageHistory& h = hist[i % Channels];
      const float y = Step(h, samples[i]);
      samples[i] = 3.0f * (y - h.y2);  // h.y2 now holds the previous output
    }
  }

  // Any number of frames, as one-frame calls would filter them.
  void ProcessLowHighRun(float* samples, int32_t frames) {
    const TwoPoleStage k = *this;
    GuardHistories(hist);
    RunFrames<Channels>(hist, samples, frames, [&k](StageHistory& h, float x) { return k.RunStep(h, x); });
  }
  void ProcessBandRun(float* samples, int32_t frames) {
    const TwoPoleStage k = *this;
    GuardHistories(hist);
    RunFrames<Channels>(hist, samples, frames, [&k](StageHistory& h, float x) {
      const float y = k.RunStep(h, x);
      return 3.0f * (y - h.y2);
    });
  }

  // Step once GuardHistories has run.
  float RunStep(StageHistory& h, float x) const {
    return DirectFormStep<true>(h, x, a0, a1, a2, b1, b2);
  }
  float Step(StageHistory& h, float x) const { return DirectFormStep(h, x, a0, a1, a2, b1, b2); }
};

// Direct-form-I biquad with the nine response types of the audio-equaliser cookbook:
// 0 low-pass, 1 high-pass, 2 band-pass (peak gain q), 3 band-pass (0 dB peak), 4 notch,
// 5 all-pass, 6 peaking, 7 low shelf, 8 high shelf. In the bandwidth form `q` is read as a
// bandwidth in octaves; it changes only alpha.
template <int Channels>
struct BiquadStage {
  float sample_rate = 48000.0f;
  float freq_hz = 0.5f;
  float q = 0.5f;
  float gain_db = 0.5f;
  // b0/a0, b1/a0, b2/a0, a1/a0, a2/a0
  float c0 = 0.0f, c1 = 0.0f, c2 = 0.0f, c3 = 0.0f, c4 = 0.0f;
  StageHistory hist[Channels];

  void SetSampleRate(float fs);
  void SetFrequency(float hz, int type, bool bandwidth_form);
  void SetQ(float value, int type, bool bandwidth_form);
  void SetGainDb(float db, int type, bool bandwidth_form);
  void Recompute(int type, bool bandwidth_form);
  void ClearHistories();

  template <int Frames = 1>
  void Process(float* samples) {
    for (int i = 0; i < Frames * Channels; ++i) samples[i] = Step(hist[i % Channels], samples[i]);
  }
  // Any number of frames, as one-frame calls would filter them.
  void ProcessRun(float* samples, int32_t frames) {
    const BiquadStage k = *this;
    GuardHistories(hist);
    RunFrames<Channels>(hist, samples, frames, [&k](StageHistory& h, float x) { return k.RunStep(h, x); });
  }

  // Step once GuardHistories has run.
  float RunStep(StageHistory& h, float x) const {
    return DirectFormStep<true>(h, x, c0, c1, c2, c3, c4);
  }
  float Step(StageHistory& h, float x) const { return DirectFormStep(h, x, c0, c1, c2, c3, c4); }
};

// Four pole values and the previous feedback-corrected input of one channel. All six process
// variants share them, so a mode change carries the poles over.
struct LadderPoles {
  float y1 = 0.0f;
  float y2 = 0.0f;
  float y3 = 0.0f;
  float y4 = 0.0f;
  float x_prev = 0.0f;
};

// Four-pole ladder section. Variant 0 takes its cutoff in hertz (modes 12 to 14), variant 1
// a normalised 0..1 cutoff (modes 15 to 17).
template <int Channels>
struct LadderStage {
  float cutoff = 0.0f;
  float resonance = 0.0f;
  float sample_rate = 44100.0f;
  float p = 0.0f;
  float r0 = 0.0f, k0 = 0.0f;  // variant 0
  float r1 = 0.0f, k1 = 0.0f;  // variant 1
  LadderPoles poles[Channels];

  void SetCutoff(float value, int variant);
  void SetResonance(float value, int variant);
  void SetSampleRate(float fs);
  // Variant 0 or 1; any other keeps the coefficients.
  void Recompute(int variant);
  void ClearHistories();

  // One process entry point per bank mode: 12 "Moog LP 1a" (four poles with feedback and a
  // soft cubic on the last), 13 "Moog LP 1b" (as 1a without the cubic), 14 "Moog LP 1c 3"
  // (two poles, fed back from the second), 15 "Moog 2 LP", 16 "Moog 2 HP", 17 "Moog 2 BP".
  template <int Frames = 1>
  void ProcessMode12(float* samples) { ForEach<12, Frames>(samples); }
  template <int Frames = 1>
  void ProcessMode13(float* samples) { ForEach<13, Frames>(samples); }
  template <int Frames = 1>
  void ProcessMode14(float* samples) { ForEach<14, Frames>(samples); }
  template <int Frames = 1>
  void ProcessMode15(float* samples) { ForEach<15, Frames>(samples); }
  template <int Frames = 1>
  void ProcessMode16(float* samples) { ForEach<16, Frames>(samples); }
  template <int Frames = 1>
  void ProcessMode17(float* samples) { ForEach<17, Frames>(samples); }

  // Any number of frames of mode 12 to 17, as one-frame calls would filter them.
  template <int Mode>
  void ProcessRun(float* samples, int32_t frames) {
    const LadderStage k = *this;
    RunFrames<Channels>(poles, samples, frames,
                        [&k](LadderPoles& s, float in) { return k.Sample<Mode>(s, in); });
  }

 private:
  template <int Mode, int Frames>
  void ForEach(float* samples) {
    for (int i = 0; i < Frames * Channels; ++i) samples[i] = Sample<Mode>(poles[i % Channels], samples[i]);
  }

  // One sample of one channel: the poles and the input pass the denormal guard first.
  template <int Mode>
  float Sample(LadderPoles& s, float in) const {
    s.y1 = Flushed(s.y1);
    s.y2 = Flushed(s.y2);
    s.y3 = Flushed(s.y3);
    s.y4 = Flushed(s.y4);
    s.x_prev = Flushed(s.x_prev);
    in = Flushed(in);
    if constexpr (Mode == 12 || Mode == 13) {
      return FourPoles(s, in, Mode == 12);
    } else if constexpr (Mode == 14) {
      const float x = in - r0 * s.y2;
      const float n1 = (x + s.x_prev) * p - k0 * s.y1;
      const float n2 = (n1 + s.y1) * p - k0 * s.y2;
      s.x_prev = x;
      s.y1 = n1;
      s.y2 = n2;
      return n2;
    } else {
      static_assert(Mode >= 15 && Mode <= 17, "ladder modes 12 to 17");
      float y3 = 0.0f;
      const float y4 = SecondLadder(s, in, y3);
      if constexpr (Mode == 15) return y4;
      if constexpr (Mode == 16) return in - y4;
      return 3.0f * (y3 - y4);
    }
  }

  float FourPoles(LadderPoles& s, float in, bool cubic) const {
    const float x = in - r0 * s.y4;
    const float n1 = (x + s.x_prev) * p - k0 * s.y1;
    const float n2 = (n1 + s.y1) * p - k0 * s.y2;
    const float n3 = (n2 + s.y2) * p - k0 * s.y3;
    float n4 = (n3 + s.y3) * p - k0 * s.y4;
    if (cubic) n4 = n4 - n4 * n4 * n4 * 0.16666667f;
    s.x_prev = x;
    s.y1 = n1;
    s.y2 = n2;
    s.y3 = n3;
    s.y4 = n4;
    return n4;
  }

  // The input enters the first pole directly; its feedback-corrected value follows one sample
  // later through x_prev.
  float SecondLadder(LadderPoles& s, float in, float& y3_out) const {
    const float x = in - r1 * s.y4;
    const float n1 = (in + s.x_prev) * p - k1 * s.y1;
    const float n2 = (n1 + s.y1) * p - k1 * s.y2;
    const float n3 = (n2 + s.y2) * p - k1 * s.y3;
    float n4 = (n3 + s.y3) * p - k1 * s.y4;
    n4 = n4 - n4 * n4 * n4 * 0.166667f;
    s.x_prev = x;
    s.y1 = n1;
    s.y2 = n2;
    s.y3 = n3;
    s.y4 = n4;
    y3_out = n3;
    return n4;
  }
};

// Damped feedback comb: one delay line per channel, a one-pole low-pass in the loop. The
// output is the delay line's output alone. A new delay length takes over when the read/write
// index next wraps.
template <int Channels>
class CombStage {
 public:
  static constexpr int32_t kLineLength = 12000;
  static constexpr int32_t kMinDelay = 4;
  static constexpr int32_t kMaxDelay = 200;

  CombStage();
  CombStage(const CombStage&) = delete;
  CombStage& operator=(const CombStage&) = delete;

  // x in 0..1: a delay of (1 - x)*200 samples, at least 4.
  void SetDelay(float x);
  void SetFeedback(float fb) { feedback = fb; }
  void SetDamping(float d) {
    damp = d;
    damp_inv = 1.0f - d;
  }
  // Clears one channel's delay line and damping state.
  void ClearChannel(int channel);

  template <int Frames = 1>
  void Process(float* samples) {
    for (int f = 0; f < Frames; ++f) {
      for (int ch = 0; ch < Channels; ++ch) {
        float* line = Line(ch);
        const float in = Flushed(samples[f * Channels + ch]);
        const float out = Flushed(line[pos]);
        damp_state[ch] = Flushed(damp_state[ch]) * damp + out * damp_inv;
        line[pos] = damp_state[ch] * feedback + in;
        samples[f * Channels + ch] = out;
      }
      AdvancePosition();
    }
  }

  // One sample on: the index moves on and, at the wrap, the target length takes over.
  void AdvancePosition() {
    ++pos;
    if (pos >= delay_len) {
      delay_len = delay_target;
      pos = 0;
    }
  }

  float* Line(int channel) { return lines.get() + channel * kLineLength; }
  const float* Line(int channel) const { return lines.get() + channel * kLineLength; }

  int32_t pos = 0;
  int32_t delay_target = 400;
  int32_t delay_len = 400;
  float feedback = 0.5f;
  float damp = 0.5f;
  float damp_inv = 0.5f;
  float damp_state[Channels] = {};

 private:
  std::unique_ptr<float[]> lines;
};

extern template struct TwoPoleStage<1>;
extern template struct TwoPoleStage<2>;
extern template struct BiquadStage<1>;
extern template struct BiquadStage<2>;
extern template struct LadderStage<1>;
extern template struct LadderStage<2>;
extern template class CombStage<1>;
extern template class CombStage<2>;

}  // namespace filter_bank
