// The kit's choice-list iterator, directly.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "host/enum_list.h"

namespace {

struct Entry {
  int32_t value;
  std::wstring text;
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> Walk(const wchar_t* list) {
  std::vector<Entry> out;
  it_enum_list it(list);
  for (it.First(); !it.IsDone(); it.Next()) {
    EXPECT_EQ(it.CurrentItem().index, static_cast<int32_t>(out.size()));
    out.push_back({it.CurrentItem().value, std::wstring(it.CurrentItem().text)});
  }
  return out;
}

std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << e.value << ":" << std::string(e.text.begin(), e.text.end());
}

TEST(EnumListTest, NamedAndBareItems) {
  struct Case {
    const wchar_t* list;
    std::vector<Entry> expected;
  } cases[] = {
      {L"OFF=0,ON=1", {{0, L"OFF"}, {1, L"ON"}}},
      // Bare names take their position, named values do not move it.
      {L"A,B=7,C", {{0, L"A"}, {7, L"B"}, {2, L"C"}}},
      // Names are trimmed; an empty item keeps its position but gives nothing.
      {L" a , b,,c ,", {{0, L"a"}, {1, L"b"}, {3, L"c"}}},
      // A value that is no number leaves the item a bare name, '=' and all.
      {L"x=y,z=-4", {{0, L"x=y"}, {-4, L"z"}}},
      {L"p=a=3", {{3, L"p=a"}}},
      // Values beyond the 32-bit range are taken at its ends.
      {L"big=99999999999,small=-99999999999", {{INT_MAX, L"big"}, {INT_MIN, L"small"}}},
      {L"", {}},
      {nullptr, {}},
      // Words that only begin like a range are names.
      {L"ranger,range", {{0, L"ranger"}, {1, L"range"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list ? std::string(c.list, c.list + std::wcslen(c.list)) : "null");
    EXPECT_EQ(Walk(c.list), c.expected);
  }
}

TEST(EnumListTest, RangesWithAndWithoutColon) {
  const std::vector<Entry> three = {{2, L"2"}, {3, L"3"}, {4, L"4"}};
  EXPECT_EQ(Walk(L"range 2,4"), three);
  EXPECT_EQ(Walk(L"range: 2,4"), three);
  EXPECT_EQ(Walk(L"  range:2 , 4 "), three);
  EXPECT_EQ(Walk(L"range -2,0"), (std::vector<Entry>{{-2, L"-2"}, {-1, L"-1"}, {0, L"0"}}));
  EXPECT_TRUE(Walk(L"range 5,4").empty());
  it_enum_list range(L"range: 0,200");
  EXPECT_TRUE(range.IsRange());
  EXPECT_EQ(range.RangeLow(), 0);
  EXPECT_EQ(range.RangeHigh(), 200);
  EXPECT_FALSE(it_enum_list(L"OFF=0,ON=1").IsRange());
}

TEST(EnumListTest, RangeAtTheIntLimitsEndsThere) {
  EXPECT_EQ(Walk(L"range 2147483646,2147483647"),
            (std::vector<Entry>{{INT_MAX - 1, L"2147483646"}, {INT_MAX, L"2147483647"}}));
  EXPECT_EQ(Walk(L"range -2147483648,-2147483648"),
            (std::vector<Entry>{{INT_MIN, L"-2147483648"}}));
  // Past the ends: taken at them.
  EXPECT_EQ(Walk(L"range 99999999999,99999999999"), (std::vector<Entry>{{INT_MAX, L"2147483647"}}));
  // A walk over the whole range can be cut short without counting it out.
  it_enum_list all(L"range -2147483648,2147483647");
  int n = 0;
  for (all.First(); !all.IsDone() && n < 5; all.Next()) ++n;
  EXPECT_EQ(n, 5);
  EXPECT_EQ(all.CurrentItem().value, INT_MIN + 5);
}

TEST(EnumListTest, FirstRestartsTheWalk) {
  it_enum_list it(L"a,b");
  it.Next();
  it.Next();
  EXPECT_TRUE(it.IsDone());
  it.Next();  // harmless once done
  it.First();
  ASSERT_FALSE(it.IsDone());
  EXPECT_EQ(it.CurrentItem().text, L"a");
  EXPECT_EQ(it.CurrentItem().index, 0);
}

TEST(EnumListTest, WideCharactersPassThrough) {
  const auto items = Walk(L"\u00e9t\u00e9=1,\u0141=2");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].text, L"\u00e9t\u00e9");
  EXPECT_EQ(items[1].text, L"\u0141");
}

}  // namespace
