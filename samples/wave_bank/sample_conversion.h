// Turns the body of a WAV "data" chunk into a slot's float buffer: decodes 16/24/32-bit
// PCM or 32-bit float, scales integers to a full scale of 0.99998, reduces the rate by a
// whole factor N by taking the mean of each run of N frames, keeps two channels as two
// planar halves or mixes them to one, and records the peak when the sample will be
// normalised.
#pragma once
#include <cstddef>
#include <cstdint>

// One piece of at most 65,536 bytes, plus room for the bytes of a group cut by a short
// read (under 128) carried in front of the next piece.
constexpr std::size_t WORK_BUFFER_BYTES = 65664;

enum class SampleEncoding : std::uint8_t { Pcm16, Pcm24, Pcm32, Float32 };

// Bytes per sample of an encoding.
constexpr std::uint32_t BytesPerSample(SampleEncoding e) {
  return e == SampleEncoding::Pcm16 ? 2 : e == SampleEncoding::Pcm24 ? 3 : 4;
}

// Where the data body comes from: reads up to `count` bytes into `into` and returns the
// number read; 0 (or anything above `count`) ends the data.
using ReadBytesFn = std::uint32_t (*)(void* context, void* into, std::uint32_t count);

struct ConversionJob {
  ReadBytesFn read = nullptr;
  void* read_context = nullptr;
  std::uint64_t data_bytes = 0;  // D: bytes of data to consume
  SampleEncoding encoding = SampleEncoding::Pcm16;
  int channels = 1;              // 1 or 2
  bool keep_stereo = false;      // two channels: keep both (true) or mix them (false)
  int decimation = 1;            // N: 1, 2, 4, 8 or 16
  bool track_peak = false;
  float* buffer = nullptr;       // output frames from element 0
  std::uint32_t right_offset = 0;  // kept stereo: the right channel's first element
  std::uint32_t frames = 0;      // F: frames to write per channel at most
  unsigned char* work = nullptr; // WORK_BUFFER_BYTES
};

struct ConversionResult {
  double peak = 0.0;             // largest absolute output before rounding (tracking only)
  std::uint64_t bytes_read = 0;  // of the data body
  std::uint32_t frames_written = 0;
};

// Converts the data body. A group that the data do not fill makes no frame; elements
// not written are left as they are.
ConversionResult ConvertSamples(const ConversionJob& job);
