// tab_strip through the stand-in host: pins, start-up, layout, presses and outputs, and
// what a paint leaves on the surface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/tab_strip/tab_layout.h"
#include "tests/common/control_drive.h"

using control_drive::Control;
using tab_strip::TabRect;

namespace {

// Input rows 0 to 5 come first, then the twelve tab outputs at rows 6 to 17, then the two flag
// inputs at 18 and 19.
constexpr int kColors = 0, kLabels = 1, kSplit = 2, kHeight = 3, kBorder = 4, kStretch = 5;
constexpr int kOut1 = 6, kNoDisplay = 18, kOffOn = 19;
// Matches the default Split text that Start writes, so the worked rectangles below are the ones
// the started module lays out.
const std::vector<int32_t> kDefaultWidths = {33, 25, 35, 36, 33, 24, 40, 60, 33, 40, 40, 40, 40};

// ---- the layout on its own ----

TEST(TabLayout, WorkedGeometry) {
  // With border 0 each right edge is the running sum of the widths (33, 33+25=58, 58+35=93), and
  // top and bottom sit 2 px inside the height of 25 (2 and 23).
  struct Case {
    int border, stretch;
    std::vector<TabRect> first;
  } cases[] = {
      {0, 0, {{2, 2, 33, 23}, {33, 2, 58, 23}, {58, 2, 93, 23}}},
      {3, 5, {{5, 2, 38, 23}, {41, 2, 68, 23}}},
  };
  for (const Case& c : cases) {
    TabRect rects[tab_strip::kMaxTabs];
    tab_strip::LayOutTabs(c.border, c.stretch, 25, kDefaultWidths, 9, rects);
    for (std::size_t k = 0; k < c.first.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "border " << c.border << " tab " << k);
      EXPECT_EQ(rects[k].left, c.first[k].left);
      EXPECT_EQ(rects[k].top, c.first[k].top);
      EXPECT_EQ(rects[k].right, c.first[k].right);
      EXPECT_EQ(rects[k].bottom, c.first[k].bottom);
    }
  }
  TabRect rects[tab_strip::kMaxTabs];
  tab_strip::LayOutTabs(0, 0, 25, kDefaultWidths, 9, rects);
  EXPECT_EQ(tab_strip::TabAt(rects, 9, 40), 1);
  EXPECT_EQ(tab_strip::TabAt(rects, 9, 0), 0);
  // The nine default widths sum to 319, so the ninth tab ends at 319 and a right edge counts as
  // outside its tab.
  EXPECT_EQ(tab_strip::TabAt(rects, 9, 319), -1);  // right of the last tab
}

TEST(TabLayout, MissingWidthsCountZeroAndOnlyTwelveTabsExist) {
  // Two slots beyond kMaxTabs show that a count of 14 still fills only twelve records.
  TabRect rects[tab_strip::kMaxTabs + 2] = {};
  rects[12].right = 777;  // a thirteenth record must stay untouched
  // Only two widths are given, so tab 1 ends at 10+20=30 and tabs 2 to 11 get zero width at 30.
  tab_strip::LayOutTabs(0, 0, 25, {10, 20}, 14, rects);
  EXPECT_EQ(rects[1].right, 30);
  EXPECT_EQ(rects[2].left, 30);
  EXPECT_EQ(rects[2].right, 30);
  EXPECT_EQ(rects[11].right, 30);
  EXPECT_EQ(rects[12].right, 777);
  EXPECT_EQ(tab_strip::TabAt(rects, 14, 100), -1);
}

TEST(TabLayout, HugeValuesSaturateInsteadOfWrapping) {
  TabRect rects[tab_strip::kMaxTabs];
  // Each sum involving INT32_MAX is expected to stop at INT32_MAX, and a height of INT32_MIN is
  // expected to leave the bottom at INT32_MIN rather than wrap.
  tab_strip::LayOutTabs(INT32_MAX, INT32_MAX, INT32_MIN, {INT32_MAX, INT32_MAX}, 2, rects);
  EXPECT_EQ(rects[0].left, INT32_MAX);
  EXPECT_EQ(rects[0].right, INT32_MAX);
  EXPECT_EQ(rects[1].right, INT32_MAX);
  EXPECT_EQ(rects[0].bottom, INT32_MIN);
}

TEST(TabLayout, SplitTextsKeepsEveryPiece) {
  // Splitting is on commas with empty pieces kept, so a trailing comma yields a final empty text
  // and an empty input yields one empty piece.
  EXPECT_EQ(tab_strip::SplitTexts("A,,B,"), (std::vector<std::string>{"A", "", "B", ""}));
  EXPECT_EQ(tab_strip::SplitTexts(""), (std::vector<std::string>{""}));
}

// ---- the module ----

