// Conversion throughput per encoding at N = 1, and the time to load a 60 s stereo
// 16-bit file that sits in the page cache.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/low32.h"
#include "samples/sample_link/sample_link.h"
#include "samples/wave_bank/sample_conversion.h"
#include "samples/wave_bank/wave_reader.h"

namespace {

struct MemorySource {
  const unsigned char* data;
  std::size_t size, at;
  static std::uint32_t Read(void* context, void* into, std::uint32_t count) {
    auto* self = static_cast<MemorySource*>(context);
    // Clamps the copy to the bytes left, so a read past the end is short and one at the end
    // returns 0; for example, with size 10 and at 8, a request for 4 copies and returns 2.
    const std::size_t n = std::min<std::size_t>(count, self->size - self->at);
    std::memcpy(into, self->data + self->at, n);
    self->at += n;
    return static_cast<std::uint32_t>(n);
  }
};

// args: encoding, channels (1, or 2 kept), peak tracking.
void BM_Convert(benchmark::State& state) {
  const auto encoding = static_cast<SampleEncoding>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  const bool peak = state.range(2) != 0;
  // 2^20 = 1,048,576 frames per channel, so a stereo run converts 2,097,152 samples.
  const std::size_t frames = 1 << 20;
  const std::size_t samples = frames * channels;
  std::vector<unsigned char> data(samples * BytesPerSample(encoding));
  // Fills every encoding with varied bytes; the float case then overwrites them, because arbitrary
  // bit patterns read as float may be NaN or infinite.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
  if (encoding == SampleEncoding::Float32)
    for (std::size_t i = 0; i < samples; ++i) {
      // Values run from -1.0 to 1.0 in steps of 0.001 and repeat every 2001 samples: i = 0 gives
      // -1.0, i = 1000 gives 0, and i = 2000 gives 1.0.
      const float v = static_cast<float>(static_cast<int>(i % 2001) - 1000) / 1000.0f;
      std::memcpy(&data[i * 4], &v, 4);
    }
  std::vector<float> buffer(samples + 5);
  std::vector<unsigned char> work(WORK_BUFFER_BYTES);
  for (auto _ : state) {
    // The source is rebuilt on each iteration so that every conversion reads from byte 0 again.
    MemorySource source{data.data(), data.size(), 0};
    ConversionJob job;
    job.read = &MemorySource::Read;
    job.read_context = &source;
    job.data_bytes = data.size();
    job.encoding = encoding;
    job.channels = channels;
    job.keep_stereo = true;
    job.decimation = 1;
    job.track_peak = peak;
    job.buffer = buffer.data();
    // Left fills buffer slots [0, frames) and right starts one slot later at frames + 1; mono uses
    // offset 0.
    job.right_offset = channels == 2 ? static_cast<std::uint32_t>(frames + 1) : 0;
    job.frames = static_cast<std::uint32_t>(frames);
    job.work = work.data();
    benchmark::DoNotOptimize(ConvertSamples(job));
    benchmark::ClobberMemory();
  }
  // Counts samples, not frames, so a stereo item rate covers both channels.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples));
  state.SetLabel(std::string(encoding == SampleEncoding::Pcm16   ? "pcm16"
                             : encoding == SampleEncoding::Pcm24 ? "pcm24"
                             : encoding == SampleEncoding::Pcm32 ? "pcm32"
                                                                 : "float") +
                 (channels == 2 ? " stereo" : " mono") + (peak ? " peak" : ""));
}
BENCHMARK(BM_Convert)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// Appends v as four bytes, least significant first, as the RIFF header expects.
void Put32(std::vector<unsigned char>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// 60 s of stereo 16-bit at 44.1 kHz, loaded through LoadWaveFile (the file is read once
// before timing, so it comes from the page cache).
void BM_LoadSixtySecondStereo16(benchmark::State& state) {
  const std::uint32_t frames = 60 * 44100;
  // Four bytes per frame: two channels of two bytes, which gives 10,584,000 data bytes.
  const std::uint32_t data_bytes = frames * 4;
  std::vector<unsigned char> file;
  file.insert(file.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size excludes the first eight bytes: "WAVE" (4), the fmt chunk (8 + 16) and the data
  // chunk header (8) make 36, plus the samples.
  Put32(file, 36 + data_bytes);
  file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(file, 16);
  // Two 16-bit fields, low half first: format tag 1 (PCM) and two channels.
  Put32(file, 1 | 2u << 16);
  Put32(file, 44100);
  Put32(file, 44100 * 4);
  // Block align of 4 bytes and 16 bits per sample.
  Put32(file, 4 | 16u << 16);
  file.insert(file.end(), {'d', 'a', 't', 'a'});
  Put32(file, data_bytes);
  for (std::uint32_t i = 0; i < frames * 2; ++i) {
    // The 16-bit value wraps, giving a repeating ramp that is written little-endian.
    const auto s = static_cast<std::uint16_t>(i * 37);
    file.push_back(static_cast<unsigned char>(s));
    file.push_back(static_cast<unsigned char>(s >> 8));
  }
  char path[] = "/tmp/wave_reader_bench_XXXXXX";
  const int fd = mkstemp(path);
  // A short write counts as a failure just like a failed mkstemp.
  if (fd < 0 || write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) {
    state.SkipWithError("cannot write the test file");
    return;
  }
  close(fd);

  char name[FILE_ENTRY_CHARS];
  SampleLinkRecord record{};
  std::uint32_t buffer_entry = 0;
  LoadRequest request;
  request.file_name = name;
  request.record = &record;
  request.buffer_entry = &buffer_entry;
  request.stereo = static_cast<std::int32_t>(state.range(0));
  request.norm_gain = static_cast<float>(state.range(1));
  for (auto _ : state) {
    // The path is written into the entry before every scheduled load; if either step fails, the
    // loop stops with an error.
    SetFileEntry(name, path);
    if (!ScheduleLoad(&request) || LoadWaveFile(&request) != 0) {
      state.SkipWithError("load failed");
      break;
    }
  }
  // Converts the 32-bit entry left by the load back into a pointer and frees it.
  platform::Low32Free(platform::Low32Pointer(buffer_entry));
  unlink(path);
  // Only the data chunk is counted, not the 44-byte header.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data_bytes));
  state.SetLabel(std::string(state.range(0) ? "kept stereo" : "mixed to mono") +
                 (state.range(1) ? ", normalised" : ""));
}
BENCHMARK(BM_LoadSixtySecondStereo16)->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
