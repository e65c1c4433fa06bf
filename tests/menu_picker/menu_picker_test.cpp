// menu_picker through the real library: items, arrows with repeat, the popup menu and its
// settings, Random and Default, and what it draws.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controls/drawing/drawing.h"
#include "platform/test_gdiplus.h"
#include "platform/test_menus.h"
#include "platform/test_surface.h"
#include "platform/test_time.h"
#include "platform/win_gdiplus.h"
#include "plughost/plughost.h"
#include "tests/common/module_test.h"

using namespace plughost;
namespace pt = platform::test;

namespace {

// Row numbers of the module's pins in pin-table order; PinTableIdentityAndHostCalls checks the
// table in this same order, so renumbering here must match what it expects.
enum Row {
  kListOut = 0, kColumnSize = 1, kSettings = 2, kDefMinMax = 3, kColor1 = 4, kColor2 = 5,
  kColor3 = 6, kInfoOut = 7, kLabel = 8, kRandom = 9, kDefault = 10, kFontName = 11,
  kFontSize = 12, kFontStyle = 13, kAntiAlias = 14, kNoShadow = 15,
};

// Handles wired in SetUp: the panel's parent is kParent, and kParent's native window is
// kNativeWindow, which the popup tests expect as the menu owner.
constexpr intptr_t kPanelHandle = 0x100, kParent = 0x200, kNativeWindow = 0x300;
// Panel offset on screen: the popup opens at the press point plus this offset, so a press at (20,
// 7) opens it at (1020, 507).
constexpr int kScreenX = 1000, kScreenY = 500;

// One started menu_picker on a panel inside a native window, GDI+ running for its paints.
class MenuPicker : public ::testing::Test {
 protected:
  // GDI+ must run before any paint. The menu settings are put at animation off and fade on so the
  // restore check has known values. Live counts are taken before the instance exists, so TearDown
  // can compare against them.
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token_, &input, nullptr);
    pt::ResetMenus();
    pt::ResetSettingsCalls();
    pt::SetMenuSettings({.animation = false, .fade = true});
    live_menus_ = pt::LiveMenus();
    live_gdi_ = platform::LiveGdiObjects();
    live_gdiplus_ = platform::LiveGdiplusObjects();
    inst_ = std::make_unique<Instance>(testkit::LoadModule("menu_picker"));
    ASSERT_TRUE(inst_->ok());
    inst_->Open();
    inst_->SetParentHandle(kPanelHandle, kParent);
    inst_->SetNativeWindow(kParent, kNativeWindow);
    inst_->SetScreenOffset(kScreenX, kScreenY);
  }
  void TearDown() override {
    // The instance goes first so it releases its menus and GDI/GDI+ objects before the counts are
    // compared and before GDI+ shuts down.
    inst_.reset();
    EXPECT_EQ(pt::LiveMenus(), live_menus_);
    EXPECT_EQ(platform::LiveGdiObjects(), live_gdi_);
    EXPECT_EQ(platform::LiveGdiplusObjects(), live_gdiplus_);
    Gdiplus::GdiplusShutdown(token_);
    // Cleared so a clock set by one repeat test does not carry into the next test.
    pt::ClearRuntimeClock();
    pt::ResetMenus();
  }

  Instance& inst() { return *inst_; }
  // The item list is set before StartGui. An empty settings argument writes nothing, which leaves
  // the module's own text "1,15,4,6,12,2" in place.
  void Start(const std::wstring& items, const std::string& settings = "") {
    inst().SetGuiPinItemList(kListOut, items);
    if (!settings.empty()) inst().WriteGuiPinText(kSettings, settings);
    inst().StartGui();
  }
  // Hands the part a copy of panel_ and passes the point's address through the intptr_t argument.
  void Pointer(int32_t op, int x, int y) {
    GuiPoint point{x, y};
    GuiPanelInfo panel = panel_;
    inst().DispatchGui(op, 0, reinterpret_cast<intptr_t>(&point), &panel);
  }
  void Press(int x, int y) { Pointer(GUI_OP_POINTER_DOWN, x, y); }
  void Release() { Pointer(GUI_OP_POINTER_UP, 0, 0); }
  void Idle() { inst().DispatchGui(GUI_OP_IDLE); }
  // Each paint uses a new surface, so pixels the part leaves alone keep alpha 0. The returned
  // surfaces let tests compare two paints pixel by pixel.
  std::unique_ptr<platform::Surface> Paint(int width = 50, int height = 25) {
    auto surface = std::make_unique<platform::Surface>(width, height);
    GuiPanelInfo panel{width, height, panel_.GuiHandle};
    inst().DispatchGui(GUI_OP_PAINT, 0, reinterpret_cast<intptr_t>(surface->dc()), &panel);
    return surface;
  }
  // The selected item's value, not its index: with kFour, selecting "c" reads 30.
  int32_t List() const { return inst_->GuiPinInt(kListOut); }
  // Whether the part last asked the host for idle calls.
  bool IdleCallsOn() {
    // Only the last GUI_HOST_SET_IDLE_CALLS counts, with a nonzero index meaning on. No call at
    // all counts as off.
    const auto calls = inst().CallsOf(GUI_HOST_SET_IDLE_CALLS, true);
    return !calls.empty() && calls.back().index != 0;
  }

  // 50 by 25, the default size the constructor reports to the host.
  GuiPanelInfo panel_{50, 25, reinterpret_cast<void*>(kPanelHandle)};
  std::unique_ptr<Instance> inst_;
  ULONG_PTR token_ = 0;
  int live_menus_ = 0, live_gdi_ = 0, live_gdiplus_ = 0;
};

