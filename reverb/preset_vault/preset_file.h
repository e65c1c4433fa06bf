// The text form of a preset file: value lines as they are written, and the numbers read
// back from a stream of any white-space-separated text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace preset_vault {

// Every line of a preset file ends with CR LF, whatever the platform.
inline constexpr char kLineEnd[] = "\r\n";
// Room for the longest line text: "-1.23457e+308" or "-2147483648".
inline constexpr std::size_t kLineTextSize = 32;

// A float in the g form with 6 significant digits ("0.5", "1422", "1e-05",
// "1.23457e+06"); infinities and NaN as "inf", "-inf" and "nan". Formats into `out`
// (kLineTextSize bytes) and returns the length; no line end, no terminator.
std::size_t FormatFloat(float value, char* out);
// A signed decimal integer, likewise.
std::size_t FormatInt(int32_t value, char* out);

// Numbers read in order from a file opened for reading. A read skips white space and
// takes the longest run of characters that can still form a number; the first character
// that cannot stays in the stream. Once a read fails (end of file, text that is no
// number), every later read fails too, and a failed read leaves its target as it was.
class NumberReader {
 public:
  explicit NumberReader(std::FILE* file) : file_(file) {}

  // A decimal float ("-1.5", ".5", "2.", "1e-05", "inf", "infinity", "nan", any case).
  // Beyond the float range it reads as an infinity of its sign, below it as a zero.
  bool ReadFloat(float* value);
  // A decimal integer with an optional sign; one outside the 32-bit range reads as the
  // nearest end of it. Stops at the first non-digit ("3.7" reads 3, leaving ".7").
  bool ReadInt(int32_t* value);

  bool failed() const { return failed_; }

 private:
  int Peek();
  int Take();
  void SkipSpace();
  bool TakeDigits(std::string* token);
  bool TakeWord(const char* lower_word, std::string* token);
  bool Fail();

  std::FILE* file_;
  bool failed_ = false;
};

}  // namespace preset_vault
