// The GDI stand-ins over Cairo: FillRect exact to the pixel, brush bookkeeping, null and
// stale handles, the PNG file, and the settable clock() of module code.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

#include "platform/linux_dc.h"
#include "platform/test_surface.h"
#include "platform/test_time.h"
#include "platform/win_gdi.h"

namespace {

constexpr uint32_t kClear = 0;

// Which pixels of the surface are set, as rows of '#' and '.'.
std::string Picture(const platform::Surface& s) {
  std::string out;
  for (int y = 0; y < s.height(); ++y) {
    for (int x = 0; x < s.width(); ++x) out += s.Pixel(x, y) ? '#' : '.';
    out += '\n';
  }
  return out;
}

TEST(GdiFillRect, CoversLeftTopAndExcludesRightBottomInEitherOrder) {
  struct Case {
    RECT rect;
    const char* picture;
  };
  const Case cases[] = {
      {{1, 1, 4, 3}, "......\n.###..\n.###..\n......\n"},
      // A reversed span keeps its left (top) end and drops its right (bottom) end, as
      // real GDI fills a rectangle of negative extent: one pixel on from the ordered one.
      {{4, 3, 1, 1}, "......\n......\n..###.\n..###.\n"},  // both spans reversed
      {{4, 1, 1, 3}, "......\n..###.\n..###.\n......\n"},  // x reversed only
      {{6, 0, 3, 1}, "....##\n......\n......\n......\n"},  // reversed, clipped at the far edge
      {{2, 0, -1, 1}, "###...\n......\n......\n......\n"},  // reversed past the origin
      {{3, 0, 2, 1}, "...#..\n......\n......\n......\n"},   // reversed by one: the left end
      {{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}, "######\n######\n######\n######\n"},
      {{-5, -5, 2, 1}, "##....\n......\n......\n......\n"},  // clipped at the origin
      {{4, 2, 100, 100}, "......\n......\n....##\n....##\n"},  // clipped at the far edges
      {{2, 2, 2, 4}, "......\n......\n......\n......\n"},  // empty span
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, "######\n######\n######\n######\n"},
  };
  for (const Case& c : cases) {
    platform::Surface s(6, 4);
    HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
    EXPECT_NE(FillRect(s.dc(), &c.rect, brush), 0);
    DeleteObject(brush);
    EXPECT_EQ(Picture(s), c.picture) << c.rect.left << "," << c.rect.top << "," << c.rect.right
                                     << "," << c.rect.bottom;
  }
}

TEST(GdiFillRect, PaintsTheBrushColourOpaque) {
  platform::Surface s(3, 3);
  HBRUSH brush = CreateSolidBrush(RGB(300, 0x80, 0x01));  // 300 keeps its low eight bits: 44
  const RECT r{0, 0, 2, 2};
  FillRect(s.dc(), &r, brush);
  DeleteObject(brush);
  EXPECT_EQ(s.Pixel(1, 1), 0xFF2C8001u);
  EXPECT_EQ(s.Pixel(2, 2), kClear);
  EXPECT_EQ(s.Pixel(-1, 0), kClear);
  EXPECT_EQ(s.Pixel(3, 0), kClear);
  EXPECT_EQ(RGB(1, 2, 3), 0x030201u);
}

TEST(GdiObjects, CountedUntilDeletedAndStaleHandlesDrawNothing) {
  const int before = platform::LiveGdiObjects();
  HBRUSH a = CreateSolidBrush(RGB(1, 1, 1));
  HBRUSH b = CreateSolidBrush(RGB(2, 2, 2));
  EXPECT_EQ(platform::LiveGdiObjects(), before + 2);
  EXPECT_NE(DeleteObject(a), 0);
  EXPECT_EQ(DeleteObject(a), 0);  // already gone
  EXPECT_EQ(DeleteObject(nullptr), 0);
  EXPECT_EQ(platform::LiveGdiObjects(), before + 1);

  platform::Surface s(4, 4);
  const RECT r{0, 0, 4, 4};
  EXPECT_EQ(FillRect(nullptr, &r, b), 0);
  EXPECT_EQ(FillRect(s.dc(), nullptr, b), 0);
  EXPECT_EQ(FillRect(s.dc(), &r, a), 0);  // deleted brush
  EXPECT_EQ(FillRect(s.dc(), &r, nullptr), 0);
  EXPECT_EQ(s.Pixel(0, 0), kClear);
  DeleteObject(b);
  EXPECT_EQ(platform::LiveGdiObjects(), before);
}

