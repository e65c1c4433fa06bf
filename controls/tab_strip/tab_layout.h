// The tab strip's geometry and texts, apart from the host so tests can reach them directly.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tab_strip {

// Rectangles, outputs and presses exist for this many tabs; labels past them are kept
// but have no tab.
inline constexpr int kMaxTabs = 12;

struct TabRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Lays out the first `count` tabs (at most kMaxTabs): Border is the gap before each tab
// (plus 2 pixels before the first), Stretch is added to every tab's width, every tab runs
// from y 2 to Height - 2. A tab without a split width counts it as 0. Sums are held within
// the 32-bit range instead of wrapping.
void LayOutTabs(int32_t border, int32_t stretch, int32_t height, const std::vector<int32_t>& widths,
                int count, TabRect* rects);

// The first tab (from 0, below `count`) whose right edge lies right of x; -1 for none.
int TabAt(const TabRect* rects, int count, int32_t x);

// Every piece between commas, the last too, even when empty.
std::vector<std::string> SplitTexts(const std::string& text);

}  // namespace tab_strip
