/*
 * Turns space_reverb's choice pins into size scales and wait counts, and turns tuning values from
 * TuningTable or the pins into the delay fractions handed to ReverbEngine. SizeScale feeds
 * TableCombScale and SliderCombFactor, whose results go on to ScaleTableComb, ScaleTableAllpass
 * and SliderCombFraction. A lookup outside its table returns a fixed value instead of indexing the
 * array.
 */
#include "reverb/space_reverb/tunings.h"

const Tuning TuningTable[kTuningCount] = {
#include "reverb/space_reverb/tuning_table.inc"
};

namespace {

constexpr int kEchoAmtCount = 58;
constexpr float kOutsideScale = 0.005f;

// Index = "Echo Amt" value: Combs 1-5, Plate 1-2, Spring 1-3, Room 1-2, Hall 1-2, Canyon 1-2,
// Echoes 1-18, Medium 1-10, Large 1-7, Vast 1-7.
constexpr float kSizeScales[kEchoAmtCount] = {
    0.005f, 0.01f, 0.02f, 0.03f, 0.04f,
    0.05f, 0.06f,
    0.07f, 0.08f, 0.09f,
    0.1f, 0.2f,
    0.3f, 0.4f,
    0.5f, 0.6f,
    0.7f, 0.8f, 0.9f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 4.5f, 5.0f, 5.5f, 6.0f, 6.5f,
    7.0f, 7.5f, 8.0f,
    9.0f, 10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f, 16.0f, 17.0f, 18.0f,
    19.0f, 20.0f, 21.0f, 22.0f, 23.0f, 24.0f, 25.0f,
    26.0f, 27.0f, 28.0f, 29.0f, 30.0f, 31.0f, 32.0f};

constexpr int kWaitCount = 12;
constexpr int32_t kLongestWait = 128000;
constexpr int32_t kWaits[kWaitCount] = {500,  1000, 1500, 2000,  2500,  3000,
                                        3500, 4000, 8000, 16000, 32000, 64000};

}  // namespace

float SizeScale(int echo_amt) {
  // Value 0, "Combs 1", also gets 0.005, the same as kSizeScales[0].
  if (echo_amt < 1 || echo_amt >= kEchoAmtCount) return kOutsideScale;
  return kSizeScales[echo_amt];
}

int32_t WaitBlocks(int wait_time) {
  // Value 12, listed as 128000 among the pin's choices, has no kWaits entry and lands here.
  if (wait_time < 0 || wait_time >= kWaitCount) return kLongestWait;
  return kWaits[wait_time];
}

float TableCombScale(float size_scale, bool comb_mode) {
  if (!comb_mode) return size_scale;
  // For example a size scale of 2.0 gives 0.04.
  return static_cast<float>(static_cast<double>(size_scale) * 0.02);
}

float ScaleTableComb(float fraction, float scale) { return fraction * scale; }

float ScaleTableAllpass(float fraction, float scale) {
  return static_cast<float>(static_cast<double>(fraction) * (static_cast<double>(scale) * 0.01));
}

float SliderCombFactor(float size_scale) {
  return static_cast<float>(static_cast<double>(size_scale) * 0.1);
}

float SliderCombFraction(float slider, float factor, float comb_scale, float comb_min) {
  // Comb 5 at its default of 1422, with size scale 1.0 (factor 0.1) and comb_scale at its 0.001
  // floor, gives 0.1422, which is above the default comb_min of 0.004.
  float v = slider * factor * comb_scale;
  if (v < comb_min) {
    v = comb_min;
  } else if (v > 1.0f) {
    v = 1.0f;
  }
  return v;
}

float PinAllpassFraction(float pin_value) {
  float v = pin_value * 0.001f;
  if (v < 0.0f) {
    v = 0.0f;
  } else if (v > 1.0f) {
    v = 1.0f;
  }
  return v;
}

float CombScaleFloor(float value) { return value < 0.001f ? 0.001f : value; }

float CombMinFromPin(float value) {
  const float v = value * 0.0005f;
  // The default "Comb Min Val" of 8 gives 0.004; zero or a negative value gives 0.0001.
  return v < 0.0001f ? 0.0001f : v;
}
