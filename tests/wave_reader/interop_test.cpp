// Files written by libsndfile load with the values and loop points it was given. Its
// instrument loop end is exclusive in its API and written inclusive in "smpl".
#include <sndfile.h>

#include <string>
#include <vector>

#include "formats.h"
#include "reader_fixture.h"

namespace wavtest {
namespace {

// Pairs a test encoding, held by reference into kEncodings, with the libsndfile subtype that
// writes it.
struct SndfileFormat {
  const Encoding& encoding;
  int subtype;
};

TEST_F(ReaderTest, FilesWrittenByLibsndfile) {
  const SndfileFormat formats[] = {{kEncodings[0], SF_FORMAT_PCM_16},
                                   {kEncodings[1], SF_FORMAT_PCM_24},
                                   {kEncodings[2], SF_FORMAT_PCM_32},
                                   {kEncodings[3], SF_FORMAT_FLOAT}};
  for (const SndfileFormat& fmt : formats) {
    for (int channels : {1, 2}) {
      for (int loop_mode : {SF_LOOP_FORWARD, SF_LOOP_ALTERNATING}) {
        const Encoding& e = fmt.encoding;
        SCOPED_TRACE(std::string(e.name) + " channels " + std::to_string(channels) + " loop mode " +
                     std::to_string(loop_mode));
        // 1000 frames, so the loop 100–300 lies well inside the file.
        const int frames = 1000;
        const std::vector<double> values = RandomValues(e, frames * channels, 3 + channels);
        const std::string path = folder_ + "/sf.wav";

        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | fmt.subtype;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        SF_INSTRUMENT inst{};
        inst.loop_count = 1;
        inst.loops[0].mode = loop_mode;
        inst.loops[0].start = 100;
        // libsndfile takes 300 as an exclusive end; the reader must give back frame 300.
        inst.loops[0].end = 300;
        ASSERT_EQ(sf_command(f, SFC_SET_INSTRUMENT, &inst, sizeof inst), SF_TRUE);
        if (e.tag == 3) {
          std::vector<float> v(values.begin(), values.end());
          ASSERT_EQ(sf_writef_float(f, v.data(), frames), frames);
        } else {
          // libsndfile's int samples are left-justified 32-bit words.
          std::vector<int> v;
          // Left-justified: pcm16 value 1 becomes 65536, pcm24 value -1 becomes -256, and pcm32 is
          // unchanged.
          for (double x : values) v.push_back(static_cast<int>(static_cast<std::int64_t>(x) << (32 - e.bits)));
          ASSERT_EQ(sf_writef_int(f, v.data(), frames), frames);
        }
        ASSERT_EQ(sf_close(f), 0);

        Slot slot;
        // Decimation 1 matches Reference's n = 1, and the rate equals the file's 48000, so
        // rate_ratio must come out as 1.
        ASSERT_EQ(Load(slot, path, Settings{1, 1, 0.0f, 48000.0f}), 0);
        // keep_stereo true, so for stereo the right channel is expected at frames + 1.
        const Expected want = Reference(e, values, channels, 1, true);
        ASSERT_EQ(slot.record.frames, static_cast<std::uint32_t>(frames));
        EXPECT_EQ(slot.record.rate_ratio, 1.0f);
        for (int i = 0; i < frames; ++i) ASSERT_EQ(slot.Data()[i], want.left[i]) << i;
        for (std::size_t i = 0; i < want.right.size(); ++i)
          ASSERT_EQ(slot.Data()[frames + 1 + i], want.right[i]) << i;
        EXPECT_EQ(slot.FrameOf(slot.record.loop_start), 100);
        EXPECT_EQ(slot.FrameOf(slot.record.loop_end), 300);
        EXPECT_EQ(slot.FrameOf(slot.record.play_start), 0);
        EXPECT_EQ(slot.FrameOf(slot.record.play_end), frames);
        // Alternating loops add LOOP_ALTERNATING on top of PLAY_MODE_LOOP; forward loops give
        // PLAY_MODE_LOOP alone.
        EXPECT_EQ(slot.record.mode, loop_mode == SF_LOOP_ALTERNATING ? LOOP_ALTERNATING | PLAY_MODE_LOOP
                                                                     : std::uint32_t{PLAY_MODE_LOOP});
      }
    }
  }
  // Checked once, after all sixteen files have been loaded.
  ExpectNoLeak();
}

}  // namespace
}  // namespace wavtest
