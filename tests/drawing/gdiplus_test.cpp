// The GDI+ stand-in on its own: start-up counting, refusals, and geometry read back from
// the surface it drew into.
#include <gtest/gtest.h>

#include <string>

#include "tests/drawing/surface_checks.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;
using namespace surface_checks;

namespace {

TEST(GdiplusStartupTest, CountsStartUpsWhateverTokenShutsDown) {
  const int before = platform::GdiplusStartupCount();
  GdiplusStartupInput input;
  ULONG_PTR a = 0, b = 0;
  ASSERT_EQ(GdiplusStartup(&a, &input, nullptr), Ok);
  ASSERT_EQ(GdiplusStartup(&b, &input, nullptr), Ok);
  EXPECT_NE(a, b);
  GdiplusShutdown(b);
  GdiplusShutdown(b);  // the same token twice still counts twice
  EXPECT_EQ(platform::GdiplusStartupCount(), before);
  if (before == 0) {
    GpSolidFill* brush = nullptr;
    EXPECT_EQ(GdipCreateSolidFill(0xFF000000, &brush), GdiplusNotInitialized);
    EXPECT_EQ(brush, nullptr);
    GdiplusShutdown(a);  // below zero stays at zero
    EXPECT_EQ(platform::GdiplusStartupCount(), 0);
  }
  EXPECT_EQ(GdiplusStartup(nullptr, &input, nullptr), InvalidParameter);
  EXPECT_EQ(GdiplusStartup(&a, nullptr, nullptr), InvalidParameter);
  input.GdiplusVersion = 7;
  EXPECT_EQ(GdiplusStartup(&a, &input, nullptr), UnsupportedGdiplusVersion);
  EXPECT_EQ(platform::GdiplusStartupCount(), before);
}

TEST(GdiplusStartupTest, NothingIsDrawnBeforeStartUp) {
  ASSERT_EQ(platform::GdiplusStartupCount(), 0);
  platform::Surface s(10, 10);
  GpGraphics* g = nullptr;
  EXPECT_EQ(GdipCreateFromHDC(s.dc(), &g), GdiplusNotInitialized);
  GpBitmap* bitmap = nullptr;
  EXPECT_EQ(GdipCreateBitmapFromScan0(4, 4, 0, PixelFormat32bppARGB, nullptr, &bitmap),
            GdiplusNotInitialized);
  EXPECT_EQ(platform::LiveGdiplusObjects(), 0);
  EXPECT_EQ(Inked(s), 0);
}

using GdiplusStandIn = GdiplusTest;

TEST_F(GdiplusStandIn, RefusesNullDeviceContextsAndImpossibleBitmaps) {
  GpGraphics* g = nullptr;
  EXPECT_EQ(GdipCreateFromHDC(nullptr, &g), OutOfMemory);
  EXPECT_EQ(g, nullptr);
  struct Case {
    int w, h;
    Status status;
  } cases[] = {{0, 5, InvalidParameter},       {5, 0, InvalidParameter},
               {-3, 5, InvalidParameter},      {5, -2147483647 - 1, InvalidParameter},
               {40000, 1, OutOfMemory},        {30000, 30000, OutOfMemory},
               {2147483647, 2147483647, OutOfMemory}, {1, 1, Ok}};
  for (const Case& c : cases) {
    GpBitmap* bitmap = nullptr;
    EXPECT_EQ(GdipCreateBitmapFromScan0(c.w, c.h, 0, PixelFormat32bppARGB, nullptr, &bitmap),
              c.status)
        << c.w << " x " << c.h;
    EXPECT_EQ(bitmap != nullptr, c.status == Ok);
    if (bitmap) GdipDisposeImage(bitmap);
  }
}

TEST_F(GdiplusStandIn, RefusesDeletedAndForeignHandles) {
  GpSolidFill* brush = nullptr;
  ASSERT_EQ(GdipCreateSolidFill(0xFF112233, &brush), Ok);
  EXPECT_EQ(platform::LiveGdiplusObjects(), 1);
  GpPen* pen = nullptr;
  EXPECT_EQ(GdipCreatePen2(brush, 1, UnitWorld, &pen), Ok);
  EXPECT_EQ(GdipDeleteBrush(brush), Ok);
  EXPECT_EQ(GdipDeleteBrush(brush), InvalidParameter);
  EXPECT_EQ(GdipDeleteBrush(reinterpret_cast<GpBrush*>(pen)), InvalidParameter);
  platform::Surface s(8, 8);
  GpGraphics* g = nullptr;
  ASSERT_EQ(GdipCreateFromHDC(s.dc(), &g), Ok);
  // The pen kept its own copy of the deleted brush.
  EXPECT_EQ(GdipDrawLineI(g, pen, 0, 4, 8, 4), Ok);
  EXPECT_EQ(s.Pixel(3, 4), 0xFF112233u);
  EXPECT_EQ(GdipFillRectangleI(g, reinterpret_cast<GpBrush*>(brush), 0, 0, 8, 8),
            InvalidParameter);
  GdipDeletePen(pen);
  GdipDeleteGraphics(g);
}

// GDI+ puts pixel centres on integer coordinates unless the pixel offset mode moves them.
TEST_F(GdiplusStandIn, RectanglesLandOnThePixelsTheirModesGive) {
  platform::Surface s(20, 20);
  GpGraphics* g = nullptr;
  ASSERT_EQ(GdipCreateFromHDC(s.dc(), &g), Ok);
  GpSolidFill* red = nullptr;
  GdipCreateSolidFill(0xFFFF0000, &red);
  GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
  GdipSetPixelOffsetMode(g, PixelOffsetModeHighQuality);
  EXPECT_EQ(GdipFillRectangle(g, red, 2, 3, 5, 4), Ok);
  const Box b = InkBox(s);
  EXPECT_EQ(b.left, 2);
  EXPECT_EQ(b.right, 6);
  EXPECT_EQ(b.top, 3);
  EXPECT_EQ(b.bottom, 6);
  EXPECT_EQ(Count(s, [](std::uint32_t p) { return p == 0xFFFF0000u; }), 20);

  // Default offset: the same rectangle straddles its edge pixels (anti-aliased halves).
  platform::Surface t(20, 20);
  GpGraphics* h = nullptr;
  ASSERT_EQ(GdipCreateFromHDC(t.dc(), &h), Ok);
  GdipSetSmoothingMode(h, SmoothingModeAntiAlias);
  GdipFillRectangle(h, red, 2, 3, 5, 4);
  EXPECT_EQ(t.Pixel(4, 5), 0xFFFF0000u);
  EXPECT_NEAR(Alpha(t.Pixel(2, 5)), 128, 2);
  EXPECT_NEAR(Alpha(t.Pixel(7, 5)), 128, 2);
  // A one-pixel pen on an integer line covers exactly that row.
  GpPen* pen = nullptr;
  GdipCreatePen1(0xFF0000FF, 1, UnitWorld, &pen);
  GdipDrawLineI(h, pen, 10, 15, 18, 15);
  EXPECT_EQ(t.Pixel(12, 15), 0xFF0000FFu);
  EXPECT_EQ(t.Pixel(12, 14), 0u);
  EXPECT_EQ(t.Pixel(12, 16), 0u);
  GdipDeletePen(pen);
  GdipDeleteBrush(red);
  GdipDeleteGraphics(g);
  GdipDeleteGraphics(h);
}

TEST_F(GdiplusStandIn, LineGradientTilesAlongItsAxis) {
  platform::Surface s(30, 4);
  GpGraphics* g = nullptr;
  ASSERT_EQ(GdipCreateFromHDC(s.dc(), &g), Ok);
  GdipSetPixelOffsetMode(g, PixelOffsetModeHighQuality);
  const GpPoint from(0, 10), to(10, 10);
  GpLineGradient* brush = nullptr;
  ASSERT_EQ(GdipCreateLineBrushI(&from, &to, 0xFF000000, 0xFFFFFFFF, WrapModeTile, &brush), Ok);
  GpLineGradient* none = nullptr;
  EXPECT_EQ(GdipCreateLineBrushI(&from, &from, 0xFF000000, 0xFFFFFFFF, WrapModeTile, &none),
            OutOfMemory);
  GdipFillRectangle(g, brush, 0, 0, 30, 4);
  EXPECT_LT(Red(s.Pixel(1, 2)), Red(s.Pixel(8, 2)));
  EXPECT_NEAR(Red(s.Pixel(3, 2)), Red(s.Pixel(13, 2)), 1);  // the next tile repeats
  EXPECT_NEAR(Red(s.Pixel(3, 0)), Red(s.Pixel(3, 3)), 1);   // constant across y
  GdipDeleteBrush(brush);
  GdipDeleteGraphics(g);
}

TEST_F(GdiplusStandIn, PathGradientsShadeFromTheCentrePointToTheRim) {
  platform::Surface s(40, 40);
  GpGraphics* g = nullptr;
  ASSERT_EQ(GdipCreateFromHDC(s.dc(), &g), Ok);
  GdipSetPixelOffsetMode(g, PixelOffsetModeHighQuality);
  GpPath* ellipse = nullptr;
  GdipCreatePath(FillModeAlternate, &ellipse);
  GdipAddPathEllipseI(ellipse, 0, 0, 20, 20);
  GpPathGradient* round = nullptr;
  ASSERT_EQ(GdipCreatePathGradientFromPath(ellipse, &round), Ok);
  GdipSetPathGradientCenterColor(round, 0xFFFFFFFF);
  ARGB rim = 0xFF0000FF;
  INT one = 1;
  EXPECT_EQ(GdipSetPathGradientSurroundColorsWithCount(round, &rim, &one), Ok);
  const REAL factors[] = {0, 0.5f, 1}, positions[] = {0, 0.4f, 1}, bad[] = {0.1f, 0.5f, 1};
  EXPECT_EQ(GdipSetPathGradientBlend(round, factors, bad, 3), InvalidParameter);
  EXPECT_EQ(GdipSetPathGradientBlend(round, factors, positions, 3), Ok);
  GdipFillPath(g, round, ellipse);
  EXPECT_GT(Red(s.Pixel(10, 10)), 240);  // centre colour in the middle
  EXPECT_LT(Red(s.Pixel(10, 1)), 80);    // surround colour at the rim
  EXPECT_EQ(Blue(s.Pixel(10, 1)), 255);
  EXPECT_EQ(s.Pixel(1, 1), 0u);          // outside the ellipse nothing

  // A general path shades as a mesh around a centre point that can be moved.
  GpPath* box = nullptr;
  GdipCreatePath(FillModeAlternate, &box);
  GdipAddPathLine(box, 20, 20, 40, 20);
  GdipAddPathLine(box, 40, 20, 40, 40);
  GdipAddPathLine(box, 40, 40, 20, 40);
  GpPathGradient* mesh = nullptr;
  ASSERT_EQ(GdipCreatePathGradientFromPath(box, &mesh), Ok);
  GdipSetPathGradientCenterColor(mesh, 0xFFFFFFFF);
  GdipSetPathGradientSurroundColorsWithCount(mesh, &rim, &one);
  const GpPoint centre(24, 24);
  GdipSetPathGradientCenterPointI(mesh, &centre);
  GdipFillPath(g, mesh, box);
  EXPECT_GT(Red(s.Pixel(24, 24)), 220);
  EXPECT_LT(Red(s.Pixel(38, 38)), 40);
  EXPECT_GT(Red(s.Pixel(25, 25)), Red(s.Pixel(32, 32)));
  GdipDeleteBrush(round);
  GdipDeleteBrush(mesh);
  GdipDeletePath(ellipse);
  GdipDeletePath(box);
  GdipDeleteGraphics(g);
}

TEST_F(GdiplusStandIn, BitmapsDrawBackOntoWholePixels) {
  GpBitmap* bitmap = nullptr;
  ASSERT_EQ(GdipCreateBitmapFromScan0(4, 3, 0, PixelFormat32bppARGB, nullptr, &bitmap), Ok);
  GpGraphics* inside = nullptr;
  ASSERT_EQ(GdipGetImageGraphicsContext(bitmap, &inside), Ok);
  GpSolidFill* green = nullptr;
  GdipCreateSolidFill(0xFF00FF00, &green);
  GdipFillRectangleI(inside, green, -5, -5, 20, 20);
  platform::Surface s(12, 12);
  GpGraphics* g = nullptr;
  ASSERT_EQ(GdipCreateFromHDC(s.dc(), &g), Ok);
  EXPECT_EQ(GdipDrawImageRect(g, bitmap, 5, 6, 4, 3), Ok);
  const Box b = InkBox(s);
  EXPECT_EQ(b.left, 5);
  EXPECT_EQ(b.right, 8);
  EXPECT_EQ(b.top, 6);
  EXPECT_EQ(b.bottom, 8);
  EXPECT_EQ(Count(s, [](std::uint32_t p) { return p == 0xFF00FF00u; }), 12);
  GdipDeleteBrush(green);
  GdipDeleteGraphics(inside);
  GdipDeleteGraphics(g);
  GdipDisposeImage(bitmap);
}

TEST_F(GdiplusStandIn, StringsAlignInTheirLayoutRectangleAndClipToIt) {
  GpFontFamily* family = nullptr;
  // Names without a face of their own still give a family.
  for (const WCHAR* name : {L"Arial", L"Helvetica", L"Impact", L"No Such Face At All"}) {
    ASSERT_EQ(GdipCreateFontFamilyFromName(name, nullptr, &family), Ok);
    GdipDeleteFontFamily(family);
  }
  ASSERT_EQ(GdipCreateFontFamilyFromName(L"Arial", nullptr, &family), Ok);
  GpFont* font = nullptr;
  ASSERT_EQ(GdipCreateFont(family, 12, FontStyleBold, UnitPixel, &font), Ok);
  GpFont* bad = nullptr;
  EXPECT_EQ(GdipCreateFont(family, 0, 0, UnitPixel, &bad), InvalidParameter);
  GpSolidFill* black = nullptr;
  GdipCreateSolidFill(0xFF000000, &black);
  GpStringFormat* format = nullptr;
  GdipCreateStringFormat(0, 0, &format);

  struct Case {
    StringAlignment h, v;
  } cases[] = {{StringAlignmentNear, StringAlignmentNear},
               {StringAlignmentCenter, StringAlignmentCenter},
               {StringAlignmentFar, StringAlignmentFar}};
  int previous_left = -1, previous_top = -1;
  for (const Case& c : cases) {
    platform::Surface s(100, 40);
    GpGraphics* g = nullptr;
    ASSERT_EQ(GdipCreateFromHDC(s.dc(), &g), Ok);
    GdipSetStringFormatAlign(format, c.h);
    GdipSetStringFormatLineAlign(format, c.v);
    const RectF layout(10, 5, 80, 30);
    EXPECT_EQ(GdipDrawString(g, L"MIX", -1, font, &layout, format, black), Ok);
    const Box b = InkBox(s);
    ASSERT_FALSE(b.empty());
    EXPECT_GE(b.left, 10);
    EXPECT_LE(b.right, 89);
    EXPECT_GE(b.top, 5);
    EXPECT_LE(b.bottom, 34);
    if (c.h == StringAlignmentCenter) {
      EXPECT_NEAR((b.left + b.right) / 2.0, 50, 2);
      EXPECT_NEAR((b.top + b.bottom) / 2.0, 20, 3);
    }
    EXPECT_GT(b.left, previous_left);
    EXPECT_GT(b.top, previous_top);
    previous_left = b.left;
    previous_top = b.top;
    GdipDeleteGraphics(g);
  }
  // A text wider than its rectangle is cut at the rectangle's edge.
  platform::Surface s(100, 40);
  GpGraphics* g = nullptr;
  GdipCreateFromHDC(s.dc(), &g);
  const RectF narrow(0, 0, 20, 40);
  GdipDrawString(g, L"WWWWWWWWWW", -1, font, &narrow, nullptr, black);
  EXPECT_LE(InkBox(s).right, 19);
  // A word wider than the rectangle is broken between characters: the rest goes on the
  // next line instead of being cut off.
  {
    platform::Surface wrapped(100, 60);
    GpGraphics* w = nullptr;
    GdipCreateFromHDC(wrapped.dc(), &w);
    const RectF column(0, 0, 30, 60);
    GdipDrawString(w, L"WWWWWW", -1, font, &column, nullptr, black);
    GdipDeleteGraphics(w);
    const Box b = InkBox(wrapped);
    EXPECT_LE(b.right, 29);
    EXPECT_GT(b.bottom, 24);  // more than one line of a 12-pixel font
    int rows_with_ink = 0;
    for (int y = 0; y < 60; ++y) {
      bool inked = false;
      for (int x = 0; x < 100; ++x) inked |= (wrapped.Pixel(x, y) >> 24) != 0;
      rows_with_ink += inked;
    }
    EXPECT_GT(rows_with_ink, 16);
  }
  // At a point (zero-size rectangle) nothing is cut.
  const RectF point(30, 20, 0, 0);
  GdipDrawString(g, L"WWWWWWWW", -1, font, &point, nullptr, black);
  EXPECT_GT(InkBox(s).right, 60);
  GdipDeleteGraphics(g);
  GdipDeleteStringFormat(format);
  GdipDeleteBrush(black);
  GdipDeleteFont(font);
  GdipDeleteFontFamily(family);
}

}  // namespace
