// Small helpers of the frame that every module shares: filling a pin row, and the
// counters of the sleep idiom that must stop at their ends instead of wrapping.
#pragma once
#include <cstdint>

#include "host/records.h"

namespace kit {

// An audio row; the kit has cleared the record, so only the given fields are set.
inline void Row(PinProperties* p, const char* name, int32_t direction, int32_t type, void* bound,
                const char* default_text = nullptr, const char* detail = nullptr,
                int32_t flags = 0) {
  p->pin_name = name;
  p->direction = direction;
  p->data_type = type;
  p->bound_variable = bound;
  p->default_text = default_text;
  p->type_detail = detail;
  p->flags = flags;
}

// A row of the GUI part: no bound variable, flagged IO_UI_COMMUNICATION | IO_FLAG_2.
inline void GuiRow(PinProperties* p, const char* name, int32_t direction, int32_t type,
                   const char* default_text = nullptr, const char* detail = nullptr) {
  Row(p, name, direction, type, nullptr, default_text, detail, IO_GUI_ROW);
}

// Counters that only grow while a state lasts stop at the top.
inline int32_t SaturatingIncrement(int32_t v) { return v < INT32_MAX ? v + 1 : v; }
// Countdowns stop at the bottom.
inline int32_t SaturatingSubtract(int32_t v, int32_t amount) {
  const int64_t r = static_cast<int64_t>(v) - amount;
  return r < INT32_MIN ? INT32_MIN : static_cast<int32_t>(r);
}

}  // namespace kit
