// Shared by the sample bank's tests: a folder of small WAV files, the bank's pin rows,
// and views of one bank instance's shared tables.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/low32.h"
#include "platform/test_control.h"
#include "plughost/plughost.h"
#include "samples/sample_link/sample_link.h"
#include "tests/common/module_test.h"

namespace bank_test {

// Pin rows of wave_bank (every row is an audio row).
constexpr int kLinkOut = 0, kReload = 1, kLoadingSystem = 2, kStereoMode = 3, kNormalise = 4,
              kLoFi = 5, kSample1 = 6;
// These match the order of the "Loading System" choices, "Immediate,Background".
constexpr int kImmediate = 0, kBackground = 1;

inline std::shared_ptr<plughost::Library> Bank() {
  return testkit::LoadModule("wave_bank");
}

// ---- WAV files -----------------------------------------------------------------------

inline void Put16(std::vector<unsigned char>& out, uint32_t v) {
  // Low byte first: WAV fields are little-endian.
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
inline void Put32(std::vector<unsigned char>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A PCM 16-bit file: `samples` interleaved for `channels`.
inline std::vector<unsigned char> Wav16(int channels, uint32_t rate, const std::vector<int16_t>& samples) {
  std::vector<unsigned char> out;
  // Two bytes per 16-bit sample.
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size counts everything after its own field: "WAVE" (4), the fmt chunk header and body
  // (8 + 16), the data chunk header (8), and the data. For 1000 mono samples that gives 36 + 2000
  // = 2036.
  Put32(out, 4 + 8 + 16 + 8 + data);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(out, 16);
  // Format tag 1 is integer PCM.
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(channels));
  Put32(out, rate);
  // Byte rate is rate × channels × 2 bytes, and block align, on the next line, is channels × 2.
  Put32(out, rate * static_cast<uint32_t>(channels) * 2);
  Put16(out, static_cast<uint32_t>(channels) * 2);
  Put16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  Put32(out, data);
  for (int16_t s : samples) Put16(out, static_cast<uint16_t>(s));
  return out;
}

// A recognisable signal: frame i of channel c.
inline int16_t Signal(int i, int c) {
  // Each channel gets a sine of its own frequency plus a 37 × c offset, so a swapped or shifted
  // channel shows in the data. For example, Signal(0, 1) is 37. The peak of about 12037 stays
  // inside the int16 range.
  return static_cast<int16_t>(std::lround(12000.0 * std::sin(0.01 * i * (c + 1)) + 37 * c));
}

inline std::vector<int16_t> Frames(int frames, int channels) {
  std::vector<int16_t> s;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) s.push_back(Signal(i, c));
  return s;
}

// A temporary folder that the host resolves file pins against.
class WavFolder {
 public:
  // mkdtemp fills in the X's and creates the folder. If it fails, the test fails and the folder
  // falls back to /tmp. The host resolves bare pin names such as "mono.wav" against this folder
  // from here on.
  WavFolder() {
    char pattern[] = "/tmp/wave_bank_test_XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    path_ = made ? made : "/tmp";
    plughost::SetFileFolder(path_);
  }
  // Only files written through Write are unlinked. rmdir removes only an empty folder, so a test
  // that makes subfolders must remove them itself.
  ~WavFolder() {
    for (const std::string& f : files_) unlink(f.c_str());
    rmdir(path_.c_str());
  }
  // Writes a file into the folder; its full path.
  std::string Write(const std::string& name, const std::vector<unsigned char>& bytes) {
    const std::string full = path_ + "/" + name;
    FILE* f = std::fopen(full.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    // The path is recorded even if the open failed.
    files_.push_back(full);
    return full;
  }
  std::string Full(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// ---- The tables of one bank ----------------------------------------------------------

inline std::string TableName(const char* prefix, intptr_t handle) {
  // The table name is the prefix followed by the handle in lowercase hex without "0x". For
  // example, "ZNsmID " with handle 0x1a2b gives "ZNsmID 1a2b".
  char text[64];
  std::snprintf(text, sizeof text, "%s%" PRIxPTR, prefix, static_cast<uintptr_t>(handle));
  return text;
}

// Looks up the seven tables of one instance by name. A pointer stays null when its table is not
// found, and ok() is true only when all seven were found.
struct BankView {
  uint32_t* id = nullptr;
  SampleLinkRecord* info = nullptr;
  int8_t* cmpt = nullptr;
  int8_t* stmd = nullptr;
  int8_t* norm = nullptr;
  uint32_t* buff = nullptr;
  char* file = nullptr;

  explicit BankView(intptr_t handle) {
    plughost::SharedTableInfo t;
    if (plughost::FindSharedTable(TableName("ZNsmID ", handle), &t)) id = static_cast<uint32_t*>(t.address);
    if (plughost::FindSharedTable(TableName("ZNsmINFO ", handle), &t)) info = static_cast<SampleLinkRecord*>(t.address);
    if (plughost::FindSharedTable(TableName("ZNsmCmpt ", handle), &t)) cmpt = static_cast<int8_t*>(t.address);
    if (plughost::FindSharedTable(TableName("ZNsmSTmd ", handle), &t)) stmd = static_cast<int8_t*>(t.address);
    if (plughost::FindSharedTable(TableName("ZNsmNorm ", handle), &t)) norm = static_cast<int8_t*>(t.address);
    if (plughost::FindSharedTable(TableName("ZNsmBUFF ", handle), &t)) buff = static_cast<uint32_t*>(t.address);
    if (plughost::FindSharedTable(TableName("ZNsmFILE ", handle), &t)) file = static_cast<char*>(t.address);
  }
  bool ok() const { return id && info && cmpt && stmd && norm && buff && file; }
  int32_t Version(int slot) const { return LoadVersion(info[slot]); }
  SampleLinkRecord Record(int slot) const { return SnapshotRecord(info[slot]); }
  // Entries are FILE_ENTRY_CHARS apart, and the text runs to the entry's first NUL.
  std::string File(int slot) const { return std::string(file + slot * FILE_ENTRY_CHARS); }
  const float* Data(int slot) const {
    // The record holds the sample data as a 32-bit address word, which Low32Pointer turns back
    // into a pointer.
    return static_cast<const float*>(platform::Low32Pointer(info[slot].data));
  }
  // The holder word is read atomically because the audio and GUI parts both change it.
  uint32_t Holders() const { return std::atomic_ref<uint32_t>(id[ID_WORD_HOLDERS]).load(); }
  // Frame index of a frame address of a slot's record.
  int64_t FrameOf(int slot, uint32_t address) const {
    // Frame positions are stored as 32-bit addresses of 4-byte floats. For example, data + 4000
    // gives frame 1000. The subtraction is signed 64-bit, so an address below data comes out
    // negative instead of wrapping.
    return (static_cast<int64_t>(address) - static_cast<int64_t>(info[slot].data)) / 4;
  }
};

// The float whose bits are the address word.
inline uint32_t Bits(float f) {
  // memcpy copies the bits without breaking aliasing rules. The link output's floats carry the
  // INFO table's address word this way.
  uint32_t word;
  std::memcpy(&word, &f, sizeof word);
  return word;
}

}  // namespace bank_test