TEST(TabStrip, IdentityPinsAndConstructorCalls) {
  auto lib = testkit::LoadModule("tab_strip");
  const plughost::Identity id = plughost::ReadIdentity(*lib);
  EXPECT_EQ(id.name, "tab_strip");
  EXPECT_EQ(id.id, "tab_strip");
  EXPECT_TRUE(id.wrote_module_flags);
  EXPECT_EQ(id.module_flags, 0x180);
  EXPECT_FALSE(id.wrote_extra_flags);
  Control c("tab_strip", 500, 25);
  const auto& rows = c.inst().Rows();
  // Twenty rows: six inputs, twelve outputs and the two flags.
  ASSERT_EQ(rows.size(), 20u);
  const char* names[] = {"Colors", "Labels", "X Split Px", "Height", "Border", "Stretch",
                         "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12",
                         "No Display", "OFF/ON"};
  for (int r = 0; r < 20; ++r) {
    SCOPED_TRACE(names[r]);
    EXPECT_EQ(rows[r].name, names[r]);
    EXPECT_EQ(rows[r].flags, 0x402);
    EXPECT_TRUE(rows[r].is_gui());
    EXPECT_FALSE(rows[r].has_default);
    const bool out = r >= kOut1 && r < kNoDisplay;
    EXPECT_EQ(rows[r].direction, out ? DR_OUT : DR_IN);
    // Rows 0 to 2 are texts, 3 to 5 choices, and every later row a flag.
    const int32_t type = r <= kSplit ? DT_STRING : r <= kStretch ? DT_CHOICE : DT_FLAG;
    EXPECT_EQ(rows[r].data_type, type);
    EXPECT_EQ(rows[r].has_detail, r >= kHeight && r <= kStretch);
    if (rows[r].has_detail) {
      EXPECT_EQ(rows[r].detail, "range: 0,500");
    }
  }
  const auto gui = [&](int32_t op) { return c.inst().CallsOf(op, true); };
  // The size passed to the Control constructor, 500 by 25, is reported as the default size exactly
  // once.
  ASSERT_EQ(gui(GUI_HOST_SET_DEFAULT_SIZE).size(), 1u);
  EXPECT_EQ(gui(GUI_HOST_SET_DEFAULT_SIZE)[0].index, 500);
  EXPECT_EQ(gui(GUI_HOST_SET_DEFAULT_SIZE)[0].value, 25);
  ASSERT_EQ(gui(GUI_HOST_OP_13).size(), 1u);
  EXPECT_EQ(gui(GUI_HOST_OP_13)[0].index, 3);
  EXPECT_EQ(c.inst().CountCalls(GUI_HOST_OP_11, true), 1);
  // The audio part only sleeps.
  c.inst().RunBlocks(2);
  EXPECT_GE(c.inst().CountCalls(AUDIO_HOST_SLEEP), 1);
}

// A started strip with its defaults written back, Height 25, Border and Stretch 0.
class Strip : public ::testing::Test {
 protected:
  Strip() : c_("tab_strip", 500, 25) {}
  void SetUp() override {
    // Height is written before Start so that start-up keeps 25 instead of replacing a value below
    // one with 20.
    c_.inst().WriteGuiPinInt(kHeight, 25);
    c_.Start();
    c_.OpenPanel();
  }
  plughost::Instance& inst() { return c_.inst(); }
  std::vector<int> Outputs() {
    std::vector<int> v;
    for (int k = 0; k < 12; ++k) v.push_back(inst().GuiPinInt(kOut1 + k));
    return v;
  }
  // Builds the expected outputs with a 1 only at `tab`; a negative tab gives twelve zeros.
  static std::vector<int> Only(int tab) {
    std::vector<int> v(12, 0);
    if (tab >= 0) v[tab] = 1;
    return v;
  }
  Control c_;
};

TEST_F(Strip, StartWritesTheDefaultTexts) {
  EXPECT_EQ(inst().GuiPinText(kColors),
            "53,53,53,79,146,200,34,81,115,37,70,88,45,89,134,255,255,255");
  EXPECT_EQ(inst().GuiPinText(kLabels), "ENV,FX,SEQ1,SEQ2,MOD,MT,MORE,RAND MIX,INFO");
  EXPECT_EQ(inst().GuiPinText(kSplit), "33,25,35,36,33,24,40,60,33,40,40,40,40");
}

TEST(TabStripStart, HeightBelowOneBecomes20) {
  Control c("tab_strip", 500, 25);
  c.Start();
  EXPECT_EQ(c.inst().GuiPinInt(kHeight), 20);
  // Laid out with Height 20: a press at y 21 is outside.
  c.inst().WriteGuiPinInt(kOffOn, 1);
  c.inst().WriteGuiPinInt(kOut1, 0);
  c.Press(40, 21);
  EXPECT_EQ(c.inst().GuiPinInt(kOut1 + 1), 0);
  c.Press(40, 19);
  EXPECT_EQ(c.inst().GuiPinInt(kOut1 + 1), 1);
}