// Four items with values 10 to 40, so a selected value never equals its index.
const wchar_t* kFour = L"a=10,b=20,c=30,d=40";
// Differs from the default settings only in the first field. 0 draws and handles the arrow strip,
// 1 shows no arrows, and 2 ignores presses (see LockedModeIgnoresPresses).
const char* kArrows = "0,15,4,6,12,2";

TEST_F(MenuPicker, PinTableIdentityAndHostCalls) {
  const Identity id = ReadIdentity(inst().library());
  EXPECT_EQ(id.name, "menu_picker");
  EXPECT_EQ(id.id, "menu_picker");
  EXPECT_EQ(id.module_flags, 0x180);
  EXPECT_FALSE(id.wrote_extra_flags);
  const auto& rows = inst().Rows();
  ASSERT_EQ(rows.size(), 16u);
  struct Expect {
    const char* name;
    int32_t dir, type;
    const char* def;
    const char* detail;
  } expected[] = {
      {"List Out", DR_OUT, DT_CHOICE, "0", nullptr},
      {"Menu Column Size", DR_IN, DT_CHOICE, nullptr, "range 0,200"},
      {"Settings", DR_IN, DT_STRING, nullptr, nullptr},
      {"DEF Min Max", DR_IN, DT_STRING, nullptr, nullptr},
      {"Text Color1", DR_IN, DT_STRING, nullptr, nullptr},
      {"Text Color2", DR_IN, DT_STRING, nullptr, nullptr},
      {"Text Color3", DR_IN, DT_STRING, nullptr, nullptr},
      {"Info Out", DR_OUT, DT_STRING, nullptr, nullptr},
      {"Label", DR_IN, DT_STRING, nullptr, nullptr},
      {"Random", DR_OUT, DT_FLOAT32, nullptr, nullptr},
      {"Default", DR_OUT, DT_FLOAT32, nullptr, nullptr},
      {"Font Name", DR_IN, DT_CHOICE, nullptr,
       "Arial=0,Verdana=1,Times New Roman=2,Helvetica=3,Tahoma=4,Comic Sans MS=5,Georgia=6,"
       "Courier New=7,Impact=8,Lucida Console=9,Trebuchet MS=10,MS Sans Serif=11,Arial Black=12"},
      {"Font Size", DR_IN, DT_CHOICE, nullptr, "range 8,200"},
      {"Font Style", DR_IN, DT_CHOICE, nullptr, "Normal=0,Bold=1,Italic=2,Bold Italic=3,Underline=4"},
      {"Anti Alias", DR_IN, DT_FLAG, nullptr, nullptr},
      {"No Drop Shadow", DR_IN, DT_FLAG, nullptr, nullptr},
  };
  // rows.size() is asserted to be 16, the number of entries in expected, so indexing expected by r
  // stays in range.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(expected[r].name);
    EXPECT_EQ(rows[r].name, expected[r].name);
    EXPECT_EQ(rows[r].direction, expected[r].dir);
    EXPECT_EQ(rows[r].data_type, expected[r].type);
    // Every row carries the same flags value.
    EXPECT_EQ(rows[r].flags, 0x402);
    EXPECT_TRUE(rows[r].is_gui());
    EXPECT_EQ(rows[r].has_default, expected[r].def != nullptr);
    if (expected[r].def) {
      EXPECT_EQ(rows[r].default_text, expected[r].def);
    }
    EXPECT_EQ(rows[r].has_detail, expected[r].detail != nullptr);
    if (expected[r].detail) {
      EXPECT_EQ(rows[r].detail, expected[r].detail);
    }
  }
  // The constructor's calls came before anything else.
  const auto& calls = inst().Calls();
  // The constructor's host calls come first: the default size 50 by 25, then two further ops.
  // Later calls are appended after them.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0].op, GUI_HOST_SET_DEFAULT_SIZE);
  EXPECT_EQ(calls[0].index, 50);
  EXPECT_EQ(calls[0].value, 25);
  EXPECT_EQ(calls[1].op, GUI_HOST_OP_11);
  EXPECT_EQ(calls[2].op, GUI_HOST_OP_13);
  EXPECT_EQ(calls[2].index, 3);
}

