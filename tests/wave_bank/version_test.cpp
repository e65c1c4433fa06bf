// Version numbering of the sample link, in a unit build of sample_link (the module's own
// counter lives in its library and starts at 0 when the library is loaded).
#include <gtest/gtest.h>

#include "samples/sample_link/sample_link.h"

TEST(SampleLinkVersions, CountFromOneAndWrapToZeroAfterTheLargest) {
  load_counter.store(0);
  EXPECT_EQ(NextLoadVersion(), 1);
  EXPECT_EQ(NextLoadVersion(), 2);
  load_counter.store(0x7FFFFFFEu);
  EXPECT_EQ(NextLoadVersion(), 0x7FFFFFFF);
  EXPECT_EQ(NextLoadVersion(), 0);  // never -1, never negative
  EXPECT_EQ(NextLoadVersion(), 1);
  load_counter.store(0);
}
