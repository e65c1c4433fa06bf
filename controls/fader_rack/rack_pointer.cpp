// fader_rack's interaction: presses, drags, end stepping with auto-repeat on idle ticks,
// double clicks, the per-slider lists, randomise and reset, and the information text.
#include <algorithm>
#include <cmath>
#include <string>

#include "controls/fader_rack/fader_rack.h"
#include "controls/value_lists/value_lists.h"
#include "platform/win_clock.h"

using namespace fader_rack;
using value_lists::Clamp01;
using value_lists::SnapToDivisions;

namespace {

// clock() as the 32-bit milliseconds the part keeps.
int32_t Now() { return static_cast<int32_t>(clock()); }

// `now` lies before `since` + `span`, and after it; taken wide, so no sum wraps.
bool Within(int32_t now, int32_t since, int32_t span) {
  return static_cast<int64_t>(now) < static_cast<int64_t>(since) + span;
}
bool Past(int32_t now, int32_t since, int32_t span) {
  return static_cast<int64_t>(now) > static_cast<int64_t>(since) + span;
}

}  // namespace

bool GuiModule::SelectedValid() const {
  return m_selected >= 0 && m_selected < m_slider_total &&
         static_cast<std::size_t>(m_selected) < m_divisions.size();
}

int32_t GuiModule::RackExtent(const GuiPanelInfo& panel) const {
  if (m_slider_size > 0) return Saturate(static_cast<int64_t>(m_slider_size) * m_slider_total);
  return m_horizontal ? panel.height : panel.width;
}

int32_t GuiModule::FarEnd(const GuiPanelInfo& panel) const {
  const int64_t length = m_horizontal ? panel.width : panel.height;
  return Saturate(length - m_style.margin + m_style.end_extension);
}

void GuiModule::SelectSliderAt(int32_t c, int32_t extent) {
  if (m_slider_total < 1) return;  // no lanes to select from
  const int64_t pitch = extent / m_slider_total;
  for (int i = 0; i <= m_slider_total; ++i) {
    if (pitch * i > c) {
      m_selected = i - 1;
      return;
    }
  }
}

void GuiModule::OnPointerDown(GuiPanelInfo* panel, int32_t flags, GuiPoint point) {
  if (!panel) return;
  const int32_t m = m_style.margin;
  // Vertical sliders: lanes along x, values along y; horizontal ones the other way.
  const int32_t across = m_horizontal ? point.y : point.x;
  const int32_t along = m_horizontal ? point.x : point.y;
  const int64_t length = m_horizontal ? panel->width : panel->height;

  m_press_x = point.x;
  m_press_y = point.y;
  m_control = (flags & GUI_KEY_CONTROL) != 0;
  m_shift = (flags & GUI_KEY_SHIFT) != 0;
  SelectSliderAt(across, RackExtent(*panel));
  m_far_end = FarEnd(*panel);

  if (Within(Now(), m_last_press, m_double_click_ms)) {
    if (m < along && along < length - m) SetToDefault();
  } else if (m_control) {
    m_fine_anchor_y = point.y;
    // A selection outside the rack has no division count to read.
    if (SelectedValid()) {
      const int32_t divisions = m_divisions[m_selected];
      if (m_horizontal ? divisions <= 0 : divisions == 0) {
        m_fine_x = point.x;
        CapturePointer();
      }
    }
  } else if (m < along && along < m_far_end) {
    SetFromPosition(along);
    CapturePointer();
  } else {
    if (m_horizontal) m_step_up = along < m ? 0 : 1;
    else m_step_up = along >= m_far_end ? 0 : 1;
    SetIdleCalls(true);
    m_repeating = true;
    StepSlider();
  }
  m_last_press = Now();
  Redraw();
}

void GuiModule::OnPointerMove(GuiPanelInfo* panel, int32_t flags, GuiPoint point) {
  if (!panel || !IsPointerCaptured()) return;
  m_busy = true;
  m_control = (flags & GUI_KEY_CONTROL) != 0;
  m_shift = (flags & GUI_KEY_SHIFT) != 0;
  const int32_t extent = RackExtent(*panel);
  const bool hold = (m_style.hold_slider > 0 && !m_shift) || (m_style.hold_slider == 0 && m_shift);
  if (!hold) {
    SelectSliderAt(m_horizontal ? point.y : point.x, extent);
    m_far_end = FarEnd(*panel);
  }
  bool ran = false;
  if (!m_horizontal) {
    if (0 < point.x && point.x < extent) {
      if (m_control) {
        m_step_up = m_fine_y <= point.y ? 1 : 0;
        StepSlider();
        m_fine_y = point.y;
      } else {
        SetFromPosition(point.y);
      }
      ran = true;
    }
  } else if (m_control) {
    FineAdjust(point.x, point.y);
    ran = true;
  } else if (0 < point.y && point.y < extent) {
    SetFromPosition(point.x);
    ran = true;
  }
  if (ran) Redraw();
  m_busy = false;
}

void GuiModule::OnPointerUp(GuiPanelInfo*, int32_t, GuiPoint) {
  if (!m_master) {
    m_repeating = false;
    SetIdleCalls(false);
  }
  ReleasePointer();
}

