// tab_strip: a row of up to twelve tabs, each with one on/off output; selecting a tab sets
// its output and clears the others. Everything lives in the GUI part; the audio part sleeps.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/drawing/drawing.h"
#include "controls/tab_strip/tab_layout.h"
#include "controls/value_lists/value_lists.h"
#include "host/exports.h"
#include "host/kit.h"
#include "host/pin_rows.h"
#include "host/sleeping_module.h"

namespace {

using tab_strip::kMaxTabs;

enum PinId : int32_t {
  kColors = 0,
  kLabels = 1,
  kSplit = 2,
  kHeight = 3,
  kBorder = 4,
  kStretch = 5,
  kFirstOutput = 6,
  kLastOutput = kFirstOutput + kMaxTabs - 1,
  kNoDisplay = 18,
  kOffOn = 19,
};

const kit::ModuleIdentity kIdentity = {
    .name = "tab_strip",
    .id = "tab_strip",
    .about = "Tab strip by the suite's developers",
    .module_tag = 0x54414253,
    .module_flags = 0x180,
};

constexpr const char* kDefaultColors =
    "53,53,53,79,146,200,34,81,115,37,70,88,45,89,134,255,255,255";
constexpr const char* kDefaultLabels = "ENV,FX,SEQ1,SEQ2,MOD,MT,MORE,RAND MIX,INFO";
constexpr const char* kDefaultSplit = "33,25,35,36,33,24,40,60,33,40,40,40,40";
constexpr int kColourCount = 6;
constexpr const char* kRange = "range: 0,500";

// Pin values arrive as 32-bit integers; the part keeps them as 16-bit, held at the ends.
int16_t ToInt16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

}  // namespace

class Module : public kit::SleepingModule<Module> {
 public:
  using SleepingModule::SleepingModule;

 private:
  friend SleepingModule;
  static constexpr kit::PinRow<Module> kPinRows[] = {
      kit::GuiRow<Module>(kColors, "Colors", DR_IN, DT_STRING),
      kit::GuiRow<Module>(kLabels, "Labels", DR_IN, DT_STRING),
      kit::GuiRow<Module>(kSplit, "X Split Px", DR_IN, DT_STRING),
      kit::GuiRow<Module>(kHeight, "Height", DR_IN, DT_CHOICE, nullptr, kRange),
      kit::GuiRow<Module>(kBorder, "Border", DR_IN, DT_CHOICE, nullptr, kRange),
      kit::GuiRow<Module>(kStretch, "Stretch", DR_IN, DT_CHOICE, nullptr, kRange),
      kit::GuiRow<Module>(kFirstOutput + 0, "1", DR_OUT, DT_FLAG),
      kit::GuiRow<Module>(kFirstOutput + 1, "2", DR_OUT, DT_FLAG),
      kit::GuiRow<Module>(kFirstOutput + 2, "3", DR_OUT, DT_FLAG),
      kit::GuiRow<Module>(kFirstOutput + 3, "4", DR_OUT, DT_FLAG),
      kit::GuiRow<Module>(kFirstOutput + 4, "5", DR_OUT, DT_FLAG),
      kit::GuiRow<Module>(kFirstOutput + 5, "6", DR_OUT, DT_FLAG),
      kit::GuiRow<Module>(kFirstOutput + 6, "7", DR_OUT, DT_FLAG),
      kit::GuiRow<Module>(kFirstOutput + 7, "8", DR_OUT, DT_FLAG),
      kit::GuiRow<Module>(kFirstOutput + 8, "9", DR_OUT, DT_FLAG),
      kit::GuiRow<Module>(kFirstOutput + 9, "10", DR_OUT, DT_FLAG),
      kit::GuiRow<Module>(kFirstOutput + 10, "11", DR_OUT, DT_FLAG),
      kit::GuiRow<Module>(kFirstOutput + 11, "12", DR_OUT, DT_FLAG),
      kit::GuiRow<Module>(kNoDisplay, "No Display", DR_IN, DT_FLAG),
      kit::GuiRow<Module>(kOffOn, "OFF/ON", DR_IN, DT_FLAG),
  };
  static_assert(kit::RowsAgree(kPinRows));
};

