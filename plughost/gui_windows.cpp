// The host's answers about a GUI part's surroundings: the item lists of its pins, the
// chain of windows its panel sits in, and where its points lie on the screen.
#include "plughost/plughost.h"

namespace plughost {

void Instance::SetGuiPinItemList(int row, const std::wstring& list) { item_lists_[row] = list; }

void Instance::ClearGuiPinItemList(int row) { item_lists_.erase(row); }

std::wstring Instance::GuiPinItemList(int row) const {
  if (auto it = item_lists_.find(row); it != item_lists_.end()) return it->second;
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  // Detail texts are narrow; each byte stands for the character of that code.
  const std::string& detail = rows_[row].detail;
  std::wstring wide;
  for (unsigned char c : detail) wide.push_back(static_cast<wchar_t>(c));
  return wide;
}

void Instance::SetParentHandle(intptr_t handle, intptr_t parent) { parents_[handle] = parent; }

void Instance::SetNativeWindow(intptr_t handle, intptr_t window) {
  native_windows_[handle] = window;
}

void Instance::ClearWindows() {
  parents_.clear();
  native_windows_.clear();
}

void Instance::SetScreenOffset(int dx, int dy) { screen_offset_ = {dx, dy}; }

bool Instance::ServeGuiWindows(int32_t op, int32_t index, intptr_t value, void* pointer,
                               intptr_t* result) {
  *result = 0;
  switch (op) {
    case GUI_HOST_GET_PIN_ITEM_LIST: {
      if (auto set = item_lists_.find(index); set != item_lists_.end()) {
        *result = reinterpret_cast<intptr_t>(set->second.c_str());
      } else if (index >= 0 && index < static_cast<int>(rows_.size())) {
        // Kept per row, so the text stays valid until the list is asked for again.
        std::wstring& text = detail_lists_[index];
        text = GuiPinItemList(index);
        *result = reinterpret_cast<intptr_t>(text.c_str());
      } else {
        *result = reinterpret_cast<intptr_t>(L"");
      }
      return true;
    }
    case GUI_HOST_GET_PARENT_HANDLE:
      if (auto it = parents_.find(value); it != parents_.end()) *result = it->second;
      return true;
    case GUI_HOST_GET_NATIVE_WINDOW:
      if (auto it = native_windows_.find(value); it != native_windows_.end()) *result = it->second;
      return true;
    case GUI_HOST_POINT_TO_SCREEN:
      if (pointer) {
        auto* point = static_cast<GuiPoint*>(pointer);
        // Wrapping as the 32-bit screen arithmetic would, never overflowing here.
        point->x = static_cast<int32_t>(static_cast<uint32_t>(point->x) + static_cast<uint32_t>(screen_offset_.x));
        point->y = static_cast<int32_t>(static_cast<uint32_t>(point->y) + static_cast<uint32_t>(screen_offset_.y));
      }
      return true;
    default:
      return false;
  }
}

}  // namespace plughost
