#include "plughost/cli_args.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

#include "plughost/file_identity.h"

namespace plughost {
namespace {

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits from `at` on; the number of them.
std::size_t SkipDigits(const std::string& text, std::size_t* at) {
  const std::size_t from = *at;
  while (*at < text.size() && IsDigit(text[*at])) ++*at;
  return *at - from;
}

bool SameWord(const std::string& text, std::size_t from, const char* word) {
  std::size_t i = from;
  for (const char* w = word; *w; ++w, ++i)
    if (i >= text.size() || (text[i] | 0x20) != *w) return false;
  return i == text.size();
}

// An integer as digits with an optional sign: such a text is a choice's value before it
// is the name of an item ("2" is the value 2 even where an item is named "2").
bool IsPlainInteger(const std::string& text) {
  std::size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
  return SkipDigits(text, &i) > 0 && i == text.size();
}

std::string Trimmed(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

std::string ValueText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

DecimalText ParseDecimal(const std::string& text, double* out) {
  std::size_t i = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (SameWord(text, i, "inf") || SameWord(text, i, "infinity") || SameWord(text, i, "nan"))
    return DecimalText::kNotFinite;
  std::size_t digits = SkipDigits(text, &i);
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits += SkipDigits(text, &i);
  }
  if (digits == 0) return DecimalText::kMalformed;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (SkipDigits(text, &i) == 0) return DecimalText::kMalformed;
  }
  if (i != text.size()) return DecimalText::kMalformed;
  // The text is of the form strtod reads in every locale the command line runs in ("C").
  const double v = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(v)) return DecimalText::kNotFinite;
  *out = v;
  return DecimalText::kNumber;
}

bool ParseRowNumber(const std::string& text, long* row) {
  double v = 0;
  if (ParseDecimal(text, &v) != DecimalText::kNumber || v != std::floor(v)) return false;
  // A number beyond any table stays beyond it, whatever the width of long.
  *row = static_cast<long>(std::clamp(v, -1e9, 1e9));
  return true;
}

PinSetting ParsePinSetting(const PinRow& r, const std::string& text) {
  const std::string pin = "pin '" + r.name + "'";
  PinSetting s;
  double number = 0;
  const DecimalText parsed = ParseDecimal(text, &number);
  if (r.data_type == DT_FSAMPLE || r.data_type == DT_FLOAT32) {
    if (parsed == DecimalText::kNotFinite) Fail("value '" + text + "' for " + pin + " is not a finite number");
    if (parsed != DecimalText::kNumber) Fail("bad value '" + text + "' for " + pin);
    const double stored = r.data_type == DT_FSAMPLE ? number / 10.0 : number;
    if (std::fabs(stored) > std::numeric_limits<float>::max())
      Fail("value '" + text + "' for " + pin + " does not fit a float");
    s.value = static_cast<float>(stored);
    double lo = 0, hi = 0;
    // Detail texts are in the pin's units: volts for a stream, like the setting text.
    if (ParseNumberBounds(r.detail, &lo, &hi)) {
      s.inside = number >= lo && number <= hi;
      s.range = "its range " + ValueText(lo) + " to " + ValueText(hi);
    }
    return s;
  }
  if (r.data_type != DT_CHOICE && r.data_type != DT_FLAG) Fail(pin + " takes no number");

  // A choice or flag: a whole number, or an item's name.
  const std::vector<ChoiceItem> items = ParseChoiceList(r.detail);
  bool named = false;
  if (!IsPlainInteger(text))
    for (const ChoiceItem& item : items)
      if (!named && !text.empty() && Trimmed(item.name) == text) {
        s.value = item.value;
        named = true;
      }
  if (!named) {
    if (parsed == DecimalText::kNotFinite) Fail("value '" + text + "' for " + pin + " is not a finite number");
    if (parsed != DecimalText::kNumber) Fail("bad value '" + text + "' for " + pin);
    if (number != std::floor(number)) Fail("value '" + text + "' for " + pin + " is not a whole number");
    s.value = number;
  }
  if (r.is_gui()) {
    // The host keeps a GUI pin's choice or flag as a 32-bit integer.
    if (s.value < std::numeric_limits<int32_t>::min() || s.value > std::numeric_limits<int32_t>::max())
      Fail("value '" + text + "' for " + pin + " does not fit a 32-bit integer");
  } else if (r.data_type == DT_FLAG) {
    if (s.value != 0 && s.value != 1) Fail("value '" + text + "' for " + pin + " does not fit a flag (0 or 1)");
  } else if (s.value < std::numeric_limits<int16_t>::min() || s.value > std::numeric_limits<int16_t>::max()) {
    Fail("value '" + text + "' for " + pin + " does not fit a 16-bit choice");
  }
  if (r.data_type != DT_CHOICE) return s;
  int lo = 0, hi = 0;
  if (ParseRange(r.detail, &lo, &hi)) {
    s.inside = s.value >= std::min(lo, hi) && s.value <= std::max(lo, hi);
    s.range = "its range " + std::to_string(std::min(lo, hi)) + " to " + std::to_string(std::max(lo, hi));
  } else if (r.has_detail) {
    s.inside = items.empty();
    for (const ChoiceItem& item : items) s.inside = s.inside || item.value == s.value;
    s.range = "its list";
  }
  return s;
}

void CheckOutputFile(const std::string& output, const std::string& input) {
  const FileKey out = Identify(output);
  // An absent output is created by its writer; one that cannot be looked at fails there.
  if (out.state != FileKey::kFound) return;
  if (!out.regular) Fail("output '" + output + "' is not a regular file");
  if (input.empty()) return;
  if (SameFile(Identify(input), out))
    Fail("output '" + output + "' is the same file as input '" + input + "'");
}

std::string OneLine(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return text;
}

}  // namespace plughost
