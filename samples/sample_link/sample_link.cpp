/*
 * Implements the record and table helpers. SnapshotRecord and WriteRecordFields move record words
 * one at a time. InitialiseBankTables and ReleaseBankSamples fill or empty each slot, and store
 * version -1 before touching any other word of a slot. NextLoadVersion hands out the version a
 * writer stores last.
 */
#include "samples/sample_link/sample_link.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/low32.h"

// Starts at 0, so the first call to NextLoadVersion returns 1.
std::atomic<std::uint32_t> load_counter{0};

// Each word is a separate atomic load, so the copy is consistent only for a reader that has
// already seen a version other than -1.
SampleLinkRecord SnapshotRecord(const SampleLinkRecord& r) {
  SampleLinkRecord copy;
  copy.data = LoadWord(r.data);
  copy.rate_ratio = LoadWord(r.rate_ratio);
  copy.right_offset = LoadWord(r.right_offset);
  copy.frames = LoadWord(r.frames);
  copy.version = LoadVersion(r);
  copy.play_start = LoadWord(r.play_start);
  copy.play_end = LoadWord(r.play_end);
  copy.loop_start = LoadWord(r.loop_start);
  copy.loop_end = LoadWord(r.loop_end);
  copy.mode = LoadWord(r.mode);
  copy.loop_fraction = LoadWord(r.loop_fraction);
  copy.file_table = LoadWord(r.file_table);
  return copy;
}

void WriteRecordFields(SampleLinkRecord& r, const SampleLinkRecord& f) {
  StoreWord(r.data, f.data);
  StoreWord(r.rate_ratio, f.rate_ratio);
  StoreWord(r.right_offset, f.right_offset);
  StoreWord(r.frames, f.frames);
  StoreWord(r.play_start, f.play_start);
  StoreWord(r.play_end, f.play_end);
  StoreWord(r.loop_start, f.loop_start);
  StoreWord(r.loop_end, f.loop_end);
  StoreWord(r.mode, f.mode);
  StoreWord(r.loop_fraction, f.loop_fraction);
}

void FormatTableName(char (&out)[TABLE_NAME_CHARS], BankTableIndex table,
                     std::uintptr_t instance_handle) {
  // The format's "%x" becomes the handle at full width of the address type, which on
  // the 32-bit target is exactly "%x".
  const char* format = BANK_TABLE_SPECS[table].name_format;
  // Only the text before "%x" is kept: with "ZNsmINFO %x" and handle 0x1a2b, prefix is 9 and out
  // becomes "ZNsmINFO 1a2b".
  const char* mark = std::strstr(format, "%x");
  const int prefix = static_cast<int>(mark - format);
  std::snprintf(out, TABLE_NAME_CHARS, "%.*s%" PRIxPTR, prefix, format, instance_handle);
}

void SetFileEntry(char* entry, const char* path) {
  std::size_t n = 0;
  // Stops one short of FILE_ENTRY_CHARS so the terminator fits: a 600-character path keeps its
  // first 511 characters.
  while (n + 1 < FILE_ENTRY_CHARS && path[n] != '\0') {
    entry[n] = path[n];
    ++n;
  }
  entry[n] = '\0';
}

void InitialiseBankTables(const BankTables& t) {
  t.id[ID_WORD_MAGIC] = BANK_ID_MAGIC;
  t.id[ID_WORD_HOLDERS] = HOLDER_AUDIO;
  t.id[ID_WORD_RESERVED] = 0;
  for (int s = 0; s < TABLE_RECORDS; ++s) {
    SampleLinkRecord& r = t.Record(s);
    StoreVersion(r, VERSION_INVALID);
    SampleLinkRecord ones;
    std::memset(&ones, 0xFF, sizeof ones);
    WriteRecordFields(r, ones);
    StoreWord(r.file_table, 0xFFFFFFFFu);
  }
  std::memset(t.cmpt, 0xFF, TABLE_SLOTS);
  std::memset(t.stmd, 0xFF, TABLE_SLOTS);
  std::memset(t.norm, 0xFF, TABLE_SLOTS);
  for (int s = 0; s < TABLE_SLOTS; ++s) {
    StoreWord(t.BufferEntry(s), std::uint32_t{0});
    SetFileEntry(t.FileEntry(s), EMPTY_SAMPLE_NAME);
  }
}

void ReleaseBankSamples(const BankTables& t) {
  for (int s = 0; s < TABLE_SLOTS; ++s) {
    // The slot is marked invalid before its buffer is freed, so a voice that loads the version
    // afterwards no longer takes the buffer's address.
    StoreVersion(t.Record(s), VERSION_INVALID);
    const std::uint32_t buffer = LoadWord(t.BufferEntry(s));
    if (buffer != 0) {
      platform::Low32Free(platform::Low32Pointer(buffer));
      StoreWord(t.BufferEntry(s), std::uint32_t{0});
    }
    SetFileEntry(t.FileEntry(s), EMPTY_SAMPLE_NAME);
  }
}

std::int32_t NextLoadVersion() {
  std::uint32_t now = load_counter.load(std::memory_order_relaxed);
  std::uint32_t next;
  do {
    // The mask keeps the value non-negative: after 0x7FFFFFFF the next version is 0, never -1.
    next = (now + 1) & VERSION_MASK;
  } while (!load_counter.compare_exchange_weak(now, next, std::memory_order_relaxed));
  return static_cast<std::int32_t>(next);
}
