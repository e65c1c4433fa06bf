// The drawing helpers: their pure functions as tables, the painters' limits, and the
// geometry they fix read back from the surface. Every test ends with no GDI+ object alive.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cwchar>
#include <set>
#include <string>

#include "controls/drawing/drawing.h"
#include "platform/test_gdiplus.h"
#include "tests/drawing/surface_checks.h"

using namespace surface_checks;
using drawing::makeArgb;

namespace {

TEST(DrawingTables, FontFamilyByIndex) {
  struct Case {
    int index;
    const WCHAR* name;
  } cases[] = {{0, L"Arial"},          {1, L"Verdana"},         {2, L"Times New Roman"},
               {3, L"Helvetica"},      {4, L"Tahoma"},          {5, L"Comic Sans MS"},
               {6, L"Georgia"},        {7, L"Courier New"},     {8, L"Impact"},
               {9, L"Lucida Console"}, {10, L"Trebuchet MS"},   {11, L"Microsoft Sans Serif"},
               {12, L"Arial"},         {13, L"Arial Black"},    {14, L"Arial"},
               {-1, L"Arial"},         {-2147483647 - 1, L"Arial"}};
  drawing::GdiplusSession session;
  drawing::TextStyle style;
  EXPECT_STREQ(style.font_family, L"Arial");
  for (const Case& c : cases) {
    session.fontFamilyByIndex(c.index);
    style.fontFamilyByIndex(c.index);
    EXPECT_STREQ(session.font_family, c.name) << c.index;
    EXPECT_STREQ(style.font_family, c.name) << c.index;
  }
}

// The characters of A-Z, a-z and 0-9 that the face of this family draws as something else
// or not at all: absent from its file's character map, or mapped to a glyph named for
// another character (a dingbat face maps 'A' to the ornament "a10").
std::string NotDrawnAsLatin(const std::string& family) {
  static const char* const kDigits[] = {"zero", "one", "two", "three", "four",
                                        "five", "six", "seven", "eight", "nine"};
  std::string file;
  int index = 0;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* text = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &text) == FcResultMatch) file = reinterpret_cast<char*>(text);
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  if (file.empty()) return "no file";
  FT_Library library;
  FT_Init_FreeType(&library);
  FT_Face face;
  if (FT_New_Face(library, file.c_str(), index, &face) != 0) {
    FT_Done_FreeType(library);
    return "cannot open " + file;
  }
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  std::string missing;
  for (int c = 0; c < 128; ++c) {
    if (!std::isalnum(c)) continue;
    const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(c));
    char name[64] = {};
    if (glyph != 0 && FT_HAS_GLYPH_NAMES(face)) FT_Get_Glyph_Name(face, glyph, name, sizeof name);
    const std::string own = std::isdigit(c) ? kDigits[c - '0'] : std::string(1, static_cast<char>(c));
    const std::string base = std::string(name).substr(0, std::string(name).find_first_of("._"));
    char uni[8];
    std::snprintf(uni, sizeof uni, "uni%04X", static_cast<unsigned>(c));
    if (glyph == 0 || (name[0] && base != own && base != uni)) missing += static_cast<char>(c);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return missing;
}

// Whatever faces the machine has (the URW base fonts give a dingbat face for "fantasy" and
// so for "Impact"), every family name the controls can ask for is drawn with a face that
// draws Latin letters and digits.
TEST(DrawingTables, EveryFontOfTheTableDrawsLatinLettersAndDigits) {
  std::set<std::wstring> names;
  for (int index = -1; index <= 14; ++index) names.insert(drawing::FontFamilyName(index));
  EXPECT_EQ(names.size(), 13u);
  for (const std::wstring& name : names) {
    const std::string face = platform::FontFaceFor(name.c_str());
    EXPECT_EQ(NotDrawnAsLatin(face), "") << std::string(name.begin(), name.end()) << " -> " << face;
  }
}

// Windows draws Helvetica with Arial; so do the stand-ins, whatever face fontconfig prefers
// for the PostScript name (Nimbus Sans, where the URW fonts are installed).
TEST(DrawingTables, HelveticaIsDrawnAsArial) {
  EXPECT_EQ(platform::FontFaceFor(L"Helvetica"), platform::FontFaceFor(L"Arial"));
}

