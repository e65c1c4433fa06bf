/*
 * These tests cover the low-address allocator: blocks whose addresses round-trip through a 32-bit
 * word, that start zeroed and 16-byte aligned, and that are counted while live. In checking mode a
 * double free or an overrun onto a guard page kills the process. ReadableRange answers true only
 * for bytes inside a live block. Each test runs in both modes through SetLow32Checking and turns
 * checking off at the end, because that setting outlives the test. The last test covers how paths
 * map under a root folder.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/low32.h"
#include "platform/test_control.h"

TEST(Low32Test, BlocksFitInThirtyTwoBitsAndAreZeroed) {
  for (bool checking : {false, true}) {
    platform::test::SetLow32Checking(checking);
    // The count is compared relative to before, since other code may already hold blocks.
    const std::size_t before = platform::test::Low32LiveBlocks();
    void* a = platform::Low32Alloc(100);
    // A zero-byte request still yields a non-null block that counts as live.
    void* b = platform::Low32Alloc(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(platform::test::Low32LiveBlocks(), before + 2);
    // Low32Word followed by Low32Pointer must give back the same address, which is what fitting in
    // 32 bits means here.
    EXPECT_EQ(platform::Low32Pointer(platform::Low32Word(a)), a);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    const unsigned char* bytes = static_cast<const unsigned char*>(a);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(bytes[i], 0);
    // Dirtying the block before it is freed means a later allocation that reuses it passes the
    // zero check only if the allocator clears it.
    std::memset(a, 1, 100);
    platform::Low32Free(a);
    platform::Low32Free(b);
    platform::Low32Free(nullptr);
    EXPECT_EQ(platform::test::Low32LiveBlocks(), before);
  }
  platform::test::SetLow32Checking(false);
}

TEST(Low32DeathTest, CheckingModeCatchesMisuse) {
  // The threadsafe style re-executes the test binary for each death check instead of forking the
  // current process state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  platform::test::SetLow32Checking(true);
  EXPECT_DEATH(
      {
        void* p = platform::Low32Alloc(32);
        platform::Low32Free(p);
        platform::Low32Free(p);
      },
      "");
  // A 4096-byte block ends exactly at its guard page, so writing one byte past the end faults.
  EXPECT_DEATH(
      {
        char* p = static_cast<char*>(platform::Low32Alloc(4096));
        p[4096] = 1;  // one past the end lands on the guard page
      },
      "");
  platform::test::SetLow32Checking(false);
}

TEST(Low32Test, ReadableRangeKnowsTheLiveBlocks) {
  for (bool checking : {false, true}) {
    SCOPED_TRACE(checking ? "checking" : "plain");
    platform::test::SetLow32Checking(checking);
    char* a = static_cast<char*>(platform::Low32Alloc(100));
    char* freed = static_cast<char*>(platform::Low32Alloc(64));
    platform::Low32Free(freed);
    int on_stack = 0;
    struct Case {
      const char* what;
      const void* p;
      std::size_t bytes;
      bool readable;
    } cases[] = {
        {"whole block", a, 100, true},
        {"last byte", a + 99, 1, true},
        {"one byte past the end", a + 99, 2, false},
        {"the rounding after the block", a + 100, 4, false},
        {"before the block", a - 4, 8, false},
        {"null", nullptr, 4, false},
        {"a freed block", freed, 4, false},
        {"memory not from the allocator", &on_stack, sizeof on_stack, false},
        {"a range that wraps", a, ~std::size_t{0}, false},
    };
    // The wrapping case passes the largest size from a's start and must give false.
    for (const Case& c : cases) EXPECT_EQ(platform::ReadableRange(c.p, c.bytes), c.readable) << c.what;
    platform::Low32Free(a);
    // Once a is freed, even its first byte is reported unreadable.
    EXPECT_FALSE(platform::ReadableRange(a, 1));
  }
  platform::test::SetLow32Checking(false);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer sees the blocks' ends, even where the mapping goes on.
TEST(Low32DeathTest, SanitizerReportsAOneByteOverrun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (bool checking : {false, true}) {
    platform::test::SetLow32Checking(checking);
    EXPECT_DEATH(
        {
          volatile char* p = static_cast<char*>(platform::Low32Alloc(100));
          p[100] = 1;
        },
        "AddressSanitizer");
  }
  platform::test::SetLow32Checking(false);
}
#endif

TEST(PathsTest, WindowsPathsMapUnderTheRoot) {
  // With a root set, the drive letter becomes a folder, backslashes become slashes, and a relative
  // name goes under the root. With an empty root, only the separators change.
  platform::test::SetRootFolder("/tmp/root");
  EXPECT_EQ(platform::test::MapPath("C:\\music\\a.wav"), "/tmp/root/C/music/a.wav");
  EXPECT_EQ(platform::test::MapPath("take.wav"), "/tmp/root/take.wav");
  platform::test::SetRootFolder("");
  EXPECT_EQ(platform::test::MapPath("dir\\x.txt"), "dir/x.txt");
}
