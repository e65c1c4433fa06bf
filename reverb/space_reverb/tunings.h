#pragma once
// Stored room tunings of space_reverb and the arithmetic that turns the tuning pins into the
// fractions handed to ReverbEngine. Where a product is taken in double precision and stored as
// float, and where it stays in float, matters for the resulting delay lengths: the casts below
// are deliberate.

#include <cstdint>

struct Tuning {
  float comb[8];
  float allpass[4];
};

constexpr int kTuningCount = 300;
extern const Tuning TuningTable[kTuningCount];

// "Echo Amt" choice value to the size scale; anything outside 1..57 gives 0.005.
float SizeScale(int echo_amt);

// "Wait Time" choice value to the number of quiet runs to wait; anything outside 0..11 gives 128000.
int32_t WaitBlocks(int wait_time);

// Scale of the table combs: the size scale, or the size scale × 0.02 (double, stored as float)
// while "Comb_Mode" is on.
float TableCombScale(float size_scale, bool comb_mode);

// A table comb fraction × the table scale, in float.
float ScaleTableComb(float fraction, float scale);

// A table allpass fraction × (scale × 0.01), the whole product in double, stored as float.
float ScaleTableAllpass(float fraction, float scale);

// Factor of the slider combs: size scale × 0.1, in double, stored as float.
float SliderCombFactor(float size_scale);

// slider × factor × comb_scale in float, in that order; below comb_min gives comb_min, otherwise
// above 1.0 gives 1.0.
float SliderCombFraction(float slider, float factor, float comb_scale, float comb_min);

// An "AllPass" pin value × 0.001 in float, limited to 0.0 … 1.0.
float PinAllpassFraction(float pin_value);

// "Comb Scale" with its floor of 0.001.
float CombScaleFloor(float value);

// "Comb Min Val" × 0.0005 with its floor of 0.0001.
float CombMinFromPin(float value);
