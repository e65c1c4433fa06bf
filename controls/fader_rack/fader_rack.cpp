// fader_rack: identity, pin table, the audio part that only sleeps, and the GUI part's
// life: construction, start-up and the reactions to pin changes.
#include "controls/fader_rack/fader_rack.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "controls/value_lists/value_lists.h"
#include "host/exports.h"
#include "host/pin_rows.h"
#include "host/sleeping_module.h"
#include "platform/win_clock.h"

using namespace fader_rack;

namespace fader_rack {

std::string& SharedInfoText() {
  static std::string text;
  return text;
}

int32_t Saturate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int32_t TruncateToPixel(float value) {
  if (std::isnan(value) || value <= static_cast<float>(INT32_MIN)) return INT32_MIN;
  if (value >= static_cast<float>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(value);
}

}  // namespace fader_rack

namespace {

// A "Reset" or "Randomize" report acts above this value.
constexpr float kTriggerAbove = 0.0001f;

const kit::ModuleIdentity kIdentity = {
    .name = "fader_rack",
    .id = "fader_rack",
    .about = "Slider rack by the suite's developers",
    .module_tag = 0x4644524B,  // "FDRK"
    .module_flags = 0x180,
    .extra_flags = 0x200,
};

}  // namespace

class Module : public kit::SleepingModule<Module> {
 public:
  using SleepingModule::SleepingModule;

