#include "effects/filter_bank/filter_bank.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

namespace filter_bank {

namespace {

// Raises v to lo when below, then lowers it to hi when above (a NaN passes through).
inline float Clamp(float v, float lo, float hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

constexpr int kTwoPoleLowPass = 0;
constexpr int kTwoPoleHighPass = 1;
constexpr int kLadderHertz = 0;       // modes 12 to 14
constexpr int kLadderNormalised = 1;  // modes 15 to 17
// Biquad types follow the modes 3 to 11 in order.
constexpr int BiquadType(int16_t m) { return m - 3; }

}  // namespace

template <int Channels>
FilterBank<Channels>::FilterBank() {
  Init();
}

template <int Channels>
void FilterBank<Channels>::Init() {
  mode = 0;
  cascade = 0;
  gain = 0.0f;
  if constexpr (Channels == 2) {
    max_cutoff_hz = 12000.0f;
    cutoff = 0.1f;
    resonance = 0.0f;
  } else {
    // Never above half the rate: a top of 16000 Hz at 22.05 kHz would put the start cutoff
    // past the Nyquist frequency, where the biquads are unstable.
    max_cutoff_hz = std::min(16000.0f, 0.5f * sample_rate);
    cutoff = 0.0f;
    resonance = 0.0f;
    min_cutoff = 1e-6f;
    max_cutoff = 0.99f;
    SetResonance(0.01f, 3);
    SetCutoff(1.0f, 3);
  }
}

template <int Channels>
void FilterBank<Channels>::SetSampleRate(float fs) {
  sample_rate = fs;
  max_cutoff_hz = 0.25f * fs;
  for (int i = 0; i < kMaxStages; ++i) {
    two_pole[i].SetSampleRate(fs);
    biquad[i].SetSampleRate(fs);
    ladder[i].SetSampleRate(fs);
  }
}

template <int Channels>
void FilterBank<Channels>::SetMode(int16_t m) {
  mode = m;
  if (m == 0 || m == 1) {
    for (int i = 0; i <= cascade; ++i) two_pole[i].Recompute(m);
  }
}

template <int Channels>
void FilterBank<Channels>::SetCascade(int16_t n) {
  cascade = n < 0 ? 0 : (n > kMaxStages - 1 ? kMaxStages - 1 : n);
  SetCutoff(cutoff, mode);
  SetResonance(resonance, mode);
  SetGain(gain, mode);
}

template <int Channels>
void FilterBank<Channels>::ClearHistories() {
  for (int i = 0; i <= cascade; ++i) {
    two_pole[i].ClearHistories();
    biquad[i].ClearHistories();
  }
}

template <int Channels>
void FilterBank<Channels>::SetCutoff(float x, int16_t m) {
  mode = m;
  if constexpr (Channels == 1) x = Clamp(x, min_cutoff, max_cutoff);
  cutoff = x;
  const float top = max_cutoff_hz;
  const float hz = x * top;
  const int last = cascade;
  switch (m) {
    case 0:
      for (int i = 0; i <= last; ++i) two_pole[i].SetFrequency(hz, kTwoPoleLowPass);
      break;
    case 1:
      for (int i = 0; i <= last; ++i) {
        two_pole[i].SetFrequency(Clamp(hz, 100.0f, top), kTwoPoleHighPass);
      }
      break;
    case 2:
      for (int i = 0; i <= last; ++i) {
        two_pole[i].SetFrequency(Clamp(hz, 100.0f, top), kTwoPoleLowPass);
      }
      break;
    case 3:
      for (int i = 0; i <= last; ++i) {
        biquad[i].SetFrequency(Clamp(hz, 50.0f, top), BiquadType(m), false);
      }
      break;
    case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11:
      for (int i = 0; i <= last; ++i) {
        biquad[i].SetFrequency(Clamp(hz, 100.0f, top), BiquadType(m), false);
      }
      break;
    case 12: case 13: case 14:
      for (int i = 0; i <= last; ++i) ladder[i].SetCutoff(Clamp(hz, 10.0f, top), kLadderHertz);
      break;
    case 15: case 16: case 17:
      for (int i = 0; i <= last; ++i) {
        ladder[i].SetCutoff(Clamp(x, 0.0f, 1.0f), kLadderNormalised);
      }
      break;
    case kCombMode:
      comb.SetDelay(Clamp(x, 0.0f, 1.0f));
      break;
    default:
      break;
  }
}

template <int Channels>
void FilterBank<Channels>::SetResonance(float x, int16_t m) {
  // The mono bank keeps a bounded value for later re-application but maps this one as given.
  resonance = Channels == 1 ? Clamp(x, 0.01f, 0.97f) : x;
  const int last = cascade;
  switch (m) {
    case 0: case 1: case 2: {
      const int type = m == 1 ? kTwoPoleHighPass : kTwoPoleLowPass;
      for (int i = 0; i <= last; ++i) two_pole[i].SetDamping(1.0f - 0.999f * x, type);
      break;
    }
    case 3: case 4: case 5: case 6: case 11:
      for (int i = 0; i <= last; ++i) biquad[i].SetQ(1.0f + 10.0f * x, BiquadType(m), false);
      break;
    case 7:
      for (int i = 0; i <= last; ++i) {
        biquad[i].SetQ(1.0f + 10.0f * (1.0f - x), BiquadType(m), false);
      }
      break;
    case 8:
      for (int i = 0; i <= last; ++i) biquad[i].SetQ(1.0f + 50.0f * x, BiquadType(m), false);
      break;
    case 9:
      for (int i = 0; i <= last; ++i) {
        biquad[i].SetQ(1.0f + 20.0f * (1.0f - x), BiquadType(m), true);
      }
      break;
    case 10:
      for (int i = 0; i <= last; ++i) biquad[i].SetQ(1.0f + 10.0f * x, BiquadType(m), true);
      break;
    case 12: case 13: case 14:
      for (int i = 0; i <= last; ++i) ladder[i].SetResonance(0.9f * x, kLadderHertz);
      break;
    case 15: case 16: case 17:
      for (int i = 0; i <= last; ++i) ladder[i].SetResonance(x, kLadderNormalised);
      break;
    case kCombMode:
      comb.SetFeedback(x);
      break;
    default:
      break;
  }
}

template <int Channels>
void FilterBank<Channels>::SetGain(float x, int16_t m) {
  gain = x;
  const float g = Channels == 1 ? Clamp(x, 0.01f, 0.97f) : x;
  if (m >= 9 && m <= 11) {
    for (int i = 0; i <= cascade; ++i) {
      biquad[i].SetGainDb(10.0f * (1.0f - g), BiquadType(m), false);
    }
  } else if (m == kCombMode) {
    // Damping outside 0..1 makes the comb loop grow without end.
    comb.SetDamping(Clamp(g, 0.0f, 1.0f));
  }
}

template <int Channels>
void FilterBank<Channels>::SetMinCutoff(float x)
  requires(Channels == 1)
{
  if (x < 0.0005f) {
    min_cutoff = 0.0005f;
  } else if (x > max_cutoff) {
    min_cutoff = max_cutoff;
  } else {
    min_cutoff = x;
  }
}

template <int Channels>
void FilterBank<Channels>::SetMaxCutoff(float x)
  requires(Channels == 1)
{
  if (x < min_cutoff) {
    max_cutoff = min_cutoff;
  } else if (x > 0.98f) {
    max_cutoff = 0.98f;
  } else {
    max_cutoff = x;
  }
}

template <int Channels>
void FilterBank<Channels>::ResetChannel(int channel) {
  for (int i = 0; i < kMaxStages; ++i) {
    two_pole[i].hist[channel] = StageHistory{};
    biquad[i].hist[channel] = StageHistory{};
    ladder[i].poles[channel] = LadderPoles{};
  }
  comb.ClearChannel(channel);
}

template <int Channels>
template <int Frames>
void FilterBank<Channels>::RunStages(float* s, int16_t m) {
  const int last = cascade;
  switch (m) {
    case 0:
    case 1:
      for (int i = 0; i <= last; ++i) two_pole[i].template ProcessLowHigh<Frames>(s);
      break;
    case 2:
      for (int i = 0; i <= last; ++i) two_pole[i].template ProcessBand<Frames>(s);
      break;
    case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11:
      for (int i = 0; i <= last; ++i) biquad[i].template Process<Frames>(s);
      if constexpr (Channels == 1) {
        // The mono shelves are brought 12 dB down after the cascade.
        if (m == 10 || m == 11) {
          for (int k = 0; k < Frames; ++k) s[k] *= 0.25f;
        }
      }
      break;
    case 12:
      for (int i = 0; i <= last; ++i) ladder[i].template ProcessMode12<Frames>(s);
      break;
    case 13:
      for (int i = 0; i <= last; ++i) ladder[i].template ProcessMode13<Frames>(s);
      break;
    case 14:
      for (int i = 0; i <= last; ++i) ladder[i].template ProcessMode14<Frames>(s);
      break;
    case 15:
      for (int i = 0; i <= last; ++i) ladder[i].template ProcessMode15<Frames>(s);
      break;
    case 16:
      for (int i = 0; i <= last; ++i) ladder[i].template ProcessMode16<Frames>(s);
      break;
    case 17:
      for (int i = 0; i <= last; ++i) ladder[i].template ProcessMode17<Frames>(s);
      break;
    case kCombMode:
      comb.template Process<Frames>(s);
      break;
    default:
      break;
  }
}

template <int Channels>
template <int Frames>
void FilterBank<Channels>::Filter(float* s, int16_t m) {
  static_assert(Frames == 1 || Channels == 1, "groups of frames only in the mono layout");
  if (m < 0 || m >= kModeCount) return;
  [[maybe_unused]] float in[Frames];
  [[maybe_unused]] int32_t comb_pos = 0;
  [[maybe_unused]] int32_t comb_len = 0;
  if constexpr (Frames > 1) {
    for (int k = 0; k < Frames; ++k) in[k] = s[k];
    comb_pos = comb.pos;
    comb_len = comb.delay_len;
  }
  RunStages<Frames>(s, m);
  for (int k = 0; k < Frames * Channels; ++k) {
    if (IsFinite(s[k])) continue;
    ResetChannel(k % Channels);
    s[k] = 0.0f;
    if constexpr (Frames > 1) {
      // The stages have run past the failed sample with their old state; the samples after
      // it are filtered again from the cleared state, as single calls would have done. The
      // comb's index goes back to where it stood after the failed sample, or its wrap (and
      // with it a pending length change) would come early.
      if (m == kCombMode) {
        comb.pos = comb_pos;
        comb.delay_len = comb_len;
        for (int j = 0; j <= k; ++j) comb.AdvancePosition();
      }
      for (int j = k + 1; j < Frames; ++j) {
        s[j] = in[j];
        Filter<1>(&s[j], m);
      }
      return;
    }
  }
}

template <int Channels>
void FilterBank<Channels>::ProcessPair(float frame[2], int16_t m)
  requires(Channels == 2)
{
  Filter<1>(frame, m);
}

template <int Channels>
template <class Stage, class Run>
bool FilterBank<Channels>::TryRun(Stage* stages, float* s, int32_t frames, Run run) {
  static_assert(std::is_trivially_copyable_v<Stage>, "stages are saved and restored bytewise");
  const int last = cascade;
  alignas(Stage) unsigned char saved[sizeof(Stage) * kMaxStages];
  float in[kRunFrames * Channels];
  std::memcpy(saved, stages, sizeof(Stage) * static_cast<std::size_t>(last + 1));
  std::copy_n(s, frames * Channels, in);
  // A cascade filtered stage after stage gives what frame after frame gives, as long as no
  // output calls for a reset.
  for (int i = 0; i <= last; ++i) run(stages[i], s, frames);
  // Bit 31 of exponent + 1 is set only for an all-ones exponent (Inf or NaN); integer ors
  // without an early exit, so that the test runs over several samples at once.
  uint32_t top = 0;
  for (int32_t k = 0; k < frames * Channels; ++k)
    top |= (std::bit_cast<uint32_t>(s[k]) & 0x7F800000u) + 0x00800000u;
  if ((top & 0x80000000u) == 0) return true;
  std::memcpy(stages, saved, sizeof(Stage) * static_cast<std::size_t>(last + 1));
  std::copy_n(in, frames * Channels, s);
  return false;
}

template <int Channels>
void FilterBank<Channels>::ProcessPairs(float* s, int32_t count, int16_t m)
  requires(Channels == 2)
{
  if (m < 0 || m >= kModeCount) return;
  for (int32_t base = 0; base < count; base += kRunFrames) {
    float* const chunk = s + base * Channels;
    const int32_t n = std::min(kRunFrames, count - base);
    bool done = false;
    switch (m) {
      case 0:
      case 1:
        done = TryRun(two_pole, chunk, n, [](auto& st, float* x, int32_t f) { st.ProcessLowHighRun(x, f); });
        break;
      case 2:
        done = TryRun(two_pole, chunk, n, [](auto& st, float* x, int32_t f) { st.ProcessBandRun(x, f); });
        break;
      case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11:
        done = TryRun(biquad, chunk, n, [](auto& st, float* x, int32_t f) { st.ProcessRun(x, f); });
        break;
      case 12:
        done = TryRun(ladder, chunk, n, [](auto& st, float* x, int32_t f) { st.template ProcessRun<12>(x, f); });
        break;
      case 13:
        done = TryRun(ladder, chunk, n, [](auto& st, float* x, int32_t f) { st.template ProcessRun<13>(x, f); });
        break;
      case 14:
        done = TryRun(ladder, chunk, n, [](auto& st, float* x, int32_t f) { st.template ProcessRun<14>(x, f); });
        break;
      case 15:
        done = TryRun(ladder, chunk, n, [](auto& st, float* x, int32_t f) { st.template ProcessRun<15>(x, f); });
        break;
      case 16:
        done = TryRun(ladder, chunk, n, [](auto& st, float* x, int32_t f) { st.template ProcessRun<16>(x, f); });
        break;
      case 17:
        done = TryRun(ladder, chunk, n, [](auto& st, float* x, int32_t f) { st.template ProcessRun<17>(x, f); });
        break;
      default:
        // The comb's lines are too long to set aside: it runs frame by frame.
        break;
    }
    if (done) continue;
    for (int32_t f = 0; f < n; ++f) Filter<1>(chunk + f * Channels, m);
  }
}

template <int Channels>
void FilterBank<Channels>::ProcessSample(float* sample, int16_t m)
  requires(Channels == 1)
{
  Filter<1>(sample, m);
}

template <int Channels>
void FilterBank<Channels>::ProcessFour(float samples[4], int16_t m)
  requires(Channels == 1)
{
  Filter<4>(samples, m);
}

template class FilterBank<1>;
template class FilterBank<2>;

}  // namespace filter_bank
