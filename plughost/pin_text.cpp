/*
 * Turns pin-table texts (defaults, detail lists and user entries) into stored numbers. Each parser
 * trims spaces and tabs, and the number must fill the rest of the text. ParsePinValue picks the
 * parser by the row's data type. Choice and flag rows fall back to the names that ParseChoiceList
 * reads from the row's detail, and a detail that ParseRange accepts gives no names.
 */
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "plughost/plughost.h"

namespace plughost {
namespace {

std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

bool ParseInt(const std::string& text, int* out) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(t.c_str(), &end, 10);
  // The whole trimmed text must be read and the value must fit a 32-bit int, so "12x" and
  // "3000000000" both fail.
  if (end != t.c_str() + t.size() || errno == ERANGE || v < -2147483647L - 1 || v > 2147483647L)
    return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

bool ParseNumberText(const std::string& text, double* out) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size()) return false;
  *out = v;
  return true;
}

bool ParseNumberBounds(const std::string& detail, double* lo, double* hi) {
  double numbers[2] = {};
  int count = 0;
  std::size_t start = 0;
  // The <= test lets the piece after the last comma be read too; an empty piece, from an empty
  // text or a trailing comma, fails the whole list.
  while (start <= detail.size()) {
    std::size_t comma = detail.find(',', start);
    if (comma == std::string::npos) comma = detail.size();
    double v = 0;
    if (!ParseNumberText(detail.substr(start, comma - start), &v)) return false;
    if (count < 2) numbers[count] = v;
    ++count;
    start = comma + 1;
  }
  // Only the first two numbers set the bounds: "10,0,10,0" gives lo 0 and hi 10.
  if (count < 2) return false;
  *lo = std::min(numbers[0], numbers[1]);
  *hi = std::max(numbers[0], numbers[1]);
  return true;
}

std::vector<ChoiceItem> ParseChoiceList(const std::string& detail) {
  std::vector<ChoiceItem> items;
  int lo = 0, hi = 0;
  // A range detail names no items, so it yields an empty list.
  if (ParseRange(detail, &lo, &hi)) return items;
  std::size_t start = 0;
  int position = 0;
  while (start <= detail.size()) {
    std::size_t comma = detail.find(',', start);
    if (comma == std::string::npos) comma = detail.size();
    const std::string item = detail.substr(start, comma - start);
    const std::size_t eq = item.rfind('=');
    int value = position;
    std::string name = item;
    if (eq != std::string::npos && ParseInt(item.substr(eq + 1), &value)) name = item.substr(0, eq);
    else value = position;
    // Empty items add nothing but still advance the position: "OFF,ON=5,,X" gives OFF 0, ON 5 and
    // X 3.
    if (!item.empty()) items.push_back({name, value});
    ++position;
    start = comma + 1;
  }
  return items;
}

bool ParseRange(const std::string& detail, int* lo, int* hi) {
  // "range: a,b", or without the colon.
  const std::string t = Trim(detail);
  if (t.rfind("range", 0) != 0) return false;
  std::string rest = Trim(t.substr(5));
  // The colon is optional, and ParseInt trims each bound, so "range: 0, 127" gives 0 and 127.
  if (!rest.empty() && rest[0] == ':') rest = rest.substr(1);
  const std::size_t comma = rest.find(',');
  if (comma == std::string::npos) return false;
  return ParseInt(rest.substr(0, comma), lo) && ParseInt(rest.substr(comma + 1), hi);
}

bool ParsePinValue(const PinRow& row, const std::string& text, double* stored) {
  double number = 0;
  switch (row.data_type) {
    case DT_FSAMPLE:
      if (!ParseNumberText(text, &number)) return false;
      *stored = static_cast<float>(number / 10.0);
      return true;
    case DT_FLOAT32:
      if (!ParseNumberText(text, &number)) return false;
      *stored = static_cast<float>(number);
      return true;
    case DT_CHOICE:
    case DT_FLAG: {
      int value = 0;
      // A number is taken as the value itself before any name is looked up; otherwise the first
      // item whose trimmed name matches wins.
      if (ParseInt(text, &value)) {
        *stored = value;
        return true;
      }
      for (const ChoiceItem& item : ParseChoiceList(row.detail)) {
        if (Trim(item.name) == Trim(text)) {
          *stored = item.value;
          return true;
        }
      }
      return false;
    }
    default:
      return false;
  }
}

}  // namespace plughost