namespace {

class GuiModule : public GuiBase {
 public:
  GuiModule(HostCallback host, intptr_t hostCookie) : GuiBase(host, hostCookie) {
    for (drawing::ARGB& c : colour) c = 0xFF000000;
    CallGuiHost(GUI_HOST_SET_DEFAULT_SIZE, 500, 25);
    CallGuiHost(GUI_HOST_OP_11, 0, 0);
    CallGuiHost(GUI_HOST_OP_13, 3, 0);
  }

  void OnGuiStart() override {
    GuiBase::OnGuiStart();
    selected = 0;
    std::fill(std::begin(tabs), std::end(tabs), tab_strip::TabRect{});
    no_display = false;
    ReadColours();
    ReadLabels();
    ReadSplitWidths();
    stretch = ToInt16(GetPinInt(GuiPinAt(kStretch)));
    border = ToInt16(GetPinInt(GuiPinAt(kBorder)));
    height = ToInt16(GetPinInt(GuiPinAt(kHeight)));
    if (height < 1) {
      height = 20;
      SetPinInt(GuiPinAt(kHeight), 20);  // the reported write lays out and redraws
      return;
    }
    selected = 0;
    for (int k = 0; k < tab_count; ++k) {
      if (GetPinInt(GuiPinAt(kFirstOutput + k)) > 0) {
        selected = k;
        break;
      }
    }
    LayOut();
    CallGuiHost(GUI_HOST_REDRAW);
  }

  void OnPanelOpen(GuiPanelInfo*) override { session.start(); }
  void OnPanelClose(GuiPanelInfo*) override { session.stop(); }

  void PaintControl(intptr_t deviceContext, GuiPanelInfo*) override {
    const HDC hdc = reinterpret_cast<HDC>(deviceContext);
    for (int k = 0; k < tab_count; ++k) {
      const tab_strip::TabRect& r = tabs[k];
      const float x = static_cast<float>(r.left) - 1, y = static_cast<float>(r.top) - 1;
      const float w = static_cast<float>(int64_t{r.right} - r.left + 2);
      const float h = static_cast<float>(int64_t{r.bottom} - r.top + 2);
      const char* label = labels[k].c_str();
      const bool is_selected = k == selected;
      if (!no_display) {
        if (is_selected)
          drawing::drawGradientBox(hdc, x, y, w, h, 0, w + 1, colour[3], colour[4], colour[2],
                                   2.0f, true);
        else
          drawing::drawGradientBox(hdc, x, y, w, h, 0, w + 1, colour[4], colour[3], colour[0],
                                   2.0f, true);
        session.drawTextBox(hdc, label, x, y, w, h, colour[0], 0, 10, 1, 1, 1, true);
        session.drawTextBox(hdc, label, x + 1, y + 1, w, h, is_selected ? colour[5] : colour[1],
                            0, 10, 1, 1, 1, true);
      } else {
        if (is_selected) drawing::drawRectOutline(hdc, x, y, w, h, colour[0], 1.0f, true);
        session.drawTextBox(hdc, label, x, y, w, h, colour[5], 8, 12, 0, 1, 0, true);
      }
    }
  }

  void OnPointerDown(GuiPanelInfo*, int32_t, GuiPoint point) override {
    if (!(0 < point.y && point.y < height)) return;
    const int k = tab_strip::TabAt(tabs, tab_count, point.x);
    if (k < 0) return;
    selected = k;
    // The host reports the write back; selecting below clears the others and redraws.
    if (GetPinInt(GuiPinAt(kOffOn)) > 0) SetPinInt(GuiPinAt(kFirstOutput + k), 1);
  }