// A face that is no text face at all, asked for by its own name, gives way as well.
TEST(DrawingTables, ASymbolFaceGivesWayToTheSansFace) {
  const std::string sans = platform::FontFaceFor(L"sans-serif");
  EXPECT_EQ(NotDrawnAsLatin(sans), "");
  for (const wchar_t* name : {L"D050000L", L"Dingbats", L"Standard Symbols PS", L"Symbol"}) {
    const std::string face = platform::FontFaceFor(name);
    EXPECT_EQ(NotDrawnAsLatin(face), "") << std::string(name, name + std::wcslen(name)) << " -> " << face;
  }
}

TEST(DrawingTables, MakeArgbKeepsTheLowByteOfEachComponent) {
  struct Case {
    int a, r, g, b;
    drawing::ARGB word;
  } cases[] = {{255, 256, 0, 0, 0xFF000000u},   {255, 255, 0, 0, 0xFFFF0000u},
               {0x12, 0x34, 0x56, 0x78, 0x12345678u}, {-1, -1, -1, -1, 0xFFFFFFFFu},
               {0x1FF, 0x100, 0x2AB, 0x3CD, 0xFF00ABCDu}};
  for (const Case& c : cases) EXPECT_EQ(makeArgb(c.a, c.r, c.g, c.b), c.word);
}

TEST(DrawingTables, TextStyleDefaultsAndStyleCodes) {
  drawing::TextStyle style;
  EXPECT_EQ(style.alpha, 255);
  EXPECT_EQ(style.size, 18);
  EXPECT_EQ(style.style, 0);
  EXPECT_EQ(style.Colour(style.shadow_colour), 0xFF000000u);  // alpha from the style, not 150
  EXPECT_EQ(style.Colour(style.text_colour), 0xFF0000FFu);
  EXPECT_EQ(style.Colour(style.arrow_colour), 0xFF00FF00u);
  const int codes[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 8}, {6, 0}, {-1, 0}};
  for (const auto& c : codes) {
    style.setStyle(7, c[0], 11, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12});
    EXPECT_EQ(style.style, c[1]) << c[0];
  }
  EXPECT_STREQ(style.font_family, L"Courier New");
  EXPECT_EQ(style.size, 11);
  EXPECT_EQ(style.Colour(style.text_colour), 0xFF060708u);
  // Lists shorter than four count their missing numbers as 0.
  style.setStyle(0, 0, 10, {}, {1, 300}, {1, 2, 3});
  EXPECT_EQ(style.Colour(style.shadow_colour), 0xFF000000u);
  EXPECT_EQ(style.Colour(style.text_colour), 0xFF2C0000u);
  EXPECT_EQ(style.Colour(style.arrow_colour), 0xFF020300u);
}

TEST(DrawingTables, TruncateToIntSaturates) {
  EXPECT_EQ(drawing::TruncateToInt(3.9f), 3);
  EXPECT_EQ(drawing::TruncateToInt(-3.9f), -3);
  EXPECT_EQ(drawing::TruncateToInt(1e30f), 2147483647);
  EXPECT_EQ(drawing::TruncateToInt(-1e30f), -2147483647 - 1);
  EXPECT_EQ(drawing::TruncateToInt(std::numeric_limits<float>::quiet_NaN()), 0);
}

class Painters : public GdiplusTest {
 protected:
  drawing::GdiplusSession session_;
};

TEST_F(Painters, TextBoxDrawsUpTo999Characters) {
  for (int length : {999, 1000, 5000}) {
    platform::Surface s(120, 20);
    session_.drawTextBox(s.dc(), std::string(length, 'W').c_str(), 0, 0, 120, 20, 0xFF000000, 0,
                         10, 1, 0, 1, true);
    EXPECT_EQ(Inked(s) > 0, length < 1000) << length;
  }
}

TEST_F(Painters, TextBoxCentresItsLabelInsideTheBox) {
  platform::Surface s(100, 30);
  session_.drawTextBox(s.dc(), "FX", 20, 5, 40, 20, 0xFFFF0000, 0, 10, 1, 1, 1, true);
  const Box b = InkBox(s);
  ASSERT_FALSE(b.empty());
  EXPECT_GE(b.left, 20);
  EXPECT_LE(b.right, 59);
  EXPECT_GE(b.top, 5);
  EXPECT_LE(b.bottom, 24);
  EXPECT_NEAR((b.left + b.right) / 2.0, 39.5, 2);
  EXPECT_NEAR((b.top + b.bottom) / 2.0, 14.5, 3);
}

