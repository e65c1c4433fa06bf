/*
 * Tests ConvertSamples by feeding it bytes through a read callback that cuts the data into chosen
 * read sizes. Convert builds a ConversionJob from an encoding, channel layout and decimation,
 * pre-fills the output with the sentinel -7 and returns the buffer with the ConversionResult. The
 * main test checks that one whole read and many odd cuts give identical output, peak and byte
 * count, and that both match Reference. Two smaller tests cover peak tracking being off, and a
 * read that reports more bytes than were asked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats.h"
#include "samples/wave_bank/sample_conversion.h"

namespace wavtest {
namespace {

// Serves a byte vector in reads of the sizes given in turn (cycling), never more than
// asked; a size of 0 in the list means "as much as asked".
struct SplitSource {
  // `at` counts bytes served so far; `turn` picks the next entry of `sizes`, wrapping round.
  const Bytes* bytes;
  std::vector<std::uint32_t> sizes;
  std::size_t at = 0;
  std::size_t turn = 0;

  static std::uint32_t Read(void* context, void* into, std::uint32_t count) {
    auto* self = static_cast<SplitSource*>(context);
    // With sizes {1, 7} the reads go 1, 7, 1, 7, and so on.
    std::uint32_t n = self->sizes[self->turn++ % self->sizes.size()];
    if (n == 0 || n > count) n = count;
    // Clamped to what is left, so `at` never passes the end and a read at the end returns 0.
    n = static_cast<std::uint32_t>(std::min<std::size_t>(n, self->bytes->size() - self->at));
    std::memcpy(into, self->bytes->data() + self->at, n);
    self->at += n;
    return n;
  }
};

SampleEncoding EncodingOf(const Encoding& e) {
  if (e.tag == 3) return SampleEncoding::Float32;
  return e.bits == 16 ? SampleEncoding::Pcm16 : e.bits == 24 ? SampleEncoding::Pcm24 : SampleEncoding::Pcm32;
}

struct Converted {
  std::vector<float> buffer;
  ConversionResult result;
};

Converted Convert(const Encoding& e, const Bytes& data, int channels, bool keep, int n,
                  bool peak, std::vector<std::uint32_t> sizes) {
  const std::uint32_t b = BytesPerSample(EncodingOf(e));
  // Output sample count after decimating by n: 70,001 bytes of pcm16 with n = 2 gives 70001 / 2 /
  // 2 = 17500, and 8750 frames when stereo.
  const std::uint32_t c = static_cast<std::uint32_t>(data.size() / b / n);
  const std::uint32_t frames = channels == 2 ? c / 2 : c;
  Converted out;
  // Five spare elements past the frames, all -7, show any write beyond what the job was given.
  out.buffer.assign((keep ? c : frames) + 5, -7.0f);
  std::vector<unsigned char> work(WORK_BUFFER_BYTES);
  SplitSource source{&data, std::move(sizes)};
  ConversionJob job;
  job.read = &SplitSource::Read;
  job.read_context = &source;
  job.data_bytes = data.size();
  job.encoding = EncodingOf(e);
  job.channels = channels;
  job.keep_stereo = keep;
  job.decimation = n;
  job.track_peak = peak;
  job.buffer = out.buffer.data();
  // The right channel starts one element after the left frames; this matches the indexing
  // `want.left.size() + 1 + i` below.
  job.right_offset = keep ? frames + 1 : 0;
  job.frames = frames;
  job.work = work.data();
  out.result = ConvertSamples(job);
  return out;
}

// However the data arrive (whole pieces, or reads cut anywhere, a group included), the
// output, the peak and the bytes consumed are the same, and equal the reference.
TEST(SampleConversion, SameResultHoweverTheReadsSplit) {
  for (const Encoding& e : kEncodings) {
    for (int channels : {1, 2}) {
      for (bool keep : {true, false}) {
        // Reference treats mono the same whatever `keep` is, so only one mono case runs.
        if (channels == 1 && !keep) continue;
        for (int n : {1, 2, 4, 8, 16}) {
          SCOPED_TRACE(std::string(e.name) + " channels " + std::to_string(channels) + " keep " +
                       std::to_string(keep) + " N " + std::to_string(n));
          // 70,001 bytes: past a whole piece, ending inside a sample.
          const std::uint32_t b = BytesPerSample(EncodingOf(e));
          const std::vector<double> values = RandomValues(e, 70001 / b, 11 * n + channels);
          Bytes data = Encode(e, values);
          // The extra byte is a partial sample, and bytes_read must still count it.
          data.push_back(0x5A);
          const Converted whole = Convert(e, data, channels, keep, n, true, {0});
          // Reads of 1 and 7 split samples and groups, 4099 and 65535 straddle larger pieces.
          const Converted cut = Convert(e, data, channels, keep, n, true, {1, 7, 4099, 13, 65535, 2});
          EXPECT_EQ(whole.result.bytes_read, data.size());
          EXPECT_EQ(cut.result.bytes_read, data.size());
          EXPECT_EQ(whole.result.peak, cut.result.peak);
          EXPECT_EQ(whole.result.frames_written, cut.result.frames_written);
          ASSERT_EQ(whole.buffer, cut.buffer);

          const Expected want = Reference(e, values, channels, n, keep);
          EXPECT_EQ(whole.result.frames_written, want.left.size());
          EXPECT_EQ(whole.result.peak, want.peak);
          for (std::size_t i = 0; i < want.left.size(); ++i) ASSERT_EQ(whole.buffer[i], want.left[i]);
          for (std::size_t i = 0; i < want.right.size(); ++i)
            ASSERT_EQ(whole.buffer[want.left.size() + 1 + i], want.right[i]);
          // Nothing past the frames of each channel is written.
          EXPECT_EQ(whole.buffer[want.left.size()], -7.0f);
          EXPECT_EQ(whole.buffer.back(), -7.0f);
        }
      }
    }
  }
}

TEST(SampleConversion, PeakOnlyWhenTracking) {
  const Encoding& e = kEncodings[0];
  const Bytes data = Pcm16({100, -30000, 5});
  EXPECT_EQ(Convert(e, data, 1, true, 1, false, {0}).result.peak, 0.0);
  // Peak is the largest magnitude times the pcm16 scale: 30000 × 0.99998 / 32768 ≈ 0.9155.
  EXPECT_EQ(Convert(e, data, 1, true, 1, true, {0}).result.peak, 30000 * (0.99998 / 32768.0));
}

TEST(SampleConversion, AReadAboveTheCountAskedEndsTheData) {
  Bytes data = Pcm16({1, 2, 3, 4});
  std::vector<float> buffer(9, -7.0f);
  std::vector<unsigned char> work(WORK_BUFFER_BYTES);
  ConversionJob job;
  // A count above the one asked is taken as the end of the data, so nothing is read and the buffer
  // keeps its sentinel.
  job.read = [](void*, void*, std::uint32_t) -> std::uint32_t { return 0xFFFFFFFFu; };
  job.data_bytes = data.size();
  job.buffer = buffer.data();
  job.frames = 4;
  job.work = work.data();
  const ConversionResult r = ConvertSamples(job);
  EXPECT_EQ(r.bytes_read, 0u);
  EXPECT_EQ(r.frames_written, 0u);
  EXPECT_EQ(buffer[0], -7.0f);
}

}  // namespace
}  // namespace wavtest