TEST(GdiSurface, EmptySurfaceDrawsNothingAndSharesItsCairoContext) {
  platform::Surface empty(0, 0);
  HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
  const RECT r{0, 0, 10, 10};
  EXPECT_NE(FillRect(empty.dc(), &r, brush), 0);
  EXPECT_EQ(empty.Pixel(0, 0), kClear);
  EXPECT_EQ(platform::CairoOf(nullptr), nullptr);

  // A Cairo drawing and a FillRect land in the same pixels.
  platform::Surface s(4, 1);
  cairo_t* cr = platform::CairoOf(s.dc());
  ASSERT_NE(cr, nullptr);
  cairo_set_source_rgba(cr, 1, 0, 0, 0.5);
  cairo_rectangle(cr, 0, 0, 2, 1);
  cairo_fill(cr);
  const RECT right{1, 0, 3, 1};
  FillRect(s.dc(), &right, brush);
  DeleteObject(brush);
  EXPECT_EQ(s.Pixel(0, 0) >> 24, 0x80u);
  EXPECT_EQ(s.Pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(s.Pixel(1, 0), 0xFF090909u);
  EXPECT_EQ(s.Pixel(3, 0), kClear);
}

TEST(GdiSurface, WritesAnRgbaPngThatReadsBack) {
  const std::string path =
      (std::filesystem::temp_directory_path() / "gdi_test_surface.png").string();
  platform::Surface s(5, 3);
  HBRUSH brush = CreateSolidBrush(RGB(0, 200, 100));
  const RECT r{1, 1, 3, 2};
  FillRect(s.dc(), &r, brush);
  DeleteObject(brush);
  ASSERT_TRUE(s.WritePng(path));
  cairo_surface_t* back = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_format(back), CAIRO_FORMAT_ARGB32);
  EXPECT_EQ(cairo_image_surface_get_width(back), 5);
  const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(back) +
                                                      cairo_image_surface_get_stride(back));
  EXPECT_EQ(row[1], 0xFF00C864u);
  EXPECT_EQ(row[0], kClear);
  cairo_surface_destroy(back);
  std::remove(path.c_str());
  EXPECT_FALSE(platform::Surface(0, 0).WritePng(path));
}

// The Windows paint's picture: two paints matted into one and written by our own PNG
// writer, read back here by another decoder.
TEST(PaintPicture, MatteOfTwoPaintsAndTheRgbaPngWriter) {
  // Over black / over white: untouched, opaque red, red at half coverage, grey at a quarter.
  const uint32_t black[] = {0x000000, 0xFF0000, 0x800000, 0x202020};
  const uint32_t white[] = {0xFFFFFF, 0xFF0000, 0xFF7F7F, 0xDFDFDF};
  const std::string rgba = platform::MatteRgba(black, white, 4);
  auto px = [&](int i) {
    return std::vector<int>{static_cast<unsigned char>(rgba[i * 4]),
                            static_cast<unsigned char>(rgba[i * 4 + 1]),
                            static_cast<unsigned char>(rgba[i * 4 + 2]),
                            static_cast<unsigned char>(rgba[i * 4 + 3])};
  };
  EXPECT_EQ(px(0), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(px(1), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(px(2), (std::vector<int>{255, 0, 0, 128}));
  EXPECT_EQ(px(3), (std::vector<int>{128, 128, 128, 64}));

  // Wide enough that the pixel data needs two stored deflate blocks.
  const int w = 200, h = 90;
  std::string picture(static_cast<std::size_t>(w) * h * 4, '\0');
  for (int i = 0; i < w * h; ++i) {
    picture[i * 4] = static_cast<char>(i % 251);
    picture[i * 4 + 1] = static_cast<char>(i / w);
    picture[i * 4 + 2] = 7;
    picture[i * 4 + 3] = static_cast<char>(255);
  }
  picture[3] = 0;  // one transparent pixel
  const std::string path =
      (std::filesystem::temp_directory_path() / "gdi_test_written.png").string();
  ASSERT_TRUE(platform::WriteRgbaPng(path, w, h, picture));
  cairo_surface_t* back = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_image_surface_get_width(back), w);
  ASSERT_EQ(cairo_image_surface_get_height(back), h);
  const unsigned char* data = cairo_image_surface_get_data(back);
  const int stride = cairo_image_surface_get_stride(back);
  int wrong = 0;
  for (int i = 1; i < w * h; ++i) {
    const uint32_t got = reinterpret_cast<const uint32_t*>(data + (i / w) * stride)[i % w];
    const uint32_t want = 0xFF000000u | (static_cast<uint32_t>(i % 251) << 16) |
                          (static_cast<uint32_t>(i / w) << 8) | 7u;
    if (got != want) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(data)[0], kClear);
  cairo_surface_destroy(back);
  std::remove(path.c_str());
  EXPECT_FALSE(platform::WriteRgbaPng(path, w, h, "short"));
  EXPECT_FALSE(platform::WriteRgbaPng(path, 0, 0, ""));
}

TEST(RuntimeClock, SetAdvancedAndCleared) {
  using namespace platform::test;
  SetRuntimeClock(1000);
  EXPECT_EQ(RuntimeClock(), 1000);
  AdvanceRuntimeClock(238);
  EXPECT_EQ(RuntimeClock(), 1238);
  ClearRuntimeClock();
  const long a = RuntimeClock();
  EXPECT_GE(a, 0);
  EXPECT_GE(RuntimeClock(), a);
}

}  // namespace