TEST_F(Painters, ShadowedTextDrawsUpTo30CharactersAndItsShadowOnRequest) {
  drawing::TextStyle style;
  auto shadow = [](std::uint32_t p) { return p == 0xFF000000u; };
  auto text = [](std::uint32_t p) { return Blue(p) > 200 && Red(p) < 50 && Alpha(p) > 200; };
  struct Case {
    int length;
    bool no_shadow;
    bool drawn;
  } cases[] = {{30, false, true}, {31, false, false}, {30, true, true}};
  for (const Case& c : cases) {
    platform::Surface s(600, 40);
    style.drawShadowedText(s.dc(), std::string(c.length, 'H').c_str(), 2, 2, true, c.no_shadow);
    EXPECT_EQ(Count(s, text) > 0, c.drawn) << c.length;
    EXPECT_EQ(Count(s, shadow) > 0, c.drawn && !c.no_shadow) << c.length;
  }
}

TEST_F(Painters, ArrowFillsWithItsVariantsColourAndVariant2DrawsNothing) {
  drawing::TextStyle style;
  const Gdiplus::GpPoint points[] = {{2, 2}, {18, 10}, {2, 18}};
  struct Case {
    int16_t variant;
    std::uint32_t fill;
  } cases[] = {{0, 0xFF0000FFu}, {1, 0xFF00FF00u}, {2, 0u}};
  for (const Case& c : cases) {
    platform::Surface s(20, 20);
    style.drawArrow(s.dc(), points, c.variant, 3);
    EXPECT_EQ(s.Pixel(7, 10), c.fill) << c.variant;
    if (c.variant == 2) {
      EXPECT_EQ(Inked(s), 0);
    }
  }
}

TEST_F(Painters, GradientBoxWithBorder0DrawsItsBorderAtTheBoxEdges) {
  platform::Surface s(40, 20);
  drawing::drawGradientBox(s.dc(), 10, 5, 20, 10, 0, 21, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF0000, 0,
                           true);
  // A zero-width pen draws one pixel wide, centred on (0, 0, width, height) of the box.
  EXPECT_EQ(s.Pixel(20, 10), 0xFFFFFFFFu);
  for (int x : {10, 29}) {
    EXPECT_GT(Red(s.Pixel(x, 10)), 250) << x;
    EXPECT_LT(Blue(s.Pixel(x, 10)), 200) << x;
  }
  EXPECT_EQ(InkBox(s).left, 10);
  EXPECT_EQ(InkBox(s).right, 29);
  // A 2-pixel border lies wholly inside; the gradient runs from start to end colour.
  platform::Surface t(40, 20);
  drawing::drawGradientBox(t.dc(), 0, 0, 40, 20, 0, 41, 0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 2,
                           true);
  EXPECT_EQ(t.Pixel(0, 10), 0xFFFF0000u);
  EXPECT_EQ(t.Pixel(1, 10), 0xFFFF0000u);
  EXPECT_EQ(t.Pixel(39, 10), 0xFFFF0000u);
  EXPECT_LT(Green(t.Pixel(5, 10)), Green(t.Pixel(30, 10)));
}

TEST_F(Painters, FilledBoxAndOutlineCoverTheirRectangles) {
  platform::Surface s(20, 20);
  drawing::drawFilledBox(s.dc(), 4, 4, 7, 4, 0xFF000000, 0xFF000000, 1.0f, true);
  const Box b = InkBox(s);
  EXPECT_EQ(b.left, 4);
  EXPECT_EQ(b.top, 4);
  EXPECT_EQ(b.right, 11);
  EXPECT_EQ(b.bottom, 8);
  for (int x = 4; x <= 11; ++x) EXPECT_EQ(s.Pixel(x, 6), 0xFF000000u) << x;

  platform::Surface t(20, 20);
  drawing::drawRectOutline(t.dc(), 2, 3, 10, 8, 0xFF00FF00, 1.0f, true);
  EXPECT_EQ(t.Pixel(2, 7), 0xFF00FF00u);
  EXPECT_EQ(t.Pixel(12, 7), 0xFF00FF00u);
  EXPECT_EQ(t.Pixel(7, 3), 0xFF00FF00u);
  EXPECT_EQ(t.Pixel(7, 11), 0xFF00FF00u);
  EXPECT_EQ(t.Pixel(7, 7), 0u);
}

