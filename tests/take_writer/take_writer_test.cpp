// take_writer through the built library: the takes it writes are read back raw and with
// libsndfile.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <stdlib.h>

#include "platform/test_control.h"
#include "plughost/host_services.h"
#include "plughost/plughost.h"
#include "tests/common/module_test.h"

namespace {

namespace fs = std::filesystem;
using plughost::Instance;

// Pin indices of the recorder, in the order of the pin table that NameFlagsAndPinTable checks.
// Every Set and Stream call below addresses a pin through these.
enum Row : int {
  kLeft = 0,
  kRight = 1,
  kTrigger = 2,
  kChannels = 3,
  kFileName = 4,
  kResolution = 5,
  kRecordTime = 6,
  kRecordMode = 7,
  kActive = 8,
};
// Choice indices of "Mono/Stereo Mode", in the order of its choice list. Only kStereo gives a
// two-channel file; the others write one channel.
enum ChannelMode : int { kMonoLeft = 0, kMonoRight = 1, kMonoSum = 2, kStereo = 3 };
// Choice indices of "Sample Resolution". The tests show 2, 3, 4 and 4 bytes per sample:
// IntegerConversions checks the first three, and FloatTakesCopyBitsAndAverageTheSum shows 8 bytes
// per stereo float frame.
enum Resolution : int { k16 = 0, k24 = 1, k32 = 2, kFloat = 3 };
// Choice indices of "Record Mode", matching the order "Dynamic,Max Time,Trigger" of its choice
// list.
enum RecordMode : int { kDynamic = 0, kMaxTime = 1, kTriggered = 2 };

std::shared_ptr<plughost::Library> Lib() { return testkit::LoadModule("take_writer"); }

// Reads a little-endian 32-bit value; the lowest byte comes first. The top byte is widened to
// uint32_t before the shift by 24 so that a byte of 0x80 or more is not shifted into the sign bit
// of an int. For example, the bytes 34 12 C0 7F read as 0x7FC01234.
uint32_t U32(const std::vector<uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// Reads a little-endian 16-bit value. The sum is built in int and then cut to 16 bits, so no sign
// problem arises.
uint16_t U16(const std::vector<uint8_t>& b, std::size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// The fields of a 44-byte WAV header whose 16-byte fmt chunk sits directly before the data chunk.
// ReadHeader expects the writer to produce exactly this layout.
struct Header {
  uint32_t riff_size, fmt_size, rate, byte_rate, data_size;
  uint16_t tag, channels, align, bits;
};

// Checks the chunk tags at their fixed offsets 0, 8 and 36, then reads each field at its fixed
// offset. A file shorter than 44 bytes records a failure and yields all zeros, so the caller's
// comparisons fail instead of reading past the end.
Header ReadHeader(const std::vector<uint8_t>& b) {
  Header h{};
  EXPECT_GE(b.size(), 44u);
  if (b.size() < 44) return h;
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  h.riff_size = U32(b, 4);
  h.fmt_size = U32(b, 16);
  h.tag = U16(b, 20);
  h.channels = U16(b, 22);
  h.rate = U32(b, 24);
  h.byte_rate = U32(b, 28);
  h.align = U16(b, 32);
  h.bits = U16(b, 34);
  h.data_size = U32(b, 40);
  return h;
}

// A record time of 1/64 (0.15625 s) is 6890.625 frames at 44.1 kHz, truncated. (A tenth of
// that, 0.01, would be 4409: the float nearest 0.01 lies below it.)
constexpr double kShortTime = 0.015625;
// The frame count is truncated, not rounded. The same factor of ten from pin value to seconds
// shows in the other tests: a record time of 0.1 gives 44100 frames and 0.001 gives 441.
constexpr int64_t kShortFrames = 6890;

// Deterministic test audio in -1 .. 1.
float Wave(int64_t clock, uint32_t salt) { return 2.0f * testkit::Noise(clock, salt); }

// Each test gets a fresh temporary folder that the platform maps as drive C. The host's file
// folder is set to C:\takes, so file names given to the recorder land in root_/C/takes.
class TakeWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so it needs the writable buffer of pattern. Afterwards
    // pattern holds the name of the folder it created.
    std::string pattern = (fs::temp_directory_path() / "take_writer_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(fs::path(root_) / "C" / "takes");
    platform::test::SetRootFolder(root_);
    // The host's file folder is global state shared by every test, so it is saved here and
    // restored in TearDown.
    previous_folder_ = plughost::FileFolder();
    plughost::SetFileFolder("C:\\takes");
  }
  void TearDown() override {
    // The instance goes first because deleting the recorder finishes any open take, as
    // SwitchingOffOrClosingFinishesTheTake shows. That last write must land under root_ before
    // root_ is unmapped and removed.
    inst_.reset();
    platform::test::SetRootFolder("");
    plughost::SetFileFolder(previous_folder_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // A recorder with the given settings, switched on, its inputs silent and the trigger
  // low; the opening events have been handled.
  Instance& Make(int channels, int resolution, int mode, double record_time = 0.1, int32_t block = 64,
                 const std::string& name = "take.wav") {
    // Assigning inst_ deletes any earlier recorder, which finishes its take. A test that calls
    // Make twice must therefore stop using a reference it got from the first call.
    inst_ = std::make_unique<Instance>(Lib());
    inst_->SetSampleRate(44100.0f);
    inst_->SetBlockSize(block);
    inst_->Open();
    // Every setting is queued at clock 0, so all of them, with the opening events, are handled in
    // the single block run below. ClearCalls then drops the host calls of this setup, so tests
    // count only their own.
    inst_->Set(kChannels, channels, 0);
    inst_->Set(kResolution, resolution, 0);
    inst_->Set(kRecordMode, mode, 0);
    inst_->Set(kRecordTime, record_time, 0);
    inst_->SetText(kFileName, name, 0);
    inst_->Set(kActive, 1, 0);
    inst_->RunBlocks(1);
    inst_->ClearCalls();
    return *inst_;
  }

  // Maps a name relative to C:\takes onto the real file under root_. The name may hold a
  // subfolder, as "later/take.wav" does.
  std::string Native(const std::string& name = "take.wav") const {
    return (fs::path(root_) / "C" / "takes" / name).string();
  }
  // Returns the raw bytes of the whole file. A missing file gives an empty vector, which
  // ReadHeader then reports.
  std::vector<uint8_t> File(const std::string& name = "take.wav") const {
    std::ifstream in(Native(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name = "take.wav") const { return fs::exists(Native(name)); }

  // Frames and channels as libsndfile reads the file.
  SF_INFO SoundInfo(const std::string& name = "take.wav") const {
    // The file is opened only to read its format and closed at once. If the open fails, info stays
    // zeroed, so a frames check compares against 0.
    SF_INFO info{};
    SNDFILE* f = sf_open(Native(name).c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (f) sf_close(f);
    return info;
  }
  std::vector<float> SoundFloats(const std::string& name = "take.wav") const {
    SF_INFO info{};
    SNDFILE* f = sf_open(Native(name).c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (!f) return {};
    // One float per channel per frame, interleaved. libsndfile scales integer PCM into floats as
    // it reads.
    std::vector<float> v(static_cast<std::size_t>(info.frames * info.channels));
    // Fails the test if libsndfile delivers fewer frames than its header announced.
    EXPECT_EQ(sf_readf_float(f, v.data(), info.frames), info.frames);
    sf_close(f);
    return v;
  }

  // Gate high from `on` to `off` (absolute clocks), then run until `until`.
  void Gate(int64_t on, int64_t off, int64_t until) {
    // Both clocks are absolute. A negative off leaves the gate high. RunSamples counts from the
    // current clock, so for example Gate(100, 7000, 8000) just after Make, at clock 64, runs 7936
    // samples.
    inst_->Set(kTrigger, 0.5, on);
    if (off >= 0) inst_->Set(kTrigger, 0.0, off);
    inst_->RunSamples(until - inst_->Clock());
  }

  std::string root_, previous_folder_;
  std::unique_ptr<Instance> inst_;
};

// Index 0 is the only module in the library. Index 1 returns 0 and fills in none of the fields.
TEST(TakeWriterIdentityTest, NameFlagsAndPinTable) {
  const plughost::Identity id = plughost::ReadIdentity(*Lib(), 0);
  EXPECT_EQ(id.result, 1);
  EXPECT_EQ(id.name, "take_writer");
  EXPECT_EQ(id.id, "take_writer");
  EXPECT_EQ(id.kit_version, 2230);
  EXPECT_FALSE(id.wrote_module_flags);
  ASSERT_TRUE(id.wrote_extra_flags);
  EXPECT_EQ(id.extra_flags, 0x40);
  EXPECT_NE(id.about.find("\nCreates '.wav' sample files\n\nRecord Modes:\n"
                          "   Dynamic: Keeps recording while the 'Record/Trigger' input is High\n"
                          "   Max Time: Records up to the 'Record Time' setting while the 'Record/Trigger' is High\n"
                          "   Trigger: Records a fixed length sample when Triggered"),
            std::string::npos);
  const plughost::Identity other = plughost::ReadIdentity(*Lib(), 1);
  EXPECT_EQ(other.result, 0);
  EXPECT_FALSE(other.wrote_kit_version || other.wrote_name || other.wrote_extra_flags);

  // The instance is never opened; the pin table and the GUI record can be read without Open.
  Instance inst(Lib());
  ASSERT_EQ(inst.Rows().size(), 9u);
  testkit::ExpectAudioRows(inst.Rows(), {
      {0, "Audio Left", DR_IN, DT_FSAMPLE, nullptr, nullptr},
      {1, "Audio Right", DR_IN, DT_FSAMPLE, nullptr, nullptr},
      {2, "Record / Trigger", DR_IN, DT_FSAMPLE, "0.000", nullptr},
      {3, "Mono/Stereo Mode", DR_IN, DT_CHOICE, nullptr, "Mono Left,Mono Right,Mono Sum L+R,Stereo"},
      {4, "Sample Filename", DR_IN, DT_STRING, nullptr, "wav", IO_PATH_TEXT},
      {5, "Sample Resolution", DR_IN, DT_CHOICE, nullptr, "16 bit,24 bit,32 bit,32 bit (float)"},
      {6, "Record Time(s)", DR_IN, DT_FSAMPLE, "1.000", nullptr},
      {7, "Record Mode", DR_IN, DT_CHOICE, nullptr, "Dynamic,Max Time,Trigger"},
      {8, "Active", DR_IN, DT_CHOICE, "0", "OFF,ON"},
  });
  EXPECT_NE(inst.gui_record(), nullptr);
}

TEST_F(TakeWriterTest, OneSecondOf24BitStereo) {
  // A record time of 0.1 in Max Time is one second. The gate rises at 1500 and stays high to
  // 50000, so the take ends at 1500 + 44100 = 45600 of its own accord.
  Instance& inst = Make(kStereo, k24, kMaxTime, 0.1, 1000);
  inst.Stream(kLeft, [](int64_t c) { return Wave(c, 1); });
  inst.Stream(kRight, [](int64_t c) { return Wave(c, 2); });
  const int64_t on = 1500;
  Gate(on, -1, 50000);
  const std::vector<uint8_t> b = File();
  // 44100 frames × 2 channels × 3 bytes gives 264600 data bytes. The riff size is that plus the 36
  // header bytes after the RIFF size field, 264636, and the byte rate is 44100 × 6.
  ASSERT_EQ(b.size(), 44u + 264600u);
  const Header h = ReadHeader(b);
  EXPECT_EQ(h.riff_size, 264636u);
  EXPECT_EQ(h.fmt_size, 16u);
  EXPECT_EQ(h.tag, 1);
  EXPECT_EQ(h.channels, 2);
  EXPECT_EQ(h.rate, 44100u);
  EXPECT_EQ(h.byte_rate, 264600u);
  EXPECT_EQ(h.align, 6);
  EXPECT_EQ(h.bits, 24);
  EXPECT_EQ(h.data_size, 264600u);
  // Every 97th frame is checked. Each 3-byte sample is rebuilt and sign-extended by subtracting
  // 2^24 when bit 23 is set. The expected value is the input times 8388607, rounded by nearbyint
  // in the default to-nearest mode.
  for (int64_t k = 0; k < 44100; k += 97) {
    for (int ch = 0; ch < 2; ++ch) {
      const std::size_t at = 44 + static_cast<std::size_t>(k) * 6 + ch * 3;
      int32_t got = b[at] | b[at + 1] << 8 | b[at + 2] << 16;
      if (got & 0x800000) got -= 0x1000000;
      const int32_t want = static_cast<int32_t>(std::nearbyint(Wave(on + k, 1 + ch) * 8388607.0));
      ASSERT_EQ(got, want) << "frame " << k << " channel " << ch;
    }
  }
  const SF_INFO info = SoundInfo();
  EXPECT_EQ(info.frames, 44100);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
}

TEST_F(TakeWriterTest, DynamicRecordsWhileTheGateIsHigh) {
  // In Dynamic mode the gate from 100 to 7000 gives 6900 float frames. The first frame is the
  // sample at clock 100, and each one is compared bit for bit with its input.
  Instance& inst = Make(kMonoLeft, kFloat, kDynamic);
  inst.Stream(kLeft, [](int64_t c) { return Wave(c, 3); });
  Gate(100, 7000, 8000);
  EXPECT_TRUE(inst.asleep());  // after the take, with a static trigger
  const std::vector<float> got = SoundFloats();
  ASSERT_EQ(got.size(), 6900u);
  for (std::size_t k = 0; k < got.size(); ++k)
    ASSERT_EQ(testkit::Bits(got[k]), testkit::Bits(Wave(100 + static_cast<int64_t>(k), 3))) << k;
  // Format tag 3 marks IEEE float data in a WAV header, where tag 1 marks integer PCM.
  EXPECT_EQ(ReadHeader(File()).tag, 3);
}

TEST_F(TakeWriterTest, MaxTimeEndsAtTheFallingEdgeOrTheRecordTime) {
  Instance& inst = Make(kMonoLeft, k16, kMaxTime, kShortTime);
  // The gate falls after 2000 frames, well before the 6890 frames of the record time.
  Gate(64, 2064, 3000);
  EXPECT_EQ(SoundInfo().frames, 2000);

  // Held high: exactly the record time, and no new take until the gate falls and rises.
  Gate(3000, -1, 12000);
  // The gate is held for 9000 samples, but the take stops at the record time.
  EXPECT_EQ(SoundInfo().frames, kShortFrames);
  fs::remove(Native());
  // With the file removed, a value that stays above zero is not a rising edge, so no new take
  // starts.
  inst.Set(kTrigger, 0.7, inst.Clock() + 3);  // still high: no new take
  inst.RunBlocks(4);
  EXPECT_FALSE(Exists());
  const int64_t now = inst.Clock();
  inst.Set(kTrigger, 0.5, now + 10);  // still high: nothing yet
  inst.Set(kTrigger, 0.0, now + 20);
  // Only a fall at +20 followed by a rise at +30 starts a take. Closing it at +130 gives 100
  // frames.
  Gate(now + 30, now + 130, now + 200);
  EXPECT_EQ(SoundInfo().frames, 100);
}

TEST_F(TakeWriterTest, TriggerModeRecordsTheRecordTimeFromThePulse) {
  Instance& inst = Make(kMonoLeft, kFloat, kTriggered, kShortTime, 256);
  // The left input equals its own clock, so the first and last stored values tell exactly which
  // samples the take spans. The pulse at 1000 falls inside the fourth 256-sample block, at offset
  // 232.
  inst.Stream(kLeft, [](int64_t c) { return static_cast<float>(c); });
  const int64_t pulse = 1000;
  // The trigger is low on every sample but one, alternating between +0 and -0 around the single
  // high sample at the pulse.
  inst.Stream(kTrigger, [pulse](int64_t c) { return c == pulse ? 1.0f : (c % 2 ? 0.0f : -0.0f); });
  inst.RunSamples(12000);
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SLEEP), 0);  // a streaming trigger never sleeps
  const std::vector<float> got = SoundFloats();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kShortFrames));
  EXPECT_EQ(got.front(), static_cast<float>(pulse));
  EXPECT_EQ(got.back(), static_cast<float>(pulse + kShortFrames - 1));
}

TEST_F(TakeWriterTest, ZeroAndNegativeZeroTriggersAreLow) {
  Instance& inst = Make(kMonoLeft, k16, kTriggered, kShortTime, 64);
  // -0.0 has its sign bit set, yet it is as low as +0.0. Twenty blocks of either produce no file.
  inst.Stream(kTrigger, [](int64_t c) { return c % 2 ? 0.0f : -0.0f; });
  inst.RunBlocks(20);
  EXPECT_FALSE(Exists());
  // A positive NaN counts as high.
  inst.Stream(kTrigger, [](int64_t) { return std::numeric_limits<float>::quiet_NaN(); });
  // 120 blocks are 7680 samples, enough for the full 6890-frame take to finish and be closed.
  inst.RunBlocks(120);
  EXPECT_EQ(SoundInfo().frames, kShortFrames);
}

TEST_F(TakeWriterTest, AGateEventIsPositiveByItsBitsLikeAStreamingTrigger) {
  Instance& inst = Make(kMonoLeft, k16, kDynamic);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  inst.Set(kTrigger, nan, 100);                  // a positive NaN opens the take
  inst.Set(kTrigger, std::copysign(nan, -1.0), 400);  // a negative one ends it
  inst.RunSamples(500 - inst.Clock());
  // The positive NaN at 100 opens the take and the negative NaN at 400 closes it, which gives 300
  // frames.
  EXPECT_EQ(SoundInfo().frames, 300);
  EXPECT_TRUE(inst.asleep());
}

TEST_F(TakeWriterTest, ZeroRecordTimeGivesAHeaderAlone) {
  for (int mode : {kMaxTime, kTriggered}) {
    SCOPED_TRACE(mode);
    // Make replaces the previous recorder each round, so the file removed at the end of the first
    // round cannot be rewritten by it.
    Make(kStereo, k16, mode, 0.0);
    Gate(100, 300, 400);
    const std::vector<uint8_t> b = File();
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(ReadHeader(b).data_size, 0u);
    // 36 is the header size minus the 8 bytes of the RIFF tag and its size field, the riff size of
    // an empty data chunk.
    EXPECT_EQ(ReadHeader(b).riff_size, 36u);
    fs::remove(Native());
  }
}

TEST_F(TakeWriterTest, ANegativeRecordTimeNeverEndsTheTake) {
  // A gate held for 30000 frames is recorded whole, although a positive record time would have
  // ended it.
  Make(kMonoLeft, k16, kMaxTime, -0.5);
  Gate(100, 30100, 30200);
  EXPECT_EQ(SoundInfo().frames, 30000);
}

TEST_F(TakeWriterTest, IntegerConversions) {
  struct Case {
    int resolution, channels;
    float left, right;
    int64_t want;  // the stored integer, sign-extended from its width
  } cases[] = {
      {k16, kMonoLeft, 1.0f, 0.0f, 32767},
      {k16, kMonoLeft, -1.0f, 0.0f, -32767},
      {k16, kMonoLeft, 1.5f, 0.0f, -32768},
      {k16, kMonoLeft, -1.5f, 0.0f, -32768},
      {k16, kMonoLeft, 0.5f, 0.0f, 16384},  // 16383.5: the even neighbour
      {k16, kMonoRight, 0.0f, -0.25f, -8192},
      {k16, kMonoSum, 0.5f, 0.5f, 16384},
      {k16, kMonoSum, 1.0f, -0.5f, 8192},
      {k16, kMonoLeft, std::numeric_limits<float>::quiet_NaN(), 0.0f, -32768},
      {k24, kMonoLeft, 1.0f, 0.0f, 8388607},
      {k24, kMonoLeft, -1.0f, 0.0f, -8388607},
      {k24, kMonoLeft, 1.5f, 0.0f, -4194306},  // 12582910: only its low three bytes
      {k24, kMonoLeft, 1e30f, 0.0f, 0},        // beyond 32 bits: the low bytes of the lowest
      {k32, kMonoLeft, 1.0f, 0.0f, 2147483647},
      {k32, kMonoLeft, -1.0f, 0.0f, -2147483647},
      {k32, kMonoLeft, 1.5f, 0.0f, INT32_MIN},
      {k32, kMonoLeft, 0.5f, 0.0f, 1073741824},  // 1073741823.5: the even neighbour
      {k32, kMonoSum, 0.25f, 0.75f, 1073741824},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "resolution " << c.resolution << " mode " << c.channels << " "
                                    << c.left << " " << c.right);
    Instance& inst = Make(c.channels, c.resolution, kDynamic);
    const float l = c.left, r = c.right;
    inst.Stream(kLeft, [l](int64_t) { return l; });
    inst.Stream(kRight, [r](int64_t) { return r; });
    // The gate is high for ten samples, so ten mono samples are written; only the first one is
    // decoded.
    Gate(100, 110, 200);
    const std::vector<uint8_t> b = File();
    const int bytes = c.resolution == k16 ? 2 : c.resolution == k24 ? 3 : 4;
    ASSERT_EQ(b.size(), 44u + 10u * bytes);
    int64_t got = 0;
    // Rebuilds the stored integer, low byte first. The next line sign-extends it; for example, the
    // bytes 01 80 read as 0x8001 = 32769 and become 32769 - 65536 = -32767.
    for (int i = 0; i < bytes; ++i) got |= static_cast<int64_t>(b[44 + i]) << (8 * i);
    if (got & (int64_t{1} << (8 * bytes - 1))) got -= int64_t{1} << (8 * bytes);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(ReadHeader(b).bits, bytes * 8);
  }
}

TEST_F(TakeWriterTest, FloatTakesCopyBitsAndAverageTheSum) {
  // A quiet NaN carrying a payload, used to show that float takes copy the input bits rather than
  // passing them through arithmetic.
  const float nan_payload = [] {
    const uint32_t bits = 0x7FC01234u;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }();
  Instance& inst = Make(kStereo, kFloat, kDynamic);
  inst.Stream(kLeft, [nan_payload](int64_t c) { return c % 2 ? nan_payload : 1e-41f; });
  inst.Stream(kRight, [](int64_t) { return -3.0e38f; });
  // Four stereo float frames are 32 bytes. The frame at clock 100 is even, so its left sample is
  // the denormal 1e-41f at offset 44 and its right sample is at 48. The odd frame at clock 101
  // puts the NaN at 52.
  Gate(100, 104, 200);
  std::vector<uint8_t> b = File();
  ASSERT_EQ(b.size(), 44u + 4 * 8);
  EXPECT_EQ(U32(b, 44), testkit::Bits(1e-41f));
  EXPECT_EQ(U32(b, 48), testkit::Bits(-3.0e38f));
  EXPECT_EQ(U32(b, 52), 0x7FC01234u);

  // The previous recorder is deleted here, so inst no longer refers to a live object and the rest
  // goes through inst_. The sum of 3e38 and 3e38 would overflow a float, yet the stored average is
  // exactly 3e38.
  Make(kMonoSum, kFloat, kDynamic);
  inst_->Stream(kLeft, [](int64_t) { return 3.0e38f; });
  inst_->Stream(kRight, [](int64_t) { return 3.0e38f; });
  Gate(100, 101, 200);
  b = File();
  ASSERT_EQ(b.size(), 48u);
  EXPECT_EQ(U32(b, 44), testkit::Bits(3.0e38f));
}

TEST_F(TakeWriterTest, LargeBlocksGoThroughTheBufferInPieces) {
  // Each block is 16384 frames × 8 bytes = 131072 bytes. Make has already run one block, so the
  // gate opens at clock 16384 and stays high for three blocks.
  Instance& inst = Make(kStereo, k32, kDynamic, 0.1, 16384);
  inst.Stream(kLeft, [](int64_t c) { return Wave(c, 5); });
  inst.Stream(kRight, [](int64_t c) { return Wave(c, 6); });
  inst.Set(kTrigger, 1.0, inst.Clock());
  inst.Set(kTrigger, 0.0, inst.Clock() + 3 * 16384);
  inst.RunBlocks(4);
  const std::vector<uint8_t> b = File();
  ASSERT_EQ(b.size(), 44u + 3u * 131072u);
  EXPECT_EQ(ReadHeader(b).data_size, 3u * 131072u);
  const int64_t from = 16384;
  for (int64_t k = 0; k < 3 * 16384; k += 31) {
    for (int ch = 0; ch < 2; ++ch) {
      // The product is formed in long double because a float times 2147483647 can need up to 55
      // significant bits, more than a double holds.
      const auto want = static_cast<int32_t>(std::nearbyint(static_cast<long double>(Wave(from + k, 5 + ch)) * 2147483647.0L));
      ASSERT_EQ(static_cast<int32_t>(U32(b, 44 + k * 8 + ch * 4)), want) << k;
    }
  }
}

TEST_F(TakeWriterTest, ASecondTakeReplacesTheFirst) {
  Instance& inst = Make(kMonoLeft, k16, kDynamic);
  Gate(100, 2100, 2200);
  EXPECT_EQ(SoundInfo().frames, 2000);
  // The same name is written again: the second take of 500 frames replaces the first one of 2000.
  Gate(inst.Clock() + 10, inst.Clock() + 510, inst.Clock() + 600);
  EXPECT_EQ(SoundInfo().frames, 500);
  // A new name: a new file; the old one stays.
  inst.SetText(kFileName, "second.wav");
  Gate(inst.Clock() + 10, inst.Clock() + 110, inst.Clock() + 200);
  EXPECT_EQ(SoundInfo("second.wav").frames, 100);
  EXPECT_EQ(SoundInfo().frames, 500);
}

TEST_F(TakeWriterTest, AFileThatCannotBeCreatedIsTriedAgain) {
  // The subfolder "later" does not exist yet, so creating the take fails while the gate is high.
  Instance& inst = Make(kMonoLeft, k16, kDynamic, 0.1, 64, "later/take.wav");
  inst.Set(kTrigger, 1.0, inst.Clock());
  inst.RunBlocks(4);
  EXPECT_FALSE(Exists("later/take.wav"));
  // Once the folder exists, the next block's attempt succeeds. The take then runs four blocks
  // until the fall, showing that it starts at the successful creation and not at the earlier rise.
  fs::create_directories(fs::path(root_) / "C" / "takes" / "later");
  inst.RunBlocks(4);
  inst.Set(kTrigger, 0.0, inst.Clock());
  inst.RunBlocks(1);
  // The take starts with the call after the folder appeared: four blocks of it.
  EXPECT_EQ(SoundInfo("later/take.wav").frames, 4 * 64);
}

// A full path that does not fit the recorder's 512 characters with its terminator was cut
// by the host: at 515 characters ".../keep.cfg.wav" became the neighbour keep.cfg, which
// the take overwrote, and at 512 a stray "keep.cfg.wa" appeared. The host now refuses such
// a path: the module holds an empty name, and creating that fails on every block.
// A path that fits the buffer but is longer than _lcreat takes on Windows (259 characters)
// was recorded on Linux and silently not on Windows: now neither build records it, and
// the host notes it.
TEST_F(TakeWriterTest, APathTooLongForTheBufferOrTheFileCallsRecordsNothing) {
  constexpr std::size_t kBuffer = 512;
  const std::string prefix = "C:\\takes";
  const std::string tail = "keep.cfg.wav";
  enum Outcome { kRecorded, kTooLongForFileCalls, kRefused };
  const struct {
    std::size_t length;
    Outcome outcome;
  } cases[] = {{259, kRecorded},           {260, kTooLongForFileCalls},    {300, kTooLongForFileCalls},
               {511, kTooLongForFileCalls}, {kBuffer, kRefused}, {kBuffer + 3, kRefused}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " characters");
    plughost::ClearPathRefusals();
    plughost::ClearLongFilePaths();
    // The padding fills the length left after the prefix, the tail and the backslash before the
    // tail. For 259 characters that is 259 - 8 - 12 - 1 = 238 characters, separators included.
    const std::vector<std::string> padding = testkit::PathPadding(c.length - prefix.size() - tail.size() - 1);
    std::string path = prefix, folder = (fs::path(root_) / "C" / "takes").string();
    for (const std::string& part : padding) {
      path += "\\" + part;
      folder += "/" + part;
    }
    path += "\\" + tail;
    ASSERT_EQ(path.size(), c.length);
    fs::create_directories(folder);
    { std::ofstream(folder + "/keep.cfg") << "keep"; }
    // The file set is recorded before the run, so any file added besides the expected take is
    // caught, and the neighbour keep.cfg is checked unchanged.
    const std::set<std::string> before = testkit::FilesUnder(root_);

    Instance& inst = Make(kMonoLeft, k16, kDynamic, 0.1, 64, path);
    Gate(inst.Clock() + 10, inst.Clock() + 1010, inst.Clock() + 1100);
    // Deleting the recorder finishes whatever it wrote before the folder is inspected.
    inst_.reset();

    std::set<std::string> expected = before;
    if (c.outcome == kRecorded) expected.insert(fs::path(folder + "/" + tail).lexically_relative(root_).string());
    EXPECT_EQ(testkit::FilesUnder(root_), expected);
    std::ifstream kept(folder + "/keep.cfg");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
    const std::vector<plughost::PathRefusal> refused = plughost::PathRefusals();
    EXPECT_EQ(refused.size(), c.outcome == kRefused ? 1u : 0u);
    if (c.outcome == kRefused && !refused.empty()) {
      EXPECT_EQ(refused[0].module, "take_writer");
      EXPECT_EQ(refused[0].op, AUDIO_HOST_RESOLVE_PIN_FILE);
      EXPECT_EQ(refused[0].path, path);
      EXPECT_EQ(refused[0].buffer, kBuffer);
    }
    const std::vector<plughost::LongFilePath> noted = plughost::LongFilePaths();
    EXPECT_EQ(noted.size(), c.outcome == kTooLongForFileCalls ? 1u : 0u);
    if (c.outcome == kTooLongForFileCalls && !noted.empty()) {
      EXPECT_EQ(noted[0].module, "take_writer");
      EXPECT_EQ(noted[0].op, AUDIO_HOST_RESOLVE_PIN_FILE);
      EXPECT_EQ(noted[0].path, path);
    }
    // padding[0] is the top folder of this case. Removing it clears the way for the next,
    // differently padded path.
    fs::remove_all(Native(padding[0]));
  }
  plughost::ClearPathRefusals();
  plughost::ClearLongFilePaths();
}

TEST_F(TakeWriterTest, SwitchingOffOrClosingFinishesTheTake) {
  Instance& inst = Make(kMonoLeft, k16, kDynamic);
  // The gate rises at 100 and Active turns off at 1100, which ends the take after 1000 frames.
  inst.Set(kTrigger, 1.0, 100);
  inst.Set(kActive, 0, 1100);
  inst.RunSamples(2000);
  EXPECT_EQ(SoundInfo().frames, 1000);
  // Off: nothing is recorded, and every call asks to sleep.
  fs::remove(Native());
  inst.ClearCalls();
  inst.Set(kTrigger, 0.0);
  // While the recorder is off, a fall and a later rise create no file, and it asks to sleep.
  inst.Set(kTrigger, 1.0, inst.Clock() + 5);
  inst.RunBlocks(2);
  EXPECT_FALSE(Exists());
  EXPECT_GE(inst.CountCalls(AUDIO_HOST_SLEEP), 1);
  EXPECT_TRUE(inst.asleep());

  // On again with the gate high: the take runs until the module is deleted.
  inst.Set(kActive, 1);
  inst.RunBlocks(3);
  inst_.reset();
  const std::vector<uint8_t> b = File();
  EXPECT_EQ(ReadHeader(b).data_size, 3u * 64u * 2u);
  EXPECT_EQ(b.size(), 44u + 3u * 64u * 2u);
}

TEST_F(TakeWriterTest, IdleWithALowGateSleeps) {
  Instance& inst = Make(kMonoLeft, k16, kDynamic);
  inst.Set(kTrigger, 0.0);
  inst.RunBlocks(1);
  EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SLEEP), 1);
  EXPECT_TRUE(inst.asleep());
}

