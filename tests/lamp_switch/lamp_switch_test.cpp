// lamp_switch through the stand-in host: its style table, presses, thresholds, triggers and
// outputs, what its styles paint, and the shared GDI+ start-up across instances.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "controls/lamp_switch/lamp_style.h"
#include "platform/win_crt.h"
#include "tests/common/control_drive.h"

using control_drive::Control;
using control_drive::Inked;
using lamp_switch::LampStyle;

namespace {

// Pin indexes follow the row order checked in IdentityAndPins; the two "Float out" rows are the
// output at 3 and the input at 4.
constexpr int kMode = 0, kRandom = 1, kDefault = 2, kFloatOut = 3, kFloatIn = 4, kDefaultMode = 5;

// ---- the style table on its own ----

TEST(LampStyleTable, ButtonModes) {
  // Expected style for each button mode, sampled at the ends of each band. Modes 8 and 17 are 18 ×
  // 18 momentary buttons labelled 1 to 10, against 18 and 25, which are latching and labelled 1 to
  // 8. Mode 500 shows that a mode past every labelled one still loads as a 60 × 14 button with no
  // label.
  struct Case {
    int mode;
    int w, h, radius;
    const char* label;
    uint32_t off_surround, on_surround;
    int font_size;
    int momentary;
  } cases[] = {
      {0, 14, 14, 6, "R", 0xFFE87B7B, 0xFFBEAC2C, 10, 1},
      {1, 14, 14, 6, "D", 0xFF749D26, 0xFFBEAC2C, 10, 1},
      {2, 14, 14, 6, "R", 0xFF4F62E6, 0xFFBEAC2C, 10, 1},
      {3, 14, 14, 6, "L", 0xFFE87B7B, 0xFFBEAC2C, 10, 1},
      {4, 14, 14, 6, "P", 0xFFA43ABE, 0xFFBEAC2C, 10, 1},
      {5, 14, 14, 6, "S", 0xFFE87B7B, 0xFFBEAC2C, 10, 1},
      {6, 14, 14, 6, "F", 0xFF967510, 0xFFBEAC2C, 10, 0},
      {7, 14, 14, 6, "", 0xFF967510, 0xFFBEAC2C, 10, 0},
      {8, 18, 18, 7, "1", 0xFFBABBA8, 0xFFBEAC2C, 10, 1},
      {17, 18, 18, 7, "10", 0xFFBABBA8, 0xFFBEAC2C, 10, 1},
      {18, 18, 18, 7, "1", 0xFFBABBA8, 0xFFBEAC2C, 10, 0},
      {25, 18, 18, 7, "8", 0xFFBABBA8, 0xFFBEAC2C, 10, 0},
      {28, 20, 20, 7, "1", 0xFFBABBA8, 0xFFBEAC2C, 10, 0},
      {38, 20, 20, 0, "1", 0xFFBABBA8, 0xFFBEAC2C, 10, 0},
      {47, 20, 20, 0, "10", 0xFFBABBA8, 0xFFBEAC2C, 10, 0},
      {48, 60, 14, 5, "DRIVE", 0xFFBABBA8, 0xFFBBA92B, 9, 0},
      {69, 60, 14, 5, "FX FILTER", 0xFFBABBA8, 0xFFBBA92B, 9, 0},
      {70, 60, 14, 5, "RECORD", 0xFFBABBA8, 0xFFBBA92B, 9, 1},
      {71, 60, 14, 5, "", 0xFFBABBA8, 0xFFBBA92B, 9, 0},
      {75, 60, 14, 5, "", 0xFFBABBA8, 0xFFBBA92B, 9, 0},
      {84, 60, 14, 5, "", 0xFFBABBA8, 0xFFBBA92B, 9, 0},
      {500, 60, 14, 5, "", 0xFFBABBA8, 0xFFBBA92B, 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    LampStyle s;
    // Preset to 1 so that a latching mode must write 0 itself for the check below to pass, rather
    // than leaving the field as it was.
    s.momentary = 1;  // every button mode sets it
    lamp_switch::LoadStyle(c.mode, &s);
    EXPECT_EQ(lamp_switch::DrawingOf(c.mode), lamp_switch::Drawing::Button);
    EXPECT_EQ(s.mode, c.mode);
    EXPECT_EQ(s.width, c.w);
    EXPECT_EQ(s.height, c.h);
    EXPECT_EQ(s.radius, c.radius);
    EXPECT_STREQ(s.label, c.label);
    EXPECT_EQ(s.off_surround, c.off_surround);
    EXPECT_EQ(s.on_surround, c.on_surround);
    EXPECT_EQ(s.font_size, c.font_size);
    EXPECT_EQ(s.momentary, c.momentary);
    // These fields have the same value for every button mode in the table, so they are checked
    // outside the case rows.
    EXPECT_EQ(s.colour_a, 0xFF595959u);
    EXPECT_EQ(s.colour_b, 0xFF2B2217u);
    EXPECT_EQ(s.off_centre, 0xFFFCFCFCu);
    EXPECT_EQ(s.on_centre, 0xFFFFFFFFu);
    EXPECT_EQ(s.font_index, 3);
    EXPECT_EQ(s.font_style, 1);
    EXPECT_TRUE(s.smooth_text);
    EXPECT_EQ(s.h_align, 1);
  }
}

// Indicator modes 80 to 83 are loaded over mode 3, so any field they leave alone still shows mode
// 3's value: label "L", radius 6 and momentary 1.
TEST(LampStyleTable, IndicatorsSetOnlyTheirOwnFields) {
  struct Case {
    int mode;
    lamp_switch::Drawing drawing;
    int w, h;
    uint32_t a, b;
    int inset;
  } cases[] = {
      {80, lamp_switch::Drawing::Led, 8, 8, 0x7D595959, 0x4BFF0000, 2},
      {81, lamp_switch::Drawing::Led, 15, 15, 0x7D595959, 0x4BFF0000, 4},
      {82, lamp_switch::Drawing::Bar, 13, 15, 0xFF000000, 0xFF2B2217, 2},
      {83, lamp_switch::Drawing::Block, 15, 13, 0xFF000000, 0xFF2B2217, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    LampStyle s;
    lamp_switch::LoadStyle(3, &s);  // momentary "L"
    lamp_switch::LoadStyle(c.mode, &s);
    EXPECT_EQ(lamp_switch::DrawingOf(c.mode), c.drawing);
    EXPECT_EQ(s.width, c.w);
    EXPECT_EQ(s.height, c.h);
    EXPECT_EQ(s.colour_a, c.a);
    EXPECT_EQ(s.colour_b, c.b);
    EXPECT_EQ(s.inset, c.inset);
    EXPECT_EQ(s.momentary, 1);  // left as mode 3 set it
    EXPECT_STREQ(s.label, "L");
    EXPECT_EQ(s.radius, 6);
  }
  // Mode 80 does not touch momentary, so the 0 here is the value a newly made LampStyle holds.
  LampStyle fresh;
  lamp_switch::LoadStyle(80, &fresh);
  EXPECT_EQ(fresh.momentary, 0);
}

// A negative mode loaded over mode 70 takes the letter lights' size, radius, on surround and font
// size, but keeps 70's label, off surround and momentary flag.
TEST(LampStyleTable, ModesBelowZeroSetTheLetterLightsSharedFields) {
  LampStyle s;
  lamp_switch::LoadStyle(70, &s);
  lamp_switch::LoadStyle(-4, &s);
  EXPECT_EQ(lamp_switch::DrawingOf(-4), lamp_switch::Drawing::Button);
  EXPECT_EQ(s.width, 14);
  EXPECT_EQ(s.height, 14);
  EXPECT_EQ(s.radius, 6);
  EXPECT_EQ(s.on_surround, 0xFFBEAC2Cu);
  EXPECT_EQ(s.font_size, 10);
  EXPECT_STREQ(s.label, "RECORD");
  EXPECT_EQ(s.off_surround, 0xFFBABBA8u);
  EXPECT_EQ(s.momentary, 1);
}

// ---- the module ----

TEST(LampSwitch, IdentityAndPins) {
  auto lib = testkit::LoadModule("lamp_switch");
  const plughost::Identity id = plughost::ReadIdentity(*lib);
  EXPECT_EQ(id.name, "lamp_switch");
  EXPECT_EQ(id.id, "lamp_switch");
  EXPECT_EQ(id.module_flags, 0x180);
  EXPECT_TRUE(id.wrote_extra_flags);
  EXPECT_EQ(id.extra_flags, 0x200);
  Control c("lamp_switch", 50, 25);
  const auto& rows = c.inst().Rows();
  ASSERT_EQ(rows.size(), 6u);
  struct Row {
    const char* name;
    int32_t dir, type;
    const char* def;
    const char* detail;
  } expected[] = {{"Button Mode", DR_IN, DT_CHOICE, nullptr, "range: 0,500"},
                  {"Random", DR_OUT, DT_FLOAT32, nullptr, nullptr},
                  {"Default", DR_OUT, DT_FLOAT32, nullptr, nullptr},
                  {"Float out", DR_OUT, DT_FLOAT32, "0", nullptr},
                  {"Float out", DR_IN, DT_FLOAT32, nullptr, nullptr},
                  {"Default Mode", DR_IN, DT_CHOICE, nullptr, "OFF=0,ON=1"}};
  for (int r = 0; r < 6; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(rows[r].name, expected[r].name);
    EXPECT_EQ(rows[r].direction, expected[r].dir);
    EXPECT_EQ(rows[r].data_type, expected[r].type);
    EXPECT_EQ(rows[r].flags, 0x402);
    EXPECT_EQ(rows[r].has_default, expected[r].def != nullptr);
    if (expected[r].def) {
      EXPECT_EQ(rows[r].default_text, expected[r].def);
    }
    EXPECT_EQ(rows[r].has_detail, expected[r].detail != nullptr);
    if (expected[r].detail) {
      EXPECT_EQ(rows[r].detail, expected[r].detail);
    }
  }
  // The size given to the Control, 50 × 25, comes back as the index and value of the single
  // default-size call.
  const auto size = c.inst().CallsOf(GUI_HOST_SET_DEFAULT_SIZE, true);
  ASSERT_EQ(size.size(), 1u);
  EXPECT_EQ(size[0].index, 50);
  EXPECT_EQ(size[0].value, 25);
  EXPECT_EQ(c.inst().CountCalls(GUI_HOST_OP_11, true), 1);
  EXPECT_EQ(c.inst().CountCalls(GUI_HOST_OP_13, true), 1);
  c.Start();  // the start asks for GUI_HOST_OP_11 once more
  EXPECT_EQ(c.inst().CountCalls(GUI_HOST_OP_11, true), 2);
}

class Lamp : public ::testing::Test {
 protected:
  // Each test gets its own 50 × 25 control, so pin values and lamp states do not carry over from
  // one test to the next.
  Lamp() : c_("lamp_switch", 50, 25) {}
  void Mode(int mode) {
    c_.inst().WriteGuiPinInt(kMode, mode);
  }
  // The mode is written before Start so the start-up reads it, and the panel is opened before any
  // Paint.
  void StartWith(int mode) {
    Mode(mode);
    c_.Start();
    c_.OpenPanel();
  }
  float Out() { return c_.inst().GuiPinFloat(kFloatOut); }
  float In() { return c_.inst().GuiPinFloat(kFloatIn); }
  // With an indicator style, a paint shows whether the light is on.
  bool Lit() { return Inked(*c_.Paint()) > 0; }
  Control c_;
};

TEST_F(Lamp, MomentaryStylesFallBackToOffOnRelease) {
  struct Case {
    int mode;
    bool momentary;
  } cases[] = {{3, true}, {8, true}, {25, false}, {69, false}, {70, true}, {75, false}};
  // One control serves every case. Each case ends with the lamp off, the latching ones through the
  // extra press, so the next case's first press turns it on.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    Mode(k.mode);
    c_.Start();
    c_.Press(5, 5);
    // A press writes 10 to both the output and the input pin, not the 1 that the Default and
    // Random triggers write.
    EXPECT_EQ(Out(), 10.0f);
    EXPECT_EQ(In(), 10.0f);
    c_.Release(5, 5);
    EXPECT_EQ(Out(), k.momentary ? 0.0f : 10.0f);
    EXPECT_EQ(In(), k.momentary ? 0.0f : 10.0f);
    if (!k.momentary) {
      c_.Press(5, 5);  // the next press turns it off
      EXPECT_EQ(Out(), 0.0f);
      EXPECT_EQ(In(), 0.0f);
    }
  }
}

// Live writes light the lamp only above 0.01: 0.005 and 0.01 stay dark, while 0.011 and 0.02 light
// it. The latest write to either Float pin decides, so the input can override the output's last
// value.
TEST_F(Lamp, FloatOutThresholds) {
  StartWith(80);
  struct Step {
    int pin;
    float value;
    bool lit;
  } steps[] = {{kFloatOut, 0.005f, false}, {kFloatOut, 0.02f, true}, {kFloatOut, 0.0f, false},
               {kFloatIn, 0.011f, true},   {kFloatIn, 0.01f, false}};
  for (const Step& s : steps) {
    c_.inst().WriteGuiPinFloat(s.pin, s.value);
    EXPECT_EQ(Lit(), s.lit) << s.pin << " " << s.value;
  }
}

TEST(LampSwitchStart, ReadsTheOutputsAsOnAboveOneTenth) {
  for (float v : {0.05f, 0.1f, 0.11f}) {
    Control c("lamp_switch", 50, 25);
    c.inst().WriteGuiPinInt(kMode, 80);
    c.inst().WriteGuiPinFloat(kFloatOut, v);
    c.Start();
    c.OpenPanel();
    EXPECT_EQ(Inked(*c.Paint()) > 0, v > 0.1f) << v;
  }
}

// The Default pin triggers at 0.2 but not at 0.05. Each trigger writes Default Mode's 1 or 0 to
// both outputs; a change of Default Mode alone writes nothing.
TEST_F(Lamp, DefaultWritesTheDefaultModesState) {
  StartWith(80);
  c_.inst().WriteGuiPinInt(kDefaultMode, 1);
  c_.inst().WriteGuiPinFloat(kDefault, 0.05f);  // not a trigger
  EXPECT_EQ(Out(), 0.0f);
  c_.inst().WriteGuiPinFloat(kDefault, 0.2f);
  EXPECT_EQ(Out(), 1.0f);
  EXPECT_EQ(In(), 1.0f);
  EXPECT_TRUE(Lit());
  c_.inst().WriteGuiPinInt(kDefaultMode, 0);
  EXPECT_TRUE(Lit());  // the mode alone changes nothing
  c_.inst().WriteGuiPinFloat(kDefault, 1.0f);
  EXPECT_EQ(Out(), 0.0f);
  EXPECT_EQ(In(), 0.0f);
  EXPECT_FALSE(Lit());
}

// Each write of 0.5 + i is a trigger and takes exactly one draw from the runtime generator; an odd
// draw turns the lamp on.
TEST_F(Lamp, RandomTakesTheRuntimesNextDrawOddAsOn) {
  StartWith(80);
  crt::srand(2024);
  // The runtime's generator, reproduced here: state × 214013 + 2531011, bits 16 to 30.
  uint32_t state = 2024;
  for (int i = 0; i < 8; ++i) {
    state = state * 214013u + 2531011u;
    const bool on = ((state >> 16) & 0x7FFF) & 1;
    c_.inst().WriteGuiPinFloat(kRandom, 0.5f + i);
    EXPECT_EQ(Out(), on ? 1.0f : 0.0f) << i;
    EXPECT_EQ(In(), on ? 1.0f : 0.0f) << i;
    EXPECT_EQ(Lit(), on) << i;
  }
  c_.inst().WriteGuiPinFloat(kRandom, 0.1f);  // not a trigger: no draw taken
  // Advancing the copy once and matching the runtime's next draw shows that the 0.1 write used no
  // draw.
  state = state * 214013u + 2531011u;
  EXPECT_EQ(crt::rand(), static_cast<int>((state >> 16) & 0x7FFF));
}

TEST_F(Lamp, IndicatorsDrawOnlyWhileOn) {
  StartWith(80);
  EXPECT_EQ(Inked(*c_.Paint()), 0);
  c_.Press(1, 1);
  auto led = c_.Paint();
  // The leftmost and rightmost inked columns across the whole panel; 99 and -1 remain if nothing
  // is inked.
  int left = 99, right = -1;
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 50; ++x)
      if (led->Pixel(x, y) >> 24) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  EXPECT_EQ(left, 2);  // an 8 × 8 dot inset by 2
  EXPECT_EQ(right, 5);

  // The style changes without a restart and the lamp stays on, so the next paint shows the new
  // shape.
  Mode(82);
  auto bar = c_.Paint();  // a 2-pixel black line from (0, 15) to (13, 15)
  for (int x = 1; x <= 12; ++x) EXPECT_EQ(bar->Pixel(x, 15), 0xFF000000u) << x;
  // Rows 13 and 17 and column 15 lie outside the line, which bounds its thickness and its length.
  EXPECT_EQ(bar->Pixel(6, 13), 0u);
  EXPECT_EQ(bar->Pixel(6, 17), 0u);
  EXPECT_EQ(bar->Pixel(15, 15), 0u);

  Mode(83);
  auto block = c_.Paint();
  EXPECT_EQ(block->Pixel(7, 6), 0xFF000000u);
  EXPECT_EQ(block->Pixel(2, 6), 0u);
  EXPECT_EQ(block->Pixel(7, 10), 0u);
  // This second press switches the latching indicator off, so the paint inks nothing.
  c_.Press(1, 1);
  EXPECT_EQ(Inked(*c_.Paint()), 0);
  // Every GDI+ object made for the paints above has been released by this point.
  EXPECT_EQ(platform::LiveGdiplusObjects(), 0);
}

TEST_F(Lamp, ButtonsDrawTheirSizeAndSurroundForTheState) {
  StartWith(8);  // 18 × 18, off surround 0xFFBABBA8, on 0xFFBEAC2C
  auto off = c_.Paint();
  EXPECT_GT(Inked(*off), 200);
  // Columns from 19 on stay empty: the 18-wide button is drawn from the left edge, and the rest of
  // the 50-wide panel is untouched.
  for (int y = 0; y < 25; ++y)
    for (int x = 19; x < 50; ++x) ASSERT_EQ(off->Pixel(x, y), 0u) << x << "," << y;
  // The low byte of the surround colour is its blue channel, 0xA8 when off and 0x2C when on, so
  // this pixel near the rim goes from above 0x90 to below 0x80 after the press.
  EXPECT_GT(off->Pixel(9, 16) & 0xFF, 0x90u);  // blue of the off surround near the rim
  c_.Press(5, 5);
  auto on = c_.Paint();
  EXPECT_LT(on->Pixel(9, 16) & 0xFF, 0x80u);
  Mode(48);  // 60 × 14: wider than the panel's 50
  auto wide = c_.Paint();
  // The 60-wide button is cut at the panel's last column, 49, and nothing is drawn below its
  // 14-pixel height.
  EXPECT_NE(wide->Pixel(49, 7) >> 24, 0u);
  EXPECT_EQ(wide->Pixel(25, 20), 0u);
  EXPECT_EQ(platform::LiveGdiplusObjects(), 0);
}

// The start-up holder is one for the library: each panel open stores its token over the
// last, each close shuts down once. Two instances keep drawing in either order.
TEST(LampSwitchSession, TwoInstancesOpenedAndClosedInEitherOrderKeepDrawing) {
  for (bool first_closes_first : {true, false}) {
    SCOPED_TRACE(first_closes_first);
    // The library-wide start-up count taken before these controls exist; it must return to this
    // value once both panels are closed.
    const int before = platform::GdiplusStartupCount();
    Control a("lamp_switch", 50, 25), b("lamp_switch", 50, 25);
    a.inst().WriteGuiPinInt(kMode, 3);
    b.inst().WriteGuiPinInt(kMode, 48);
    a.Start();
    b.Start();
    a.OpenPanel();
    b.OpenPanel();
    EXPECT_GT(Inked(*a.Paint()), 0);
    EXPECT_GT(Inked(*b.Paint()), 0);
    Control& closing = first_closes_first ? a : b;
    Control& staying = first_closes_first ? b : a;
    closing.ClosePanel();
    EXPECT_GT(Inked(*staying.Paint()), 0);
    staying.ClosePanel();
    EXPECT_EQ(platform::GdiplusStartupCount(), before);
    // Reopened, each draws again.
    closing.OpenPanel();
    EXPECT_GT(Inked(*closing.Paint()), 0);
    closing.ClosePanel();
    EXPECT_EQ(platform::LiveGdiplusObjects(), 0);
  }
}

TEST(CrtRand, GivesTheWindowsRuntimesSequence) {
  // Seed 1 must give the listed first draws; the run from seed 0xFFFFFFFF then checks that every
  // draw stays within the 15-bit range 0 to 32767.
  crt::srand(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  for (int v : expected) EXPECT_EQ(crt::rand(), v);
  crt::srand(0xFFFFFFFFu);
  for (int i = 0; i < 1000; ++i) {
    const int v = crt::rand();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 32767);
  }
}

}  // namespace