TEST_F(Painters, LedGlowsFromItsCentreInsideTheInset) {
  platform::Surface s(8, 8);
  drawing::drawLed(s.dc(), 8, 8, 8, 8, 0x7D595959, 0x4BFF0000, 2, 0, 0);
  const Box b = InkBox(s);
  EXPECT_EQ(b.left, 2);
  EXPECT_EQ(b.top, 2);
  EXPECT_EQ(b.right, 5);
  EXPECT_EQ(b.bottom, 5);
  // Near the centre the centre colour dominates: red over grey.
  EXPECT_GT(Red(s.Pixel(4, 4)), Green(s.Pixel(4, 4)));
}

TEST_F(Painters, RoundedButtonHasItsBrightSpotAtOneSeventhAndOneFifth) {
  platform::Surface s(70, 50);
  drawing::drawRoundedButton(s.dc(), 0xFF595959, 0xFF0000FF, 0xFFFFFFFF, 0, 0, 70, 50, 6);
  EXPECT_GT(Red(s.Pixel(10, 10)), 240);  // (70 / 7, 50 / 5)
  EXPECT_LT(Red(s.Pixel(60, 40)), Red(s.Pixel(20, 15)));
  EXPECT_EQ(s.Pixel(0, 0), 0u);  // outside the rounded corner
  EXPECT_GT(Alpha(s.Pixel(35, 0)), 100);  // the outline along the top edge
}

TEST_F(Painters, LineRunsBetweenItsPoints) {
  platform::Surface s(20, 20);
  drawing::drawLine(s.dc(), 0, 15, 13, 15, 0xFF000000, 2.0f, true);
  for (int x = 1; x <= 12; ++x) EXPECT_EQ(s.Pixel(x, 15), 0xFF000000u) << x;
  EXPECT_EQ(s.Pixel(6, 13), 0u);
  EXPECT_EQ(s.Pixel(6, 17), 0u);
  EXPECT_EQ(s.Pixel(15, 15), 0u);
}

TEST_F(Painters, ImpossibleSizesAndNullContextsDrawNothingAndLeakNothing) {
  platform::Surface s(20, 20);
  session_.drawTextBox(s.dc(), "X", 0, 0, 1e30f, 1e30f, 0xFF000000, 0, 10, 0, 0, 0, true);
  session_.drawTextBox(s.dc(), "X", 0, 0, -5, 10, 0xFF000000, 0, 10, 0, 0, 0, true);
  drawing::drawGradientBox(s.dc(), 0, 0, 30000, 30000, 0, 1, 0xFF000000, 0xFFFFFFFF, 0, 1, true);
  drawing::drawRoundedButton(s.dc(), 0, 0, 0, 0, 0, std::numeric_limits<float>::quiet_NaN(), 5, 2);
  EXPECT_EQ(Inked(s), 0);
  session_.drawTextBox(nullptr, "X", 0, 0, 10, 10, 0xFF000000, 0, 10, 0, 0, 0, true);
  drawing::drawLed(nullptr, 8, 8, 8, 8, 0, 0, 2, 0, 0);
  drawing::TextStyle().drawShadowedText(nullptr, "X", 0, 0, true, false);
}

TEST(PaintersUnstarted, DrawNothingWithoutGdiplus) {
  ASSERT_EQ(platform::GdiplusStartupCount(), 0);
  platform::Surface s(20, 20);
  drawing::drawFilledBox(s.dc(), 0, 0, 10, 10, 0xFF000000, 0xFF000000, 1, true);
  drawing::GdiplusSession().drawTextBox(s.dc(), "X", 0, 0, 10, 10, 0xFF000000, 0, 10, 0, 0, 0,
                                        true);
  EXPECT_EQ(Inked(s), 0);
  EXPECT_EQ(platform::LiveGdiplusObjects(), 0);
}

}  // namespace
