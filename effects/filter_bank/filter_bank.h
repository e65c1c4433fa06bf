// The multimode filter bank shared by the filter voice (one stereo bank) and the stereo
// filter (one mono bank per channel).
//
// Nineteen modes over four stage kinds, up to eight stages of the mode's kind in series.
// Three normalised controls (cutoff, resonance, gain) are turned into stage parameters by one
// table row per mode; coefficients change only in the setters, and the process entry points
// run nothing but the recursions of the stages in use.
//
//   mode  name            stages (process, type)        cutoff x      resonance r       gain g
//    0    Low Pass 1      two-pole low/high, type 0      x*F           1 - 0.999r        -
//    1    Hi Pass 1       two-pole low/high, type 1      [100, F]      1 - 0.999r        -
//    2    Band Pass 1     two-pole band, type 0          [100, F]      1 - 0.999r        -
//    3    Low Pass 2      biquad 0                       [50, F]       q 1 + 10r         -
//    4-8  Hi Pass 4 ...   biquad 1..5                    [100, F]      see SetResonance  -
//    9    Peak 2          biquad 6                       [100, F]      bandwidth form    10(1-g) dB
//   10    Low Shelf       biquad 7                       [100, F]      bandwidth form    10(1-g) dB
//   11    Hi Shelf        biquad 8                       [100, F]      q 1 + 10r         10(1-g) dB
//  12-14  Moog LP 1a..1c  ladder, variant 0              [10, F] Hz    0.9r              -
//  15-17  Moog 2 LP/HP/BP ladder, variant 1              [0, 1]        r                 -
//   18    Comb            the one comb                   delay         feedback          damping
//
// F is `max_cutoff_hz`. Modes outside 0..18 (negative ones included) pass the samples
// unchanged and make the setters store their values only.
#pragma once
#include <cstdint>

#include "effects/filter_bank/filter_stages.h"

namespace filter_bank {

template <int Channels>
class FilterBank {
  static_assert(Channels == 1 || Channels == 2, "mono or stereo layout");

 public:
  static constexpr int kMaxStages = 8;
  static constexpr int16_t kModeCount = 19;
  static constexpr int16_t kCombMode = 18;

  FilterBank();
  FilterBank(const FilterBank&) = delete;
  FilterBank& operator=(const FilterBank&) = delete;

  // Start values of the layout: stereo mode 0, cutoff 0.1, top 12000 Hz; mono mode 3, cutoff
  // at its upper bound, resonance 0.01, top min(16000, half the rate last given).
  void Init();
  // Stores the rate in the bank and in every stage; coefficients follow at the next
  // cutoff, resonance or gain setting. The top frequency becomes a quarter of the rate.
  void SetSampleRate(float fs);
  // Stores the mode; modes 0 and 1 recompute the two-pole stages in use for their type.
  void SetMode(int16_t m);
  // Stages 0..n run in series (n limited to 0..7); cutoff, resonance and gain are applied
  // again to every stage now in use.
  void SetCascade(int16_t n);
  // Zeroes the histories of the two-pole and biquad stages in use.
  void ClearHistories();

  void SetCutoff(float x, int16_t m);
  void SetResonance(float x, int16_t m);
  void SetGain(float x, int16_t m);

  // Mono layout: the bounds of the normalised cutoff.
  void SetMinCutoff(float x)
    requires(Channels == 1);
  void SetMaxCutoff(float x)
    requires(Channels == 1);

  // Stereo layout: one left/right pair in place.
  void ProcessPair(float frame[2], int16_t m)
    requires(Channels == 2);
  // Stereo layout: `count` consecutive interleaved pairs in place, exactly as `count`
  // ProcessPair calls would filter them.
  void ProcessPairs(float* frames, int32_t count, int16_t m)
    requires(Channels == 2);
  // Mono layout: one sample, or four consecutive samples, in place. ProcessFour gives
  // exactly the result of four ProcessSample calls.
  void ProcessSample(float* sample, int16_t m)
    requires(Channels == 1);
  void ProcessFour(float samples[4], int16_t m)
    requires(Channels == 1);

  int16_t Mode() const { return mode; }
  int16_t Cascade() const { return cascade; }
  float Cutoff() const { return cutoff; }
  float Resonance() const { return resonance; }
  float Gain() const { return gain; }
  float SampleRate() const { return sample_rate; }
  float MaxCutoffHz() const { return max_cutoff_hz; }
  float MinCutoff() const { return min_cutoff; }
  float MaxCutoff() const { return max_cutoff; }
  const TwoPoleStage<Channels>& TwoPole(int i) const { return two_pole[i]; }
  const BiquadStage<Channels>& Biquad(int i) const { return biquad[i]; }
  const LadderStage<Channels>& Ladder(int i) const { return ladder[i]; }
  const CombStage<Channels>& Comb() const { return comb; }

 private:
  template <int Frames>
  void Filter(float* samples, int16_t m);
  template <int Frames>
  void RunStages(float* samples, int16_t m);
  // A channel whose output went to Inf or NaN starts again from silence.
  void ResetChannel(int channel);
  // Up to kRunFrames frames through stages 0..cascade one stage at a time; false, with
  // stages and samples as they were, when an output is not finite (a channel reset is due,
  // which only frame-by-frame filtering places right).
  template <class Stage, class Run>
  bool TryRun(Stage* stages, float* samples, int32_t frames, Run run);

  static constexpr int32_t kRunFrames = 64;

  TwoPoleStage<Channels> two_pole[kMaxStages];
  BiquadStage<Channels> biquad[kMaxStages];
  LadderStage<Channels> ladder[kMaxStages];
  CombStage<Channels> comb;

  int16_t mode = 0;
  int16_t cascade = 0;
  float cutoff = 0.0f;
  float resonance = 0.0f;
  float gain = 0.0f;
  float sample_rate = 48000.0f;
  float max_cutoff_hz = 12000.0f;
  float min_cutoff = 0.0f;  // mono layout only
  float max_cutoff = 1.0f;  // mono layout only
};

extern template class FilterBank<1>;
extern template class FilterBank<2>;

using MonoFilterBank = FilterBank<1>;
using StereoFilterBank = FilterBank<2>;

}  // namespace filter_bank
