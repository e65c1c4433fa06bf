// ConvertSamples fed by a reader that hands out the body in pieces of arbitrary length:
// the first bytes of the input choose the job and the piece lengths, the rest is the data.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "samples/wave_bank/sample_conversion.h"

namespace {

struct ShortReads {
  const std::uint8_t* data;
  std::size_t left;
  const std::uint8_t* lengths;  // one byte per read: how many bytes it gives, at most
  std::size_t length_count;
  std::size_t reads = 0;
};

std::uint32_t Read(void* context, void* into, std::uint32_t count) {
  auto* s = static_cast<ShortReads*>(context);
  std::uint32_t n = count;
  if (s->length_count) {
    const std::uint32_t cap = 1u + s->lengths[s->reads++ % s->length_count] * 7u;
    if (cap < n) n = cap;
  }
  if (n > s->left) n = static_cast<std::uint32_t>(s->left);
  std::memcpy(into, s->data, n);
  s->data += n;
  s->left -= n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const std::uint8_t options = data[0];
  const std::size_t length_count = data[1] % 8;
  if (size < 2 + length_count) return 0;
  ShortReads reads{data + 2 + length_count, size - 2 - length_count, data + 2, length_count};

  ConversionJob job;
  job.read = &Read;
  job.read_context = &reads;
  job.encoding = static_cast<SampleEncoding>(options & 3);
  job.channels = (options & 4) ? 2 : 1;
  job.keep_stereo = (options & 8) != 0;
  job.decimation = 1 << ((options >> 4) % 5);
  job.track_peak = (options & 0x80) != 0;
  // The header's size word may claim more or less than the body holds.
  job.data_bytes = (options & 0x40) ? reads.left + data[1] : reads.left;
  const std::uint32_t group = BytesPerSample(job.encoding) * static_cast<std::uint32_t>(job.channels) *
                              static_cast<std::uint32_t>(job.decimation);
  const std::uint32_t frames = static_cast<std::uint32_t>(job.data_bytes / group);
  job.frames = frames;
  const bool stereo_out = job.channels == 2 && job.keep_stereo;
  job.right_offset = stereo_out ? frames + 1 : 0;
  // Exactly the room a slot has, so a write past it is reported.
  std::vector<float> buffer(std::max<std::size_t>(1, stereo_out ? std::size_t{job.right_offset} + frames : frames));
  std::vector<unsigned char> work(WORK_BUFFER_BYTES);
  job.buffer = buffer.data();
  job.work = work.data();
  const ConversionResult result = ConvertSamples(job);
  if (result.frames_written > frames || result.bytes_read > job.data_bytes) std::abort();
  return 0;
}
