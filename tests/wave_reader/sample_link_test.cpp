/*
 * Tests the sample-link helpers directly, without reading files. Mode words split into four bytes
 * and join back. Table names combine a fixed prefix with a lowercase hex id. The tables are given
 * their first-open contents and later emptied by a release, with buffers from the checking
 * allocator so the live count shows every block returned. FILE entries are cut and terminated, the
 * global load counter is stepped across its top, and record writes leave two words alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/low32.h"
#include "platform/test_control.h"
#include "samples/sample_link/sample_link.h"

namespace {

TEST(SampleLink, ModeWordBytes) {
  constexpr ModeFields m = SplitMode(0x80010205u);
  // The word is read from its low byte up: play_mode, zero_crossing, int16_data, loop_flags.
  static_assert(m.play_mode == 5 && m.zero_crossing == 2 && m.int16_data == 1 && m.loop_flags == 0x80);
  static_assert(JoinMode(m) == 0x80010205u);
  // Loop flags 0x80 include the LOOP_ALTERNATING bit.
  static_assert((JoinMode({PLAY_MODE_LOOP, 0, 0, 0x80}) & LOOP_ALTERNATING) != 0);
}

TEST(SampleLink, TableNames) {
  const char* want[] = {"ZNsmID 1a2b", "ZNsmINFO 1a2b", "ZNsmCmpt 1a2b", "ZNsmSTmd 1a2b",
                        "ZNsmNorm 1a2b", "ZNsmBUFF 1a2b", "ZNsmFILE 1a2b"};
  // Sizes are in 32-bit words.
  const std::int32_t sizes[] = {3, 1548, 32, 32, 32, 128, 16384};
  for (int t = 0; t < BANK_TABLE_COUNT; ++t) {
    char name[TABLE_NAME_CHARS];
    FormatTableName(name, static_cast<BankTableIndex>(t), 0x1a2b);
    EXPECT_STREQ(name, want[t]);
    EXPECT_EQ(BANK_TABLE_SPECS[t].size_words, sizes[t]);
  }
  char name[TABLE_NAME_CHARS];
  FormatTableName(name, TABLE_ID, 0);
  EXPECT_STREQ(name, "ZNsmID 0");
  FormatTableName(name, TABLE_FILE, 0xDEADBEEF);
  EXPECT_STREQ(name, "ZNsmFILE deadbeef");
}

// The tables as the host hands them out: zero-filled blocks of the asked sizes.
struct Tables {
  void* blocks[BANK_TABLE_COUNT];
  BankTables t;
  Tables() {
    // Each table gets size_words * 4 bytes.
    for (int i = 0; i < BANK_TABLE_COUNT; ++i) blocks[i] = platform::Low32Alloc(BANK_TABLE_SPECS[i].size_words * 4);
    t.id = static_cast<std::uint32_t*>(blocks[TABLE_ID]);
    t.info = static_cast<SampleLinkRecord*>(blocks[TABLE_INFO]);
    t.cmpt = static_cast<std::int8_t*>(blocks[TABLE_CMPT]);
    t.stmd = static_cast<std::int8_t*>(blocks[TABLE_STMD]);
    t.norm = static_cast<std::int8_t*>(blocks[TABLE_NORM]);
    t.buff = static_cast<std::uint32_t*>(blocks[TABLE_BUFF]);
    t.file = static_cast<char*>(blocks[TABLE_FILE]);
  }
  ~Tables() {
    for (void* b : blocks) platform::Low32Free(b);
  }
};

TEST(SampleLink, FirstOpenContentsAndRelease) {
  platform::test::SetLow32Checking(true);
  const std::size_t live = platform::test::Low32LiveBlocks();
  {
    Tables tables;
    const BankTables& t = tables.t;
    InitialiseBankTables(t);
    EXPECT_EQ(t.id[0], BANK_ID_MAGIC);
    EXPECT_EQ(t.id[1], HOLDER_AUDIO);
    EXPECT_EQ(t.id[2], 0u);
    const auto* words = reinterpret_cast<const std::uint32_t*>(t.info);
    // Every word of TABLE_RECORDS * 12 is all ones, the invalid-version value, for each record.
    for (int i = 0; i < TABLE_RECORDS * 12; ++i) ASSERT_EQ(words[i], 0xFFFFFFFFu) << i;
    for (int s = 0; s < TABLE_SLOTS; ++s) {
      ASSERT_EQ(t.cmpt[s], -1);
      ASSERT_EQ(t.stmd[s], -1);
      ASSERT_EQ(t.norm[s], -1);
      ASSERT_EQ(t.buff[s], 0u);
      ASSERT_STREQ(t.FileEntry(s), "C:\\<empty>.wav");
    }

    // Two loaded slots, then the last holder lets go.
    for (int s : {0, 7}) {
      // Slots 0 and 7 get a live buffer and a valid version, so the release has real blocks to
      // free.
      t.BufferEntry(s) = platform::Low32Word(platform::Low32Alloc(40));
      StoreVersion(t.Record(s), NextLoadVersion());
      SetFileEntry(t.FileEntry(s), "C:\\a.wav");
    }
    ReleaseBankSamples(t);
    for (int s = 0; s < TABLE_SLOTS; ++s) {
      ASSERT_EQ(LoadVersion(t.Record(s)), VERSION_INVALID);
      ASSERT_EQ(t.buff[s], 0u);
      ASSERT_STREQ(t.FileEntry(s), EMPTY_SAMPLE_NAME);
    }
    EXPECT_EQ(t.id[0], BANK_ID_MAGIC);
  }
  // The count matches the start, so the release freed both buffers and ~Tables freed the tables.
  EXPECT_EQ(platform::test::Low32LiveBlocks(), live);
}

TEST(SampleLink, FileEntriesAreCutAndTerminated) {
  char entry[FILE_ENTRY_CHARS + 1];
  // A sentinel one past the entry shows whether SetFileEntry wrote beyond FILE_ENTRY_CHARS.
  entry[FILE_ENTRY_CHARS] = 'X';
  const std::string long_path(2000, 'p');
  SetFileEntry(entry, long_path.c_str());
  EXPECT_EQ(std::strlen(entry), FILE_ENTRY_CHARS - 1);
  EXPECT_EQ(entry[FILE_ENTRY_CHARS], 'X');
}

TEST(SampleLink, VersionsCountAndWrap) {
  // load_counter is global, so it is reset here and again at the end to keep other tests
  // independent.
  load_counter.store(0);
  EXPECT_EQ(NextLoadVersion(), 1);
  EXPECT_EQ(NextLoadVersion(), 2);
  load_counter.store(0x7FFFFFFE);
  EXPECT_EQ(NextLoadVersion(), 0x7FFFFFFF);
  EXPECT_EQ(NextLoadVersion(), 0);  // never -1
  EXPECT_EQ(NextLoadVersion(), 1);
  load_counter.store(0);
}

TEST(SampleLink, FieldsWriteAroundVersionAndFileTable) {
  SampleLinkRecord r;
  // The all-ones fill makes any word that WriteRecordFields skips read as 0xFFFFFFFF.
  std::memset(&r, 0xFF, sizeof r);
  SampleLinkRecord f{};
  f.data = 0x1000;
  f.rate_ratio = 0.5f;
  f.right_offset = 11;
  f.frames = 10;
  f.version = 77;
  f.play_start = 0x1004;
  f.play_end = 0x1028;
  f.loop_start = 0x1008;
  f.loop_end = 0x1020;
  f.mode = 4;
  f.loop_fraction = 9;
  f.file_table = 0x2000;
  WriteRecordFields(r, f);
  const SampleLinkRecord s = SnapshotRecord(r);
  // f set the version to 77 and the file table to 0x2000, yet both stay unwritten.
  EXPECT_EQ(s.version, VERSION_INVALID);
  EXPECT_EQ(s.file_table, 0xFFFFFFFFu);
  EXPECT_EQ(s.data, 0x1000u);
  EXPECT_EQ(s.rate_ratio, 0.5f);
  EXPECT_EQ(s.frames, 10u);
  EXPECT_EQ(s.right_offset, 11u);
  EXPECT_EQ(s.play_start, 0x1004u);
  EXPECT_EQ(s.play_end, 0x1028u);
  EXPECT_EQ(s.loop_start, 0x1008u);
  EXPECT_EQ(s.loop_end, 0x1020u);
  EXPECT_EQ(s.mode, 4u);
  EXPECT_EQ(s.loop_fraction, 9u);
}

}  // namespace
