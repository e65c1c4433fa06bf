#include <cstdio>

#include "controls/value_lists/value_lists.h"

namespace value_lists {

std::string IntToText(int32_t value) {
  // The field width is the digit count; comparisons are signed, so a negative value takes
  // the narrowest field and its sign simply widens it. No padding is ever added.
  static constexpr struct {
    int32_t below;
    const char* format;
  } kFormats[] = {{10, "%-1i"},        {100, "%-2i"},        {1000, "%-3i"},
                  {10000, "%-4i"},     {100000, "%-5i"},     {1000000, "%-6i"},
                  {10000000, "%-7i"},  {100000000, "%-8i"},  {1000000000, "%-9i"}};
  const char* format = "%-10i";
  for (const auto& f : kFormats)
    if (value < f.below) {
      format = f.format;
      break;
    }
  char text[16];
  std::snprintf(text, sizeof text, format, static_cast<int>(value));
  return text;
}

}  // namespace value_lists