TEST_F(MenuPicker, StartWritesTheDefaultTexts) {
  Start(kFour);
  EXPECT_EQ(inst().GuiPinText(kSettings), "1,15,4,6,12,2");
  EXPECT_EQ(inst().GuiPinText(kDefMinMax), "0,0,30");
  EXPECT_EQ(inst().GuiPinText(kColor1), "150,0,0,0");
  EXPECT_EQ(inst().GuiPinText(kColor2), "255,103,155,241");
  EXPECT_EQ(inst().GuiPinText(kColor3), "255,250,250,250");
  EXPECT_EQ(inst().GuiPinInt(kFontSize), 11);     // 0 is outside 1 to 200
  EXPECT_EQ(inst().GuiPinInt(kColumnSize), 10);   // 0 at start becomes 10
  inst().WriteGuiPinInt(kColumnSize, 0);          // but 1 on a later change
  EXPECT_EQ(inst().GuiPinInt(kColumnSize), 1);
  // A size outside 1 to 200 returns to 11 rather than being held to the nearer end, while 200
  // itself is kept.
  for (int size : {0, 201, -5}) {
    inst().WriteGuiPinInt(kFontSize, size);
    EXPECT_EQ(inst().GuiPinInt(kFontSize), 11) << size;
  }
  inst().WriteGuiPinInt(kFontSize, 200);
  EXPECT_EQ(inst().GuiPinInt(kFontSize), 200);
  // An empty DEF Min Max text is written back as the default.
  inst().WriteGuiPinText(kDefMinMax, "");
  EXPECT_EQ(inst().GuiPinText(kDefMinMax), "0,0,30");
}