TEST_F(Strip, PressSelectsTheTabUnderThePointerAndClearsTheOthers) {
  inst().WriteGuiPinInt(kOffOn, 1);
  inst().ClearCalls();
  // x 40 lies in tab 1, which spans 33 to 58.
  c_.Press(40, 12);
  EXPECT_EQ(Outputs(), Only(1));
  EXPECT_GE(inst().CountCalls(GUI_HOST_REDRAW, true), 1);
  struct Case {
    int x, y, tab;
  } cases[] = {{2, 12, 0}, {32, 12, 0}, {33, 12, 1}, {93, 12, 3}, {318, 12, 8},
               {319, 12, 8} /* right of the last tab: ignored */, {100, 0, 8}, {100, 25, 8}};
  for (const Case& k : cases) {
    c_.Press(k.x, k.y);
    EXPECT_EQ(Outputs(), Only(k.tab)) << k.x << "," << k.y;
  }
}

TEST_F(Strip, WithOffOnOffAPressChangesNoOutputUntilOffOnTurnsOn) {
  // x 100 falls in tab 3 (93 to 129); the selection is kept while OFF/ON hides it and reappears
  // when OFF/ON turns on.
  c_.Press(100, 12);  // tab 3
  EXPECT_EQ(Outputs(), Only(-1));
  inst().WriteGuiPinInt(kOffOn, 1);
  EXPECT_EQ(Outputs(), Only(3));
  inst().WriteGuiPinInt(kOffOn, 0);
  EXPECT_EQ(Outputs(), Only(-1));
}

TEST_F(Strip, WritingOneIntoAnOutputSelectsThatTab) {
  inst().WriteGuiPinInt(kOut1 + 7, 1);
  // The later write wins over output 8.
  inst().WriteGuiPinInt(kOut1 + 4, 1);  // output "5"
  EXPECT_EQ(Outputs(), Only(4));
  // The selected tab draws its border in colour 2, the others in colour 0.
  auto s = c_.Paint();
  // Built from the first and third triples of the default Colors text: 53,53,53 and 34,81,115
  // written as hex bytes with full alpha.
  const uint32_t colour0 = 0xFF353535, colour2 = 0xFF225173;
  EXPECT_EQ(s->Pixel(92, 12), colour0);   // tab 3's box starts at 93 - 1
  EXPECT_EQ(s->Pixel(128, 12), colour2);  // tab 4's at 129 - 1
  // Every GDI+ object created during the paint must have been released.
  EXPECT_EQ(platform::LiveGdiplusObjects(), 0);
}

