#include <gtest/gtest.h>

#include "plughost/plughost.h"

using namespace plughost;

TEST(PinTextTest, ChoiceLists) {
  auto items = ParseChoiceList("OFF=0,ON=1");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].name, "ON");
  EXPECT_EQ(items[1].value, 1);
  items = ParseChoiceList("A,B,C=7,D");  // bare names count from their position
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].value, 0);
  EXPECT_EQ(items[2].value, 7);
  EXPECT_EQ(items[3].value, 3);
  EXPECT_TRUE(ParseChoiceList("range: 0,4").empty());
  int lo = 0, hi = 0;
  EXPECT_TRUE(ParseRange("range: 1,8", &lo, &hi));
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 8);
  EXPECT_FALSE(ParseRange("OFF=0,ON=1", &lo, &hi));
  EXPECT_TRUE(ParseRange("range 0,200", &lo, &hi));  // the colon may be left out
  EXPECT_EQ(hi, 200);
  EXPECT_TRUE(ParseChoiceList("range 8,200").empty());
  EXPECT_FALSE(ParseRange("ranger=1", &lo, &hi));
}

TEST(PinTextTest, ValuesByDatatype) {
  PinRow stream;
  stream.data_type = DT_FSAMPLE;
  PinRow number;
  number.data_type = DT_FLOAT32;
  PinRow choice;
  choice.data_type = DT_CHOICE;
  choice.detail = "Combs 1=0,Plate 1=5";
  struct Case {
    const PinRow* row;
    const char* text;
    bool ok;
    double stored;
  } cases[] = {
      {&stream, "5", true, 0.5},       {&stream, "10", true, 1.0},   {&stream, "-2.5", true, -0.25},
      {&number, "1422", true, 1422.0}, {&choice, "4", true, 4},      {&choice, "Plate 1", true, 5},
      {&choice, "nope", false, 0},     {&stream, "", false, 0},      {&number, "1x", false, 0},
  };
  for (const Case& c : cases) {
    double v = -99;
    EXPECT_EQ(ParsePinValue(*c.row, c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, static_cast<float>(c.stored)) << c.text;
    }
  }
}
