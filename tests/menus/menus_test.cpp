// The popup-menu and menu-settings stand-ins, directly.
#include <gtest/gtest.h>

#include "platform/test_menus.h"
#include "platform/win_menus.h"

using namespace platform::test;

namespace {

// Resets the menu records and the settings log before each test. TearDown requires every menu
// created to be destroyed.
class MenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMenus();
    ResetSettingsCalls();
    live_before_ = LiveMenus();
  }
  void TearDown() override { EXPECT_EQ(LiveMenus(), live_before_); }
  int live_before_ = 0;
};

// Five items. The break flags start new columns at "c" (MF_MENUBARBREAK) and "d" (MF_MENUBREAK),
// giving column sizes 2, 1, 2. The last item has no text and is recorded as empty.
HMENU ThreeColumns() {
  HMENU menu = CreatePopupMenu();
  EXPECT_TRUE(AppendMenuA(menu, MF_STRING, 1, "a"));
  EXPECT_TRUE(AppendMenuA(menu, MF_CHECKED, 2, "b"));
  EXPECT_TRUE(AppendMenuA(menu, MF_MENUBARBREAK, 3, "c"));
  EXPECT_TRUE(AppendMenuA(menu, MF_MENUBREAK | MF_CHECKED, 4, "d"));
  EXPECT_TRUE(AppendMenuA(menu, MF_STRING, 5, nullptr));
  return menu;
}

TEST_F(MenusTest, TrackingRecordsTheMenuAndAnswersTheScript) {
  const int created = MenusCreated();
  HMENU menu = ThreeColumns();
  EXPECT_EQ(LiveMenus(), live_before_ + 1);
  EXPECT_EQ(MenusCreated(), created + 1);
  int owner = 0;
  // Answers are queued in order, and each track consumes one. Index 3 returns id 4, the dismiss
  // returns 0, and index 9 has no item, so it returns 0. With the queue empty, the fourth track
  // also returns 0.
  ScriptMenuPick(3);
  ScriptMenuDismiss();
  ScriptMenuPick(9);  // no such item: dismissed
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY, 40, 50, &owner, nullptr), 4);
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, &owner, nullptr), 0);
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, &owner, nullptr), 0);
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, &owner, nullptr), 0);  // unscripted
  EXPECT_EQ(PendingMenuAnswers(), 0u);

  const auto tracked = TrackedMenus();
  ASSERT_EQ(tracked.size(), 4u);
  const TrackedMenu& m = tracked[0];
  EXPECT_EQ(m.flags, TPM_RETURNCMD | TPM_NONOTIFY);
  EXPECT_EQ(m.x, 40);
  EXPECT_EQ(m.y, 50);
  EXPECT_EQ(m.owner, &owner);
  EXPECT_FALSE(m.had_params);
  EXPECT_EQ(m.answer, 4u);
  ASSERT_EQ(m.items.size(), 5u);
  EXPECT_EQ(m.items[1].flags, MF_CHECKED);
  EXPECT_EQ(m.items[4].text, "");
  EXPECT_EQ(m.column_sizes, (std::vector<int>{2, 1, 2}));
  EXPECT_EQ(m.items[3].column, 2);
  EXPECT_EQ(tracked[1].answer, 0u);

  // After destruction every call rejects the handle, and the failed track adds no record.
  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_FALSE(DestroyMenu(menu));  // once only
  EXPECT_FALSE(DestroyMenu(nullptr));
  EXPECT_FALSE(AppendMenuA(menu, MF_STRING, 1, "gone"));
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(TrackedMenus().size(), 4u);
}

TEST_F(MenusTest, SettingsStore) {
  // A get writes the stored BOOL through the pointer, and a set reads its value from the pointer
  // argument itself, with nullptr acting as 0. A get with no output and an unknown action both
  // fail, but all six calls are logged.
  SetMenuSettings({.animation = false, .fade = true});
  BOOL animation = 7, fade = 7;
  EXPECT_TRUE(SystemParametersInfoA(SPI_GETMENUANIMATION, 0, &animation, 0));
  EXPECT_TRUE(SystemParametersInfoA(SPI_GETMENUFADE, 0, &fade, 0));
  EXPECT_EQ(animation, 0);
  EXPECT_EQ(fade, 1);
  EXPECT_TRUE(SystemParametersInfoA(SPI_SETMENUANIMATION, 0, reinterpret_cast<void*>(1), SPIF_SENDCHANGE));
  EXPECT_TRUE(SystemParametersInfoA(SPI_SETMENUFADE, 0, nullptr, SPIF_SENDCHANGE));
  EXPECT_TRUE(GetMenuSettings().animation);
  EXPECT_FALSE(GetMenuSettings().fade);
  EXPECT_FALSE(SystemParametersInfoA(SPI_GETMENUFADE, 0, nullptr, 0));
  EXPECT_FALSE(SystemParametersInfoA(0x1234, 0, nullptr, 0));
  const auto calls = SettingsCalls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[2].action, SPI_SETMENUANIMATION);
  EXPECT_EQ(calls[2].param, 1u);
  EXPECT_EQ(calls[2].win_ini, SPIF_SENDCHANGE);
  // Empties the settings again so no other test inherits them.
  SetMenuSettings({});
}

}  // namespace
