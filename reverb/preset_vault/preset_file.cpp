#include "reverb/preset_vault/preset_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace preset_vault {
namespace {

// The g conversion's default precision.
constexpr int kSignificantDigits = 6;
// Beyond this the exponent of a number cannot matter any more.
constexpr int64_t kExponentLimit = int64_t{1} << 40;

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// White space as the C locale's isspace sees it; the host's locale must not change how a
// preset reads.
bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int Lower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

std::size_t Copy(const char* text, char* out) {
  std::size_t n = 0;
  for (; text[n] != '\0'; ++n) out[n] = text[n];
  return n;
}

// A well-formed decimal token that does not fit a float: it is an overflow when its first
// significant digit stands at 10^0 or above, an underflow otherwise.
float OutOfRange(const std::string& token) {
  const bool negative = !token.empty() && token[0] == '-';
  std::size_t i = negative ? 1 : 0;
  const std::size_t n = token.size();
  int64_t integer_digits = 0;  // from the first significant one
  int64_t leading_fraction_zeros = 0;
  bool significant = false;
  for (; i < n && IsDigit(token[i]); ++i)
    if (significant || token[i] != '0') {
      significant = true;
      ++integer_digits;
    }
  if (i < n && token[i] == '.')
    for (++i; i < n && IsDigit(token[i]); ++i)
      if (!significant) {
        if (token[i] == '0') ++leading_fraction_zeros;
        else significant = true;
      }
  int64_t exponent = 0;
  if (i < n && Lower(token[i]) == 'e') {
    ++i;
    const bool negative_exponent = i < n && token[i] == '-';
    if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
    for (; i < n && IsDigit(token[i]); ++i)
      exponent = std::min(exponent * 10 + (token[i] - '0'), kExponentLimit);
    if (negative_exponent) exponent = -exponent;
  }
  const int64_t magnitude =
      (integer_digits > 0 ? integer_digits - 1 : -(leading_fraction_zeros + 1)) + exponent;
  const float result = magnitude >= 0 ? std::numeric_limits<float>::infinity() : 0.0f;
  return negative ? -result : result;
}

}  // namespace

std::size_t FormatFloat(float value, char* out) {
  if (std::isnan(value)) return Copy("nan", out);
  if (std::isinf(value)) return Copy(value > 0 ? "inf" : "-inf", out);
  // The same text printf's "%g" gives in the C locale, without the runtime's printf.
  const auto result = std::to_chars(out, out + kLineTextSize, static_cast<double>(value),
                                    std::chars_format::general, kSignificantDigits);
  return result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - out) : 0;
}

std::size_t FormatInt(int32_t value, char* out) {
  const auto result = std::to_chars(out, out + kLineTextSize, value);
  return static_cast<std::size_t>(result.ptr - out);
}

int NumberReader::Peek() {
  const int c = std::getc(file_);
  if (c != EOF) std::ungetc(c, file_);
  return c;
}

int NumberReader::Take() { return std::getc(file_); }

void NumberReader::SkipSpace() {
  while (IsSpace(Peek())) Take();
}

bool NumberReader::TakeDigits(std::string* token) {
  bool any = false;
  while (IsDigit(Peek())) {
    token->push_back(static_cast<char>(Take()));
    any = true;
  }
  return any;
}

bool NumberReader::TakeWord(const char* lower_word, std::string* token) {
  for (; *lower_word != '\0'; ++lower_word) {
    if (Lower(Peek()) != *lower_word) return false;
    token->push_back(static_cast<char>(Take()));
  }
  return true;
}

bool NumberReader::Fail() {
  failed_ = true;
  return false;
}

bool NumberReader::ReadFloat(float* value) {
  if (failed_) return false;
  SkipSpace();
  std::string token;
  int c = Peek();
  if (c == '+' || c == '-') {
    if (Take() == '-') token.push_back('-');
    c = Peek();
  }
  if (Lower(c) == 'i') {
    if (!TakeWord("inf", &token)) return Fail();
    if (Lower(Peek()) == 'i' && !TakeWord("inity", &token)) return Fail();
  } else if (Lower(c) == 'n') {
    if (!TakeWord("nan", &token)) return Fail();
  } else {
    bool digits = TakeDigits(&token);
    if (Peek() == '.') {
      token.push_back(static_cast<char>(Take()));
      digits = TakeDigits(&token) || digits;
    }
    if (!digits) return Fail();
    if (Lower(Peek()) == 'e') {
      token.push_back(static_cast<char>(Take()));
      if (Peek() == '+' || Peek() == '-') token.push_back(static_cast<char>(Take()));
      // "1e" is no number: the characters are gone and the read fails.
      if (!TakeDigits(&token)) return Fail();
    }
  }
  float parsed = 0.0f;
  const char* end = token.data() + token.size();
  const auto result = std::from_chars(token.data(), end, parsed);
  if (result.ec == std::errc::result_out_of_range) parsed = OutOfRange(token);
  else if (result.ec != std::errc() || result.ptr != end) return Fail();
  *value = parsed;
  return true;
}

bool NumberReader::ReadInt(int32_t* value) {
  if (failed_) return false;
  SkipSpace();
  bool negative = false;
  const int c = Peek();
  if (c == '+' || c == '-') negative = Take() == '-';
  if (!IsDigit(Peek())) return Fail();
  // Saturates one past INT32_MAX so that the lowest value stays exact.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  while (IsDigit(Peek())) magnitude = std::min(magnitude * 10 + (Take() - '0'), kLimit);
  *value = static_cast<int32_t>(
      negative ? -magnitude : std::min<int64_t>(magnitude, std::numeric_limits<int32_t>::max()));
  return true;
}

}  // namespace preset_vault
