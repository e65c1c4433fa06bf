// Driving a drawn control's GUI part as the host does: panel open and close, painting into
// a real surface, pointer presses. Shared by the GDI+ control suites.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/test_gdiplus.h"
#include "platform/test_surface.h"
#include "tests/common/module_test.h"

namespace control_drive {

// One instance of a control with its GUI part started and its panel of the given size.
class Control {
 public:
  Control(const std::string& module, int width, int height, plughost::Options options = {})
      : panel_{width, height, nullptr} {
    inst_ = testkit::OpenInstance(testkit::LoadModule(module), 44100.0f, 64, options);
  }
  ~Control() {
    if (open_) ClosePanel();
  }

  plughost::Instance& inst() { return *inst_; }
  void Start() { inst_->StartGui(); }
  void OpenPanel() {
    inst_->DispatchGui(GUI_OP_PANEL_OPEN, 0, 0, &panel_);
    open_ = true;
  }
  void ClosePanel() {
    inst_->DispatchGui(GUI_OP_PANEL_CLOSE, 0, 0, &panel_);
    open_ = false;
  }
  // Paints into a fresh transparent surface of the panel's size.
  std::unique_ptr<platform::Surface> Paint() {
    auto surface = std::make_unique<platform::Surface>(panel_.width, panel_.height);
    inst_->DispatchGui(GUI_OP_PAINT, 0, reinterpret_cast<intptr_t>(surface->dc()), &panel_);
    return surface;
  }
  void Press(int x, int y, int flags = 0) { Pointer(GUI_OP_POINTER_DOWN, x, y, flags); }
  void Release(int x, int y, int flags = 0) { Pointer(GUI_OP_POINTER_UP, x, y, flags); }

 private:
  void Pointer(int32_t op, int x, int y, int flags) {
    GuiPoint point{x, y};
    inst_->DispatchGui(op, flags, reinterpret_cast<intptr_t>(&point), &panel_);
  }

  GuiPanelInfo panel_;
  std::unique_ptr<plughost::Instance> inst_;
  bool open_ = false;
};

// The pixels of a surface that hold any ink.
inline int Inked(const platform::Surface& s) {
  int n = 0;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x)
      if (s.Pixel(x, y) >> 24) ++n;
  return n;
}

}  // namespace control_drive
