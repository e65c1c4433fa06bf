/*
 * Exercises the WAV reader end to end through the fixture. Each test builds file bytes with
 * WavBuilder, writes them to the scratch folder, claims and runs a load into a Slot, and then
 * checks the float buffer, the record words, the FILE entry and the checking allocator's
 * live-block count. Groups cover decoding against Reference, decimation and stereo mixdown,
 * refused files, chunk walking, loop and play points, guard elements, normalisation, and the
 * loading_state claim. Slots are declared inside loops or blocks, so their destructors have run
 * before ExpectNoLeak compares the live count.
 */
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "formats.h"
#include "reader_fixture.h"

namespace wavtest {
namespace {

// A mono 16-bit file of `frames` frames whose sample i is i, with extra chunks placed
// before "fmt ", between "fmt " and "data", and after "data".
using AddChunks = std::function<void(WavBuilder&)>;
// Each hook is optional, and RampFile skips an empty one, so a layout only names the chunks it
// needs.
struct Placement {
  // The defaulted parameters let a brace list give only leading hooks: {Znlp(...)} places a chunk
  // before "fmt " only, and {{}, {}, x} places x after "data".
  Placement(AddChunks before_fmt = {}, AddChunks before_data = {}, AddChunks after_data = {})
      : before_fmt(std::move(before_fmt)), before_data(std::move(before_data)),
        after_data(std::move(after_data)) {}
  AddChunks before_fmt, before_data, after_data;
};
// Tag 1 is integer PCM, written as mono 16-bit at 44100 Hz, so frame i decodes to Ramp16(i).
Bytes RampFile(int frames, const Placement& p = {}) {
  std::vector<int> samples(frames);
  for (int i = 0; i < frames; ++i) samples[i] = i;
  WavBuilder w;
  if (p.before_fmt) p.before_fmt(w);
  w.Fmt(1, 1, 44100, 16);
  if (p.before_data) p.before_data(w);
  w.Data(Pcm16(samples));
  if (p.after_data) p.after_data(w);
  return w.Build();
}

// The scale is applied in double and rounded to float once. The exact EXPECT_EQ checks on ramp
// data depend on this rounding order.
float Ramp16(int i) { return static_cast<float>(i * (0.99998 / 32768.0)); }

// ---------------------------------------------------------------------------------
// Every encoding, factor and channel layout against the plain reference, on data that
// spans several read pieces.

TEST_F(ReaderTest, EveryMemberMatchesTheReference) {
  for (const Encoding& e : kEncodings) {
    for (int channels : {1, 2}) {
      for (int keep : {1, 0}) {
        // With one channel there is nothing to mix, so the mixed layout would repeat the kept one.
        if (channels == 1 && keep == 0) continue;
        for (int n : {1, 2, 4, 8, 16}) {
          SCOPED_TRACE(std::string(e.name) + " channels " + std::to_string(channels) +
                       " keep " + std::to_string(keep) + " N " + std::to_string(n));
          // 40,003 frames: more than one piece of every encoding, and a cut last group.
          const std::vector<double> values = RandomValues(e, 40003 * channels, 7 + n);
          Slot slot;
          // A norm_gain of 0 leaves samples unscaled, which lets the buffer be compared exactly
          // with Reference.
          ASSERT_EQ(LoadBytes(slot,
                              WavBuilder().Fmt(e.tag, channels, 44100, e.bits)
                                  .Data(Encode(e, values)).Build(),
                              Settings{n, keep, 0.0f, 44100.0f}),
                    0);
          const Expected want = Reference(e, values, channels, n, keep);
          const std::uint32_t f = slot.record.frames;
          ASSERT_EQ(f, want.left.size());
          const float* data = slot.Data();
          for (std::uint32_t i = 0; i < f; ++i) ASSERT_EQ(data[i], want.left[i]) << i;
          if (channels == 2 && keep) {
            // The right channel starts one element after the left's f frames, leaving room for the
            // left guard copy at element f.
            ASSERT_EQ(slot.record.right_offset, f + 1);
            for (std::uint32_t i = 0; i < f; ++i) ASSERT_EQ(data[f + 1 + i], want.right[i]) << i;
          } else {
            // Mono and mixed stereo both report no right channel as offset 0.
            ASSERT_EQ(slot.record.right_offset, 0u);
          }
        }
      }
    }
  }
  ExpectNoLeak();
}

TEST_F(ReaderTest, FrameCountsAfterDecimation) {
  struct Row {
    const char* name;
    int channels, frames, n, keep;
    std::uint32_t want_frames, want_right;
  };
  // Output frames are whole groups only: 10 / 4 = 2 with two frames dropped, 5 / 2 = 2, and 16 /
  // 16 = 1. A kept stereo file puts its right channel at frames + 1, which is 3.
  const Row rows[] = {
      {"mono 10 frames N 4", 1, 10, 4, 1, 2, 0},
      {"stereo 5 frames N 2 kept", 2, 5, 2, 1, 2, 3},
      {"stereo 5 frames N 2 mixed", 2, 5, 2, 0, 2, 0},
      {"mono 16 frames N 16", 1, 16, 16, 1, 1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Slot slot;
    ASSERT_EQ(LoadBytes(slot,
                        WavBuilder().Fmt(1, r.channels, 44100, 16)
                            .Data(Pcm16(std::vector<int>(r.frames * r.channels, 100))).Build(),
                        Settings{r.n, r.keep}),
              0);
    EXPECT_EQ(slot.record.frames, r.want_frames);
    EXPECT_EQ(slot.record.right_offset, r.want_right);
  }
  ExpectNoLeak();
}

TEST_F(ReaderTest, MeansOfGroupsAndMixdown) {
  // Mono, N = 4: frames 0-3 and 4-7 make the two output frames; 8 and 9 make none.
  {
    Slot slot;
    ASSERT_EQ(LoadBytes(slot, RampFile(10), Settings{4}), 0);
    // Group sums are 0+1+2+3 = 6 and 4+5+6+7 = 22. They are scaled and then divided by N, in the
    // reader's order, so the comparison can be exact.
    EXPECT_EQ(slot.Data()[0], static_cast<float>(6.0 * (0.99998 / 32768.0) / 4));
    EXPECT_EQ(slot.Data()[1], static_cast<float>(22.0 * (0.99998 / 32768.0) / 4));
  }
  // Stereo mixed with N = 1: (L + R) * s / 2.
  {
    Slot slot;
    ASSERT_EQ(LoadBytes(slot, WavBuilder().Fmt(1, 2, 44100, 16).Data(Pcm16({1001, -2, 32767, 32767})).Build(),
                        Settings{1, 0}),
              0);
    // The integer sums are 1001 + (-2) = 999 and 32767 + 32767 = 65534, each scaled and halved.
    EXPECT_EQ(slot.Data()[0], static_cast<float>(999.0 * (0.99998 / 32768.0) / 2));
    EXPECT_EQ(slot.Data()[1], static_cast<float>(65534.0 * (0.99998 / 32768.0) / 2));
  }
  ExpectNoLeak();
}

TEST_F(ReaderTest, IntegerFullScaleConstants) {
  struct Row {
    const char* name;
    std::uint16_t bits;
    Bytes data;
    float top, bottom;
  };
  const Row rows[] = {
      {"16-bit", 16, Pcm16({32767, -32768}), static_cast<float>(0.99998 * 32767 / 32768), -0.99998f},
      {"24-bit", 24, Bytes{0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80},
       static_cast<float>(0.99998 * 0x7FFFFF00 / 2147483648.0), -0.99998f},
      {"32-bit", 32, Pcm32({0x7FFFFFFF, -0x80000000LL}),
       static_cast<float>(0.99998 * 0x7FFFFFFF / 2147483648.0), -0.99998f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Slot slot;
    ASSERT_EQ(LoadBytes(slot, WavBuilder().Fmt(1, 1, 44100, r.bits).Data(r.data).Build()), 0);
    EXPECT_EQ(slot.Data()[0], r.top);
    EXPECT_EQ(slot.Data()[1], r.bottom);
    // Every integer width lands within 4e-5 of 0.99998 at its top value.
    EXPECT_NEAR(slot.Data()[0], 0.99998f, 4e-5);
  }
  // Float data keep their own range, beyond +-1 included.
  Slot slot;
  // Tag 3 with 32 bits is IEEE float, passed through without the integer scale.
  ASSERT_EQ(LoadBytes(slot, WavBuilder().Fmt(3, 1, 44100, 32).Data(Float32({4.5f, -3.0f})).Build()), 0);
  EXPECT_EQ(slot.Data()[0], 4.5f);
  EXPECT_EQ(slot.Data()[1], -3.0f);
}

// ---------------------------------------------------------------------------------
// Files the reader refuses. Each leaves the slot empty: FILE entry reset, the previous
// buffer freed, the record untouched.

TEST_F(ReaderTest, RefusedFilesEmptyTheSlot) {
  const Bytes pcm = Pcm16({1, 2, 3, 4});
  struct Row {
    const char* name;
    Bytes file;
    Settings settings;
  };
  // The rows include bad tags, bad widths, bad channel counts and rate 0 (float included), empty
  // or missing chunks, a cut header, and chunks before "fmt " that overrun. They also include data
  // shorter than one frame, 4 frames with N = 8 (no whole group), and a data size word with no
  // bytes behind it.
  const Row rows[] = {
      {"extensible tag 0xFFFE", WavBuilder().Fmt(0xFFFE, 1, 44100, 16).Data(pcm).Build(), {}},
      {"ADPCM tag 2", WavBuilder().Fmt(2, 1, 44100, 16).Data(pcm).Build(), {}},
      {"8-bit PCM", WavBuilder().Fmt(1, 1, 44100, 8).Data(pcm).Build(), {}},
      {"20-bit PCM", WavBuilder().Fmt(1, 1, 44100, 20).Data(pcm).Build(), {}},
      {"64-bit float", WavBuilder().Fmt(3, 1, 44100, 64).Data(pcm).Build(), {}},
      {"16-bit float", WavBuilder().Fmt(3, 1, 44100, 16).Data(pcm).Build(), {}},
      {"3 channels", WavBuilder().Fmt(1, 3, 44100, 16).Data(pcm).Build(), {}},
      {"0 channels", WavBuilder().Fmt(1, 0, 44100, 16).Data(pcm).Build(), {}},
      {"sample rate 0", WavBuilder().Fmt(1, 1, 0, 16).Data(pcm).Build(), {}},
      {"float stereo at sample rate 0",
       WavBuilder().Fmt(3, 2, 0, 32).Data(Float32({0.5f, -0.5f, 0.25f, -0.25f})).Build(), {}},
      {"empty data", WavBuilder().Fmt(1, 1, 44100, 16).Data({}).Build(), {}},
      {"data before fmt only", WavBuilder().Data(pcm).Fmt(1, 1, 44100, 16).Build(), {}},
      {"no data chunk", WavBuilder().Fmt(1, 1, 44100, 16).Chunk("LIST", {1, 2}).Build(), {}},
      {"no fmt chunk", WavBuilder().Data(pcm).Build(), {}},
      {"form type not WAVE", WavBuilder("WAVX").Fmt(1, 1, 44100, 16).Data(pcm).Build(), {}},
      {"RIFF header cut", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A'}, {}},
      {"empty file", Bytes{}, {}},
      {"fmt of 14 bytes", WavBuilder().Fmt(1, 1, 44100, 16, 14).Data(pcm).Build(), {}},
      {"chunk header cut before fmt", WavBuilder().Raw({'L', 'I', 'S', 'T', 2}).Build(), {}},
      {"chunk before fmt past the end",
       WavBuilder().ChunkSized("LIST", 1000, {1, 2, 3, 4}).Build(), {}},
      {"loop chunk before fmt cut short",
       WavBuilder().ChunkSized("ZNlp", 24, {0, 0, 0, 0}).Build(), {}},
      {"one sample of a 16-bit stereo frame",
       WavBuilder().Fmt(1, 2, 44100, 16).Data(Pcm16({5})).Build(), {}},
      {"one byte of 16-bit data", WavBuilder().Fmt(1, 1, 44100, 16).Data({7}).Build(), {}},
      {"fewer frames than one group", WavBuilder().Fmt(1, 1, 44100, 16).Data(pcm).Build(), {8}},
      {"data size word beyond an empty rest",
       WavBuilder().Fmt(1, 1, 44100, 16).ChunkSized("data", 64, {}).Build(), {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Slot slot;
    // The slot holds an earlier sample's buffer.
    slot.buffer_entry = platform::Low32Word(platform::Low32Alloc(64));
    const std::size_t live = platform::test::Low32LiveBlocks();
    EXPECT_EQ(LoadBytes(slot, r.file, r.settings), -1);
    EXPECT_STREQ(slot.file, EMPTY_SAMPLE_NAME);
    EXPECT_EQ(slot.buffer_entry, 0u);
    // Exactly one block is gone, the one allocated just above.
    EXPECT_EQ(platform::test::Low32LiveBlocks(), live - 1);
    EXPECT_EQ(slot.record.version, VERSION_INVALID);
    // These words still hold the 0xA5 fill from the Slot constructor, so the reader wrote nothing
    // to the record.
    EXPECT_EQ(slot.record.data, kUntouched);
    EXPECT_EQ(slot.record.mode, kUntouched);
    EXPECT_EQ(slot.record.file_table, kUntouched);
  }
  ExpectNoLeak();
}

TEST_F(ReaderTest, UnreadablePathsEmptyTheSlot) {
  // The paths are a file that does not exist and the scratch folder itself, which cannot be read
  // as a file.
  for (const std::string& path : {folder_ + "/missing.wav", folder_}) {
    SCOPED_TRACE(path);
    Slot slot;
    EXPECT_EQ(Load(slot, path), -1);
    EXPECT_STREQ(slot.file, EMPTY_SAMPLE_NAME);
  }
}

TEST_F(ReaderTest, FailedReloadFreesTheOldSample) {
  Slot slot;
  ASSERT_EQ(LoadBytes(slot, RampFile(100)), 0);
  // A successful load leaves exactly one block live, the sample buffer.
  EXPECT_EQ(platform::test::Low32LiveBlocks(), live_before_ + 1);
  // Four bytes "RIFF" is a cut header, and the failure must free the buffer from the first load.
  ASSERT_EQ(LoadBytes(slot, Bytes{'R', 'I', 'F', 'F'}), -1);
  EXPECT_EQ(slot.buffer_entry, 0u);
  ExpectNoLeak();
}

TEST_F(ReaderTest, ReloadReplacesTheBuffer) {
  Slot slot;
  ASSERT_EQ(LoadBytes(slot, RampFile(100)), 0);
  ASSERT_EQ(LoadBytes(slot, RampFile(50)), 0);
  EXPECT_EQ(slot.record.frames, 50u);
  // The BUFF entry and the record's data word name the same block.
  EXPECT_EQ(slot.buffer_entry, slot.record.data);
  // The count is still one above the start, so the 100-frame buffer was freed when the 50-frame
  // one replaced it.
  EXPECT_EQ(platform::test::Low32LiveBlocks(), live_before_ + 1);
}

// ---------------------------------------------------------------------------------
// Chunk walking.

TEST_F(ReaderTest, ChunkLayoutsThatLoad) {
  const Bytes odd = {1, 2, 3, 4, 5};
  struct Row {
    const char* name;
    Bytes file;
  };
  const Row rows[] = {
      {"fmt of 18 bytes", WavBuilder().Fmt(1, 1, 44100, 16, 18).Data(Pcm16({0, 1, 2, 3, 4, 5})).Build()},
      {"fmt of 17 bytes with pad", WavBuilder().Fmt(1, 1, 44100, 16, 17).Data(Pcm16({0, 1, 2, 3, 4, 5})).Build()},
      {"odd foreign chunks everywhere",
       RampFile(6, {[&](WavBuilder& w) { w.Chunk("LIST", odd); },
                    [&](WavBuilder& w) { w.Chunk("junk", odd).Chunk("fact", {1, 0, 0, 0}); },
                    [&](WavBuilder& w) { w.Chunk("LIST", odd).Chunk("id3 ", {9}); }})},
      {"data before fmt skipped, then the real data",
       WavBuilder().Data(Pcm16({9, 9})).Fmt(1, 1, 44100, 16).Data(Pcm16({0, 1, 2, 3, 4, 5})).Build()},
      {"second fmt skipped",
       RampFile(6, {{}, [](WavBuilder& w) { w.Fmt(3, 2, 8000, 32); }, {}})},
      {"foreign chunk after data runs past the end",
       RampFile(6, {{}, {}, [](WavBuilder& w) { w.ChunkSized("LIST", 5000, {1, 2}); }})},
      {"chunk header cut after data", RampFile(6, {{}, {}, [](WavBuilder& w) { w.Raw({'L', 'I'}); }})},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Slot slot;
    ASSERT_EQ(LoadBytes(slot, r.file), 0);
    ASSERT_EQ(slot.record.frames, 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(slot.Data()[i], Ramp16(i));
  }
  ExpectNoLeak();
}

TEST_F(ReaderTest, PadByteAfterOddDataIsSteppedOver) {
  // 24-bit mono, 3 frames: 9 data bytes and a pad byte, then a loop chunk.
  Slot slot;
  const Bytes file = WavBuilder().Fmt(1, 1, 44100, 24).Data(Pcm24({1, 2, 3}))
                         .Znlp(-1, -1, 1, 3, 0, PLAY_MODE_LOOP).Build();
  ASSERT_EQ(LoadBytes(slot, file), 0);
  // Loop start 1 can only come from the ZNlp after the pad byte, so this proves the walker stepped
  // over the pad.
  EXPECT_EQ(slot.FrameOf(slot.record.loop_start), 1);
  EXPECT_EQ(slot.Mode().play_mode, PLAY_MODE_LOOP);
}

TEST_F(ReaderTest, DataSizeBeyondTheFileKeepsTheFramesThere) {
  // The declared sizes are near the top of the 32-bit range, at the signed maximum, and odd and
  // only just past the 20 bytes present. Each keeps just the 10 whole frames in the file.
  for (std::uint32_t declared : {0xFFFFFFF0u, 0x7FFFFFFFu, 25u}) {
    SCOPED_TRACE(declared);
    Slot slot;
    std::vector<int> ramp = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(LoadBytes(slot, WavBuilder().Fmt(1, 1, 44100, 16).ChunkSized("data", declared, Pcm16(ramp)).Build()),
              0);
    ASSERT_EQ(slot.record.frames, 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(slot.Data()[i], Ramp16(i));
  }
  ExpectNoLeak();
}

// ---------------------------------------------------------------------------------
// Loop and play points. A mono file of 100 frames unless the row decimates it.

struct Points {
  // These are frame indices, recovered from the record's address words by FrameOf as (address -
  // data) / 4.
  std::int64_t play_start, play_end, loop_start, loop_end;
  // mode is the whole mode word, compared raw.
  std::uint32_t mode, fraction;
};

void ExpectPoints(const Slot& slot, const Points& want) {
  EXPECT_EQ(slot.FrameOf(slot.record.play_start), want.play_start);
  EXPECT_EQ(slot.FrameOf(slot.record.play_end), want.play_end);
  EXPECT_EQ(slot.FrameOf(slot.record.loop_start), want.loop_start);
  EXPECT_EQ(slot.FrameOf(slot.record.loop_end), want.loop_end);
  // On failure the mode word is printed in hex so its bytes can be read.
  EXPECT_EQ(slot.record.mode, want.mode) << std::hex << slot.record.mode;
  EXPECT_EQ(slot.record.loop_fraction, want.fraction);
}

struct LoopRow {
  const char* name;
  Placement chunks;
  int decimation;
  Points want;
};

std::function<void(WavBuilder&)> Znlp(std::int32_t ps, std::int32_t pe, std::int32_t ls, std::int32_t le,
                                      std::uint32_t fraction, std::uint32_t mode) {
  // Wraps a ZNlp chunk as a Placement hook. -1 in a point field means the point is not given,
  // going by the rows below.
  return [=](WavBuilder& w) { w.Znlp(ps, pe, ls, le, fraction, mode); };
}
// count is handed to WavBuilder::Smpl unchanged. The rows pass 0 to write a loop count of zero.
std::function<void(WavBuilder&)> Smpl(std::vector<SmplLoop> loops, std::int64_t count = -1) {
  return [=](WavBuilder& w) { w.Smpl(loops, count); };
}
constexpr std::uint32_t kAltLoop = LOOP_ALTERNATING | PLAY_MODE_LOOP;

TEST_F(ReaderTest, LoopChunkPrecedence) {
  // The fields are type, first frame, last frame and fraction. The last frame is inclusive, so 79
  // becomes an exclusive loop end of 80.
  const SmplLoop loop20to79{0, 20, 79, 9};
  const LoopRow rows[] = {
      {"no loop chunk", {}, 1, {0, 100, 0, 100, 3, 0}},
      {"ZNlp", {Znlp(10, 90, 20, 80, 7, 4)}, 1, {10, 90, 20, 80, 4, 7}},
      {"ZNlp after data", {{}, {}, Znlp(10, 90, 20, 80, 7, 4)}, 1, {10, 90, 20, 80, 4, 7}},
      {"smpl", {{}, Smpl({loop20to79})}, 1, {0, 100, 20, 80, 4, 9}},
      {"smpl after data", {{}, {}, Smpl({loop20to79})}, 1, {0, 100, 20, 80, 4, 9}},
      {"smpl alternating", {Smpl({{1, 20, 79, 0}})}, 1, {0, 100, 20, 80, kAltLoop, 0}},
      {"ZNlp after smpl wins", {Smpl({loop20to79}), {}, Znlp(1, 99, 30, 60, 5, 0x0104)}, 1,
       {1, 99, 30, 60, 0x0104, 5}},
      {"smpl after a ZNlp without loop supplies it",
       {Znlp(5, 95, -1, -1, 3, 0x0103), {}, Smpl({loop20to79})}, 1, {5, 95, 20, 80, 4, 9}},
      {"smpl after a ZNlp with a loop is ignored",
       {Znlp(5, 95, 30, 60, 3, 4), {}, Smpl({loop20to79})}, 1, {5, 95, 30, 60, 4, 3}},
      {"first of two smpl loops", {Smpl({loop20to79, {1, 2, 50, 1}})}, 1, {0, 100, 20, 80, 4, 9}},
      {"first usable of two smpl chunks", {Smpl({{0, 5, 5, 0}}), Smpl({loop20to79})}, 1,
       {0, 100, 20, 80, 4, 9}},
      {"smpl loop count 0 ignored", {Smpl({loop20to79}, 0)}, 1, {0, 100, 0, 100, 3, 0}},
      {"smpl single-frame loop gives none", {Smpl({{0, 40, 40, 0}})}, 1, {0, 100, 0, 100, 3, 0}},
      {"smpl loop ending before its start", {Smpl({{0, 40, 30, 0}})}, 1, {0, 100, 0, 100, 3, 0}},
      {"smpl loop on the last frame plays as Osc", {Smpl({{0, 20, 99, 0}})}, 1,
       {0, 100, 20, 100, 5, 0}},
      {"smpl loop on the next-to-last frame plays as Osc", {Smpl({{1, 20, 98, 0}})}, 1,
       {0, 100, 20, 99, LOOP_ALTERNATING | PLAY_MODE_OSC, 0}},
      {"smpl loop ending earlier stays Loop", {Smpl({{0, 20, 97, 0}})}, 1, {0, 100, 20, 98, 4, 0}},
      {"smpl Osc after decimation", {Smpl({{0, 20, 95, 0}})}, 4, {0, 25, 5, 24, 5, 0}},
      {"smpl last frame 0x7FFFFFFF", {Smpl({{0, 20, 0x7FFFFFFF, 0}})}, 1, {0, 100, 0, 100, 3, 0}},
      {"smpl last frame 0xFFFFFFFF", {Smpl({{0, 20, 0xFFFFFFFF, 0}})}, 1, {0, 100, 0, 100, 3, 0}},
      {"smpl start 0xFFFFFFFF is -1, not given: the loop starts at 0",
       {Smpl({{0, 0xFFFFFFFF, 50, 0}})}, 1, {0, 100, 0, 51, 4, 0}},
      {"short ZNlp ignored", {[](WavBuilder& w) { w.Znlp(10, 90, 20, 80, 7, 4, 20); }}, 1,
       {0, 100, 0, 100, 3, 0}},
      {"short smpl ignored", {[](WavBuilder& w) { w.Smpl({{0, 20, 79, 0}}, -1, 56); }}, 1,
       {0, 100, 0, 100, 3, 0}},
      {"long ZNlp takes its first words", {[](WavBuilder& w) { w.Znlp(10, 90, 20, 80, 7, 4, 31); }}, 1,
       {10, 90, 20, 80, 4, 7}},
  };
  for (const LoopRow& r : rows) {
    SCOPED_TRACE(r.name);
    Slot slot;
    ASSERT_EQ(LoadBytes(slot, RampFile(100, r.chunks), Settings{r.decimation}), 0);
    ExpectPoints(slot, r.want);
  }
  ExpectNoLeak();
}

TEST_F(ReaderTest, LoopAndPlayPointLimits) {
  const LoopRow rows[] = {
      {"points divided by N", {Znlp(10, 90, 21, 79, 0, 4)}, 4, {2, 22, 5, 19, 4, 0}},
      {"loop start -3 rounds toward zero to 0", {Znlp(-1, -1, -3, 40, 0, 4)}, 4, {0, 25, 0, 10, 4, 0}},
      {"loop start at F resets the loop and the mode", {Znlp(-1, -1, 100, 100, 2, 0x80010104)}, 1,
       {0, 100, 0, 100, 3, 2}},
      {"negative loop start resets", {Znlp(-1, -1, -8, 50, 0, 4)}, 1, {0, 100, 0, 100, 3, 0}},
      {"loop end 0 resets", {Znlp(-1, -1, 0, 0, 0, 4)}, 1, {0, 100, 0, 100, 3, 0}},
      {"loop end past F resets", {Znlp(-1, -1, 0, 101, 0, 4)}, 1, {0, 100, 0, 100, 3, 0}},
      {"loop end at F is kept", {Znlp(-1, -1, 99, 100, 0, 4)}, 1, {0, 100, 99, 100, 4, 0}},
      {"loop start after loop end is kept", {Znlp(-1, -1, 50, 30, 0, 4)}, 1, {0, 100, 50, 30, 4, 0}},
      {"play start past F falls back to 0", {Znlp(150, 90, -1, -1, 0, 4)}, 1, {0, 90, 0, 100, 4, 0}},
      {"negative play start falls back to 0", {Znlp(-20, 90, -1, -1, 0, 4)}, 1, {0, 90, 0, 100, 4, 0}},
      {"play start at F is kept", {Znlp(100, -1, -1, -1, 0, 4)}, 1, {100, 100, 0, 100, 4, 0}},
      {"play end 0 falls back to F", {Znlp(0, 0, -1, -1, 0, 4)}, 1, {0, 100, 0, 100, 4, 0}},
      {"play end past F falls back to F", {Znlp(0, 0x7FFFFFFF, -1, -1, 0, 4)}, 1, {0, 100, 0, 100, 4, 0}},
      {"play end 1 is kept", {Znlp(0, 1, -1, -1, 0, 4)}, 1, {0, 1, 0, 100, 4, 0}},
      {"play end below N falls back to F", {Znlp(0, 3, -1, -1, 0, 4)}, 4, {0, 25, 0, 25, 4, 0}},
      {"play mode 0 becomes Loop", {Znlp(-1, -1, -1, -1, 0, 0x80000100)}, 1,
       {0, 100, 0, 100, 0x80000104, 0}},
      {"unknown play mode becomes Loop", {Znlp(-1, -1, -1, -1, 0, 0x00000107)}, 1, {0, 100, 0, 100, 0x0104, 0}},
      {"play mode 255 becomes Loop", {Znlp(-1, -1, -1, -1, 0, 0xFF)}, 1, {0, 100, 0, 100, 4, 0}},
      {"End kept", {Znlp(-1, -1, -1, -1, 0, 3)}, 1, {0, 100, 0, 100, 3, 0}},
      {"Osc kept", {Znlp(-1, -1, -1, -1, 0, 5)}, 1, {0, 100, 0, 100, 5, 0}},
      {"16-bit data byte cleared", {Znlp(-1, -1, -1, -1, 0, 0x80FF0104)}, 1,
       {0, 100, 0, 100, 0x80000104, 0}},
  };
  for (const LoopRow& r : rows) {
    SCOPED_TRACE(r.name);
    Slot slot;
    ASSERT_EQ(LoadBytes(slot, RampFile(100, r.chunks), Settings{r.decimation}), 0);
    ExpectPoints(slot, r.want);
  }
  ExpectNoLeak();
}

// ---------------------------------------------------------------------------------
// Buffer, guard elements, record words.

TEST_F(ReaderTest, GuardCopiesAndZeroTail) {
  // Mono: element F copies the loop start frame, F+1 .. F+4 are zero.
  {
    Slot slot;
    ASSERT_EQ(LoadBytes(slot, RampFile(40, {Znlp(-1, -1, 3, 20, 0, 4)})), 0);
    const float* d = slot.Data();
    // Element F = 40 repeats loop start frame 3, and elements 41 to 44 are zero.
    EXPECT_EQ(d[40], Ramp16(3));
    for (int i = 41; i < 45; ++i) EXPECT_EQ(d[i], 0.0f) << i;
  }
  // Stereo with an odd sample count: left copy at F, right copy at 2F+1, zeros from
  // 2F+2 up to the buffer's C+5 elements.
  {
    Slot slot;
    std::vector<int> lr;
    for (int i = 0; i < 10; ++i) {
      lr.push_back(i);
      lr.push_back(-100 - i);
    }
    // 21 samples make 10 whole frames, and the odd sample is dropped.
    lr.push_back(77);  // half a frame
    ASSERT_EQ(LoadBytes(slot, WavBuilder().Fmt(1, 2, 44100, 16).Data(Pcm16(lr)).Znlp(-1, -1, 4, 9, 0, 4).Build()),
              0);
    const float* d = slot.Data();
    ASSERT_EQ(slot.record.frames, 10u);
    ASSERT_EQ(slot.record.right_offset, 11u);
    // The left guard at F = 10 copies left frame 4. The right channel starts at 11 with -100, and
    // its guard at 2F + 1 = 21 copies right frame 4, which is -104.
    EXPECT_EQ(d[10], Ramp16(4));
    EXPECT_EQ(d[11], Ramp16(-100));
    EXPECT_EQ(d[21], Ramp16(-104));
    for (int i = 22; i < 21 + 5; ++i) EXPECT_EQ(d[i], 0.0f) << i;
  }
  ExpectNoLeak();
}

TEST_F(ReaderTest, RecordWords) {
  Slot slot;
  ASSERT_EQ(LoadBytes(slot, WavBuilder().Fmt(1, 2, 48000, 16).Data(Pcm16(std::vector<int>(64, 1))).Build(),
                      Settings{2, 1, 0.0f, 44100.0f}),
            0);
  EXPECT_EQ(slot.record.data, slot.buffer_entry);
  // File rate over host rate, divided by N: 48000 / 44100 / 2.
  EXPECT_EQ(slot.record.rate_ratio, static_cast<float>(48000.0 / 44100.0 / 2));
  // 64 samples are 32 stereo frames, and N = 2 leaves 16, with the right channel at 17.
  EXPECT_EQ(slot.record.frames, 16u);
  EXPECT_EQ(slot.record.right_offset, 17u);
  // The caller writes these.
  EXPECT_EQ(slot.record.version, VERSION_INVALID);
  EXPECT_EQ(slot.record.file_table, kUntouched);
  // The FILE entry keeps the loaded path.
  EXPECT_EQ(std::string(slot.file), folder_ + "/t.wav");
}

TEST_F(ReaderTest, NormalisingToGain) {
  for (float gain : {1.0f, 0.5f, 0.25f, 0.125f, 0.0625f}) {
    SCOPED_TRACE(gain);
    // Stereo kept, the peak in the right channel: both channels take the same factor.
    Slot slot;
    // Layout with F = 2: left at d[0..1], guard at d[2], right at d[3..4]. The peak is |4000| at
    // d[4].
    ASSERT_EQ(LoadBytes(slot, WavBuilder().Fmt(1, 2, 44100, 16).Data(Pcm16({1000, -2000, 500, 4000})).Build(),
                        Settings{1, 1, gain}),
              0);
    const float* d = slot.Data();
    // The gain divided by the peak as decoded gives a factor that brings the peak to 0.99998 x
    // gain.
    const double factor = 0.99998 / (4000 * (0.99998 / 32768.0)) * gain;
    // The decoded sample is rounded to float before the double multiply, matching the reader bit
    // for bit.
    EXPECT_EQ(d[4], static_cast<float>(static_cast<float>(4000 * (0.99998 / 32768.0)) * factor));
    EXPECT_NEAR(d[4], 0.99998 * gain, 1e-6);
    // Left 1000 is a quarter of the peak and right -2000 is minus half, so both channels shared
    // one factor.
    EXPECT_NEAR(d[0], 0.99998 * gain / 4, 1e-6);
    EXPECT_NEAR(d[3], -0.99998 * gain / 2, 1e-6);
  }
  // A float file louder than full scale comes down to 0.99998 x gain too.
  Slot loud;
  ASSERT_EQ(LoadBytes(loud, WavBuilder().Fmt(3, 1, 44100, 32).Data(Float32({-8.0f, 2.0f})).Build(),
                      Settings{1, 1, 0.5f}),
            0);
  // The peak here is |-8|, so -8 maps to -0.99998 x 0.5 and 2 maps to a quarter of that.
  EXPECT_FLOAT_EQ(loud.Data()[0], -0.99998f * 0.5f);
  EXPECT_FLOAT_EQ(loud.Data()[1], 0.99998f * 0.5f / 4);
  // Silence stays silence.
  Slot silent;
  ASSERT_EQ(LoadBytes(silent, WavBuilder().Fmt(1, 1, 44100, 16).Data(Pcm16({0, 0, 0})).Build(),
                      Settings{1, 1, 1.0f}),
            0);
  // A zero peak leaves every sample at zero.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(silent.Data()[i], 0.0f);
}

// ---------------------------------------------------------------------------------
// The claim on loading_state.

static_assert(LoadingWord(0, LOAD_PHASE_SCHEDULED) == -1 && LoadingWord(0, LOAD_PHASE_RUNNING) == -2);
// The phase stays recoverable even at the highest ticket.
static_assert(LoadPhase(LoadingWord(LOAD_TICKET_LIMIT - 1, LOAD_PHASE_RUNNING)) == LOAD_PHASE_RUNNING);
static_assert(LoadPhase(LoadingWord(12345, LOAD_PHASE_SCHEDULED)) == LOAD_PHASE_SCHEDULED);

TEST_F(ReaderTest, ARequestWithoutTheClaimTouchesNothing) {
  const std::string path = Write("t.wav", RampFile(10));
  Slot slot;
  SetFileEntry(slot.file, path.c_str());
  slot.buffer_entry = platform::Low32Word(platform::Low32Alloc(16));
  const std::uint32_t old = slot.buffer_entry;

  LoadRequest never_scheduled = slot.Request({});
  // LoadWaveFile without any scheduled claim refuses before touching the slot.
  EXPECT_EQ(LoadWaveFile(&never_scheduled), -1);

  // Scheduled, then cancelled by the reload pin before the read starts.
  LoadRequest cancelled = slot.Request({});
  ASSERT_TRUE(ScheduleLoad(&cancelled));
  // The first cancel removes the scheduled claim and returns the state to idle. The second has
  // nothing left to cancel.
  EXPECT_TRUE(CancelScheduledLoad());
  EXPECT_FALSE(CancelScheduledLoad());
  EXPECT_EQ(loading_state.load(), LOADING_IDLE);
  EXPECT_EQ(LoadWaveFile(&cancelled), -1);

  // Both refused requests left the path, the old buffer and the record as they were. The
  // destructor frees the old buffer.
  EXPECT_EQ(std::string(slot.file), path);
  EXPECT_EQ(slot.buffer_entry, old);
  EXPECT_EQ(slot.record.data, kUntouched);
}

TEST_F(ReaderTest, AStaleRequestNeverTakesAnotherLoad) {
  Slot a, b;
  SetFileEntry(a.file, Write("a.wav", RampFile(10)).c_str());
  SetFileEntry(b.file, Write("b.wav", RampFile(20)).c_str());
  LoadRequest first = a.Request({});
  ASSERT_TRUE(ScheduleLoad(&first));
  LoadRequest blocked = b.Request({});
  // While a's load is scheduled, no second load can be scheduled.
  EXPECT_FALSE(ScheduleLoad(&blocked));  // one load at a time
  ASSERT_TRUE(CancelScheduledLoad());
  LoadRequest second = b.Request({});
  ASSERT_TRUE(ScheduleLoad(&second));

  // first's claim was cancelled, so it refuses and leaves second's scheduled claim in place.
  EXPECT_EQ(LoadWaveFile(&first), -1);  // backs off
  EXPECT_EQ(LoadPhase(loading_state.load()), LOAD_PHASE_SCHEDULED);
  EXPECT_EQ(LoadWaveFile(&second), 0);
  EXPECT_EQ(b.record.frames, 20u);
  // a never loaded, so its BUFF entry stays 0.
  EXPECT_EQ(a.buffer_entry, 0u);
  // The claim was spent by the successful run, and TearDown then expects loading_state back at
  // idle.
  EXPECT_EQ(LoadWaveFile(&second), -1);  // a claim is used once
}

}  // namespace
}  // namespace wavtest
