// fader_rack: a rack of one to ten slider bars, each driving one float output from 0 to
// 1, drawn with plain GDI rectangles. Everything lives in the GUI part; the audio part
// only declares the pins and sleeps.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/kit.h"
#include "platform/win_gdi.h"

namespace fader_rack {

// Pin table rows, all of them GUI rows, addressed by row number. "Reset" and
// "Randomize" each have an input and an output row; both react alike.
enum Row : int32_t {
  kInfoOut = 0,
  kSliderColour = 1,
  kOrientation = 2,
  kStyle = 3,
  kSliderSize = 4,
  kResetIn = 5,
  kRandomizeIn = 6,
  kRandMax = 7,
  kRandMin = 8,
  kIncrementMode = 9,
  kDivisions = 10,
  kDefaultAmounts = 11,
  kLabels = 12,
  kOut1 = 13,  // slider k drives row kOut1 + k
  kOut10 = 22,
  kSliderTotal = 23,
  kResetOut = 24,
  kRandomizeOut = 25,
  kMasterEnable = 26,
};

constexpr int kMaxSliders = 10;
constexpr int kLastStyle = 21;

struct Colour {
  int32_t red = 0, green = 0, blue = 0;
};

struct Style {
  int32_t margin = 0;
  int32_t end_marks = 0;
  int32_t thumb_mode = 0;
  int32_t fill_mode = 0;
  int32_t lane_gap = 0;
  int32_t hold_slider = 0;
  int32_t end_extension = 0;
  int32_t thumb_size = 0;
  Colour fill;
  Colour mark;
  Colour thumb;
};

// The information text of the slider last moved in any instance of the library, which
// the instance marked "Master Enable" relays to its "Info Out".
std::string& SharedInfoText();

// Wide intermediate results of pixel arithmetic held at the ends of the 32-bit range.
int32_t Saturate(int64_t value);
// A float truncated toward zero to a pixel, saturated; a NaN gives INT32_MIN, as the
// target's own conversion does.
int32_t TruncateToPixel(float value);

}  // namespace fader_rack

class GuiModule : public GuiBase {
 public:
  GuiModule(HostCallback host, intptr_t hostCookie);
  ~GuiModule() override;

  void OnGuiStart() override;
  void PaintControl(intptr_t deviceContext, GuiPanelInfo* panel) override;
  void OnPointerDown(GuiPanelInfo* panel, int32_t flags, GuiPoint point) override;
  void OnPointerUp(GuiPanelInfo* panel, int32_t flags, GuiPoint point) override;
  void OnPointerMove(GuiPanelInfo* panel, int32_t flags, GuiPoint point) override;
  int32_t OnIdleTick() override;
  void OnGuiPinChanged(GuiPinHandle* handle) override;

 private:
  // Drawing (rack_paint.cpp).
  void LoadColours();
  void ApplyStyle(int32_t style);
  void Redraw() { CallGuiHost(GUI_HOST_REDRAW); }
  void PaintSlider(HDC dc, const GuiPanelInfo& panel, int slider, HBRUSH fill, HBRUSH mark,
                   HBRUSH thumb);

  void ReadSliderTotal();

  // Interaction (rack_pointer.cpp).
  void SelectSliderAt(int32_t c, int32_t extent);
  void SetFromPosition(int32_t c);
  void StepSlider();
  void FineAdjust(int32_t x, int32_t y);
  void SetToDefault();
  void ResetAll();
  void RandomizeAll();
  void SetInfoText(int slider, float value);
  void ResetLists();
  void LoadLists();
  void DefaultLabels();
  void SetIdleCalls(bool on) { CallGuiHost(GUI_HOST_SET_IDLE_CALLS, on ? 1 : 0); }
  // The selected slider exists and its lists are filled (they are from the start on).
  bool SelectedValid() const;
  int32_t RackExtent(const GuiPanelInfo& panel) const;
  int32_t FarEnd(const GuiPanelInfo& panel) const;
  float OutputOf(int slider) { return GetPinFloat(GuiPinAt(fader_rack::kOut1 + slider)); }
  void WriteOutput(int slider, float value) {
    SetPinFloat(GuiPinAt(fader_rack::kOut1 + slider), value);
  }

  int32_t m_step_up = 0;
  int32_t m_selected = 0;
  int32_t m_far_end = 0;
  bool m_busy = false;
  bool m_shift = false;
  bool m_control = false;
  int16_t m_slider_total = 0;
  bool m_horizontal = false;
  bool m_master = false;
  std::string m_info_text;
  int32_t m_last_press = 0;
  int32_t m_double_click_ms = 238;
  int32_t m_repeat_ms = 142;
  int32_t m_slider_size = 0;
  bool m_repeating = false;
  std::vector<float> m_rand_max;
  std::vector<float> m_rand_min;
  std::vector<int32_t> m_divisions;
  std::vector<float> m_default_amounts;
  std::vector<float> m_increments;
  std::vector<std::string> m_labels;
  int32_t m_fine_x = 0;
  int32_t m_fine_y = 0;
  int32_t m_press_x = 0;
  int32_t m_press_y = 0;
  int32_t m_fine_anchor_y = 0;
  float m_fine_factor = 0.01f;
  std::vector<int32_t> m_colour_items;
  fader_rack::Style m_style;
};
