#include <cstdio>

#include "controls/value_lists/value_lists.h"

namespace value_lists {

std::string FloatToText(float value) {
  constexpr std::size_t kMaxChars = 10;
  char text[kMaxChars + 1];
  // snprintf keeps the first kMaxChars characters of a longer result.
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(value));
  return text;
}

}  // namespace value_lists
