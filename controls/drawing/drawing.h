// Drawing helpers of the GDI+ controls: the start-up holder, the font table, the colour
// word, the box and shape painters and the drop-shadow text style. Every painter makes the
// GDI+ objects it needs and deletes them before it returns; no status is examined, so a
// failed call leaves its part undrawn and the painter carries on.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/win_gdi.h"
#include "platform/win_gdiplus.h"

namespace drawing {

using Gdiplus::ARGB;

// (a << 24) | (r << 16) | (g << 8) | b, each component from its low 8 bits.
constexpr ARGB makeArgb(int a, int r, int g, int b) {
  return (static_cast<ARGB>(a & 0xFF) << 24) | (static_cast<ARGB>(r & 0xFF) << 16) |
         (static_cast<ARGB>(g & 0xFF) << 8) | static_cast<ARGB>(b & 0xFF);
}

// The family name of a font index: 1 "Verdana" … 11 "Microsoft Sans Serif", 13 "Arial
// Black", any other index "Arial". A static text.
const WCHAR* FontFamilyName(int index);

// What the session and the text style share: the family chosen last by index.
struct FontChoice {
  const WCHAR* font_family = FontFamilyName(0);
  void fontFamilyByIndex(int index) { font_family = FontFamilyName(index); }
};

// The texts longest that the two text painters draw (their wide buffers hold one more).
inline constexpr int kTextBoxBuffer = 1000;
inline constexpr int kShadowTextBuffer = 32;

// Holds one GDI+ start-up and draws text boxes with the family it chose last.
class GdiplusSession : public FontChoice {
 public:
  GdiplusSession();
  void start();
  void stop();

  // The text inside the box (x, y, width, height), drawn into an off-screen bitmap of the
  // box's size and copied onto the device context. Texts of kTextBoxBuffer characters or
  // more draw nothing. Alignments: 1 centre, 2 far, anything else near.
  void drawTextBox(HDC hdc, const char* text, float x, float y, float width, float height,
                   ARGB colour, int font_index, int size, int font_style, int16_t h_align,
                   int16_t v_align, bool smooth_text);

  Gdiplus::GdiplusStartupInput startup_input;
  ULONG_PTR token = 0;
};

// GdipDrawRectangle of the rectangle with a pen of that colour and width.
void drawRectOutline(HDC hdc, float x, float y, float width, float height, ARGB colour,
                     float pen_width, bool anti_alias);
// A horizontal two-colour gradient (from gradient_start_x to gradient_end_x, tiled) filling
// the box, with a border of border_width drawn wholly inside it; through a bitmap.
void drawGradientBox(HDC hdc, float x, float y, float width, float height,
                     float gradient_start_x, float gradient_end_x, ARGB start_colour,
                     ARGB end_colour, ARGB border_colour, float border_width, bool quality);
// GdipDrawLineI from (x1, y1) to (x2, y2).
void drawLine(HDC hdc, int x1, int y1, int x2, int y2, ARGB colour, float width, bool anti_alias);
// An ellipse (inset on every side of width × height) filled with the path gradient of the
// ellipse (-path_offset_x, -path_offset_y, path_width, path_height): centre colour in the
// middle, surround colour at the rim.
void drawLed(HDC hdc, int16_t width, int16_t height, int16_t path_width, int16_t path_height,
             ARGB surround_colour, ARGB centre_colour, int16_t inset, int16_t path_offset_x,
             int16_t path_offset_y);
// The rectangle filled with the fill colour, then outlined with the pen.
void drawFilledBox(HDC hdc, int x, int y, int width, int height, ARGB pen_colour, ARGB fill_colour,
                   float pen_width, bool anti_alias);
// A rounded rectangle filled with a path gradient whose bright centre sits a seventh across
// and a fifth down, outlined with a 1-pixel pen; through a bitmap.
void drawRoundedButton(HDC hdc, ARGB pen_colour, ARGB surround_colour, ARGB centre_colour,
                       float x, float y, float width, float height, float corner_radius);

// The text style of the popup list: family, size and style, and three colours kept as
// lists of alpha, red, green, blue (drawing takes red, green and blue, each from its low
// 8 bits, with the style's own alpha; a list shorter than four counts the missing as 0).
class TextStyle : public FontChoice {
 public:
  TextStyle();
  // Style codes: 0 regular, 1 bold, 2 italic, 3 bold italic, 4 underline, 5 strikeout,
  // anything else regular.
  void setStyle(int font_index, int style_code, int size, const std::vector<int>& shadow,
                const std::vector<int>& text, const std::vector<int>& arrow);
  // The text at (x, y) with its drop shadow 2 pixels right and down (unless no_shadow);
  // texts of more than 30 characters draw nothing.
  void drawShadowedText(HDC hdc, const char* text, int16_t x, int16_t y, bool quality,
                        bool no_shadow) const;
  // The polygon filled (variant 0 text colour, 1 arrow colour) and outlined in the shadow
  // colour; any other variant draws nothing.
  void drawArrow(HDC hdc, const Gdiplus::GpPoint* points, int16_t variant, int point_count) const;

  // The colour a list stands for, with the style's alpha.
  ARGB Colour(const std::vector<int>& list) const;

  int32_t alpha = 255;
  int16_t size = 18;
  int16_t style = 0;
  std::vector<int> shadow_colour{150, 0, 0, 0};
  std::vector<int> text_colour{255, 0, 0, 255};
  std::vector<int> arrow_colour{255, 0, 255, 0};
};

// Float to int toward zero, held within the int range (a NaN is 0).
int TruncateToInt(float value);

}  // namespace drawing
