#include "controls/tab_strip/tab_layout.h"

#include <algorithm>

namespace tab_strip {
namespace {
int32_t Saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
}  // namespace

void LayOutTabs(int32_t border, int32_t stretch, int32_t height, const std::vector<int32_t>& widths,
                int count, TabRect* rects) {
  count = std::min(count, kMaxTabs);
  auto width = [&](int k) {
    return static_cast<std::size_t>(k) < widths.size() ? int64_t{widths[k]} : 0;
  };
  for (int k = 0; k < count; ++k) {
    TabRect& r = rects[k];
    if (k == 0) {
      r.left = Saturate(int64_t{border} + 2);
      r.right = Saturate(int64_t{stretch} + width(0));
    } else {
      const int64_t previous_right = rects[k - 1].right;
      r.left = Saturate(previous_right + border);
      r.right = Saturate(previous_right + width(k) + stretch);
    }
    r.top = 2;
    r.bottom = Saturate(int64_t{height} - 2);
  }
}

int TabAt(const TabRect* rects, int count, int32_t x) {
  count = std::min(count, kMaxTabs);
  for (int k = 0; k < count; ++k)
    if (x < rects[k].right) return k;
  return -1;
}

std::vector<std::string> SplitTexts(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) {
      items.push_back(text.substr(start));
      return items;
    }
    items.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
}

}  // namespace tab_strip
