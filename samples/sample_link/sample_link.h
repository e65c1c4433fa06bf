// What the sample bank and the sample voices agree on: the link record of one sample
// slot, the buffer it points into, the seven tables the host keeps for a bank instance
// and the version protocol that tells a voice when a slot may be read.
//
// Addresses in records and tables are 32-bit words (the target is 32-bit Windows);
// everything they point to comes from platform::Low32Alloc, so the same words work on
// 64-bit Linux.
//
// Threads: a slot is written by the bank on the audio thread (immediate loading) or on
// the GUI thread (background loading) and read by voices on the audio thread. Record
// words are accessed through std::atomic_ref; `version` is the gate: the writer stores
// -1 before it touches anything else of the slot and the new counter value after all
// else is written (both with release); a reader loads it with acquire and takes the
// other words only while it is not -1. `version` is only ever written on the audio
// thread: a background load's own writes reach the audio thread through the host's
// message queue, which synchronises the two threads.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------
// The link record

struct SampleLinkRecord {
  std::uint32_t data;           // word 0: address of the slot's first buffer element
  float rate_ratio;             // word 1: file rate / host rate / decimation
  std::uint32_t right_offset;   // word 2: elements from data to the right channel; 0 mono
  std::uint32_t frames;         // word 3: frames per channel
  std::int32_t version;         // word 4: -1 invalid, else 0 .. 0x7FFFFFFF
  std::uint32_t play_start;     // word 5: address of the frame where playing starts
  std::uint32_t play_end;       // word 6: address of the frame after the last one played
  std::uint32_t loop_start;     // word 7: address of the loop's first frame
  std::uint32_t loop_end;       // word 8: address of the frame after the loop's last
  std::uint32_t mode;           // word 9: see ModeFields
  std::uint32_t loop_fraction;  // word 10: as the loop chunk gives it
  std::uint32_t file_table;     // word 11: record 0: the FILE table's address; else all ones
};
static_assert(sizeof(SampleLinkRecord) == 48, "the link record is twelve 32-bit words");
static_assert(offsetof(SampleLinkRecord, version) == 16, "version is word 4");
static_assert(offsetof(SampleLinkRecord, file_table) == 44, "file_table is word 11");

constexpr std::int32_t VERSION_INVALID = -1;
constexpr std::uint32_t VERSION_MASK = 0x7FFFFFFFu;

// Relaxed access to one record word (any word but `version`).
template <class T>
inline T LoadWord(const T& word) {
  return std::atomic_ref<T>(const_cast<T&>(word)).load(std::memory_order_relaxed);
}
template <class T>
inline void StoreWord(T& word, T value) {
  std::atomic_ref<T>(word).store(value, std::memory_order_relaxed);
}

// The gate. Readers: LoadVersion, and only when it is not -1 the other words.
inline std::int32_t LoadVersion(const SampleLinkRecord& record) {
  return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(record.version))
      .load(std::memory_order_acquire);
}
inline void StoreVersion(SampleLinkRecord& record, std::int32_t version) {
  std::atomic_ref<std::int32_t>(record.version).store(version, std::memory_order_release);
}

// A plain copy of every word, each read on its own (for a reader that has seen a valid
// version, and for tests).
SampleLinkRecord SnapshotRecord(const SampleLinkRecord& record);
// Writes words 0 to 3 and 5 to 10 of `fields` into `record`; `version` and `file_table`
// stay as they are.
void WriteRecordFields(SampleLinkRecord& record, const SampleLinkRecord& fields);

// ---------------------------------------------------------------------------------
// The mode word (record word 9)

constexpr std::uint8_t PLAY_MODE_END = 3;   // play once to the end
constexpr std::uint8_t PLAY_MODE_LOOP = 4;  // Loop/Rel
constexpr std::uint8_t PLAY_MODE_OSC = 5;   // loop as an oscillator
constexpr std::uint32_t LOOP_ALTERNATING = 0x80000000u;  // bit 31: forward and back

struct ModeFields {
  std::uint8_t play_mode;      // byte 0: PLAY_MODE_*
  std::uint8_t zero_crossing;  // byte 1: nonzero moves start and loop points to zero crossings
  std::uint8_t int16_data;     // byte 2: nonzero: the buffer holds signed 16-bit integers
  std::uint8_t loop_flags;     // byte 3: bit 7 (word bit 31) alternating loop
};

constexpr ModeFields SplitMode(std::uint32_t mode) {
  return ModeFields{static_cast<std::uint8_t>(mode), static_cast<std::uint8_t>(mode >> 8),
                    static_cast<std::uint8_t>(mode >> 16), static_cast<std::uint8_t>(mode >> 24)};
}
constexpr std::uint32_t JoinMode(ModeFields f) {
  return std::uint32_t{f.play_mode} | std::uint32_t{f.zero_crossing} << 8 |
         std::uint32_t{f.int16_data} << 16 | std::uint32_t{f.loop_flags} << 24;
}

