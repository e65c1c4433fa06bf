// Reading a painted surface back: channels, ink counts and the box that holds the ink.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/test_gdiplus.h"
#include "platform/test_surface.h"
#include "platform/win_gdiplus.h"

namespace surface_checks {

inline int Alpha(std::uint32_t p) { return static_cast<int>(p >> 24); }
inline int Red(std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
inline int Green(std::uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
inline int Blue(std::uint32_t p) { return static_cast<int>(p & 0xFF); }

// Pixels for which the test holds.
inline int Count(const platform::Surface& s, const std::function<bool(std::uint32_t)>& test) {
  int n = 0;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x)
      if (test(s.Pixel(x, y))) ++n;
  return n;
}
inline int Inked(const platform::Surface& s) {
  return Count(s, [](std::uint32_t p) { return Alpha(p) != 0; });
}

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
  bool empty() const { return right < left; }
};
// The smallest box that holds every pixel with some alpha.
inline Box InkBox(const platform::Surface& s) {
  Box b;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x)
      if (Alpha(s.Pixel(x, y)) != 0) {
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
      }
  return b;
}

// Starts GDI+ for the test and checks, at its end, that nothing it made is left alive.
class GdiplusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
  }
  void TearDown() override {
    EXPECT_EQ(platform::LiveGdiplusObjects(), 0);
    Gdiplus::GdiplusShutdown(token_);
  }
  ULONG_PTR token_ = 0;
};

}  // namespace surface_checks
