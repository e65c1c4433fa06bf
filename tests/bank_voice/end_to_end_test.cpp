// The sample bank and a voice in one patch: wave_bank loads a WAV file written by
// libsndfile, its link output feeds the voice's link input, and the voice plays the slot.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plughost/patch.h"
#include "samples/wave_bank/sample_conversion.h"
#include "tests/bank_voice/voice_fixture.h"

using namespace plughost;
using namespace voicetest;

namespace {

// These are the bank's link output index, used as the wire's source, and the text row that
// receives the first slot's file name.
constexpr int kBankLinkOut = 0, kBankSample1 = 6;

std::shared_ptr<Library> BankLibrary() {
  return testkit::LoadModule("wave_bank");
}

struct Bytes {
  const unsigned char* at;
  std::uint32_t left;
};

// Copies at most the bytes still left and advances the cursor, so a read past the end returns a
// short count and then 0: with 600 bytes left, a request for 1024 gives 600 and the next gives 0.
std::uint32_t ReadBytes(void* context, void* into, std::uint32_t count) {
  auto* b = static_cast<Bytes*>(context);
  const std::uint32_t n = count < b->left ? count : b->left;
  std::memcpy(into, b->at, n);
  b->at += n;
  b->left -= n;
  return n;
}

// What the bank's converter makes of 16-bit mono samples.
std::vector<float> Converted(const std::vector<int16_t>& samples) {
  std::vector<float> out(samples.size(), 0.0f);
  std::vector<unsigned char> work(WORK_BUFFER_BYTES);
  // The converter reads the raw 16-bit samples at 2 bytes each, so 300 samples give 600 bytes.
  Bytes bytes{reinterpret_cast<const unsigned char*>(samples.data()),
              static_cast<std::uint32_t>(samples.size() * 2)};
  ConversionJob job;
  job.read = &ReadBytes;
  job.read_context = &bytes;
  job.data_bytes = bytes.left;
  job.encoding = SampleEncoding::Pcm16;
  job.channels = 1;
  job.buffer = out.data();
  job.frames = static_cast<std::uint32_t>(samples.size());
  job.work = work.data();
  // The expectation comes from the bank's own converter, so the test checks the path through the
  // file, the link and the voice rather than a second copy of the scaling.
  ConvertSamples(job);
  return out;
}

TEST(EndToEndTest, VoicePlaysASlotTheBankLoadedFromALibsndfileFile) {
  // mkdtemp rewrites the XXXXXX in place, so afterwards pattern holds the new folder's name.
  char pattern[] = "/tmp/bank_voice_e2e_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const std::string path = folder + "/e2e.wav";

  constexpr int kFrames = 300;
  std::vector<int16_t> samples(kFrames);
  for (int i = 0; i < kFrames; ++i)
    samples[i] = static_cast<int16_t>(std::lround(20000.0 * std::sin(0.05 * i) + 11 * (i % 7)));
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  ASSERT_EQ(sf_write_short(f, samples.data(), kFrames), kFrames);
  ASSERT_EQ(sf_close(f), 0);

  // The folder is restored only after the patch scope ends, so later tests see the previous one.
  const std::string previous_folder = FileFolder();
  SetFileFolder(folder);
  {
    Patch patch;
    Instance& bank = patch.Add(BankLibrary());
    Instance& voice = patch.Add(VoiceLibrary());
    patch.Wire(bank, kBankLinkOut, voice, kLink);
    patch.SetSampleRate(44100.0f);
    patch.SetBlockSize(64);
    bank.SetText(kBankSample1, "e2e.wav", 0);
    voice.Set(kActive, 1, 0);  // rate 1, End mode from the file, "Sample" parameters
    voice.Set(kGate, 1.0, 0);
    // Eight blocks of 64 give the 512 captured samples checked below.
    patch.RunBlocks(8);

    const std::vector<float> want = Converted(samples);
    const auto& out = voice.Captured(kLeft);
    ASSERT_EQ(out.size(), 512u);
    // At rate 1 the voice plays 299 samples, elements 0 to 298, and is silent after that.
    for (int k = 0; k < kFrames - 1; ++k) ASSERT_EQ(out[k], want[k]) << k;  // elements 0 .. F - 2
    for (int k = kFrames - 1; k < 512; ++k) ASSERT_EQ(out[k], 0.0f) << k;
    // Keeps the comparison from passing with both sides zero.
    EXPECT_NE(want[1], 0.0f);
  }
  SetFileFolder(previous_folder);
  unlink(path.c_str());
  rmdir(folder.c_str());
}

}  // namespace
