#include <climits>
#include <cstdlib>

#include "controls/value_lists/value_lists.h"

namespace value_lists {
namespace {

// Walks the items of `text` into the list's elements in order and stops at the list's
// end; elements past the last item are left alone.
template <class T, class Convert>
void ParseList(const std::string& text, std::vector<T>& list, const std::string& delimiter,
               Convert convert) {
  const std::size_t n = list.size();
  std::size_t p = 0;
  std::size_t k = 0;
  for (;;) {
    // An empty delimiter would be "found" at every position without moving on.
    const std::size_t e = delimiter.empty() ? std::string::npos : text.find(delimiter, p);
    if (e == std::string::npos) {
      if (k < n) list[k] = convert(text.substr(p));
      return;
    }
    if (k >= n) return;
    list[k] = convert(text.substr(p, e - p));
    ++k;
    p = e + delimiter.size();
  }
}

}  // namespace

float TextToFloat(const std::string& item) {
  // strtod is what atof is defined as; the Windows build compiles in its own.
  return static_cast<float>(std::strtod(item.c_str(), nullptr));
}

int32_t TextToInt(const std::string& item) {
  const long v = std::strtol(item.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

void ParseFloatList(const std::string& text, std::vector<float>& list, const std::string& delimiter) {
  ParseList(text, list, delimiter, TextToFloat);
}

void ParseIntList(const std::string& text, std::vector<int32_t>& list, const std::string& delimiter) {
  ParseList(text, list, delimiter, TextToInt);
}

void ParseTextList(const std::string& text, std::vector<std::string>& list,
                   const std::string& delimiter) {
  ParseList(text, list, delimiter, [](std::string item) { return item; });
}

}  // namespace value_lists