TEST_F(TakeWriterTest, UnknownResolutionsKeepTheFrameSize) {
  Instance& inst = Make(kStereo, k16, kDynamic);
  // An index beyond the choice list is sent forty times, yet the next take is still written as
  // 16-bit stereo with 4 bytes per frame.
  for (int i = 0; i < 40; ++i) inst.Set(kResolution, 7);
  inst.Set(kChannels, kStereo);
  Gate(inst.Clock() + 1, inst.Clock() + 9001, inst.Clock() + 9100);
  const std::vector<uint8_t> b = File();
  const Header h = ReadHeader(b);
  EXPECT_EQ(h.align, 4);
  EXPECT_EQ(h.bits, 16);
  EXPECT_EQ(h.data_size, 9000u * 4u);
  EXPECT_EQ(b.size(), 44u + 9000u * 4u);
}

TEST_F(TakeWriterTest, SwitchingToMaxTimePastTheLengthEndsTheTakeThere) {
  // Record time 0.001 is 441 frames. Six blocks of 8192 samples, 49152 frames, run in Dynamic mode
  // before the switch.
  Instance& inst = Make(kMonoLeft, k16, kDynamic, 0.001, 8192);  // 441 frames
  inst.Set(kTrigger, 1.0, inst.Clock());
  inst.RunBlocks(6);  // 49152 frames, most of them written out already
  inst.Set(kRecordMode, kMaxTime);
  inst.RunBlocks(1);
  const std::vector<uint8_t> b = File();
  // After switching to Max Time, the header counts only 441 frames. The file may still hold more
  // bytes past the data chunk, so only a lower bound is checked on its size, and libsndfile reads
  // 441 frames from the header.
  EXPECT_EQ(ReadHeader(b).data_size, 441u * 2u);
  EXPECT_GE(b.size(), 44u + 441u * 2u);
  EXPECT_EQ(SoundInfo().frames, 441);
}

}  // namespace
