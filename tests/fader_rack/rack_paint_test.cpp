// fader_rack: identity, pin table, host calls of the GUI part's life, and the painting,
// read back pixel by pixel from the surface.
#include <cmath>
#include <limits>

#include "tests/fader_rack/rack_fixture.h"

namespace {

using namespace rack;
using plughost::HostCall;
using plughost::Instance;

TEST(FaderRackIdentity, NameFlagsAndTwentySevenGuiRows) {
  auto lib = testkit::LoadModule("fader_rack");
  const plughost::Identity id = plughost::ReadIdentity(*lib);
  EXPECT_EQ(id.name, "fader_rack");
  EXPECT_EQ(id.id, "fader_rack");
  EXPECT_EQ(id.module_flags, 0x180);
  EXPECT_EQ(id.extra_flags, 0x200);
  EXPECT_EQ(id.kit_version, 2230);

  Instance inst(lib);
  const auto& rows = inst.Rows();
  ASSERT_EQ(rows.size(), 27u);
  const struct {
    int row;
    const char* name;
    int32_t dir, type;
    const char* detail;
  } expected[] = {
      {0, "Info Out", DR_OUT, DT_STRING, nullptr},
      {1, "Slider Colour", DR_IN, DT_STRING, nullptr},
      {2, "ORIENTATION", DR_IN, DT_FLAG, nullptr},
      {3, "Style", DR_IN, DT_CHOICE, "range: 0,100"},
      {4, "Slider Size", DR_IN, DT_CHOICE, "range: 0,100"},
      {5, "Reset", DR_IN, DT_FLOAT32, nullptr},
      {6, "Randomize", DR_IN, DT_FLOAT32, nullptr},
      {7, "Rand Max", DR_IN, DT_STRING, nullptr},
      {8, "Rand Min", DR_IN, DT_STRING, nullptr},
      {9, "Increment Mode", DR_IN, DT_STRING, nullptr},
      {10, "Divisions", DR_IN, DT_STRING, nullptr},
      {11, "Default Amounts", DR_IN, DT_STRING, nullptr},
      {12, "Labels", DR_IN, DT_STRING, nullptr},
      {13, "Out 1", DR_OUT, DT_FLOAT32, nullptr},
      {22, "Out 10", DR_OUT, DT_FLOAT32, nullptr},
      {23, "Slider Total", DR_IN, DT_CHOICE, "range: 1,10"},
      {24, "Reset", DR_OUT, DT_FLOAT32, nullptr},
      {25, "Randomize", DR_OUT, DT_FLOAT32, nullptr},
      {26, "Master Enable", DR_IN, DT_FLAG, nullptr},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    const plughost::PinRow& r = rows[e.row];
    EXPECT_EQ(r.name, e.name);
    EXPECT_EQ(r.direction, e.dir);
    EXPECT_EQ(r.data_type, e.type);
    EXPECT_EQ(r.has_detail, e.detail != nullptr);
    if (e.detail) {
      EXPECT_EQ(r.detail, e.detail);
    }
  }
  for (const plughost::PinRow& r : rows) {
    EXPECT_EQ(r.flags, 0x402) << r.name;
    EXPECT_FALSE(r.has_default) << r.name;
  }
  for (int k = 2; k <= 9; ++k) EXPECT_EQ(rows[13 + k - 1].name, "Out " + std::to_string(k));
}

TEST(FaderRackLife, AudioPartSleepsAndGuiPartCallsTheHostAtConstructionStartAndEnd) {
  auto lib = testkit::LoadModule("fader_rack");
  auto inst = testkit::OpenInstance(lib, 44100.0f, 64);
  inst->RunBlocks(2);
  EXPECT_TRUE(inst->asleep());

  // Construction: the default size, then the two host operations.
  std::vector<HostCall> gui;
  for (const HostCall& c : inst->Calls())
    if (c.gui) gui.push_back(c);
  ASSERT_GE(gui.size(), 3u);
  EXPECT_EQ(gui[0].op, GUI_HOST_SET_DEFAULT_SIZE);
  EXPECT_EQ(gui[0].index, 100);
  EXPECT_EQ(gui[0].value, 200);
  EXPECT_EQ(gui[1].op, GUI_HOST_OP_11);
  EXPECT_EQ(gui[1].index, 0);
  EXPECT_EQ(gui[2].op, GUI_HOST_OP_13);
  EXPECT_EQ(gui[2].index, 3);
  EXPECT_EQ(gui[2].value, 0);
  EXPECT_TRUE(inst->HasDefaultSize());
  EXPECT_EQ(inst->Panel().width, 100);
  EXPECT_EQ(inst->Panel().height, 200);

  // Start: empty list pins get the default lists, "Slider Total" 0 becomes 1.
  inst->ClearCalls();
  inst->StartGui();
  EXPECT_EQ(inst->GuiPinInt(kSliderTotal), 1);
  EXPECT_EQ(inst->GuiPinText(kSliderColour), "80,80,80,80,80,80,80,80,80");
  EXPECT_EQ(inst->GuiPinText(kDivisions), "0,0,0,0,0,0,0,0,0,0");
  EXPECT_EQ(inst->GuiPinText(kRandMax),
            "1.000,1.000,1.000,1.000,1.000,1.000,1.000,1.000,1.000,1.000");
  EXPECT_EQ(inst->GuiPinText(kRandMin),
            "0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000,0.000");
  EXPECT_EQ(inst->GuiPinText(kDefaultAmounts),
            "0.500,0.500,0.500,0.500,0.500,0.500,0.500,0.500,0.500,0.500");
  EXPECT_EQ(inst->GuiPinText(kIncrementMode),
            "0.005,0.005,0.005,0.005,0.005,0.005,0.005,0.005,0.005,0.005");
  EXPECT_EQ(inst->GuiPinText(kLabels), "1,2,3,4,5,6,7,8,9,10");
  EXPECT_EQ(inst->CountCalls(GUI_HOST_OP_11, true), 1);
  EXPECT_GE(inst->RedrawRequests(), 1);
  EXPECT_FALSE(inst->IdleCallsOn());

  // The destructor switches idle calls off before anything else.
  inst->WriteGuiPinInt(kMasterEnable, 1);
  EXPECT_TRUE(inst->IdleCallsOn());
  inst->ClearCalls();
  inst->CloseGui();
  ASSERT_FALSE(inst->CallsOf(GUI_HOST_SET_IDLE_CALLS, true).empty());
  EXPECT_EQ(inst->CallsOf(GUI_HOST_SET_IDLE_CALLS, true).front().index, 0);
  EXPECT_FALSE(inst->IdleCallsOn());
}

TEST(FaderRackPaint, VerticalStyle0BarsThumbsAndEndMarks) {
  RackSetup s;
  s.outputs = {1.0f, 0.5f, 0.25f};
  auto inst = OpenRack(s);
  auto surface = Paint(*inst);
  // Lanes 20 wide, the last 3 pixels empty; values from y = 187 (0) up to y = 13 (1).
  std::vector<Rect> want;
  const int pos[] = {13, 100, 143};
  for (int i = 0; i < 3; ++i) {
    const int x0 = 20 * i, x1 = 20 * i + 17;
    want.push_back({x0, pos[i], x1, 187, kFill});
    want.push_back({x0, 5, x1, 11, kMark});
    want.push_back({x0, 189, x1, 195, kMark});
    want.push_back({x0, pos[i], x1, pos[i] + 1, kThumb});
  }
  ExpectPicture(*surface, want);
}

TEST(FaderRackPaint, HorizontalStyle0RunsFromTheLeft) {
  RackSetup s;
  s.horizontal = true;
  s.outputs = {0.0f, 0.5f, 1.0f};
  auto inst = OpenRack(s);
  inst->SetPanelSize(200, 100);
  auto surface = Paint(*inst);
  std::vector<Rect> want;
  const int pos[] = {13, 100, 187};
  for (int i = 0; i < 3; ++i) {
    const int y0 = 20 * i, y1 = 20 * i + 17;
    want.push_back({13, y0, pos[i], y1, kFill});
    want.push_back({5, y0, 11, y1, kMark});
    want.push_back({189, y0, 195, y1, kMark});
    want.push_back({pos[i], y0, pos[i] + 1, y1, kThumb});
  }
  ExpectPicture(*surface, want);
}

TEST(FaderRackPaint, FramedThumbAndEndExtensionInBothOrientations) {
  // Style 6: framed thumb 3 thick, no bar, lane gap 5, end extension 3.
  RackSetup s;
  s.style = 6;
  s.total = 1;
  s.outputs = {0.5f};
  auto vertical = OpenRack(s);
  ExpectPicture(*Paint(*vertical), {{0, 5, 15, 11, kMark},
                                    {0, 189, 15, 195, kMark},
                                    {0, 100, 15, 103, kThumb},
                                    {0, 101, 15, 102, kFill}});
  s.horizontal = true;
  auto horizontal = OpenRack(s);
  horizontal->SetPanelSize(200, 100);
  // The inner span runs from pos + 2 back to pos + 1: GDI keeps the left end given and
  // drops the right one, so the one pixel is pos + 2.
  ExpectPicture(*Paint(*horizontal), {{5, 0, 11, 15, kMark},
                                      {192, 0, 198, 15, kMark},
                                      {100, 0, 103, 15, kThumb},
                                      {102, 0, 103, 15, kFill}});
}

TEST(FaderRackPaint, Style22AfterTheStartKeepsEveryValueAt100) {
  RackSetup s;
  s.style = 22;
  s.outputs = {0.0f, 0.5f, 0.0f};
  auto inst = OpenRack(s);
  auto surface = Paint(*inst);
  // Every value 100: lane gap 100 turns each lane's span around (slider 0: x from 0 back
  // to -80, slider 1: from 20 back to -60, slider 2: from 40 back to -40), and a reversed
  // span keeps its left end (x 0, 20 and 40 are drawn); the bar runs from the value to
  // H - 13 + 100, end marks are drawn, thumb mode 100 draws no thumb. Slider 0's single
  // column lies under the other two.
  ExpectPicture(*surface, {{0, 187, 1, 287, kFill},
                           {0, 100, 21, 287, kFill},
                           {0, 5, 21, 11, kMark},
                           {0, 189, 21, 195, kMark},
                           {0, 187, 41, 287, kFill},
                           {0, 5, 41, 11, kMark},
                           {0, 189, 41, 195, kMark}});
}

// "Slider Size" 0 puts every lane's span from x 0 back to -3 (the lane gap): GDI keeps a
// reversed span's left end, so the column x = 0 shows the sliders drawn over each other.
TEST(FaderRackPaint, SliderSize0LeavesTheColumnAtTheOrigin) {
  RackSetup s;
  s.size = 0;
  s.outputs = {1.0f, 0.5f, 0.0f};
  auto inst = OpenRack(s);
  // The last slider (value 0) is drawn last: its bar from y = 187, its thumb at 187.
  ExpectPicture(*Paint(*inst), {{0, 13, 1, 187, kFill},
                                {0, 5, 1, 11, kMark},
                                {0, 189, 1, 195, kMark},
                                {0, 13, 1, 14, kThumb},
                                {0, 100, 1, 101, kThumb},
                                {0, 187, 1, 188, kThumb}});
}

TEST(FaderRackPaint, StylesThatDrawNothingAndAMasterInstance) {
  for (int style : {20, 21}) {
    RackSetup s;
    s.style = style;
    s.outputs = {0.5f, 0.5f, 0.5f};
    auto inst = OpenRack(s);
    ExpectPicture(*Paint(*inst), {});
  }
  RackSetup master;
  master.master = true;
  master.outputs = {0.5f, 0.5f, 0.5f};
  auto inst = OpenRack(master);
  ExpectPicture(*Paint(*inst), {});
}

TEST(FaderRackPaint, ColourTexts) {
  const struct {
    const char* text;
    uint32_t fill;
    const char* pin_after;
  } cases[] = {
      {"", 0xFF505050, "80,80,80,80,80,80,80,80,80"},  // empty: dark grey written back
      {"300,0,0,0,0,0,0,0,0", 0xFF2C0000, nullptr},     // low eight bits: 300 paints as 44
      {"1,2,3", 0xFF646464, nullptr},                  // fewer than nine: 100 each after start
      {"x,7,-1,0,0,0,0,0,0", 0xFF0007FF, nullptr},     // non-numbers 0, -1 as 255
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RackSetup s;
    s.total = 1;
    s.colours = c.text;
    s.outputs = {1.0f};
    auto inst = OpenRack(s);
    EXPECT_EQ(Paint(*inst)->Pixel(5, 50), c.fill);
    if (c.pin_after) {
      EXPECT_EQ(inst->GuiPinText(kSliderColour), c.pin_after);
    }
  }
}

TEST(FaderRackPaint, ChangesOfStyleColourOrientationSizeAndTotalRepaint) {
  RackSetup s;
  s.total = 1;
  s.outputs = {1.0f};
  auto inst = OpenRack(s);
  inst->ResetRedrawRequests();
  inst->WriteGuiPinText(kSliderColour, "200,0,0,0,0,0,0,0,0");
  EXPECT_EQ(Paint(*inst)->Pixel(5, 50), 0xFFC80000u);
  inst->WriteGuiPinInt(kStyle, 20);
  EXPECT_EQ(Paint(*inst)->Pixel(5, 50), 0u);
  // A style below 0 lies outside the table like one above 21: the values stay.
  inst->WriteGuiPinInt(kStyle, 0);
  inst->WriteGuiPinInt(kStyle, -1);
  EXPECT_EQ(Paint(*inst)->Pixel(5, 50), 0xFFC80000u);
  inst->WriteGuiPinInt(kSliderSize, 50);
  EXPECT_EQ(Paint(*inst)->Pixel(40, 50), 0xFFC80000u);
  inst->WriteGuiPinInt(kSliderTotal, 15);  // counts as 10
  inst->WriteGuiPinInt(kSliderSize, 10);
  inst->SetPanelSize(120, 200);
  auto ten = Paint(*inst);
  EXPECT_EQ(ten->Pixel(95, 5), 0xFF000000u);  // slider 10's end mark
  EXPECT_EQ(ten->Pixel(105, 5), 0u);
  inst->WriteGuiPinInt(kSliderTotal, 0);  // written back as 1
  EXPECT_EQ(inst->GuiPinInt(kSliderTotal), 1);
  EXPECT_GE(inst->RedrawRequests(), 7);
}

TEST(FaderRackPaint, HugeSizesAndValuesPaintSafely) {
  RackSetup s;
  s.total = 10;
  s.size = std::numeric_limits<int32_t>::max();
  s.outputs = {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f,
               std::numeric_limits<float>::infinity()};
  auto inst = OpenRack(s);
  auto surface = Paint(*inst);
  // Slider 1's lane covers the whole panel; a NaN value puts its bar from far above
  // the panel down to the low end, so the whole travel is filled.
  EXPECT_EQ(surface->Pixel(50, 100), kFill);
  inst->WriteGuiPinInt(kSliderSize, std::numeric_limits<int32_t>::min());
  inst->SetPanelSize(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min());
  platform::Surface small(10, 10);
  inst->Paint(small.dc());  // nothing overflows (the sanitizers watch)
}

TEST(FaderRackPaint, NullDeviceContextAndPaintBeforeStart) {
  auto lib = testkit::LoadModule("fader_rack");
  auto inst = testkit::OpenInstance(lib, 44100.0f, 64);
  inst->WriteGuiPinInt(kSliderTotal, 5);
  inst->WriteGuiPinInt(kSliderSize, 20);
  const int before = platform::LiveGdiObjects();
  ExpectPicture(*Paint(*inst), {});
  inst->StartGui();
  inst->Paint(nullptr);
  platform::Surface empty(0, 0);
  inst->Paint(empty.dc());
  EXPECT_EQ(platform::LiveGdiObjects(), before);
}

}  // namespace
