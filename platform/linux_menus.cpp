// The popup menus and menu settings of win_menus.h without a screen: menus are plain item
// lists, tracking one records it and answers from the script a test set up through
// test_menus.h, and the settings live in a store.
#include <deque>
#include <memory>
#include <mutex>
#include <set>

#include "platform/test_menus.h"
#include "platform/win_menus.h"

namespace platform {
struct Menu {
  std::vector<test::MenuItemRecord> items;
};
}  // namespace platform

namespace {

struct MenuState {
  std::mutex lock;
  std::set<platform::Menu*> live;
  int created = 0;
  std::deque<int> answers;  // item positions; -1 dismisses
  std::vector<platform::test::TrackedMenu> tracked;
  platform::test::MenuSettings settings;
  std::vector<platform::test::SettingsCall> settings_calls;
};

MenuState& State() {
  static auto* state = new MenuState();
  return *state;
}

bool Known(MenuState& state, HMENU menu) { return menu && state.live.count(menu) != 0; }

}  // namespace

HMENU CreatePopupMenu() {
  MenuState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  auto* menu = new platform::Menu();
  state.live.insert(menu);
  ++state.created;
  return menu;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, const char* text) {
  MenuState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!Known(state, menu)) return 0;
  platform::test::MenuItemRecord item;
  item.text = text ? text : "";
  item.flags = flags;
  item.id = id;
  const int last = menu->items.empty() ? 0 : menu->items.back().column;
  const bool breaks = (flags & (MF_MENUBARBREAK | MF_MENUBREAK)) != 0;
  item.column = menu->items.empty() ? 0 : last + (breaks ? 1 : 0);
  menu->items.push_back(std::move(item));
  return 1;
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params) {
  MenuState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!Known(state, menu)) return 0;
  platform::test::TrackedMenu record;
  record.items = menu->items;
  for (const auto& item : record.items) {
    if (static_cast<std::size_t>(item.column) >= record.column_sizes.size())
      record.column_sizes.push_back(0);
    ++record.column_sizes.back();
  }
  record.flags = flags;
  record.x = x;
  record.y = y;
  record.owner = owner;
  record.had_params = params != nullptr;
  int position = -1;
  if (!state.answers.empty()) {
    position = state.answers.front();
    state.answers.pop_front();
  }
  if (position >= 0 && static_cast<std::size_t>(position) < record.items.size())
    record.answer = record.items[position].id;
  const UINT_PTR answer = record.answer;
  state.tracked.push_back(std::move(record));
  // Without TPM_RETURNCMD the choice would go to the owner as a message; there is none here.
  if (!(flags & TPM_RETURNCMD)) return 1;
  return static_cast<BOOL>(answer);
}

BOOL DestroyMenu(HMENU menu) {
  MenuState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!Known(state, menu)) return 0;
  state.live.erase(menu);
  delete menu;
  return 1;
}

BOOL SystemParametersInfoA(UINT action, UINT ui_param, void* param, UINT win_ini) {
  MenuState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.settings_calls.push_back({action, ui_param, reinterpret_cast<std::uintptr_t>(param), win_ini});
  switch (action) {
    case SPI_GETMENUANIMATION:
      if (!param) return 0;
      *static_cast<BOOL*>(param) = state.settings.animation ? 1 : 0;
      return 1;
    case SPI_GETMENUFADE:
      if (!param) return 0;
      *static_cast<BOOL*>(param) = state.settings.fade ? 1 : 0;
      return 1;
    case SPI_SETMENUANIMATION:
      state.settings.animation = param != nullptr;
      return 1;
    case SPI_SETMENUFADE:
      state.settings.fade = param != nullptr;
      return 1;
    default:
      return 0;
  }
}

namespace platform::test {

void ScriptMenuPick(int position) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().answers.push_back(position < 0 ? -1 : position);
}

void ScriptMenuDismiss() {
  std::lock_guard<std::mutex> guard(State().lock);
  State().answers.push_back(-1);
}

void ResetMenus() {
  std::lock_guard<std::mutex> guard(State().lock);
  State().answers.clear();
  State().tracked.clear();
}

std::vector<TrackedMenu> TrackedMenus() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().tracked;
}

std::size_t PendingMenuAnswers() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().answers.size();
}

int LiveMenus() {
  std::lock_guard<std::mutex> guard(State().lock);
  return static_cast<int>(State().live.size());
}

int MenusCreated() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().created;
}

void SetMenuSettings(const MenuSettings& settings) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().settings = settings;
}

MenuSettings GetMenuSettings() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().settings;
}

std::vector<SettingsCall> SettingsCalls() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().settings_calls;
}

void ResetSettingsCalls() {
  std::lock_guard<std::mutex> guard(State().lock);
  State().settings_calls.clear();
}

}  // namespace platform::test