// ---------------------------------------------------------------------------------
// The sample buffer
//
// Mono, F frames: elements 0 .. F-1, element F a copy of the frame at loop_start.
// Stereo: left 0 .. F-1 and its copy at F; right F+1 .. 2F (right_offset F+1) and its
// copy at 2F+1. Room for at least F+5 (mono) or 2F+5 (stereo) elements; elements past
// the copies are zero, since a voice's interpolation reads the one after the loop end.

constexpr std::size_t BUFFER_SPARE_ELEMENTS = 5;

constexpr std::uint32_t StereoRightOffset(std::uint32_t frames) { return frames + 1; }

// ---------------------------------------------------------------------------------
// The bank's tables

constexpr int SLOT_COUNT = 8;               // slots the bank fills ("Sample 1" .. "Sample 8")
constexpr int TABLE_RECORDS = 129;          // records in INFO; 8 .. 128 stay invalid
constexpr int TABLE_SLOTS = 128;            // entries of Cmpt, STmd, Norm, BUFF and FILE
constexpr std::size_t FILE_ENTRY_CHARS = 512;

constexpr std::uint32_t BANK_ID_MAGIC = 0x87654321u;
constexpr std::uint32_t HOLDER_AUDIO = 0xFFFF0000u;
constexpr std::uint32_t HOLDER_GUI = 0x0000FFFFu;
constexpr char EMPTY_SAMPLE_NAME[] = "C:\\<empty>.wav";

enum BankTableIndex : int {
  TABLE_ID,
  TABLE_INFO,
  TABLE_CMPT,
  TABLE_STMD,
  TABLE_NORM,
  TABLE_BUFF,
  TABLE_FILE,
  BANK_TABLE_COUNT
};

struct BankTableSpec {
  const char* name_format;  // "%x" stands for the instance handle
  std::int32_t size_words;  // size asked of the host, in 4-byte units
};

// In the order the bank creates them.
inline constexpr BankTableSpec BANK_TABLE_SPECS[BANK_TABLE_COUNT] = {
    {"ZNsmID %x", 3},     {"ZNsmINFO %x", 1548}, {"ZNsmCmpt %x", 32}, {"ZNsmSTmd %x", 32},
    {"ZNsmNorm %x", 32},  {"ZNsmBUFF %x", 128},  {"ZNsmFILE %x", 16384},
};
static_assert(TABLE_RECORDS * sizeof(SampleLinkRecord) == 1548 * 4);
static_assert(TABLE_SLOTS * FILE_ENTRY_CHARS == 16384 * 4);

// Longest table name: "ZNsmINFO " and 16 hex digits.
constexpr std::size_t TABLE_NAME_CHARS = 32;

// The table's name for an instance handle: lower-case hex without leading zeros.
void FormatTableName(char (&out)[TABLE_NAME_CHARS], BankTableIndex table,
                     std::uintptr_t instance_handle);

// ID word numbers.
constexpr int ID_WORD_MAGIC = 0;
constexpr int ID_WORD_HOLDERS = 1;
constexpr int ID_WORD_RESERVED = 2;

// The seven tables of one bank instance, as the host handed them out.
struct BankTables {
  std::uint32_t* id = nullptr;          // 3 words
  SampleLinkRecord* info = nullptr;     // TABLE_RECORDS records
  std::int8_t* cmpt = nullptr;          // decimation the slot was loaded with
  std::int8_t* stmd = nullptr;          // stereo mode it was loaded with
  std::int8_t* norm = nullptr;          // normalise choice it was loaded with
  std::uint32_t* buff = nullptr;        // buffer address per slot, 0 when none
  char* file = nullptr;                 // TABLE_SLOTS texts of FILE_ENTRY_CHARS

  SampleLinkRecord& Record(int slot) const { return info[slot]; }
  char* FileEntry(int slot) const { return file + static_cast<std::size_t>(slot) * FILE_ENTRY_CHARS; }
  std::uint32_t& BufferEntry(int slot) const { return buff[slot]; }
};

// Writes the contents of a bank's tables when first opened: the ID words, every record
// word all ones, Cmpt/STmd/Norm 255, no buffers, every FILE entry EMPTY_SAMPLE_NAME.
// Record 0's file_table is left all ones: the audio part writes it at every open.
void InitialiseBankTables(const BankTables& tables);

// Writes `path` into a FILE entry, cut to fit and always NUL-terminated.
void SetFileEntry(char* entry, const char* path);

// Empties every slot, as the last holder of the tables does: version -1, the buffer
// freed and its entry 0, the FILE entry EMPTY_SAMPLE_NAME.
void ReleaseBankSamples(const BankTables& tables);

// ---------------------------------------------------------------------------------
// Versions

// Library-wide; 0 when the library is loaded.
extern std::atomic<std::uint32_t> load_counter;

// Advances load_counter to (counter + 1) AND 0x7FFFFFFF and returns the new value: the
// version of a load that has just succeeded (never -1, never negative).
std::int32_t NextLoadVersion();
