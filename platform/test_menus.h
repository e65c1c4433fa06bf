// Test control of the popup-menu stand-ins (Linux only): a test scripts what the user will
// pick, reads back every menu that was shown, counts the menus alive, and sets and reads
// the system's menu settings. Never used by module code.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_menus.h"

namespace platform::test {

struct MenuItemRecord {
  std::string text;
  UINT flags = 0;
  UINT_PTR id = 0;
  int column = 0;  // from 0; an item flagged MF_MENUBARBREAK or MF_MENUBREAK opens the next
};

// One TrackPopupMenuEx call, with the menu as it stood.
struct TrackedMenu {
  std::vector<MenuItemRecord> items;
  std::vector<int> column_sizes;  // items per column, in order
  UINT flags = 0;
  int x = 0, y = 0;
  HWND owner = nullptr;
  bool had_params = false;
  UINT_PTR answer = 0;  // what the call returned: an identifier, 0 when dismissed
};

// The next menu shown is answered with the item at this position (from 0) as if the user
// picked it; a position it does not have dismisses it.
void ScriptMenuPick(int position);
// The next menu shown is dismissed.
void ScriptMenuDismiss();
// Forgets scripted answers and recorded menus. A menu with no scripted answer is dismissed.
void ResetMenus();
std::vector<TrackedMenu> TrackedMenus();
std::size_t PendingMenuAnswers();
// Menus created and not yet destroyed, and menus created, in the whole process.
int LiveMenus();
int MenusCreated();

// The system's menu settings as SystemParametersInfoA reads and writes them.
struct MenuSettings {
  bool animation = true;
  bool fade = true;
};
void SetMenuSettings(const MenuSettings& settings);
MenuSettings GetMenuSettings();
// Every SystemParametersInfoA call, in order.
struct SettingsCall {
  UINT action = 0;
  UINT ui_param = 0;
  std::uintptr_t param = 0;  // the pointer as a number (the value of a SET action)
  UINT win_ini = 0;
};
std::vector<SettingsCall> SettingsCalls();
void ResetSettingsCalls();

}  // namespace platform::test