TEST_F(Strip, ColoursWithFewerThanEighteenNumbersAreReplacedByTheDefault) {
  // Only 17 numbers, so the whole text is replaced by the default.
  inst().WriteGuiPinText(kColors, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17");
  EXPECT_EQ(inst().GuiPinText(kColors),
            "53,53,53,79,146,200,34,81,115,37,70,88,45,89,134,255,255,255");
  inst().WriteGuiPinText(kColors, "255,0,0,0,0,0,0,255,0,0,0,0,0,0,0,0,0,0,99");
  // Numbers past the eighteenth are not used.
  auto s = c_.Paint();
  // Colour 2 is numbers 7 to 9 of the text written above (0,255,0); colour 0 is numbers 1 to 3
  // (255,0,0).
  EXPECT_EQ(s->Pixel(1, 12), 0xFF00FF00u);   // tab 0 is selected: border colour 2
  // x 32 is tab 1's box, which starts one pixel left of its left edge at 33.
  EXPECT_EQ(s->Pixel(32, 12), 0xFFFF0000u);  // tab 1: border colour 0
}

TEST(TabStripStart, TheFirstOutputThatReadsOnDecidesTheSelectedTab) {
  Control c("tab_strip", 500, 25);
  c.inst().WriteGuiPinInt(kHeight, 25);
  // Output 3 reads 1 at start, so tab 2 becomes the selected tab.
  c.inst().WriteGuiPinInt(kOut1 + 2, 1);
  c.Start();
  c.inst().WriteGuiPinInt(kOffOn, 1);
  std::vector<int> outputs;
  for (int k = 0; k < 12; ++k) outputs.push_back(c.inst().GuiPinInt(kOut1 + k));
  EXPECT_EQ(outputs, (std::vector<int>{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(TabStripStart, MoreThanTwelveLabelsNeverReachTheInputsAfterTheOutputs) {
  Control c("tab_strip", 500, 25);
  c.inst().WriteGuiPinInt(kHeight, 25);
  // Fourteen labels and widths of 10 each: twelve tabs are laid out, covering x 0 to 120.
  c.inst().WriteGuiPinText(kLabels, "A,B,C,D,E,F,G,H,I,J,K,L,M,N");
  c.inst().WriteGuiPinText(kSplit, "10,10,10,10,10,10,10,10,10,10,10,10,10,10");
  c.inst().WriteGuiPinInt(kNoDisplay, 1);  // rows 18 and 19 read on: not tabs 12 and 13
  c.inst().WriteGuiPinInt(kOffOn, 1);
  c.inst().WriteGuiPinInt(kOut1, 0);
  c.Start();
  c.inst().WriteGuiPinInt(kOffOn, 1);
  EXPECT_EQ(c.inst().GuiPinInt(kOut1), 1);
  // x 125 lies past the twelfth tab's right edge at 120, so the press is ignored.
  c.Press(125, 12);  // where a thirteenth tab would be
  EXPECT_EQ(c.inst().GuiPinInt(kOut1), 1);
  // x 115 lies in the twelfth tab, 110 to 120.
  c.Press(115, 12);
  EXPECT_EQ(c.inst().GuiPinInt(kOut1 + 11), 1);
  c.OpenPanel();
  EXPECT_GT(control_drive::Inked(*c.Paint()), 0);
  EXPECT_EQ(platform::LiveGdiplusObjects(), 0);
  c.ClosePanel();
}

TEST_F(Strip, ANewLabelWaitsForTheNextLayout) {
  inst().WriteGuiPinInt(kOffOn, 1);
  inst().WriteGuiPinText(kLabels, "ENV,FX,SEQ1,SEQ2,MOD,MT,MORE,RAND MIX,INFO,TEN");
  // Writing Labels alone does not lay the tabs out again, so this press misses and tab 0 stays
  // selected.
  c_.Press(330, 12);  // the tenth tab still has a zero rectangle
  EXPECT_EQ(Outputs(), Only(0));
  // Writing Stretch lays the tabs out again, giving the tenth tab the default width 40.
  inst().WriteGuiPinInt(kStretch, 0);
  c_.Press(330, 12);  // 319 to 359 now
  EXPECT_EQ(Outputs(), Only(9));
}

TEST_F(Strip, PaintsEveryTabAndLeavesNoGdiplusObject) {
  auto s = c_.Paint();
  // Tab k's box spans x left - 1 to right, y 1 to 23; outside it nothing.
  EXPECT_NE(s->Pixel(1, 1) >> 24, 0u);
  EXPECT_NE(s->Pixel(318, 23) >> 24, 0u);
  // The ninth tab ends at 319, so x 320 is left blank.
  EXPECT_EQ(s->Pixel(320, 12), 0u);
  EXPECT_EQ(s->Pixel(100, 0), 0u);
  EXPECT_EQ(s->Pixel(100, 24), 0u);
  EXPECT_EQ(platform::LiveGdiplusObjects(), 0);
  // No display: the selected tab's outline in colour 0, the others only their labels.
  inst().WriteGuiPinInt(kNoDisplay, 1);
  auto t = c_.Paint();
  EXPECT_EQ(t->Pixel(1, 12), 0xFF353535u);
  EXPECT_EQ(t->Pixel(32, 1), 0xFF353535u);
  EXPECT_EQ(t->Pixel(100, 1), 0u);
  EXPECT_GT(control_drive::Inked(*t), 100);
  EXPECT_EQ(platform::LiveGdiplusObjects(), 0);
}

TEST_F(Strip, HugeAndNegativeSizesDrawWithoutOverflowOrLeak) {
  for (int v : {30000, -30000, 2147483647, -2147483647 - 1}) {
    inst().WriteGuiPinInt(kBorder, v);
    inst().WriteGuiPinInt(kStretch, v);
    // Covers the largest and smallest int widths and one number beyond the int range.
    inst().WriteGuiPinText(kSplit, "2147483647,-2147483648,99999999999");
    c_.Paint();
    EXPECT_EQ(platform::LiveGdiplusObjects(), 0) << v;
  }
}

TEST(TabStripPanel, EachPartStartsAndStopsItsOwnSession) {
  const int before = platform::GdiplusStartupCount();
  {
    Control a("tab_strip", 500, 25), b("tab_strip", 500, 25);
    a.Start();
    b.Start();
    a.OpenPanel();
    b.OpenPanel();
    // Each opened panel adds one GDI+ start-up, and closing a panel undoes only its own.
    EXPECT_EQ(platform::GdiplusStartupCount(), before + 2);
    a.ClosePanel();
    EXPECT_GT(control_drive::Inked(*b.Paint()), 0);
    b.ClosePanel();
    EXPECT_EQ(platform::GdiplusStartupCount(), before);
    // After both panels close GDI+ is shut down, so a paint leaves the surface blank.
    EXPECT_EQ(control_drive::Inked(*b.Paint()), 0);  // GDI+ is down: nothing is drawn
  }
}

}  // namespace
