#include "controls/drawing/drawing.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/win_text.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace drawing {
namespace {

// Owns one GDI+ object and deletes it when the painter returns.
template <class T, auto Deleter>
class Owned {
 public:
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (p_) Deleter(p_);
  }
  T** out() { return &p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

using Graphics = Owned<GpGraphics, &GdipDeleteGraphics>;
using SolidBrush = Owned<GpSolidFill, &GdipDeleteBrush>;
using LineBrush = Owned<GpLineGradient, &GdipDeleteBrush>;
using PathBrush = Owned<GpPathGradient, &GdipDeleteBrush>;
using Pen = Owned<GpPen, &GdipDeletePen>;
using Path = Owned<GpPath, &GdipDeletePath>;
using Bitmap = Owned<GpBitmap, &GdipDisposeImage>;
using Family = Owned<GpFontFamily, &GdipDeleteFontFamily>;
using Font = Owned<GpFont, &GdipDeleteFont>;
using Format = Owned<GpStringFormat, &GdipDeleteStringFormat>;

// Off-screen bitmaps beyond this many pixels are not made: no control is that large, and
// a 32-bit process would spend its address space on one.
constexpr std::int64_t kMaxOffscreenPixels = std::int64_t{16} << 20;

// An off-screen 32-bit ARGB bitmap of the size truncated to integers, and its graphics.
// A size GDI+ refuses leaves both null; so does one above kMaxOffscreenPixels.
void MakeOffscreen(float width, float height, Bitmap& bitmap, Graphics& graphics) {
  const int w = TruncateToInt(width), h = TruncateToInt(height);
  if (std::int64_t{w} * h > kMaxOffscreenPixels) return;
  GdipCreateBitmapFromScan0(w, h, 0, PixelFormat32bppARGB, nullptr, bitmap.out());
  if (bitmap.get()) GdipGetImageGraphicsContext(bitmap.get(), graphics.out());
}

// Smoothing anti-alias, pixel offset high quality and high-quality bicubic interpolation.
void SetQualityModes(GpGraphics* g) {
  GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
  GdipSetPixelOffsetMode(g, PixelOffsetModeHighQuality);
  GdipSetInterpolationMode(g, InterpolationModeHighQualityBicubic);
}

StringAlignment Alignment(int16_t code) {
  return code == 1 ? StringAlignmentCenter : code == 2 ? StringAlignmentFar : StringAlignmentNear;
}

// The narrow text in wide characters (the ANSI code page), truncated to the buffer.
void Widen(const char* text, WCHAR* out, int capacity) {
  const int written = MultiByteToWideChar(CP_ACP, 0, text, -1, out, capacity);
  if (written <= 0) out[capacity - 1] = 0;  // too long: keep what fits, terminated
}

// The lines, outline and filled box share their frame: graphics on the device context,
// anti-alias when asked, a pen of the colour and width.
template <class Draw>
void WithPen(HDC hdc, ARGB colour, float width, bool anti_alias, Draw draw) {
  Graphics g;
  GdipCreateFromHDC(hdc, g.out());
  if (anti_alias) GdipSetSmoothingMode(g.get(), SmoothingModeAntiAlias);
  draw(g.get(), [&](Pen& pen) { GdipCreatePen1(colour, width, UnitWorld, pen.out()); });
}

}  // namespace

int TruncateToInt(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0f) return std::numeric_limits<int>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

const WCHAR* FontFamilyName(int index) {
  static const WCHAR* const kNames[] = {
      L"Arial",          L"Verdana", L"Times New Roman", L"Helvetica",     L"Tahoma",
      L"Comic Sans MS",  L"Georgia", L"Courier New",     L"Impact",        L"Lucida Console",
      L"Trebuchet MS",   L"Microsoft Sans Serif",        L"Arial",         L"Arial Black"};
  return index >= 1 && index <= 13 ? kNames[index] : kNames[0];
}

GdiplusSession::GdiplusSession() : startup_input(nullptr, 0, 0) {}

void GdiplusSession::start() { GdiplusStartup(&token, &startup_input, nullptr); }

void GdiplusSession::stop() { GdiplusShutdown(token); }

void GdiplusSession::drawTextBox(HDC hdc, const char* text, float x, float y, float width,
                                 float height, ARGB colour, int font_index, int size,
                                 int font_style, int16_t h_align, int16_t v_align,
                                 bool smooth_text) {
  if (!text || std::strlen(text) >= kTextBoxBuffer) return;
  Bitmap bitmap;
  Graphics offscreen;
  MakeOffscreen(width, height, bitmap, offscreen);
  SetQualityModes(offscreen.get());
  if (smooth_text) GdipSetTextRenderingHint(offscreen.get(), TextRenderingHintAntiAlias);
  fontFamilyByIndex(font_index);
  Family family;
  GdipCreateFontFamilyFromName(font_family, nullptr, family.out());
  Font font;
  GdipCreateFont(family.get(), static_cast<REAL>(size), font_style, UnitPixel, font.out());
  SolidBrush brush;
  GdipCreateSolidFill(colour, brush.out());
  WCHAR wide[kTextBoxBuffer];
  Widen(text, wide, kTextBoxBuffer);
  Format format;
  GdipCreateStringFormat(0, 0, format.out());
  GdipSetStringFormatAlign(format.get(), Alignment(h_align));
  GdipSetStringFormatLineAlign(format.get(), Alignment(v_align));
  const RectF layout(0, 0, width, height);
  GdipDrawString(offscreen.get(), wide, -1, font.get(), &layout, format.get(), brush.get());
  Graphics target;
  GdipCreateFromHDC(hdc, target.out());
  GdipDrawImageRect(target.get(), bitmap.get(), x, y, width, height);
}

void drawRectOutline(HDC hdc, float x, float y, float width, float height, ARGB colour,
                     float pen_width, bool anti_alias) {
  WithPen(hdc, colour, pen_width, anti_alias, [&](GpGraphics* g, auto make_pen) {
    Pen pen;
    make_pen(pen);
    GdipDrawRectangle(g, pen.get(), x, y, width, height);
  });
}

void drawLine(HDC hdc, int x1, int y1, int x2, int y2, ARGB colour, float width, bool anti_alias) {
  WithPen(hdc, colour, width, anti_alias, [&](GpGraphics* g, auto make_pen) {
    Pen pen;
    make_pen(pen);
    GdipDrawLineI(g, pen.get(), x1, y1, x2, y2);
  });
}

void drawFilledBox(HDC hdc, int x, int y, int width, int height, ARGB pen_colour, ARGB fill_colour,
                   float pen_width, bool anti_alias) {
  WithPen(hdc, pen_colour, pen_width, anti_alias, [&](GpGraphics* g, auto make_pen) {
    SolidBrush fill;
    GdipCreateSolidFill(fill_colour, fill.out());
    Pen pen;
    make_pen(pen);
    GdipFillRectangleI(g, fill.get(), x, y, width, height);
    GdipDrawRectangleI(g, pen.get(), x, y, width, height);
  });
}

void drawGradientBox(HDC hdc, float x, float y, float width, float height,
                     float gradient_start_x, float gradient_end_x, ARGB start_colour,
                     ARGB end_colour, ARGB border_colour, float border_width, bool quality) {
  Bitmap bitmap;
  Graphics offscreen;
  MakeOffscreen(width, height, bitmap, offscreen);
  if (quality) SetQualityModes(offscreen.get());
  // The gradient runs along x only; the common y of 10 has no effect.
  const GpPoint from(TruncateToInt(gradient_start_x), 10), to(TruncateToInt(gradient_end_x), 10);
  LineBrush gradient;
  GdipCreateLineBrushI(&from, &to, start_colour, end_colour, WrapModeTile, gradient.out());
  GdipFillRectangle(offscreen.get(), gradient.get(), 0, 0, width, height);
  Pen pen;
  GdipCreatePen1(border_colour, border_width, UnitWorld, pen.out());
  const float w = border_width;
  GdipDrawRectangle(offscreen.get(), pen.get(), w / 2, w / 2, width - w, height - w);
  Graphics target;
  GdipCreateFromHDC(hdc, target.out());
  GdipDrawImageRect(target.get(), bitmap.get(), x, y, width, height);
}

void drawLed(HDC hdc, int16_t width, int16_t height, int16_t path_width, int16_t path_height,
             ARGB surround_colour, ARGB centre_colour, int16_t inset, int16_t path_offset_x,
             int16_t path_offset_y) {
  Graphics g;
  GdipCreateFromHDC(hdc, g.out());
  SetQualityModes(g.get());
  Path path;
  GdipCreatePath(FillModeAlternate, path.out());
  GdipAddPathEllipseI(path.get(), -path_offset_x, -path_offset_y, path_width, path_height);
  PathBrush brush;
  GdipCreatePathGradientFromPath(path.get(), brush.out());
  GdipSetPathGradientCenterColor(brush.get(), centre_colour);
  INT count = 1;
  GdipSetPathGradientSurroundColorsWithCount(brush.get(), &surround_colour, &count);
  const REAL factors[] = {0.0f, 0.5f, 1.0f};
  const REAL positions[] = {0.0f, 0.4f, 1.0f};
  GdipSetPathGradientBlend(brush.get(), factors, positions, 3);
  GdipFillEllipseI(g.get(), brush.get(), inset, inset, width - 2 * inset, height - 2 * inset);
}

void drawRoundedButton(HDC hdc, ARGB pen_colour, ARGB surround_colour, ARGB centre_colour,
                       float x, float y, float width, float height, float corner_radius) {
  const float W = width, H = height, r = corner_radius, d = 2 * r;
  Bitmap bitmap;
  Graphics offscreen;
  MakeOffscreen(W, H, bitmap, offscreen);
  SetQualityModes(offscreen.get());
  Pen pen;
  GdipCreatePen1(pen_colour, 1.0f, UnitWorld, pen.out());
  Path path;
  GdipCreatePath(FillModeAlternate, path.out());
  GdipAddPathLine(path.get(), r, 0, W - d, 0);
  GdipAddPathArc(path.get(), W - d, 0, d, d, 270, 90);
  GdipAddPathLine(path.get(), W, r, W, H - d);
  GdipAddPathArc(path.get(), W - d, H - d, d, d, 0, 90);
  GdipAddPathLine(path.get(), W - d, H, r, H);
  GdipAddPathArc(path.get(), 0, H - d, d, d, 90, 90);
  GdipAddPathLine(path.get(), 0, H - d, 0, r);
  GdipAddPathArc(path.get(), 0, 0, d, d, 180, 90);
  PathBrush brush;
  GdipCreatePathGradientFromPath(path.get(), brush.out());
  GdipSetPathGradientCenterColor(brush.get(), centre_colour);
  INT count = 1;
  GdipSetPathGradientSurroundColorsWithCount(brush.get(), &surround_colour, &count);
  const GpPoint centre(TruncateToInt(W * 0.14285715f), TruncateToInt(H * 0.2f));
  GdipSetPathGradientCenterPointI(brush.get(), &centre);
  GdipFillPath(offscreen.get(), brush.get(), path.get());
  GdipDrawPath(offscreen.get(), pen.get(), path.get());
  Graphics target;
  GdipCreateFromHDC(hdc, target.out());
  GdipDrawImageRect(target.get(), bitmap.get(), x, y, W, H);
}

// ---- TextStyle ----

TextStyle::TextStyle() = default;

void TextStyle::setStyle(int font_index, int style_code, int size_px,
                         const std::vector<int>& shadow, const std::vector<int>& text,
                         const std::vector<int>& arrow) {
  static constexpr int16_t kStyles[] = {0, 1, 2, 3, 4, 8};
  fontFamilyByIndex(font_index);
  style = style_code >= 0 && style_code <= 5 ? kStyles[style_code] : 0;
  size = static_cast<int16_t>(size_px);
  shadow_colour = shadow;
  text_colour = text;
  arrow_colour = arrow;
}

ARGB TextStyle::Colour(const std::vector<int>& list) const {
  auto at = [&](std::size_t i) { return i < list.size() ? list[i] : 0; };
  return makeArgb(alpha, at(1), at(2), at(3));
}

void TextStyle::drawShadowedText(HDC hdc, const char* text, int16_t x, int16_t y, bool quality,
                                 bool no_shadow) const {
  if (!text || std::strlen(text) > kShadowTextBuffer - 2) return;
  Graphics g;
  GdipCreateFromHDC(hdc, g.out());
  if (quality) {
    GdipSetSmoothingMode(g.get(), SmoothingModeAntiAlias);
    GdipSetTextRenderingHint(g.get(), TextRenderingHintAntiAlias);
  }
  Family family;
  GdipCreateFontFamilyFromName(font_family, nullptr, family.out());
  Font font;
  GdipCreateFont(family.get(), static_cast<REAL>(size), style, UnitPixel, font.out());
  SolidBrush shadow, main;
  GdipCreateSolidFill(Colour(shadow_colour), shadow.out());
  GdipCreateSolidFill(Colour(text_colour), main.out());
  WCHAR wide[kShadowTextBuffer];
  Widen(text, wide, kShadowTextBuffer);
  if (!no_shadow) {
    const RectF at(static_cast<REAL>(x + 2), static_cast<REAL>(y + 2), 0, 0);
    GdipDrawString(g.get(), wide, -1, font.get(), &at, nullptr, shadow.get());
  }
  const RectF at(x, y, 0, 0);
  GdipDrawString(g.get(), wide, -1, font.get(), &at, nullptr, main.get());
}

void TextStyle::drawArrow(HDC hdc, const GpPoint* points, int16_t variant,
                          int point_count) const {
  if (variant != 0 && variant != 1) return;
  Graphics g;
  GdipCreateFromHDC(hdc, g.out());
  GdipSetSmoothingMode(g.get(), SmoothingModeAntiAlias);
  SolidBrush fill, outline;
  GdipCreateSolidFill(Colour(variant == 0 ? text_colour : arrow_colour), fill.out());
  GdipCreateSolidFill(Colour(shadow_colour), outline.out());
  Pen pen;
  GdipCreatePen2(outline.get(), 1.0f, UnitWorld, pen.out());
  GdipFillPolygonI(g.get(), fill.get(), points, point_count, FillModeAlternate);
  GdipDrawPolygonI(g.get(), pen.get(), points, point_count);
}

}  // namespace drawing
