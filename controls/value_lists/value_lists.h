// Helpers for control values from 0 to 1, their text forms and delimited lists of values,
// with the library-wide MT19937 generator. Everything but the generator is stateless.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace value_lists {

// Decimal text of the value ("-7", "2147483647").
std::string IntToText(int32_t value);
// "%.3f" of the value, cut to its first 10 characters ("1234567.50").
std::string FloatToText(float value);
// y0 + (y1 - y0) * (x - x0) / (x1 - x0), in extended precision, as a float.
float Lerp(float x, float y0, float y1, float x0, float x1);
// The division point of 0..1 in `divisions` steps that x moves up to (0 below 0.0001;
// 1 when none qualifies).
float SnapToDivisions(float x, int32_t divisions);
// Limits the value to 0..1; a NaN stays as it is.
void Clamp01(float& value);

// Sets out[i] for i below the shortest of the three lengths: unchanged when high[i] is at
// most 0.000001, 0 or 1 at random when high[i] is above 1.000001, otherwise a random value
// from low[i] to high[i]. Draws from SharedRandom().
void RandomizeValues(std::vector<float>& out, const std::vector<float>& low,
                     const std::vector<float>& high);

// Fill the list's elements in order from the delimited items of `text`; the list keeps its
// length, and elements past the last item keep their values.
void ParseFloatList(const std::string& text, std::vector<float>& list, const std::string& delimiter);
void ParseIntList(const std::string& text, std::vector<int32_t>& list, const std::string& delimiter);
void ParseTextList(const std::string& text, std::vector<std::string>& list,
                   const std::string& delimiter);
// Every item of `text` as an integer; at least one element (an empty text gives {0}).
std::vector<int32_t> SplitIntList(const std::string& text, const std::string& delimiter);
// Items joined with the delimiter, each as FloatToText / IntToText gives it.
std::string JoinFloatList(const std::vector<float>& list, const std::string& delimiter);
std::string JoinIntList(const std::vector<int32_t>& list, const std::string& delimiter);

// Item conversions of the list operations: leading white space skipped, whatever follows
// the number ignored, an empty or non-numeric item 0. An integer outside 32 bits is held
// at the nearest end of the range.
float TextToFloat(const std::string& item);
int32_t TextToInt(const std::string& item);

// The published 32-bit Mersenne Twister MT19937.
class MersenneTwister {
 public:
  static constexpr int kWords = 624;

  // The standard initialisation from one seed; the next NextInt regenerates the state.
  void Seed(uint32_t seed);
  uint32_t NextInt();
  // NextInt * 2^-32: [0, 1), the 32-bit output exactly.
  double NextReal();
  // low..high inclusive; high when high equals low; INT32_MIN when high is below low.
  int32_t RandomInt(int32_t low, int32_t high);

 private:
  void Regenerate();

  uint32_t state_[kWords] = {};
  int32_t position_ = kWords;
};

// The library's one generator, seeded from the calendar time when the library loads
// (37 outputs thrown away), never seeded again by the library itself.
MersenneTwister& SharedRandom();

}  // namespace value_lists
