// The host's side of a control's panel: its size, the pointer, capture, idle calls and
// redraw requests.
#include "platform/test_time.h"
#include "plughost/plughost.h"

namespace plughost {

// Answers the panel-related host calls and returns true only for those ops; result stays 0 except
// for the capture query.
bool Instance::ServeGuiDriving(int32_t op, int32_t index, intptr_t value, intptr_t* result) {
  *result = 0;
  switch (op) {
    case GUI_HOST_REDRAW:
      ++redraw_requests_;
      return true;
    case GUI_HOST_SET_DEFAULT_SIZE:
      has_default_size_ = true;
      // The width comes in index and the height in value.
      default_size_ = {index, static_cast<int32_t>(value)};
      // The default size becomes the panel only until SetPanelSize has set one.
      if (!panel_set_) panel_ = {default_size_.x, default_size_.y, nullptr};
      return true;
    case GUI_HOST_CAPTURE_POINTER:
      pointer_captured_ = true;
      return true;
    case GUI_HOST_RELEASE_POINTER:
      pointer_captured_ = false;
      return true;
    case GUI_HOST_IS_POINTER_CAPTURED:
      *result = pointer_captured_ ? 1 : 0;
      return true;
    case GUI_HOST_SET_IDLE_CALLS:
      idle_calls_ = index != 0;
      return true;
    default:
      return false;
  }
}

void Instance::SetPanelSize(int width, int height) {
  panel_set_ = true;
  panel_ = {width, height, nullptr};
}

void Instance::DispatchPointer(int32_t op, int x, int y, int32_t flags) {
  GuiPoint point{x, y};
  // The module gets a copy, so anything it writes into the panel info leaves panel_ unchanged.
  GuiPanelInfo panel = panel_;
  DispatchGui(op, flags, reinterpret_cast<intptr_t>(&point), &panel);
}

void Instance::PointerDown(int x, int y, int32_t flags) {
  DispatchPointer(GUI_OP_POINTER_DOWN, x, y, flags);
}
void Instance::PointerMove(int x, int y, int32_t flags) {
  DispatchPointer(GUI_OP_POINTER_MOVE, x, y, flags);
}
void Instance::PointerUp(int x, int y, int32_t flags) {
  DispatchPointer(GUI_OP_POINTER_UP, x, y, flags);
}

void Instance::Paint(void* deviceContext) {
  GuiPanelInfo panel = panel_;
  DispatchGui(GUI_OP_PAINT, 0, reinterpret_cast<intptr_t>(deviceContext), &panel);
}

bool Instance::IdleTick() {
  // Idle calls go out only after the module asked for them, and only while gui_ is set.
  if (!idle_calls_ || !gui_) return false;
  DispatchGui(GUI_OP_IDLE);
  return true;
}

int Instance::RunIdle(int ticks, long step_ms) {
  int delivered = 0;
  for (int i = 0; i < ticks; ++i) {
    // The test clock advances on every tick, whether or not a tick is delivered; the returned
    // count is of the delivered ticks.
    platform::test::AdvanceRuntimeClock(step_ms);
    if (IdleTick()) ++delivered;
  }
  return delivered;
}

}  // namespace plughost
