// A deterministic mutation loop over LoadWaveFile: files built from good seeds with bytes
// flipped, size words replaced by edge values, and pieces cut, repeated or spliced.
// Whatever the file, the reader must return 0 or -1, keep every record word within its
// buffer, leave the library idle and free what it allocates. (The checking allocator
// faults on any access past a block; the sanitizer build reports the rest.)
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "reader_fixture.h"

namespace wavtest {
namespace {

std::vector<Bytes> Seeds() {
  std::vector<int> ramp;
  for (int i = 0; i < 64; ++i) ramp.push_back(i * 300 - 9000);
  return {
      WavBuilder().Fmt(1, 1, 44100, 16).Data(Pcm16(ramp)).Znlp(2, 60, 4, 50, 1, 0x0104).Build(),
      WavBuilder().Chunk("LIST", {1, 2, 3}).Fmt(1, 2, 48000, 24).Smpl({{1, 3, 20, 0}})
          .Data(Pcm24(ramp)).Build(),
      WavBuilder().Fmt(1, 2, 22050, 32, 18).Data(Pcm32({1, -1, 0x7FFFFFFF, -0x80000000LL, 5, 6})).Smpl({{0, 0, 1, 0}, {1, 0, 2, 3}}).Build(),
      WavBuilder().Fmt(3, 1, 96000, 32).Data(Float32({0.5f, -2.0f, 0.25f, 1e30f, -0.0f, 3.0f}))
          .Chunk("junk", {1}).Znlp(-1, -1, -1, -1, 0, 5).Build(),
  };
}

constexpr std::uint32_t kEdgeWords[] = {0,          1,          2,          3,          15,
                                        16,         17,         24,         59,         60,
                                        0x7FFFFFFE, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};

Bytes Mutate(const Bytes& seed, const std::vector<Bytes>& seeds, std::mt19937& gen) {
  Bytes b = seed;
  const int edits = 1 + static_cast<int>(gen() % 4);
  for (int k = 0; k < edits && !b.empty(); ++k) {
    const std::size_t at = gen() % b.size();
    switch (gen() % 6) {
      case 0:  // flip a byte
        b[at] ^= static_cast<std::uint8_t>(1 + gen() % 255);
        break;
      case 1: {  // an edge value into a (likely) size or point word
        const std::uint32_t w = kEdgeWords[gen() % std::size(kEdgeWords)];
        const std::size_t word_at = at & ~std::size_t{3};
        for (int i = 0; i < 4 && word_at + i < b.size(); ++i) b[word_at + i] = static_cast<std::uint8_t>(w >> (8 * i));
        break;
      }
      case 2:  // cut the file
        b.resize(at);
        break;
      case 3: {  // repeat a piece
        const std::size_t len = 1 + gen() % 32;
        const Bytes piece(b.begin() + at, b.begin() + std::min(b.size(), at + len));
        b.insert(b.begin() + at, piece.begin(), piece.end());
        break;
      }
      case 4: {  // splice in part of another seed
        const Bytes& other = seeds[gen() % seeds.size()];
        const std::size_t from = gen() % other.size();
        b.insert(b.begin() + at, other.begin() + from, other.end());
        break;
      }
      default:  // drop a piece
        b.erase(b.begin() + at, b.begin() + std::min(b.size(), at + 1 + gen() % 16));
        break;
    }
  }
  return b;
}

TEST_F(ReaderTest, MutatedFilesNeverBreakTheReader) {
  const std::vector<Bytes> seeds = Seeds();
  std::mt19937 gen(20240611);
  const int kDecimation[] = {1, 2, 4, 8, 16};
  const float kGains[] = {0.0f, 1.0f, 0.0625f};
  int loaded = 0;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    const Bytes file = Mutate(seeds[iteration % seeds.size()], seeds, gen);
    const Settings s{kDecimation[gen() % 5], static_cast<int>(gen() % 2), kGains[gen() % 3], 44100.0f};
    Slot slot;
    const int result = LoadBytes(slot, file, s);
    ASSERT_TRUE(result == 0 || result == -1) << iteration;
    ASSERT_EQ(loading_state.load(), LOADING_IDLE) << iteration;
    if (result == -1) {
      ASSERT_STREQ(slot.file, EMPTY_SAMPLE_NAME) << iteration;
      ASSERT_EQ(slot.buffer_entry, 0u) << iteration;
      continue;
    }
    ++loaded;
    const SampleLinkRecord& r = slot.record;
    const std::int64_t f = r.frames;
    ASSERT_GT(f, 0) << iteration;
    ASSERT_EQ(r.data, slot.buffer_entry) << iteration;
    ASSERT_TRUE(r.right_offset == 0 || r.right_offset == f + 1) << iteration;
    const std::int64_t ps = slot.FrameOf(r.play_start), pe = slot.FrameOf(r.play_end);
    const std::int64_t ls = slot.FrameOf(r.loop_start), le = slot.FrameOf(r.loop_end);
    ASSERT_TRUE(ps >= 0 && ps <= f && pe >= 1 && pe <= f) << iteration;
    ASSERT_TRUE(ls >= 0 && ls < f && le >= 1 && le <= f) << iteration;
    const ModeFields m = SplitMode(r.mode);
    ASSERT_TRUE(m.play_mode >= PLAY_MODE_END && m.play_mode <= PLAY_MODE_OSC) << iteration;
    ASSERT_EQ(m.int16_data, 0) << iteration;
    // Every element the layout promises can be read; the last ones are zero.
    // The reader allocates 2F (or F) elements plus the spare ones, whatever the value count.
    const std::int64_t elements = (r.right_offset ? 2 * f : f) + 5;
    const float* d = slot.Data();
    float sink = 0;
    for (std::int64_t i = 0; i < elements; ++i) sink += d[i] * 0.0f;
    (void)sink;
    ASSERT_EQ(d[elements - 1], 0.0f) << iteration;
    ASSERT_EQ(std::memcmp(&d[f], &d[ls], sizeof(float)), 0) << iteration;  // NaN included
  }
  EXPECT_GT(loaded, 300);  // the mutations still reach the conversion often
  ExpectNoLeak();
}

}  // namespace
}  // namespace wavtest
