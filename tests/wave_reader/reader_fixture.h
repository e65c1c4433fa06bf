// One sample slot (FILE entry, record, BUFF entry) and a scratch folder of WAV files,
// with the 32-bit-address allocator in checking mode: a run past any block it hands out
// faults, and the test ends with no block of its own left live.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/low32.h"
#include "platform/test_control.h"
#include "samples/sample_link/sample_link.h"
#include "samples/wave_bank/wave_reader.h"
#include "wav_builder.h"

namespace wavtest {

// A record word pattern the reader never writes, so untouched words show.
constexpr std::uint32_t kUntouched = 0xA5A5A5A5u;

struct Settings {
  int decimation = 1;
  int stereo = 1;
  float norm_gain = 0.0f;
  float host_rate = 44100.0f;
};

struct Slot {
  char file[FILE_ENTRY_CHARS];
  SampleLinkRecord record;
  std::uint32_t buffer_entry = 0;

  Slot() {
    std::memset(file, 0, sizeof file);
    std::memset(&record, 0xA5, sizeof record);
    record.version = VERSION_INVALID;
  }
  ~Slot() { platform::Low32Free(platform::Low32Pointer(buffer_entry)); }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  const float* Data() const { return static_cast<const float*>(platform::Low32Pointer(record.data)); }
  // The frame an address word of the record points at.
  std::int64_t FrameOf(std::uint32_t address) const {
    return (static_cast<std::int64_t>(address) - static_cast<std::int64_t>(record.data)) / 4;
  }
  ModeFields Mode() const { return SplitMode(record.mode); }

  LoadRequest Request(const Settings& s) {
    LoadRequest r;
    r.file_name = file;
    r.record = &record;
    r.buffer_entry = &buffer_entry;
    r.norm_gain = s.norm_gain;
    r.host_rate = s.host_rate;
    r.decimation = s.decimation;
    r.stereo = s.stereo;
    return r;
  }
};

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::test::SetLow32Checking(true);
    live_before_ = platform::test::Low32LiveBlocks();
    char pattern[] = "/tmp/wave_reader_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    EXPECT_EQ(loading_state.load(), LOADING_IDLE);
  }
  // Call at the end of a test once its slots are gone.
  void ExpectNoLeak() const { EXPECT_EQ(platform::test::Low32LiveBlocks(), live_before_); }

  std::string Write(const std::string& name, const Bytes& bytes) const {
    const std::string path = folder_ + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }

  // Schedules and runs one load of `path` into `slot`.
  static int Load(Slot& slot, const std::string& path, const Settings& s = {}) {
    SetFileEntry(slot.file, path.c_str());
    LoadRequest request = slot.Request(s);
    if (!ScheduleLoad(&request)) return -99;
    return LoadWaveFile(&request);
  }
  int LoadBytes(Slot& slot, const Bytes& bytes, const Settings& s = {}) {
    return Load(slot, Write("t.wav", bytes), s);
  }

  std::string folder_;
  std::size_t live_before_ = 0;
};

}  // namespace wavtest