TEST_F(MenuPicker, DefaultSettingsShowNoArrowsAndAnyPressOpensThePopup) {
  Start(kFour);
  // The shadow is off so that only the text's own pixels are counted.
  inst().WriteGuiPinInt(kNoShadow, 1);
  const auto plain = Paint();
  // The text at (0, 0) and nothing below it where the arrows would be.
  int text = 0, below = 0;
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 50; ++x) (y < 14 ? text : below) += (plain->Pixel(x, y) >> 24) != 0;
  EXPECT_GT(text, 0);
  EXPECT_EQ(below, 0);
  // The dismiss is scripted before the press, so the popup returns without a pick. One tracked
  // menu shows that a press at (3, 3), where arrows would be, opens the popup.
  pt::ScriptMenuDismiss();
  Press(3, 3);
  EXPECT_EQ(pt::TrackedMenus().size(), 1u);
}

TEST_F(MenuPicker, ArrowGeometryAndTextPlace) {
  Start(kFour, kArrows);
  inst().WriteGuiPinInt(kNoShadow, 1);
  const auto arrows = Paint(120, 40);
  // Inside each triangle: the text colour (not pressed); between them nothing.
  EXPECT_EQ(arrows->Pixel(6, 8) & 0xFFFFFF, 0x679BF1u);   // previous: (6,4) (12,10) (0,10)
  EXPECT_EQ(arrows->Pixel(6, 14) & 0xFFFFFF, 0x679BF1u);  // next: (6,18) (12,12) (0,12)
  EXPECT_EQ(arrows->Pixel(6, 2) >> 24, 0u);
  EXPECT_EQ(arrows->Pixel(6, 21) >> 24, 0u);
  EXPECT_EQ(arrows->Pixel(11, 5) >> 24, 0u);  // outside the previous triangle's slope
  // The text drawn at (14, 5): the same pixels as at (0, 0) without arrows, moved.
  inst().WriteGuiPinText(kSettings, "1,15,4,6,12,2");
  const auto plain = Paint(120, 40);
  int inked = 0;
  // The region shifted by (14, 5) reaches at most (113, 34), which is inside the 120 by 40
  // surface.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 100; ++x) {
      if (plain->Pixel(x, y) >> 24) ++inked;
      ASSERT_EQ(arrows->Pixel(x + 14, y + 5), plain->Pixel(x, y)) << x << "," << y;
    }
  // Ensures the comparison was not between two blank regions.
  EXPECT_GT(inked, 10);

  // The strip: x up to S = 15; above B = 12 steps back, from 12 down forward, wrapping.
  inst().WriteGuiPinText(kSettings, kArrows);
  // x 15 is still inside the strip and y 11 is above B, so this is the previous arrow: from "a"
  // (10) it wraps to "d" (40).
  Press(15, 11);
  EXPECT_EQ(List(), 40);
  // The pressed arrow is filled in Text Color3.
  const auto pressed = Paint(120, 40);
  EXPECT_EQ(pressed->Pixel(6, 8) & 0xFFFFFF, 0xFAFAFAu);
  EXPECT_EQ(pressed->Pixel(6, 14) & 0xFFFFFF, 0x679BF1u);
  Release();
  // y 12 is not above B, so this is next: from "d" it wraps to "a" (10).
  Press(0, 12);
  EXPECT_EQ(List(), 10);
  Release();
  // y 30 lies below both triangles but still counts as next: 10 becomes 20.
  Press(5, 30);
  EXPECT_EQ(List(), 20);
  Release();
  EXPECT_TRUE(pt::TrackedMenus().empty());
  // The dismiss is scripted so the press past the strip returns at once and leaves one tracked
  // menu.
  pt::ScriptMenuDismiss();
  Press(16, 5);  // past the strip: the popup
  EXPECT_EQ(pt::TrackedMenus().size(), 1u);
}

