// Opening a slider rack through the stand-in host with its pins set before the start,
// and reading its pictures back.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/common/module_test.h"
#include "platform/test_surface.h"
#include "platform/test_time.h"

namespace rack {

enum Row {
  kInfoOut = 0, kSliderColour = 1, kOrientation = 2, kStyle = 3, kSliderSize = 4,
  kResetIn = 5, kRandomizeIn = 6, kRandMax = 7, kRandMin = 8, kIncrementMode = 9,
  kDivisions = 10, kDefaultAmounts = 11, kLabels = 12, kOut1 = 13, kSliderTotal = 23,
  kResetOut = 24, kRandomizeOut = 25, kMasterEnable = 26,
};

// Distinct colours: fill, mark, thumb.
constexpr const char* kColours = "10,20,30,40,50,60,70,80,90";
constexpr uint32_t kFill = 0xFF0A141E, kMark = 0xFF28323C, kThumb = 0xFF46505A;

struct RackSetup {
  int style = 0;
  int size = 20;
  int total = 3;
  bool horizontal = false;
  bool master = false;
  std::string colours = kColours;
  std::vector<std::pair<int, std::string>> texts;  // further text pins
  std::vector<float> outputs;                       // Out 1, Out 2, ...
};

inline std::unique_ptr<plughost::Instance> OpenRack(
    const RackSetup& s, std::shared_ptr<plughost::Library> lib = testkit::LoadModule("fader_rack")) {
  auto inst = testkit::OpenInstance(std::move(lib), 44100.0f, 64);
  inst->WriteGuiPinInt(kStyle, s.style);
  inst->WriteGuiPinInt(kSliderSize, s.size);
  inst->WriteGuiPinInt(kSliderTotal, s.total);
  inst->WriteGuiPinInt(kOrientation, s.horizontal ? 1 : 0);
  inst->WriteGuiPinInt(kMasterEnable, s.master ? 1 : 0);
  inst->WriteGuiPinText(kSliderColour, s.colours);
  for (const auto& [row, text] : s.texts) inst->WriteGuiPinText(row, text);
  for (std::size_t i = 0; i < s.outputs.size(); ++i)
    inst->WriteGuiPinFloat(kOut1 + static_cast<int>(i), s.outputs[i]);
  inst->StartGui();
  return inst;
}

struct Rect {
  int x0, y0, x1, y1;  // left/top included, right/bottom excluded
  uint32_t colour;
};

// Paints the rack once into a transparent surface of its panel's size.
inline std::unique_ptr<platform::Surface> Paint(plughost::Instance& inst) {
  const GuiPanelInfo panel = inst.Panel();
  auto surface = std::make_unique<platform::Surface>(panel.width, panel.height);
  const int before = platform::LiveGdiObjects();
  inst.Paint(surface->dc());
  EXPECT_EQ(platform::LiveGdiObjects(), before) << "a GDI object is left after the paint";
  return surface;
}

// Every pixel is what the rectangles, filled in order over a transparent surface, give.
inline void ExpectPicture(const platform::Surface& s, const std::vector<Rect>& rects) {
  std::vector<uint32_t> want(static_cast<std::size_t>(s.width()) * s.height(), 0);
  for (const Rect& r : rects)
    for (int y = std::max(r.y0, 0); y < std::min(r.y1, s.height()); ++y)
      for (int x = std::max(r.x0, 0); x < std::min(r.x1, s.width()); ++x)
        want[static_cast<std::size_t>(y) * s.width() + x] = r.colour;
  int wrong = 0;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      const uint32_t w = want[static_cast<std::size_t>(y) * s.width() + x];
      if (s.Pixel(x, y) != w && ++wrong <= 5)
        ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << std::hex << s.Pixel(x, y)
                      << ", expected " << w;
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace rack
