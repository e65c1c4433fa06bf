// menu_picker: a one-line list selector. It shows the current item of the list the patch
// gives its "List Out" pin; a click opens a popup menu of every item in columns, and in
// arrow mode two arrows at the left edge step through the list, repeating while held.
// Everything lives in the GUI part; the audio part only sleeps.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "controls/drawing/drawing.h"
#include "controls/value_lists/value_lists.h"
#include "host/enum_list.h"
#include "host/exports.h"
#include "host/kit.h"
#include "host/pin_rows.h"
#include "host/sleeping_module.h"
#include "platform/win_clock.h"
#include "platform/win_crt.h"
#include "platform/win_menus.h"

namespace {

enum PinId : int32_t {
  kListOut = 0,
  kMenuColumnSize = 1,
  kSettings = 2,
  kDefMinMax = 3,
  kTextColor1 = 4,
  kTextColor2 = 5,
  kTextColor3 = 6,
  kInfoOut = 7,
  kLabel = 8,
  kRandom = 9,
  kDefault = 10,
  kFontName = 11,
  kFontSize = 12,
  kFontStyle = 13,
  kAntiAlias = 14,
  kNoDropShadow = 15,
};

const kit::ModuleIdentity kIdentity = {
    .name = "menu_picker",
    .id = "menu_picker",
    .about = "Popup list by the suite's developers",
    .module_tag = 0x4D4E5550,  // "MNUP"
    .module_flags = 0x180,
};

constexpr const char* kFontNames =
    "Arial=0,Verdana=1,Times New Roman=2,Helvetica=3,Tahoma=4,Comic Sans MS=5,Georgia=6,"
    "Courier New=7,Impact=8,Lucida Console=9,Trebuchet MS=10,MS Sans Serif=11,Arial Black=12";
constexpr const char* kFontStyles = "Normal=0,Bold=1,Italic=2,Bold Italic=3,Underline=4";

constexpr const char* kDefaultSettings = "1,15,4,6,12,2";
constexpr const char* kDefaultDefMinMax = "0,0,30";
constexpr const char* kDefaultColour[3] = {"150,0,0,0", "255,103,155,241", "255,250,250,250"};

// A list longer than any menu can show (a range of billions) is cut here.
constexpr int32_t kMaxItems = 4096;
// The owner-window search gives up after this many parents.
constexpr int kMaxWindowDepth = 64;
constexpr float kTriggerAbove = 0.1f;

// Sums of settings a patch may set to anything: held at the ends of the int range.
int32_t Saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

class Module : public kit::SleepingModule<Module> {
 public:
  using SleepingModule::SleepingModule;

 private:
  friend SleepingModule;
  static constexpr kit::PinRow<Module> kPinRows[] = {
      kit::GuiRow<Module>(kListOut, "List Out", DR_OUT, DT_CHOICE, "0"),
      kit::GuiRow<Module>(kMenuColumnSize, "Menu Column Size", DR_IN, DT_CHOICE, nullptr, "range 0,200"),
      kit::GuiRow<Module>(kSettings, "Settings", DR_IN, DT_STRING),
      kit::GuiRow<Module>(kDefMinMax, "DEF Min Max", DR_IN, DT_STRING),
      kit::GuiRow<Module>(kTextColor1, "Text Color1", DR_IN, DT_STRING),
      kit::GuiRow<Module>(kTextColor2, "Text Color2", DR_IN, DT_STRING),
      kit::GuiRow<Module>(kTextColor3, "Text Color3", DR_IN, DT_STRING),
      kit::GuiRow<Module>(kInfoOut, "Info Out", DR_OUT, DT_STRING),
      kit::GuiRow<Module>(kLabel, "Label", DR_IN, DT_STRING),
      kit::GuiRow<Module>(kRandom, "Random", DR_OUT, DT_FLOAT32),
      kit::GuiRow<Module>(kDefault, "Default", DR_OUT, DT_FLOAT32),
      kit::GuiRow<Module>(kFontName, "Font Name", DR_IN, DT_CHOICE, nullptr, kFontNames),
      kit::GuiRow<Module>(kFontSize, "Font Size", DR_IN, DT_CHOICE, nullptr, "range 8,200"),
      kit::GuiRow<Module>(kFontStyle, "Font Style", DR_IN, DT_CHOICE, nullptr, kFontStyles),
      kit::GuiRow<Module>(kAntiAlias, "Anti Alias", DR_IN, DT_FLAG),
      kit::GuiRow<Module>(kNoDropShadow, "No Drop Shadow", DR_IN, DT_FLAG),
  };
  static_assert(kit::RowsAgree(kPinRows));
};

class GuiModule : public GuiBase {
 public:
  GuiModule(HostCallback host, intptr_t hostCookie) : GuiBase(host, hostCookie) {
    SetTriangles();
    CallGuiHost(GUI_HOST_SET_DEFAULT_SIZE, 50, 25);
    CallGuiHost(GUI_HOST_OP_11, 0, 0);
    CallGuiHost(GUI_HOST_OP_13, 3, 0);
  }