TEST_F(MenuPicker, HeldArrowRepeatsAfter625ThenEvery350) {
  // Items without values take their index as value, so the list reads 0 to 7.
  Start(L"a,b,c,d,e,f,g,h", kArrows);
  inst().WriteGuiPinText(kLabel, "L");
  // The press time is the base for the repeat delays traced in ticks.
  pt::SetRuntimeClock(10000);
  Press(5, 14);  // next
  EXPECT_EQ(List(), 1);
  EXPECT_TRUE(IdleCallsOn());
  EXPECT_EQ(inst().GuiPinText(kInfoOut), "L - b");
  struct Tick {
    long at;
    int32_t list;
  } ticks[] = {{10300, 1}, {10625, 1}, {10626, 2}, {10900, 2}, {10976, 2}, {10977, 3}, {11328, 4}};
  for (const Tick& t : ticks) {
    pt::SetRuntimeClock(t.at);
    const int redraws = inst().CountCalls(GUI_HOST_REDRAW, true);
    Idle();
    EXPECT_EQ(List(), t.list) << t.at;
    // Every idle call asks for a redraw, even one that does not step.
    EXPECT_GT(inst().CountCalls(GUI_HOST_REDRAW, true), redraws);
  }
  EXPECT_EQ(inst().GuiPinText(kInfoOut), "L - b");  // repeats do not rewrite it
  Release();
  EXPECT_FALSE(IdleCallsOn());

  // The previous arrow repeats backwards, wrapping.
  pt::SetRuntimeClock(20000);
  // Value 0 selects the first item.
  inst().WriteGuiPinInt(kListOut, 0);
  // The previous arrow: 0 wraps to 7, and a repeat 626 after the press steps back to 6.
  Press(5, 5);
  EXPECT_EQ(List(), 7);
  pt::SetRuntimeClock(20626);
  Idle();
  EXPECT_EQ(List(), 6);
  Release();
}

TEST_F(MenuPicker, RepeatAfterTheListBecameEmptySelectsNothing) {
  Start(kFour, kArrows);
  pt::SetRuntimeClock(1000);
  Press(5, 14);
  inst().SetGuiPinItemList(kListOut, L"");
  // Writing the pin rebuilds the items from the now empty list. 20 stays as the pin value.
  inst().WriteGuiPinInt(kListOut, 20);  // rebuilds: no items
  inst().ClearCalls();
  pt::SetRuntimeClock(5000);
  // 4000 after the press is long past the repeat delay, yet with no items nothing is written.
  Idle();
  EXPECT_EQ(inst().CountCalls(GUI_HOST_SET_PIN_VALUE, true), 0);
  EXPECT_EQ(List(), 20);
  // Nothing to draw or press either.
  EXPECT_EQ(Paint()->Pixel(6, 8), 0u);
  inst().ClearCalls();
  // Past the strip, this press would otherwise open the popup. Here it makes no host call at all.
  Press(20, 5);
  EXPECT_TRUE(inst().Calls().empty());
  Release();
}

TEST_F(MenuPicker, PopupInColumnsWithTheCheckMark) {
  Start(L"a,b,c,d,e,f,g");
  // Column size 3 with 7 items gives columns 3, 3, 1. Zero-based items 3 and 6 start the new
  // columns with MF_MENUBARBREAK.
  inst().WriteGuiPinInt(kColumnSize, 3);
  inst().WriteGuiPinInt(kListOut, 4);  // "e", in the second column
  inst().WriteGuiPinText(kLabel, "Pick");
  // Picks zero-based item 5, "f", whose command id is 6. With no values given, List becomes 5.
  pt::ScriptMenuPick(5);
  Press(20, 7);
  const auto menus = pt::TrackedMenus();
  ASSERT_EQ(menus.size(), 1u);
  const pt::TrackedMenu& m = menus[0];
  EXPECT_EQ(m.column_sizes, (std::vector<int>{3, 3, 1}));
  ASSERT_EQ(m.items.size(), 7u);
  for (std::size_t i = 0; i < m.items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m.items[i].id, i + 1);
    EXPECT_EQ(m.items[i].text, std::string(1, static_cast<char>('a' + i)));
    EXPECT_EQ((m.items[i].flags & MF_CHECKED) != 0, i == 4);
    EXPECT_EQ((m.items[i].flags & MF_MENUBARBREAK) != 0, i == 3 || i == 6);
  }
  EXPECT_EQ(m.flags, TPM_RETURNCMD | TPM_NONOTIFY);
  // The press point plus the screen offset.
  EXPECT_EQ(m.x, 20 + kScreenX);
  EXPECT_EQ(m.y, 7 + kScreenY);
  EXPECT_EQ(m.owner, reinterpret_cast<HWND>(kNativeWindow));
  EXPECT_FALSE(m.had_params);
  EXPECT_EQ(List(), 5);
  EXPECT_EQ(inst().GuiPinText(kInfoOut), "Pick - f");
}

