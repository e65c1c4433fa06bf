#include <gtest/gtest.h>

#include <cstring>

#include "platform/low32.h"
#include "platform/test_control.h"

TEST(Low32Test, BlocksFitInThirtyTwoBitsAndAreZeroed) {
  for (bool checking : {false, true}) {
    platform::test::SetLow32Checking(checking);
    const std::size_t before = platform::test::Low32LiveBlocks();
    void* a = platform::Low32Alloc(100);
    void* b = platform::Low32Alloc(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(platform::test::Low32LiveBlocks(), before + 2);
    EXPECT_EQ(platform::Low32Pointer(platform::Low32Word(a)), a);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    const unsigned char* bytes = static_cast<const unsigned char*>(a);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(bytes[i], 0);
    std::memset(a, 1, 100);
    platform::Low32Free(a);
    platform::Low32Free(b);
    platform::Low32Free(nullptr);
    EXPECT_EQ(platform::test::Low32LiveBlocks(), before);
  }
  platform::test::SetLow32Checking(false);
}

TEST(Low32DeathTest, CheckingModeCatchesMisuse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  platform::test::SetLow32Checking(true);
  EXPECT_DEATH(
      {
        void* p = platform::Low32Alloc(32);
        platform::Low32Free(p);
        platform::Low32Free(p);
      },
      "");
  EXPECT_DEATH(
      {
        char* p = static_cast<char*>(platform::Low32Alloc(4096));
        p[4096] = 1;  // one past the end lands on the guard page
      },
      "");
  platform::test::SetLow32Checking(false);
}

TEST(PathsTest, WindowsPathsMapUnderTheRoot) {
  platform::test::SetRootFolder("/tmp/root");
  EXPECT_EQ(platform::test::MapPath("C:\\music\\a.wav"), "/tmp/root/C/music/a.wav");
  EXPECT_EQ(platform::test::MapPath("take.wav"), "/tmp/root/take.wav");
  platform::test::SetRootFolder("");
  EXPECT_EQ(platform::test::MapPath("dir\\x.txt"), "dir/x.txt");
}
