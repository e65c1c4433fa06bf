// A trial's GUI traffic: pin writes, panel opening and closing, painting, pointer
// gestures and idle ticks, with scripted answers to whatever dialog a step opens.
#include <algorithm>

#include "platform/test_dialogs.h"
#include "platform/test_gdiplus.h"
#include "platform/test_menus.h"
#include "platform/test_surface.h"
#include "platform/win_gdiplus.h"
#include "plughost/validate_sweep.h"

namespace plughost::sweep {
namespace {

// Handles of the panel and the window above it, as the host answers them.
constexpr intptr_t kPanelHandle = 0x5000, kParentHandle = 0x5001, kNativeWindow = 0x7000;

// Item lists for a choice row whose items come from the patch: plain and hostile ones
// (ranges reaching the int limits, empty items, no items at all).
const std::wstring kItemLists[] = {L"a,b,c", L"One=1,Two=2,Three=3,Minus=-5", L"", L"range 0,7",
                                   L"range: -3,3", L"range 0,2147483647",
                                   L"range -2147483648,2147483647", L"x,,y=2147483647,z"};

}  // namespace

void Trial::StartGui() {
  if (!inst_ || !inst_->has_gui() || gui_started_) return;
  g_current = this;
  for (const PinPlan& p : sw_.pins)
    if (p.role == Role::kGui && p.row.data_type == DT_CHOICE && !p.row.has_detail) {
      const std::wstring& list = kItemLists[rng_.Below(static_cast<int>(std::size(kItemLists)))];
      inst_->SetGuiPinItemList(p.row.row, list);
      AddNote(inst_->Clock(), p.row.name, "GUI item list of \"" + p.row.name + "\": " +
                                              std::string(list.begin(), list.end()));
    }
  // The panel sits in a native window, or now and then in a chain that finds none.
  panel_.GuiHandle = reinterpret_cast<void*>(kPanelHandle);
  inst_->SetParentHandle(kPanelHandle, kParentHandle);
  if (rng_.Chance(0.8)) inst_->SetNativeWindow(kParentHandle, kNativeWindow);
  else if (rng_.Chance(0.5)) inst_->SetParentHandle(kParentHandle, kPanelHandle);
  inst_->SetScreenOffset(rng_.Below(2000) - 1000, rng_.Below(2000) - 1000);
  AddNote(inst_->Clock(), "", "GUI start");
  inst_->StartGui();
  gui_started_ = true;
}

void Trial::GuiWrite(bool hostile) {
  std::vector<const PinPlan*> rows;
  for (const PinPlan& p : sw_.pins)
    if (p.role == Role::kGui && p.row.direction == DR_IN) rows.push_back(&p);
  if (rows.empty() || rng_.Chance(0.2))
    for (const PinPlan& p : sw_.pins)
      if (p.role == Role::kGui) rows.push_back(&p);
  if (rows.empty()) return;
  const PinPlan& p = *rows[static_cast<std::size_t>(rng_.Below(static_cast<int>(rows.size())))];
  const int row = p.row.row;
  hostile_used_ = hostile_used_ || hostile;  // a GUI value may reach the audio part
  std::string d;
  switch (p.row.data_type) {
    case DT_STRING: {
      const std::string text = TextValue(p, hostile);
      d = Abbreviate(text);
      inst_->WriteGuiPinText(row, text);
      break;
    }
    case DT_FLOAT32:
    case DT_FSAMPLE: {
      double v = 0;
      if (hostile) {
        v = StaticValue(p, true, &d);
      } else if (p.hi > p.lo) {
        v = p.lo + (p.hi - p.lo) * rng_.Unit();
        d = Number(v);
      } else {
        v = p.values.empty() ? 0 : rng_.Pick(p.values);
        d = Number(v);
      }
      inst_->WriteGuiPinFloat(row, static_cast<float>(v));
      break;
    }
    default: {
      int32_t v = 0;
      if (hostile) v = rng_.Pick(std::vector<int32_t>{-1, 32767, -32768, 1000, 2147483647, -2147483647 - 1});
      else if (p.integer) v = static_cast<int32_t>(p.lo) + rng_.Below(static_cast<int>(p.hi - p.lo) + 1);
      else v = p.values.empty() ? 0 : static_cast<int32_t>(rng_.Pick(p.values));
      d = std::to_string(v);
      inst_->WriteGuiPinInt(row, v);
      break;
    }
  }
  AddNote(inst_->Clock(), p.row.name, "GUI pin \"" + p.row.name + "\" (row " + std::to_string(row) + ") = " + d);
}

void Trial::GuiSteps(int count) {
  if (!inst_ || !inst_->gui_record()) return;
  g_current = this;
  StartGui();
  for (int i = 0; i < count; ++i) {
    ++sw_.report->gui_ops;
    // Whatever dialog this step opens: cancelled, or a path inside the temporary folder.
    platform::test::ResetDialogs();
    if (rng_.Chance(0.5) && !sw_.dialog_paths.empty()) platform::test::ScriptDialogAnswer(rng_.Pick(sw_.dialog_paths));
    else platform::test::ScriptDialogCancel();
    // Whatever popup menu it opens: dismissed, or an item picked (perhaps one it lacks).
    platform::test::ResetMenus();
    if (rng_.Chance(0.5)) platform::test::ScriptMenuPick(rng_.Below(12));
    else platform::test::ScriptMenuDismiss();
    static const int kSizes[][2] = {{0, 0}, {1, 1}, {0, 120}, {120, 0}, {3, 3}, {24, 300}, {200, 40}, {640, 480}};
    const double r = rng_.Unit();
    if (r < 0.4) {
      GuiWrite(rng_.Chance(0.3));
    } else if (r < 0.55) {
      if (!panel_open_) {
        const auto& s = kSizes[rng_.Below(8)];
        panel_.width = s[0];
        panel_.height = s[1];
        panel_.GuiHandle = reinterpret_cast<void*>(kPanelHandle);
        AddNote(inst_->Clock(), "", "GUI panel open " + std::to_string(s[0]) + "x" + std::to_string(s[1]));
        inst_->DispatchGui(GUI_OP_PANEL_OPEN, 0, 0, &panel_);
        panel_open_ = true;
      } else {
        AddNote(inst_->Clock(), "", "GUI panel close");
        inst_->DispatchGui(GUI_OP_PANEL_CLOSE, 0, 0, &panel_);
        panel_open_ = false;
      }
    } else if (r < 0.72) {
      const auto& s = kSizes[rng_.Below(8)];
      panel_.width = s[0];
      panel_.height = s[1];
      AddNote(inst_->Clock(), "", "GUI paint " + std::to_string(s[0]) + "x" + std::to_string(s[1]));
      // Into a real surface of the panel's size (an empty one for an empty panel);
      // whatever the paint made must be gone when it returns.
      // GDI+ runs around it, as another module or the host keeps it running for a control
      // that starts none of its own.
      platform::Surface surface(s[0], s[1]);
      Gdiplus::GdiplusStartupInput input;
      ULONG_PTR token = 0;
      Gdiplus::GdiplusStartup(&token, &input, nullptr);
      const int gdi = platform::LiveGdiObjects(), gdiplus = platform::LiveGdiplusObjects();
      inst_->DispatchGui(GUI_OP_PAINT, 0, reinterpret_cast<intptr_t>(surface.dc()), &panel_);
      Gdiplus::GdiplusShutdown(token);
      if (platform::LiveGdiObjects() != gdi || platform::LiveGdiplusObjects() != gdiplus)
        Flag(Check::kDrawingLeak, "a paint left " + std::to_string(platform::LiveGdiObjects() - gdi) +
                                      " GDI and " + std::to_string(platform::LiveGdiplusObjects() - gdiplus) +
                                      " GDI+ objects alive");
    } else if (r < 0.88) {
      // A press, a drag and a release, inside the panel or past its edges.
      static const int32_t kFlags[] = {0, GUI_KEY_SHIFT, GUI_KEY_CONTROL, GUI_KEY_SHIFT | GUI_KEY_CONTROL};
      const int32_t flags = kFlags[rng_.Below(4)];
      auto point = [&] {
        return GuiPoint{rng_.Below(panel_.width + 40) - 20, rng_.Below(panel_.height + 40) - 20};
      };
      GuiPoint pt = point();
      AddNote(inst_->Clock(), "", "GUI pointer down/move/up from " + std::to_string(pt.x) + "," + std::to_string(pt.y));
      const int menus = platform::test::LiveMenus();
      inst_->DispatchGui(GUI_OP_POINTER_DOWN, flags, reinterpret_cast<intptr_t>(&pt), &panel_);
      if (platform::test::LiveMenus() != menus)
        Flag(Check::kDrawingLeak, "a press left " + std::to_string(platform::test::LiveMenus() - menus) +
                                      " popup menus alive");
      const int moves = rng_.Below(4);
      for (int m = 0; m < moves; ++m) {
        pt = point();
        inst_->DispatchGui(GUI_OP_POINTER_MOVE, flags, reinterpret_cast<intptr_t>(&pt), &panel_);
      }
      pt = point();
      if (rng_.Chance(0.9)) inst_->DispatchGui(GUI_OP_POINTER_UP, flags, reinterpret_cast<intptr_t>(&pt), &panel_);
    } else {
      AddNote(inst_->Clock(), "", "GUI idle tick");
      inst_->DispatchGui(GUI_OP_IDLE);
    }
  }
  platform::test::ResetDialogs();
  platform::test::ResetMenus();
}


}  // namespace plughost::sweep