  void OnGuiPinChanged(GuiPinHandle* handle) override {
    const int32_t pin = handle->index;
    switch (pin) {
      case kColors:
        ReadColours();
        break;
      case kLabels:
        ReadLabels();
        break;
      case kSplit:
        ReadSplitWidths();
        LayOut();
        break;
      case kHeight:
        height = ToInt16(GetPinInt(GuiPinAt(kHeight)));
        if (height < 1)
          SetPinInt(GuiPinAt(kHeight), 20);  // the reported write lays out
        else
          LayOut();
        break;
      case kBorder:
        border = ToInt16(GetPinInt(GuiPinAt(kBorder)));
        LayOut();
        break;
      case kStretch:
        stretch = ToInt16(GetPinInt(GuiPinAt(kStretch)));
        LayOut();
        break;
      case kNoDisplay:
        no_display = GetPinInt(GuiPinAt(kNoDisplay)) > 0;
        break;
      case kOffOn:
        SetPinInt(GuiPinAt(kFirstOutput + selected), GetPinInt(GuiPinAt(kOffOn)) > 0 ? 1 : 0);
        break;
      default:
        if (pin >= kFirstOutput && pin <= kLastOutput && GetPinInt(GuiPinAt(pin)) == 1)
          Select(pin - kFirstOutput);
        break;
    }
    CallGuiHost(GUI_HOST_REDRAW);
  }

 private:
  void Select(int k) {
    for (int32_t out = kFirstOutput; out <= kLastOutput; ++out)
      if (out != kFirstOutput + k) SetPinInt(GuiPinAt(out), 0);
    selected = k;
    CallGuiHost(GUI_HOST_REDRAW);
  }

  // Reads a text pin; an empty one is given its default text. True when it had a text.
  bool ReadText(int32_t pin, const char* default_text, std::string* text) {
    *text = GetPinText(GuiPinAt(pin));
    if (!text->empty()) return true;
    SetPinText(GuiPinAt(pin), default_text);
    return false;
  }

  void ReadColours() {
    no_display = GetPinInt(GuiPinAt(kNoDisplay)) > 0;
    std::string text;
    if (!ReadText(kColors, kDefaultColors, &text)) text = kDefaultColors;
    const std::vector<int32_t> items = value_lists::SplitIntList(text, ",");
    if (items.size() < 3 * kColourCount) {
      // The reported write of the default text sets the colours.
      SetPinText(GuiPinAt(kColors), kDefaultColors);
      return;
    }
    for (int k = 0; k < kColourCount; ++k)
      colour[k] = drawing::makeArgb(255, items[3 * k], items[3 * k + 1], items[3 * k + 2]);
  }

  // No layout follows: new tabs keep their last rectangles until a layout input changes.
  void ReadLabels() {
    std::string text;
    if (!ReadText(kLabels, kDefaultLabels, &text)) return;
    labels = tab_strip::SplitTexts(text);
    tab_count = static_cast<int16_t>(std::min<std::size_t>(labels.size(), kMaxTabs));
  }

  void ReadSplitWidths() {
    std::string text;
    if (!ReadText(kSplit, kDefaultSplit, &text)) return;
    split_widths = value_lists::SplitIntList(text, ",");
  }

  void LayOut() { tab_strip::LayOutTabs(border, stretch, height, split_widths, tab_count, tabs); }

  bool no_display = false;
  int16_t border = 0;
  int16_t tab_count = 0;
  int16_t height = 0;
  int16_t stretch = 0;
  drawing::GdiplusSession session;
  drawing::ARGB colour[kColourCount];
  std::vector<std::string> labels;
  std::vector<int32_t> split_widths;
  tab_strip::TabRect tabs[kMaxTabs];
  int selected = 0;
};

}  // namespace

DEFINE_MODULE_EXPORTS(kIdentity, Module, GuiModule)