  void OnGuiStart() override {
    previous_pressed = false;
    next_pressed = false;
    arrows_shown = true;
    locked = false;
    S = 15;
    T = 2;
    first_delay = 625;
    interval = 350;
    crt::srand(static_cast<unsigned>(std::time(nullptr)));
    GuiBase::OnGuiStart();
    CallGuiHost(GUI_HOST_OP_11, 0, 0);
    RebuildItems();
    column_size = GetPinInt(GuiPinAt(kMenuColumnSize));
    if (column_size == 0) {
      column_size = 10;
      SetPinInt(GuiPinAt(kMenuColumnSize), 10);
    }
    no_shadow = GetPinInt(GuiPinAt(kNoDropShadow)) != 0;
    ParseSettings();
    ParseDefMinMax();
    RebuildStyle();
  }

  void PaintControl(intptr_t deviceContext, GuiPanelInfo*) override {
    if (item_count == 0) return;
    HDC hdc = reinterpret_cast<HDC>(deviceContext);
    if (arrows_shown) {
      text_style.drawShadowedText(hdc, current_text.c_str(), static_cast<int16_t>(Saturate(int64_t{S} - 1)),
                                  static_cast<int16_t>(Saturate(int64_t{T} + 1)), true, no_shadow);
      text_style.drawArrow(hdc, previous_triangle, previous_pressed ? 1 : 0, 3);
      text_style.drawArrow(hdc, next_triangle, next_pressed ? 1 : 0, 3);
    } else {
      text_style.drawShadowedText(hdc, current_text.c_str(), 0, 0, true, no_shadow);
    }
  }

  void OnPointerDown(GuiPanelInfo* panel, int32_t, GuiPoint point) override {
    if (locked || item_count == 0) return;
    if (arrows_shown && point.x <= S) {
      PressArrow(point.y < B ? kPrevious : kNext);
    } else {
      RunPopup(panel, point);
    }
    std::string info = GetPinText(GuiPinAt(kLabel));
    info += " - ";
    info += current_text;
    SetPinText(GuiPinAt(kInfoOut), info.c_str());
    CallGuiHost(GUI_HOST_REDRAW);
  }

  void OnPointerUp(GuiPanelInfo*, int32_t, GuiPoint) override {
    CallGuiHost(GUI_HOST_SET_IDLE_CALLS, 0);
    previous_pressed = false;
    next_pressed = false;
    CallGuiHost(GUI_HOST_REDRAW);
  }

  int32_t OnIdleTick() override {
    const std::clock_t now = std::clock();
    if (now > first_step_time && now > next_step_time) {
      next_step_time = now + interval;
      Step(repeat_direction);
    }
    CallGuiHost(GUI_HOST_REDRAW);
    return 1;
  }

  void OnGuiPinChanged(GuiPinHandle* handle) override {
    switch (handle->index) {
      case kListOut:
        RebuildItems();
        break;
      case kMenuColumnSize:
        column_size = GetPinInt(GuiPinAt(kMenuColumnSize));
        if (column_size == 0) {
          column_size = 1;
          SetPinInt(GuiPinAt(kMenuColumnSize), 1);
        }
        break;
      case kSettings:
        ParseSettings();
        break;
      case kDefMinMax:
        ParseDefMinMax();
        break;
      case kTextColor1:
      case kTextColor2:
      case kTextColor3:
      case kFontName:
      case kFontSize:
      case kFontStyle:
      case kAntiAlias:
        RebuildStyle();
        break;
      case kRandom:
        if (GetPinFloat(GuiPinAt(kRandom)) > kTriggerAbove) PickRandom();
        break;
      case kDefault:
        if (GetPinFloat(GuiPinAt(kDefault)) > kTriggerAbove) PickDefault();
        break;
      case kNoDropShadow:
        no_shadow = GetPinInt(GuiPinAt(kNoDropShadow)) != 0;
        break;
      default:
        break;
    }
    CallGuiHost(GUI_HOST_REDRAW);
  }

 private:
  enum Direction { kPrevious, kNext };

