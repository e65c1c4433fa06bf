#include "host/enum_list.h"

namespace {

constexpr std::wstring_view kRange = L"range";

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring_view Trim(std::wstring_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Reads an optionally signed decimal number at the start of `s` (after spaces), taken at
// the ends of the 32-bit range when it lies beyond; false without a digit.
bool ReadNumber(std::wstring_view& s, int32_t* out) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == L'-' || s.front() == L'+')) {
    negative = s.front() == L'-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() < L'0' || s.front() > L'9') return false;
  int64_t magnitude = 0;
  while (!s.empty() && s.front() >= L'0' && s.front() <= L'9') {
    if (magnitude <= INT32_MAX) magnitude = magnitude * 10 + (s.front() - L'0');
    s.remove_prefix(1);
  }
  const int64_t v = negative ? -magnitude : magnitude;
  *out = v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
  return true;
}

// The whole of `s` (spaces around it allowed) is one number.
bool IsNumber(std::wstring_view s, int32_t* out) {
  if (!ReadNumber(s, out)) return false;
  return Trim(s).empty();
}

// "range a,b" or "range: a,b".
bool ReadRange(std::wstring_view s, int32_t* low, int32_t* high) {
  s = Trim(s);
  if (s.substr(0, kRange.size()) != kRange) return false;
  s.remove_prefix(kRange.size());
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  if (!s.empty() && s.front() == L':') s.remove_prefix(1);
  if (!ReadNumber(s, low)) return false;
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  if (s.empty() || s.front() != L',') return false;
  s.remove_prefix(1);
  return IsNumber(s, high);
}

}  // namespace

it_enum_list::it_enum_list(const wchar_t* list)
    : it_enum_list(list ? std::wstring_view(list) : std::wstring_view()) {}

it_enum_list::it_enum_list(std::wstring_view list) : list_(list) {
  is_range_ = ReadRange(list_, &range_low_, &range_high_);
  First();
}

void it_enum_list::First() {
  current_ = EnumEntry{};
  if (is_range_) {
    range_at_ = range_low_;
    done_ = range_at_ > range_high_;
    if (!done_) SetRangeEntry();
    return;
  }
  position_ = -1;
  ReadNamedFrom(0);
}

void it_enum_list::Next() {
  if (done_) return;
  if (current_.index < INT32_MAX) ++current_.index;
  if (is_range_) {
    // Counted in 64 bits, so a range ending at the top of the 32-bit one ends there.
    ++range_at_;
    done_ = range_at_ > range_high_;
    if (!done_) SetRangeEntry();
    return;
  }
  ReadNamedFrom(next_at_);
}

void it_enum_list::SetRangeEntry() {
  current_.value = static_cast<int32_t>(range_at_);
  // Decimal digits from the back of the buffer.
  wchar_t* end = number_ + sizeof number_ / sizeof number_[0] - 1;
  *end = L'\0';
  wchar_t* p = end;
  int64_t v = range_at_ < 0 ? -range_at_ : range_at_;
  do {
    *--p = static_cast<wchar_t>(L'0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (range_at_ < 0) *--p = L'-';
  current_.text = std::wstring_view(p, static_cast<std::size_t>(end - p));
}

void it_enum_list::ReadNamedFrom(std::size_t at) {
  // Empty items keep their position but give no entry.
  while (at <= list_.size()) {
    ++position_;
    std::size_t comma = list_.find(L',', at);
    if (comma == std::wstring_view::npos) comma = list_.size();
    const std::wstring_view item = list_.substr(at, comma - at);
    next_at_ = comma + 1;
    at = next_at_;
    if (Trim(item).empty()) continue;
    std::wstring_view name = item;
    int32_t value = position_;
    const std::size_t equals = item.rfind(L'=');
    if (equals != std::wstring_view::npos && IsNumber(item.substr(equals + 1), &value))
      name = item.substr(0, equals);
    else
      value = position_;
    current_.value = value;
    current_.text = Trim(name);
    done_ = false;
    return;
  }
  done_ = true;
}