TEST_F(MenuPicker, DismissedMenuStillRewritesInfoOutAndSettingsComeBack) {
  Start(kFour);
  // 30 selects "c".
  inst().WriteGuiPinInt(kListOut, 30);
  inst().WriteGuiPinText(kLabel, "Wave");
  inst().WriteGuiPinText(kInfoOut, "");
  pt::ResetSettingsCalls();
  // Dismissed: the list stays at 30, yet Info Out is rewritten and a redraw requested.
  pt::ScriptMenuDismiss();
  const int redraws = inst().CountCalls(GUI_HOST_REDRAW, true);
  Press(20, 7);
  EXPECT_EQ(List(), 30);
  EXPECT_EQ(inst().GuiPinText(kInfoOut), "Wave - c");
  EXPECT_GT(inst().CountCalls(GUI_HOST_REDRAW, true), redraws);
  EXPECT_FALSE(pt::GetMenuSettings().animation);
  EXPECT_TRUE(pt::GetMenuSettings().fade);
  // Six calls: two reads of the current settings, both written as 1, then written back as the
  // values read (0 and 1). Each write passes its value in param with SPIF_SENDCHANGE.
  const auto calls = pt::SettingsCalls();
  ASSERT_EQ(calls.size(), 6u);
  const UINT expected[] = {SPI_GETMENUANIMATION, SPI_GETMENUFADE, SPI_SETMENUANIMATION,
                           SPI_SETMENUFADE, SPI_SETMENUANIMATION, SPI_SETMENUFADE};
  const std::uintptr_t values[] = {0, 0, 1, 1, 0, 1};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(calls[k].action, expected[k]) << k;
    if (k >= 2) {
      EXPECT_EQ(calls[k].param, values[k]) << k;
      EXPECT_EQ(calls[k].win_ini, SPIF_SENDCHANGE) << k;
    }
  }
}

TEST_F(MenuPicker, WithoutANativeWindowNoMenuAndNoSettingsButInfoOut) {
  Start(kFour);
  inst().WriteGuiPinText(kLabel, "X");
  struct Chain {
    const char* what;
    std::vector<std::pair<intptr_t, intptr_t>> parents;
  } chains[] = {
      {"no parent", {}},
      {"a parent that repeats", {{kPanelHandle, 0x200}, {0x200, 0x200}}},
      {"a loop back to the panel", {{kPanelHandle, 0x200}, {0x200, kPanelHandle}}},
      {"a loop further up", {{kPanelHandle, 0x200}, {0x200, 0x300}, {0x300, 0x200}}},
  };
  for (const Chain& c : chains) {
    SCOPED_TRACE(c.what);
    // Drops SetUp's parent links and native window before each chain is built.
    inst().ClearWindows();
    for (auto [h, p] : c.parents) inst().SetParentHandle(h, p);
    pt::ResetSettingsCalls();
    inst().WriteGuiPinText(kInfoOut, "");
    // A creation count catches a menu made but never tracked.
    const int created = pt::MenusCreated();
    const int redraws = inst().CountCalls(GUI_HOST_REDRAW, true);
    Press(20, 7);
    EXPECT_EQ(pt::MenusCreated(), created);
    EXPECT_TRUE(pt::SettingsCalls().empty());
    // Info Out still names the current item, "a".
    EXPECT_EQ(inst().GuiPinText(kInfoOut), "X - a");
    EXPECT_GT(inst().CountCalls(GUI_HOST_REDRAW, true), redraws);
  }
  // A long chain ends at a window found within reach.
  inst().ClearWindows();
  // Ten links from the panel up to panel + 10, which alone has the native window.
  for (intptr_t h = kPanelHandle; h < kPanelHandle + 10; ++h) inst().SetParentHandle(h, h + 1);
  inst().SetNativeWindow(kPanelHandle + 10, kNativeWindow);
  pt::ScriptMenuDismiss();
  Press(20, 7);
  ASSERT_EQ(pt::TrackedMenus().size(), 1u);
  EXPECT_EQ(pt::TrackedMenus()[0].owner, reinterpret_cast<HWND>(kNativeWindow));
}