int32_t GuiModule::OnIdleTick() {
  if (m_master) {
    if (SharedInfoText() != m_info_text) {
      SetPinText(GuiPinAt(kInfoOut), SharedInfoText().c_str());
      m_info_text = SharedInfoText();
    }
  } else if (m_repeating && Past(Now(), m_last_press, m_repeat_ms)) {
    StepSlider();
    m_last_press = Now();
    Redraw();
  }
  return 1;
}

void GuiModule::SetFromPosition(int32_t c) {
  if (!SelectedValid()) return;
  const int32_t m = m_style.margin;
  // A travel of no length (a panel of 2 * margin or less along the values) gives no
  // position: the slider keeps its value.
  if (m_far_end <= m) return;
  m_busy = true;
  c = std::clamp(c, m, m_far_end);
  float f = value_lists::Lerp(static_cast<float>(c), 0.0f, 1.0f, static_cast<float>(m),
                              static_cast<float>(m_far_end));
  const int32_t divisions = m_divisions[m_selected];
  if (divisions > 0) f = SnapToDivisions(f, divisions);
  Clamp01(f);
  const float value = m_horizontal ? f : 1.0f - f;
  WriteOutput(m_selected, value);
  SetInfoText(m_selected, value);
  m_busy = false;
}

void GuiModule::StepSlider() {
  if (!SelectedValid()) return;
  const int32_t divisions = m_divisions[m_selected];
  const float increment = m_increments[m_selected];
  const float step = divisions != 0 ? SnapToDivisions(increment, divisions) : increment;
  float v = OutputOf(m_selected);
  v = m_step_up ? v + step : v - step;
  Clamp01(v);
  WriteOutput(m_selected, v);
  SetInfoText(m_selected, v);
}

void GuiModule::FineAdjust(int32_t x, int32_t y) {
  if (!SelectedValid()) return;
  const int64_t rise = static_cast<int64_t>(m_fine_anchor_y) - y;  // pixels above the anchor
  const float base = m_fine_factor / 20.0f;
  const float amount = rise > 1 ? base * static_cast<float>(rise) / 10.0f : base * 0.1f;
  if (x != m_fine_x) {
    float v = OutputOf(m_selected);
    v = x > m_fine_x ? v + amount : v - amount;
    Clamp01(v);
    WriteOutput(m_selected, v);
    SetInfoText(m_selected, v);
  }
  m_fine_x = x;
}

void GuiModule::SetToDefault() {
  if (!SelectedValid()) return;
  const float value = m_default_amounts[m_selected];
  WriteOutput(m_selected, value);
  SetInfoText(m_selected, value);
}

void GuiModule::ResetAll() {
  // Before the start the lists are empty: there is nothing to reset to.
  const int n = std::min<int>(m_slider_total, static_cast<int>(m_default_amounts.size()));
  for (int i = 0; i < n; ++i) WriteOutput(i, m_default_amounts[i]);
}

void GuiModule::RandomizeAll() {
  std::vector<float> values(kMaxSliders, 0.0f);
  value_lists::RandomizeValues(values, m_rand_min, m_rand_max);
  const int n = std::min<int>(m_slider_total, static_cast<int>(m_rand_max.size()));
  for (int i = 0; i < n; ++i)
    if (m_rand_max[i] > 0.0f) WriteOutput(i, values[i]);
}

void GuiModule::SetInfoText(int slider, float value) {
  SharedInfoText() = m_labels[slider] + " - " + value_lists::FloatToText(value * 100.0f);
}

void GuiModule::ResetLists() {
  m_divisions.assign(kMaxSliders, 0);
  m_rand_max.assign(kMaxSliders, 1.0f);
  m_rand_min.assign(kMaxSliders, 0.0f);
  m_default_amounts.assign(kMaxSliders, 0.5f);
  m_increments.assign(kMaxSliders, 0.005f);
  m_labels.assign(kMaxSliders, "*");
}

void GuiModule::LoadLists() {
  using namespace value_lists;
  auto floats = [this](int32_t row, std::vector<float>& list) {
    const std::string text = GetPinText(GuiPinAt(row));
    if (!text.empty()) ParseFloatList(text, list, ",");
    else SetPinText(GuiPinAt(row), JoinFloatList(list, ",").c_str());
  };
  const std::string divisions = GetPinText(GuiPinAt(kDivisions));
  if (!divisions.empty()) ParseIntList(divisions, m_divisions, ",");
  else SetPinText(GuiPinAt(kDivisions), JoinIntList(m_divisions, ",").c_str());
  floats(kRandMax, m_rand_max);
  floats(kRandMin, m_rand_min);
  floats(kDefaultAmounts, m_default_amounts);
  floats(kIncrementMode, m_increments);
  const std::string labels = GetPinText(GuiPinAt(kLabels));
  if (!labels.empty()) ParseTextList(labels, m_labels, ",");
  else DefaultLabels();
}

void GuiModule::DefaultLabels() {
  for (int i = 0; i < kMaxSliders; ++i) m_labels[i] = value_lists::IntToText(i + 1);
  SetPinText(GuiPinAt(kLabels), "1,2,3,4,5,6,7,8,9,10");
}