 private:
  friend SleepingModule;
  using R = kit::PinRow<Module>;
  static constexpr const char* kPercentRange = "range: 0,100";
  static constexpr R kPinRows[] = {
      kit::GuiRow<Module>(kInfoOut, "Info Out", DR_OUT, DT_STRING),
      kit::GuiRow<Module>(kSliderColour, "Slider Colour", DR_IN, DT_STRING),
      kit::GuiRow<Module>(kOrientation, "ORIENTATION", DR_IN, DT_FLAG),
      kit::GuiRow<Module>(kStyle, "Style", DR_IN, DT_CHOICE, nullptr, kPercentRange),
      kit::GuiRow<Module>(kSliderSize, "Slider Size", DR_IN, DT_CHOICE, nullptr, kPercentRange),
      kit::GuiRow<Module>(kResetIn, "Reset", DR_IN, DT_FLOAT32),
      kit::GuiRow<Module>(kRandomizeIn, "Randomize", DR_IN, DT_FLOAT32),
      kit::GuiRow<Module>(kRandMax, "Rand Max", DR_IN, DT_STRING),
      kit::GuiRow<Module>(kRandMin, "Rand Min", DR_IN, DT_STRING),
      kit::GuiRow<Module>(kIncrementMode, "Increment Mode", DR_IN, DT_STRING),
      kit::GuiRow<Module>(kDivisions, "Divisions", DR_IN, DT_STRING),
      kit::GuiRow<Module>(kDefaultAmounts, "Default Amounts", DR_IN, DT_STRING),
      kit::GuiRow<Module>(kLabels, "Labels", DR_IN, DT_STRING),
      kit::GuiRow<Module>(kOut1 + 0, "Out 1", DR_OUT, DT_FLOAT32),
      kit::GuiRow<Module>(kOut1 + 1, "Out 2", DR_OUT, DT_FLOAT32),
      kit::GuiRow<Module>(kOut1 + 2, "Out 3", DR_OUT, DT_FLOAT32),
      kit::GuiRow<Module>(kOut1 + 3, "Out 4", DR_OUT, DT_FLOAT32),
      kit::GuiRow<Module>(kOut1 + 4, "Out 5", DR_OUT, DT_FLOAT32),
      kit::GuiRow<Module>(kOut1 + 5, "Out 6", DR_OUT, DT_FLOAT32),
      kit::GuiRow<Module>(kOut1 + 6, "Out 7", DR_OUT, DT_FLOAT32),
      kit::GuiRow<Module>(kOut1 + 7, "Out 8", DR_OUT, DT_FLOAT32),
      kit::GuiRow<Module>(kOut1 + 8, "Out 9", DR_OUT, DT_FLOAT32),
      kit::GuiRow<Module>(kOut10, "Out 10", DR_OUT, DT_FLOAT32),
      kit::GuiRow<Module>(kSliderTotal, "Slider Total", DR_IN, DT_CHOICE, nullptr, "range: 1,10"),
      kit::GuiRow<Module>(kResetOut, "Reset", DR_OUT, DT_FLOAT32),
      kit::GuiRow<Module>(kRandomizeOut, "Randomize", DR_OUT, DT_FLOAT32),
      kit::GuiRow<Module>(kMasterEnable, "Master Enable", DR_IN, DT_FLAG),
  };
  static_assert(kit::RowsAgree(kPinRows));
  static_assert(std::size(kPinRows) == 27);
};

GuiModule::GuiModule(HostCallback host, intptr_t hostCookie) : GuiBase(host, hostCookie) {
  CallGuiHost(GUI_HOST_SET_DEFAULT_SIZE, 100, 200);
  CallGuiHost(GUI_HOST_OP_11, 0, 0);
  CallGuiHost(GUI_HOST_OP_13, 3, 0);
}

GuiModule::~GuiModule() { SetIdleCalls(false); }

void GuiModule::OnGuiStart() {
  GuiBase::OnGuiStart();
  m_busy = true;
  m_fine_factor = 0.01f;

  m_master = GetPinInt(GuiPinAt(kMasterEnable)) != 0;
  if (m_master) {
    SharedInfoText().clear();
    m_info_text.clear();
  }
  SetIdleCalls(m_master);

  m_horizontal = GetPinInt(GuiPinAt(kOrientation)) != 0;
  ReadSliderTotal();

  const Colour hundred{100, 100, 100};
  m_style = {100, 100, 100, 100, 100, 100, 100, 100, hundred, hundred, hundred};
  LoadColours();
  ApplyStyle(GetPinInt(GuiPinAt(kStyle)));

  ResetLists();
  LoadLists();
  m_slider_size = GetPinInt(GuiPinAt(kSliderSize));

  m_last_press = static_cast<int32_t>(clock());
  m_double_click_ms = 238;
  m_repeat_ms = 142;
  m_repeating = false;

  CallGuiHost(GUI_HOST_OP_11, 0, 0);
  Redraw();
  m_busy = false;
}

void GuiModule::ReadSliderTotal() {
  if (GetPinInt(GuiPinAt(kSliderTotal)) < 1) SetPinInt(GuiPinAt(kSliderTotal), 1);
  // Held in 0..10, so a count the host did not take back cannot wrap the 16-bit field.
  m_slider_total =
      static_cast<int16_t>(std::clamp(GetPinInt(GuiPinAt(kSliderTotal)), 0, kMaxSliders));
}

void GuiModule::OnGuiPinChanged(GuiPinHandle* handle) {
  // The host reports our own writes too; those made while we update are ours.
  if (m_busy || !handle) return;
  const int32_t row = handle->index;
  using value_lists::ParseFloatList;
  switch (row) {
    case kSliderColour:
      LoadColours();
      ApplyStyle(GetPinInt(GuiPinAt(kStyle)));
      Redraw();
      break;
    case kOrientation:
      m_horizontal = GetPinInt(GuiPinAt(kOrientation)) != 0;
      Redraw();
      break;
    case kStyle:
      ApplyStyle(GetPinInt(GuiPinAt(kStyle)));
      Redraw();
      break;
    case kSliderSize:
      m_slider_size = GetPinInt(GuiPinAt(kSliderSize));
      Redraw();
      break;
    case kResetIn:
    case kResetOut:
      if (GetPinFloat(GuiPinAt(row)) > kTriggerAbove) {
        ResetAll();
        Redraw();
      }
      break;
    case kRandomizeIn:
    case kRandomizeOut:
      if (GetPinFloat(GuiPinAt(row)) > kTriggerAbove) {
        RandomizeAll();
        Redraw();
      }
      break;
    case kRandMax:
      ParseFloatList(GetPinText(GuiPinAt(row)), m_rand_max, ",");
      Redraw();
      break;
    case kRandMin:
      ParseFloatList(GetPinText(GuiPinAt(row)), m_rand_min, ",");
      Redraw();
      break;
    case kDefaultAmounts:
      ParseFloatList(GetPinText(GuiPinAt(row)), m_default_amounts, ",");
      Redraw();
      break;
    case kIncrementMode:
      ParseFloatList(GetPinText(GuiPinAt(row)), m_increments, ",");
      break;
    case kDivisions:
      value_lists::ParseIntList(GetPinText(GuiPinAt(row)), m_divisions, ",");
      Redraw();
      break;
    case kLabels:
      value_lists::ParseTextList(GetPinText(GuiPinAt(row)), m_labels, ",");
      break;
    case kSliderTotal:
      ReadSliderTotal();
      Redraw();
      break;
    case kMasterEnable:
      m_master = GetPinInt(GuiPinAt(kMasterEnable)) != 0;
      SetIdleCalls(m_master);
      break;
    default:
      if (row >= kOut1 && row <= kOut10) Redraw();
      break;
  }
}

DEFINE_MODULE_EXPORTS(kIdentity, Module, GuiModule)