TEST_F(MenuPicker, LockedModeIgnoresPresses) {
  Start(kFour, "2,15,4,6,12,2");
  inst().ClearCalls();
  // One press in the strip and one past it: neither makes a host call nor opens a popup.
  Press(5, 5);
  Press(30, 5);
  EXPECT_TRUE(inst().Calls().empty());
  EXPECT_TRUE(pt::TrackedMenus().empty());
}

TEST_F(MenuPicker, RandomNeverRepeatsTheCurrentItem) {
  Start(kFour);
  std::set<int32_t> seen;
  // Each of the 300 triggers must change the item, and over the run all four values must appear.
  for (int i = 0; i < 300; ++i) {
    const int32_t before = List();
    inst().WriteGuiPinFloat(kRandom, 1.0f);
    ASSERT_NE(List(), before);
    seen.insert(List());
  }
  EXPECT_EQ(seen, (std::set<int32_t>{10, 20, 30, 40}));
  // Narrowed to the current item alone: nothing changes.
  inst().WriteGuiPinInt(kListOut, 30);
  // As the test's note says, this range leaves only the current item (index 2, value 30), so
  // Random makes no pin write.
  inst().WriteGuiPinText(kDefMinMax, "0,2,3");
  inst().ClearCalls();
  inst().WriteGuiPinFloat(kRandom, 1.0f);
  EXPECT_EQ(List(), 30);
  EXPECT_EQ(inst().CountCalls(GUI_HOST_SET_PIN_VALUE, true), 0);
  // At or below 0.1 it is no trigger.
  inst().WriteGuiPinText(kDefMinMax, "0,0,30");
  // 0.1 is not above 0.1, so it is no trigger; 1.0 was.
  inst().WriteGuiPinFloat(kRandom, 0.1f);
  EXPECT_EQ(List(), 30);
}

TEST_F(MenuPicker, DefaultPicksTheDefaultIndexHeldToTheList) {
  Start(kFour);
  struct Case {
    const char* def;
    int32_t list;
  } cases[] = {{"9,0,30", 40}, {"1,0,30", 20}, {"-1,0,30", 20}, {"0", 10}};
  for (const Case& c : cases) {
    inst().WriteGuiPinText(kDefMinMax, c.def);
    inst().WriteGuiPinFloat(kDefault, 1.0f);
    EXPECT_EQ(List(), c.list) << c.def;
  }
}

TEST_F(MenuPicker, ItemListsNarrowToLowBytesAndHugeRangesAreCapped) {
  // U+0141 keeps only its low byte 0x41, "A", and U+00E9 stays the single byte 0xE9. "=3" gives
  // the first item a value.
  Start(L"\u0141x=3,\u00e9");
  pt::ScriptMenuDismiss();
  Press(20, 5);
  ASSERT_EQ(pt::TrackedMenus().size(), 1u);
  EXPECT_EQ(pt::TrackedMenus()[0].items[0].text, "Ax");
  EXPECT_EQ(pt::TrackedMenus()[0].items[1].text, "\xe9");
  pt::ResetMenus();
  // Both ranges span billions of values, but the popup lists 4096 items for each. Picking index
  // 4095 in the range starting at INT_MIN gives INT_MIN + 4095.
  for (const wchar_t* list : {L"range 0,2147483647", L"range: -2147483648,2147483647"}) {
    inst().SetGuiPinItemList(kListOut, list);
    inst().WriteGuiPinInt(kListOut, 5);
    pt::ScriptMenuPick(4095);
    Press(20, 5);
    ASSERT_FALSE(pt::TrackedMenus().empty());
    EXPECT_EQ(pt::TrackedMenus().back().items.size(), 4096u);
  }
  EXPECT_EQ(List(), -2147483648 + 4095);
  // The three values 2147483645 to 2147483647: next from the last wraps to the first without
  // overflowing.
  inst().SetGuiPinItemList(kListOut, L"range 2147483645,2147483647");
  inst().WriteGuiPinInt(kListOut, 2147483647);
  inst().WriteGuiPinText(kSettings, kArrows);
  Press(5, 14);  // next, wrapping past the int limit to the first item
  EXPECT_EQ(List(), 2147483645);
  Release();
}

