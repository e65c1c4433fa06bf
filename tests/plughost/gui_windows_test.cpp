// The host's answers about a GUI part's surroundings: item lists, windows, screen points.
#include <gtest/gtest.h>

#include "plughost/plughost.h"
#include "tests/common/module_test.h"

using namespace plughost;

namespace {

// The host call returns the list's address as an integer; it is read as a wide C string and copied
// into the std::wstring.
std::wstring ItemListOf(Instance& inst, int row) {
  return reinterpret_cast<const wchar_t*>(inst.OnGuiHostCall(GUI_HOST_GET_PIN_ITEM_LIST, row, 0, nullptr, 0));
}

TEST(GuiWindowsTest, ItemListsAreTheDetailUnlessSet) {
  Instance inst(testkit::LoadModule("space_reverb"));
  ASSERT_TRUE(inst.ok());
  const int row = inst.FindRow("Mode");
  ASSERT_GE(row, 0);
  ASSERT_EQ(inst.Rows()[row].detail, "range: 0,299");
  // The detail is widened char by char, so the default list is the same text as wide characters.
  std::wstring widened(inst.Rows()[row].detail.begin(), inst.Rows()[row].detail.end());
  EXPECT_EQ(ItemListOf(inst, row), widened);
  // A list that is set, here one with a non-ASCII character, replaces the detail in host answers
  // until it is cleared.
  inst.SetGuiPinItemList(row, L"x=1,\u00e9=2");
  EXPECT_EQ(ItemListOf(inst, row), L"x=1,\u00e9=2");
  EXPECT_EQ(inst.GuiPinItemList(row), L"x=1,\u00e9=2");
  inst.ClearGuiPinItemList(row);
  EXPECT_EQ(ItemListOf(inst, row), widened);
  // A row outside the table, above or below it, gives an empty list rather than a failure.
  EXPECT_EQ(ItemListOf(inst, 9999), L"");
  EXPECT_EQ(ItemListOf(inst, -1), L"");
}

TEST(GuiWindowsTest, WindowChainAndScreenPoints) {
  Instance inst(testkit::LoadModule("reset_pulse"));
  // Row and the last argument stay 0; only op, value and pointer vary.
  auto call = [&](int32_t op, intptr_t value, void* pointer = nullptr) {
    return inst.OnGuiHostCall(op, 0, value, pointer, 0);
  };
  // Today's answer: no parent, no window.
  EXPECT_EQ(call(GUI_HOST_GET_PARENT_HANDLE, 0x10), 0);
  EXPECT_EQ(call(GUI_HOST_GET_NATIVE_WINDOW, 0x10), 0);
  // Answers are looked up by the handle asked about: 0x10's parent is 0x20, and only 0x20 has a
  // native window, so 0x10's window is still 0.
  inst.SetParentHandle(0x10, 0x20);
  inst.SetNativeWindow(0x20, 0x777);
  EXPECT_EQ(call(GUI_HOST_GET_PARENT_HANDLE, 0x10), 0x20);
  EXPECT_EQ(call(GUI_HOST_GET_NATIVE_WINDOW, 0x20), 0x777);
  EXPECT_EQ(call(GUI_HOST_GET_NATIVE_WINDOW, 0x10), 0);
  inst.ClearWindows();
  EXPECT_EQ(call(GUI_HOST_GET_PARENT_HANDLE, 0x10), 0);

  GuiPoint p{3, 4};
  call(GUI_HOST_POINT_TO_SCREEN, 0x10, &p);
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, 4);
  // The offset is added to the point in place: (3, 4) plus (100, -50) gives (103, -46).
  inst.SetScreenOffset(100, -50);
  call(GUI_HOST_POINT_TO_SCREEN, 0x10, &p);
  EXPECT_EQ(p.x, 103);
  EXPECT_EQ(p.y, -46);
  EXPECT_EQ(call(GUI_HOST_POINT_TO_SCREEN, 0x10, nullptr), 0);  // no point: nothing to do
}

}  // namespace
