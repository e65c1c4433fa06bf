// What the command line reads from its arguments, the same way in every command: plain
// decimal numbers, the values of pin settings, and the files it may write. Refusals are
// thrown as std::runtime_error with a one-line message.
#pragma once
#include <string>

#include "plughost/plughost.h"

namespace plughost {

enum class DecimalText {
  kNumber,     // a finite number
  kNotFinite,  // a number beyond the double range, or "inf", "infinity" or "nan"
  kMalformed,  // anything else
};
// A plain decimal number filling the whole text: an optional sign, digits with an optional
// fraction ("5", "-0.25", ".5", "5."), an optional decimal exponent ("1e-3", "2E+4"). No
// spaces around or inside it, no hexadecimal, no thousands separators.
DecimalText ParseDecimal(const std::string& text, double* out);

// A row number as the command line takes one in place of a pin's name: a plain decimal
// number with a whole value. False for any other text (then it is a name).
bool ParseRowNumber(const std::string& text, long* row);

// The value a setting text gives a pin of any datatype but text: a stream's volts
// (stored ÷ 10) or a float as a plain decimal number; a choice or flag as a whole number
// or the name of one of its items. Refused: any other text, a number that is not finite
// or that does not fit the pin (a float; a 16-bit choice, a flag 0 or 1, for an audio pin;
// a 32-bit integer for a GUI pin). A value outside the pin's declared range or list is
// not refused: `inside` is false and `range` names what it lies outside.
struct PinSetting {
  double value = 0;  // the stored value
  bool inside = true;
  std::string range;
};
PinSetting ParsePinSetting(const PinRow& row, const std::string& text);

// Refuses an output file name that would destroy the input or never finish: one naming an
// existing file that is not a regular file (a folder, a FIFO, a device), or naming the
// same file as `input` (links followed; `input` empty: none).
void CheckOutputFile(const std::string& output, const std::string& input);

// A message as one line on stderr, whatever the arguments or file names it quotes: every
// control character becomes a space.
std::string OneLine(std::string text);

}  // namespace plughost
