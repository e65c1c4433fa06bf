// A trial's GUI traffic: pin writes, panel opening and closing, painting, pointer
// gestures and idle ticks, with scripted answers to whatever dialog a step opens.
#include <algorithm>

#include "platform/test_dialogs.h"
#include "platform/test_gdiplus.h"
#include "platform/test_surface.h"
#include "plughost/validate_sweep.h"

namespace plughost::sweep {

void Trial::StartGui() {
  if (!inst_ || !inst_->has_gui() || gui_started_) return;
  g_current = this;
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
    static const int kSizes[][2] = {{0, 0}, {1, 1}, {0, 120}, {120, 0}, {3, 3}, {24, 300}, {200, 40}, {640, 480}};
    const double r = rng_.Unit();
    if (r < 0.4) {
      GuiWrite(rng_.Chance(0.3));
    } else if (r < 0.55) {
      if (!panel_open_) {
        const auto& s = kSizes[rng_.Below(8)];
        panel_.width = s[0];
        panel_.height = s[1];
        panel_.GuiHandle = nullptr;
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
      platform::Surface surface(s[0], s[1]);
      const int gdi = platform::LiveGdiObjects(), gdiplus = platform::LiveGdiplusObjects();
      inst_->DispatchGui(GUI_OP_PAINT, 0, reinterpret_cast<intptr_t>(surface.dc()), &panel_);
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
      inst_->DispatchGui(GUI_OP_POINTER_DOWN, flags, reinterpret_cast<intptr_t>(&pt), &panel_);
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
}


}  // namespace plughost::sweep
