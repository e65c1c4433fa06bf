// The kit's choice-list iterator: walks the item list of a choice pin as the host hands it
// over (GuiBase::GetPinItemList), in list order.
//
// A list is either
//   - names with explicit values, "OFF=0,ON=1", or bare names, which take their position
//     in the list from 0 ("A,B=7,C" gives A 0, B 7, C 2); names are trimmed of spaces and
//     an empty item gives no entry but keeps its position; or
//   - an integer range, "range a,b" or "range: a,b", whose items run from a to b with their
//     decimal form as text (none when b is below a).
// Numbers beyond the 32-bit range are taken at its ends, and a range ending at the top of
// it stops there. The iterator allocates nothing: names are views into the list text, which
// must outlive the walk.
#pragma once
#include <cstdint>
#include <string_view>

struct EnumEntry {
  int32_t index = 0;       // position among the entries given so far, from 0
  int32_t value = 0;
  std::wstring_view text;  // the name, or a range item's decimal form
};

class it_enum_list {
 public:
  explicit it_enum_list(const wchar_t* list);
  explicit it_enum_list(std::wstring_view list);
  it_enum_list(const it_enum_list&) = delete;  // a range entry's text lives inside
  it_enum_list& operator=(const it_enum_list&) = delete;

  void First();
  void Next();
  bool IsDone() const { return done_; }
  // Valid while !IsDone(), until the next First() or Next().
  const EnumEntry& CurrentItem() const { return current_; }

  bool IsRange() const { return is_range_; }
  int32_t RangeLow() const { return range_low_; }
  int32_t RangeHigh() const { return range_high_; }

 private:
  void ReadNamedFrom(std::size_t at);
  void SetRangeEntry();

  std::wstring_view list_;
  bool is_range_ = false;
  int32_t range_low_ = 0, range_high_ = -1;
  int64_t range_at_ = 0;
  std::size_t next_at_ = 0;   // named list: where the item after the current one starts
  int32_t position_ = 0;      // named list: the current item's position, empty items counted
  bool done_ = true;
  EnumEntry current_;
  wchar_t number_[12] = {};  // "-2147483648" and its terminator
};