  void RebuildItems() {
    item_texts.clear();
    item_values.clear();
    it_enum_list items(GetPinItemList(GuiPinAt(kListOut)));
    for (items.First(); !items.IsDone() && static_cast<int32_t>(item_values.size()) < kMaxItems;
         items.Next()) {
      const EnumEntry& entry = items.CurrentItem();
      item_values.push_back(entry.value);
      std::string text;
      text.reserve(entry.text.size());
      for (wchar_t c : entry.text) text.push_back(static_cast<char>(static_cast<unsigned char>(c & 0xFF)));
      item_texts.push_back(std::move(text));
    }
    item_count = static_cast<int32_t>(item_values.size());
    const int32_t value = GetPinInt(GuiPinAt(kListOut));
    const auto found = std::find(item_values.begin(), item_values.end(), value);
    current_index = found == item_values.end() ? 0 : static_cast<int32_t>(found - item_values.begin());
    if (current_index < item_count) current_text = item_texts[current_index];
  }

  void Select(int32_t k) {
    current_index = k;
    current_text = item_texts[k];
    SetPinInt(GuiPinAt(kListOut), item_values[k]);
  }

  // One step of an arrow, wrapping at both ends; nothing once the list is empty.
  void Step(Direction direction) {
    if (item_count <= 0) return;
    int32_t k = direction == kPrevious ? current_index - 1 : current_index + 1;
    if (k < 0) k = item_count - 1;
    if (k >= item_count) k = 0;
    Select(k);
  }

  void PressArrow(Direction direction) {
    (direction == kPrevious ? previous_pressed : next_pressed) = true;
    Step(direction);
    repeat_direction = direction;
    const std::clock_t now = std::clock();
    next_step_time = now + interval;
    first_step_time = now + first_delay;
    CallGuiHost(GUI_HOST_SET_IDLE_CALLS, 1);
  }

  // The first native window up the panel's parent chain. The chain ends at a parent of 0,
  // at one that repeats, or after kMaxWindowDepth steps: no window then.
  intptr_t FindOwnerWindow(intptr_t handle) {
    const intptr_t start = handle;
    for (int step = 0; step < kMaxWindowDepth; ++step) {
      const intptr_t parent = CallGuiHost(GUI_HOST_GET_PARENT_HANDLE, 0, handle);
      if (parent == 0 || parent == handle || parent == start) return 0;
      handle = parent;
      if (const intptr_t window = CallGuiHost(GUI_HOST_GET_NATIVE_WINDOW, 0, handle)) return window;
    }
    return 0;
  }

  void RunPopup(GuiPanelInfo* panel, GuiPoint point) {
    const intptr_t panel_handle = panel ? reinterpret_cast<intptr_t>(panel->GuiHandle) : 0;
    const intptr_t owner = FindOwnerWindow(panel_handle);
    if (!owner) return;  // no window to own a menu: as if it was dismissed
    GuiPoint screen = point;
    CallGuiHost(GUI_HOST_POINT_TO_SCREEN, 0, panel_handle, &screen);

    HMENU menu = CreatePopupMenu();
    BOOL animation = 0, fade = 0;
    SystemParametersInfoA(SPI_GETMENUANIMATION, 0, &animation, 0);
    SystemParametersInfoA(SPI_GETMENUFADE, 0, &fade, 0);
    SystemParametersInfoA(SPI_SETMENUANIMATION, 0, reinterpret_cast<void*>(1), SPIF_SENDCHANGE);
    SystemParametersInfoA(SPI_SETMENUFADE, 0, reinterpret_cast<void*>(1), SPIF_SENDCHANGE);

    // Each column holds column-size items: an item opens a new one once the counter has
    // passed column size - 2.
    const int64_t column_end = int64_t{column_size} - 2;
    int64_t counter = -1;
    for (int32_t i = 0; i < item_count; ++i) {
      UINT flags = MF_STRING;
      if (counter > column_end) {
        flags |= MF_MENUBARBREAK;
        counter = 0;
      } else {
        ++counter;
      }
      if (item_texts[i] == current_text) flags |= MF_CHECKED;
      AppendMenuA(menu, flags, static_cast<UINT_PTR>(i) + 1, item_texts[i].c_str());
    }
    const int64_t chosen = int64_t{TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY, screen.x,
                                                    screen.y, reinterpret_cast<HWND>(owner), nullptr)} - 1;
    if (chosen >= 0 && chosen < item_count) {
      current_text = item_texts[chosen];
      SetPinInt(GuiPinAt(kListOut), item_values[chosen]);
    }
    DestroyMenu(menu);
    SystemParametersInfoA(SPI_SETMENUANIMATION, 0, reinterpret_cast<void*>(static_cast<intptr_t>(animation)),
                          SPIF_SENDCHANGE);
    SystemParametersInfoA(SPI_SETMENUFADE, 0, reinterpret_cast<void*>(static_cast<intptr_t>(fade)),
                          SPIF_SENDCHANGE);
  }

