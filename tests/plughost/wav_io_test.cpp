// The Windows build's WAV reader and writer against libsndfile, which the Linux build uses:
// the same file for the same samples, the same floats from the same file.
#include "plughost/wav_io.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace plughost {
namespace {

std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "wav_io_" + std::to_string(::getpid()) + "_" + name;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The PEAK chunk's time stamp (seconds at writing) differs from run to run: zeroed.
std::string WithoutTimestamp(std::string bytes) {
  const std::size_t peak = bytes.find("PEAK");
  if (peak != std::string::npos && peak + 16 <= bytes.size()) std::memset(&bytes[peak + 12], 0, 4);
  return bytes;
}

// Samples with the awkward cases: both signs, a repeated peak (its first frame counts),
// values beyond full scale, a negative zero, a denormal.
std::vector<float> Samples(int channels, int frames) {
  std::vector<float> v(static_cast<std::size_t>(channels * frames));
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      v[static_cast<std::size_t>(f * channels + c)] =
          static_cast<float>(0.7 * std::sin(0.05 * f * (c + 1)) + 0.01 * c);
  if (frames > 10) {
    v[static_cast<std::size_t>(3 * channels)] = -1.5f;
    v[static_cast<std::size_t>(9 * channels)] = 1.5f;
    v[static_cast<std::size_t>(4 * channels)] = -0.0f;
    v[static_cast<std::size_t>(5 * channels)] = 1e-42f;
  }
  return v;
}

TEST(WavWriterTest, WritesTheFileLibsndfileWrites) {
  struct Case {
    int channels, frames, block;
  };
  for (const Case& k : {Case{2, 1000, 64}, Case{1, 333, 1000}, Case{3, 70, 7}, Case{2, 0, 1}}) {
    SCOPED_TRACE(std::to_string(k.channels) + " channels, " + std::to_string(k.frames) + " frames");
    const std::vector<float> samples = Samples(k.channels, k.frames);
    const std::string ours = TempPath("ours.wav"), theirs = TempPath("theirs.wav");
    {
      wav::Writer w;
      ASSERT_TRUE(w.Open(ours, k.channels, 48000));
      for (int f = 0; f < k.frames; f += k.block)
        ASSERT_TRUE(w.WriteFloat(samples.data() + f * k.channels, std::min(k.block, k.frames - f)));
      ASSERT_TRUE(w.Close());
    }
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = k.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(theirs.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    for (int at = 0; at < k.frames; at += k.block)
      sf_writef_float(f, samples.data() + at * k.channels, std::min(k.block, k.frames - at));
    sf_close(f);
    EXPECT_EQ(WithoutTimestamp(ReadBytes(ours)), WithoutTimestamp(ReadBytes(theirs)));
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
  }
}

TEST(WavReaderTest, ReadsTheFloatsLibsndfileReads) {
  struct Case {
    const char* name;
    int format;
  };
  const Case cases[] = {{"pcm8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
                        {"pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                        {"pcm24", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                        {"pcm32", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
                        {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                        {"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
                        {"extensible24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
                        {"extensible_float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const int channels = 2, frames = 500;
    const std::string path = TempPath(std::string(k.name) + ".wav");
    // Written as integers across the whole range, so every bit of the samples is exercised.
    std::vector<int> written(static_cast<std::size_t>(channels * frames));
    for (std::size_t i = 0; i < written.size(); ++i)
      written[i] = static_cast<int>(static_cast<uint32_t>(i) * 2654435761u);
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = channels;
    info.format = k.format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_int(f, written.data(), frames);
    sf_close(f);

    std::vector<float> expected(written.size());
    SF_INFO read_info{};
    f = sf_open(path.c_str(), SFM_READ, &read_info);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(sf_readf_float(f, expected.data(), frames), frames);
    sf_close(f);

    wav::Reader r;
    std::string error;
    ASSERT_TRUE(r.Open(path, &error)) << error;
    EXPECT_EQ(r.channels(), channels);
    EXPECT_EQ(r.rate(), 22050);
    EXPECT_EQ(r.frames(), frames);
    std::vector<float> got(written.size(), 99.0f);
    // In uneven pieces, as render reads a chunk at a time.
    int64_t done = 0;
    while (done < frames) {
      const int64_t n = r.ReadFloat(got.data() + done * channels, 37);
      ASSERT_GT(n, 0);
      done += n;
    }
    EXPECT_EQ(r.ReadFloat(got.data(), 1), 0);
    for (std::size_t i = 0; i < got.size(); ++i) {
      uint32_t a, b;
      std::memcpy(&a, &got[i], 4);
      std::memcpy(&b, &expected[i], 4);
      ASSERT_EQ(a, b) << "sample " << i << ": " << got[i] << " against " << expected[i];
    }
    std::remove(path.c_str());
  }
}

TEST(WavReaderTest, RefusesWhatIsNoWavFileItReads) {
  const std::string path = TempPath("bad.wav");
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"not RIFF", "RIFX\x10\0\0\0WAVEfmt "},
      {"no data chunk", std::string("RIFF\x1c\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x44\xac\0\0\x88\x58\x01\0\x02\0\x10\0", 36)},
      {"compressed", std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x02\0\x01\0\x44\xac\0\0\x88\x58\x01\0\x02\0\x10\0data\0\0\0\0", 44)},
      {"odd block size", std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x44\xac\0\0\x88\x58\x01\0\x03\0\x10\0data\0\0\0\0", 44)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::ofstream(path, std::ios::binary) << k.bytes;
    wav::Reader r;
    std::string error;
    EXPECT_FALSE(r.Open(path, &error));
    EXPECT_FALSE(error.empty());
  }
  std::remove(path.c_str());
  wav::Reader r;
  std::string error;
  EXPECT_FALSE(r.Open(path, &error));  // gone
}

}  // namespace
}  // namespace plughost
