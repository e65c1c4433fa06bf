// fader_rack's drawing: colours, the style table and one pass of GDI rectangles.
#include <algorithm>
#include <string>

#include "controls/fader_rack/fader_rack.h"
#include "controls/value_lists/value_lists.h"

using namespace fader_rack;

namespace {

// end_marks, thumb_mode, fill_mode, lane_gap, hold_slider, end_extension, thumb_size.
struct StyleRow {
  int32_t end_marks, thumb_mode, fill_mode, lane_gap, hold_slider, end_extension, thumb_size;
};
constexpr StyleRow kStyles[kLastStyle + 1] = {
    {1, 1, 1, 3, 1, 0, 1}, {1, 1, 1, 3, 0, 0, 1}, {1, 1, 0, 3, 1, 1, 1}, {1, 1, 0, 3, 0, 1, 1},
    {1, 1, 1, 5, 1, 3, 3}, {1, 1, 1, 5, 0, 3, 3}, {1, 2, 0, 5, 1, 3, 3}, {1, 2, 0, 5, 0, 3, 3},
    {1, 1, 1, 7, 1, 3, 3}, {1, 1, 1, 7, 0, 3, 3}, {1, 2, 1, 2, 1, 3, 3}, {1, 2, 1, 2, 0, 3, 3},
    {1, 2, 1, 3, 1, 3, 3}, {1, 2, 1, 3, 0, 3, 3}, {1, 2, 1, 4, 1, 3, 3}, {1, 2, 1, 4, 0, 3, 3},
    {1, 2, 1, 1, 1, 3, 3}, {1, 2, 1, 1, 0, 3, 3}, {0, 2, 0, 7, 1, 3, 3}, {0, 2, 0, 7, 0, 3, 3},
    {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0},
};

constexpr int32_t kMargin = 13;
constexpr const char* kDefaultColours = "80,80,80,80,80,80,80,80,80";

COLORREF ColourRef(const Colour& c) { return RGB(c.red, c.green, c.blue); }

// One rectangle given by its span along the lanes (a0..a1) and along the values
// (v0..v1); vertical sliders have their lanes along x.
void Fill(HDC dc, bool horizontal, int64_t a0, int64_t a1, int64_t v0, int64_t v1, HBRUSH brush) {
  RECT r;
  if (horizontal) r = {Saturate(v0), Saturate(a0), Saturate(v1), Saturate(a1)};
  else r = {Saturate(a0), Saturate(v0), Saturate(a1), Saturate(v1)};
  FillRect(dc, &r, brush);
}

}  // namespace

void GuiModule::LoadColours() {
  std::string text = GetPinText(GuiPinAt(kSliderColour));
  if (text.empty()) {
    SetPinText(GuiPinAt(kSliderColour), kDefaultColours);
    text = GetPinText(GuiPinAt(kSliderColour));
  }
  m_colour_items = value_lists::SplitIntList(text, ",");
  if (m_colour_items.size() < 9) return;
  const auto& c = m_colour_items;
  m_style.fill = {c[0], c[1], c[2]};
  m_style.mark = {c[3], c[4], c[5]};
  m_style.thumb = {c[6], c[7], c[8]};
}

void GuiModule::ApplyStyle(int32_t style) {
  m_style.margin = kMargin;
  // A style outside the table (the pin allows up to 100; a host may send less than 0)
  // keeps the values as they were.
  if (style < 0 || style > kLastStyle) return;
  const StyleRow& s = kStyles[style];
  m_style.end_marks = s.end_marks;
  m_style.thumb_mode = s.thumb_mode;
  m_style.fill_mode = s.fill_mode;
  m_style.lane_gap = s.lane_gap;
  m_style.hold_slider = s.hold_slider;
  m_style.end_extension = s.end_extension;
  m_style.thumb_size = s.thumb_size;
}

void GuiModule::PaintControl(intptr_t deviceContext, GuiPanelInfo* panel) {
  if (m_master || !panel) return;
  HDC dc = reinterpret_cast<HDC>(deviceContext);
  HBRUSH fill = CreateSolidBrush(ColourRef(m_style.fill));
  HBRUSH mark = CreateSolidBrush(ColourRef(m_style.mark));
  HBRUSH thumb = CreateSolidBrush(ColourRef(m_style.thumb));
  for (int i = 0; i < m_slider_total; ++i) PaintSlider(dc, *panel, i, fill, mark, thumb);
  DeleteObject(fill);
  DeleteObject(mark);
  DeleteObject(thumb);
}

void GuiModule::PaintSlider(HDC dc, const GuiPanelInfo& panel, int slider, HBRUSH fill,
                            HBRUSH mark, HBRUSH thumb) {
  const Style& s = m_style;
  const int64_t m = s.margin;
  const int64_t size = m_slider_size;
  // The drawn part of the lane; products of pin values are taken wide.
  const int64_t lane0 = size * slider;
  const int64_t lane1 = size * (slider + 1) - s.lane_gap;
  const int64_t length = m_horizontal ? panel.width : panel.height;  // along the values
  const int64_t low_end = length - m;  // where 0 sits (vertical) or 1 sits (horizontal)
  const float v = OutputOf(slider);
  const int64_t pos = m_horizontal
      ? TruncateToPixel(value_lists::Lerp(v, static_cast<float>(m), static_cast<float>(low_end), 0.0f, 1.0f))
      : TruncateToPixel(value_lists::Lerp(1.0f - v, static_cast<float>(m), static_cast<float>(low_end), 0.0f, 1.0f));
  const int64_t far_end = low_end + s.end_extension;
  const bool h = m_horizontal;

  if (s.fill_mode > 0) {
    if (h) {
      const bool whole = s.fill_mode == 2 || s.fill_mode == 3;
      Fill(dc, h, lane0, lane1, m, whole ? far_end : pos, fill);
    } else {
      Fill(dc, h, lane0, lane1, s.fill_mode == 2 ? m : pos, far_end, fill);
    }
  }
  if (s.end_marks > 0) {
    Fill(dc, h, lane0, lane1, m - 8, m - 2, mark);
    const int64_t far_mark = h ? far_end : low_end;
    Fill(dc, h, lane0, lane1, far_mark + 2, far_mark + 8, mark);
  }
  if (s.thumb_mode == 1 || s.thumb_mode == 2) {
    Fill(dc, h, lane0, lane1, pos, pos + s.thumb_size, thumb);
    if (s.thumb_mode == 2) {
      const int64_t inset = h ? 2 : 1;
      Fill(dc, h, lane0, lane1, pos + inset, pos + s.thumb_size - inset, fill);
    }
  }
}