  void PickRandom() {
    int32_t upper = random_upper;
    if (upper < 1) upper = 1;
    if (upper > item_count) upper = item_count;
    int32_t lower = random_lowest;
    if (lower >= upper) lower = upper - 1;
    // Nothing to draw when the range holds no index but the current one.
    if (upper - lower == 1 && lower == current_index) return;
    int32_t k = current_index;
    while (k == current_index) k = lower + crt::rand() % (upper - lower);
    if (k < 0 || k >= item_count) return;
    Select(k);
  }

  void PickDefault() {
    if (item_count == 0 || default_index < 0) return;
    if (default_index > item_count - 1) default_index = static_cast<int16_t>(item_count - 1);
    const int32_t k = default_index;
    current_text = item_texts[k];
    SetPinInt(GuiPinAt(kListOut), item_values[k]);
  }

  void ParseSettings() {
    const std::string text = GetPinText(GuiPinAt(kSettings));
    if (text.empty()) {
      SetPinText(GuiPinAt(kSettings), kDefaultSettings);
      return;
    }
    const std::vector<int32_t> items = value_lists::SplitIntList(text, ",");
    auto item = [&](std::size_t i, int32_t fallback) { return i < items.size() ? items[i] : fallback; };
    const int32_t mode = items[0];
    arrows_shown = mode != 1 && mode != 2;
    locked = mode == 2;
    S = item(1, 15);
    T = item(2, 6);
    H = item(3, 6);
    W = item(4, 12);
    G = item(5, 2);
    SetTriangles();
  }

  void SetTriangles() {
    D = Saturate(int64_t{G} + H);
    B = Saturate(int64_t{T} + D);
    const int32_t top_of_previous_base = Saturate(int64_t{T} + H);
    const int32_t tip_of_next = Saturate(int64_t{T} + D + H);
    previous_triangle[0] = {W / 2, T};
    previous_triangle[1] = {W, top_of_previous_base};
    previous_triangle[2] = {0, top_of_previous_base};
    next_triangle[0] = {W / 2, tip_of_next};
    next_triangle[1] = {W, B};
    next_triangle[2] = {0, B};
  }

  void ParseDefMinMax() {
    const std::string text = GetPinText(GuiPinAt(kDefMinMax));
    if (text.empty()) {
      SetPinText(GuiPinAt(kDefMinMax), kDefaultDefMinMax);
      return;
    }
    const std::vector<int32_t> items = value_lists::SplitIntList(text, ",");
    auto item = [&](std::size_t i, int32_t fallback) {
      return static_cast<int16_t>(i < items.size() ? items[i] : fallback);
    };
    default_index = item(0, 0);
    random_lowest = item(1, 0);
    random_upper = item(2, 30);
  }

  void RebuildStyle() {
    const int32_t size = GetPinInt(GuiPinAt(kFontSize));
    if (size < 1 || size > 200) {
      SetPinInt(GuiPinAt(kFontSize), 11);
      return;
    }
    std::vector<int32_t> colours[3];
    for (int c = 0; c < 3; ++c) {
      const std::string text = GetPinText(GuiPinAt(kTextColor1 + c));
      if (text.empty()) {
        SetPinText(GuiPinAt(kTextColor1 + c), kDefaultColour[c]);
        return;
      }
      colours[c] = value_lists::SplitIntList(text, ",");
    }
    const int32_t style_code = GetPinInt(GuiPinAt(kFontStyle));
    const int32_t font = GetPinInt(GuiPinAt(kFontName));
    GetPinInt(GuiPinAt(kAntiAlias));  // read, as the style always was; text is always smoothed
    // The pin's list numbers "Arial Black" 12; the font table has it at 13.
    const int32_t font_index = font == 12 ? 13 : font;
    text_style.setStyle(font_index, style_code, size, colours[0], colours[1], colours[2]);
  }

  // Item list.
  std::vector<std::string> item_texts;
  std::vector<int32_t> item_values;
  int32_t item_count = 0;
  // Current item.
  int32_t current_index = 0;
  std::string current_text;
  int32_t column_size = 10;
  bool no_shadow = false;
  drawing::TextStyle text_style;
  // Settings.
  bool arrows_shown = true;
  bool locked = false;
  int32_t S = 15, T = 2, H = 6, W = 12, G = 2, D = 0, B = 0;
  Gdiplus::GpPoint previous_triangle[3] = {};
  Gdiplus::GpPoint next_triangle[3] = {};
  // DEF Min Max.
  int16_t default_index = 0, random_lowest = 0, random_upper = 30;
  bool previous_pressed = false, next_pressed = false;
  // Auto-repeat.
  std::clock_t first_step_time = 0, next_step_time = 0;
  Direction repeat_direction = kNext;
  std::clock_t first_delay = 625, interval = 350;
};

DEFINE_MODULE_EXPORTS(kIdentity, Module, GuiModule)