TEST_F(MenuPicker, HugeSettingsAndColumnSizesSaturate) {
  Start(kFour);
  // Extreme values in every numeric field. The test only requires that painting and pressing
  // return.
  inst().WriteGuiPinText(kSettings, "0,-2147483648,2147483647,2147483647,2147483647,2147483647");
  Paint();
  Press(0, 0);
  Release();
  inst().WriteGuiPinText(kSettings, "0,2147483647,-2147483648,-2147483648,-2147483648,-2147483648");
  Paint();
  // "1" alone turns the arrows off, so any press opens the popup.
  inst().WriteGuiPinText(kSettings, "1");
  pt::ResetMenus();
  // INT_MIN gives one item per column (four columns) and INT_MAX one column of four. The menu for
  // -1 is tracked, but its columns are not checked.
  for (int32_t size : {INT_MIN, INT_MAX, -1}) {
    inst().WriteGuiPinInt(kColumnSize, size);
    pt::ScriptMenuDismiss();
    Press(20, 5);
  }
  const auto menus = pt::TrackedMenus();
  ASSERT_EQ(menus.size(), 3u);
  EXPECT_EQ(menus[0].column_sizes, (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(menus[1].column_sizes, (std::vector<int>{4}));
}

TEST_F(MenuPicker, FontsAndColoursAsTheStyleDraws) {
  Start(L"Wg");
  inst().WriteGuiPinInt(kNoShadow, 1);
  inst().WriteGuiPinInt(kFontSize, 18);
  // Drawn as a text style of the family the table gives: "Font Name" 12 is table index 13.
  struct Case {
    int32_t font_name;
    int table_index;
  } cases[] = {{12, 13}, {11, 11}, {0, 0}, {3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font_name);
    inst().WriteGuiPinInt(kFontName, c.font_name);
    const auto drawn = Paint(80, 30);
    drawing::TextStyle reference;
    // The reference uses the colours written at start and style 0 at size 18. The painted surface
    // must match it pixel for pixel.
    reference.setStyle(c.table_index, 0, 18, {150, 0, 0, 0}, {255, 103, 155, 241}, {255, 250, 250, 250});
    platform::Surface expected(80, 30);
    reference.drawShadowedText(expected.dc(), "Wg", 0, 0, true, true);
    int differ = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 80; ++x) differ += drawn->Pixel(x, y) != expected.Pixel(x, y);
    EXPECT_EQ(differ, 0);
  }
  EXPECT_STREQ(drawing::FontFamilyName(13), L"Arial Black");
  // Element 0 of a colour is never alpha: the text is opaque in red 103, green 155, blue 241.
  inst().WriteGuiPinText(kColor2, "0,103,155,241");
  inst().WriteGuiPinInt(kFontSize, 40);
  const auto big = Paint(80, 50);
  bool solid = false;
  for (int y = 0; y < 50 && !solid; ++y)
    for (int x = 0; x < 80 && !solid; ++x) solid = big->Pixel(x, y) == 0xFF679BF1u;
  EXPECT_TRUE(solid);
}

}  // namespace
