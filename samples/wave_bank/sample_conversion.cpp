/*
 * Converts a WAV data body, fetched through the job's read callback, into float frames in the
 * job's buffer. ConvertSamples picks one Member instantiation from the encoding, the factor N, the
 * channel layout and whether peaks are tracked, and calls its Run. Run reads pieces of at most
 * E::piece bytes into the work buffer and turns each whole group of N frames into one output frame
 * per channel. The bytes of a group cut short by a read are moved to the front of the work buffer
 * and completed by the next read.
 */
#include "samples/wave_bank/sample_conversion.h"

#include <cmath>
#include <cstring>

namespace {

// Encodings: how one sample decodes to a number x, how its x values sum exactly, the
// scale s that brings x to the buffer's range, and the read piece (a whole number of
// groups of every member).
struct Pcm16 {
  static constexpr std::uint32_t bytes = 2;
  static constexpr std::uint32_t piece = 65536;
  // 32768 decodes to −0.99998 at N = 1; 16384 gives 16384 × 0.99998 / 32768 = 0.49999.
  static constexpr double scale = 0.99998 / 32768.0;
  using Sum = std::int64_t;
  static std::int32_t Decode(const unsigned char* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
  }
};

struct Pcm24 {
  static constexpr std::uint32_t bytes = 3;
  // 65280 = 3 × 5 × 17 × 256, which every 24-bit group size (3 × 2^k, k up to 5) divides; 65536
  // has no factor of 3.
  static constexpr std::uint32_t piece = 65280;
  // Divides by 2^31, not 2^23, because Decode returns the sample times 256.
  static constexpr double scale = 0.99998 / 2147483648.0;
  using Sum = std::int64_t;
  // The sample times 256: its three bytes in the top of a 32-bit word.
  static std::int32_t Decode(const unsigned char* p) {
    // The cast to int32 turns the top byte's high bit into the sign: bytes 00 00 80 give
    // INT32_MIN, which is −8388608 × 256.
    return static_cast<std::int32_t>(std::uint32_t{p[0]} << 8 | std::uint32_t{p[1]} << 16 |
                                     std::uint32_t{p[2]} << 24);
  }
};

struct Pcm32 {
  static constexpr std::uint32_t bytes = 4;
  static constexpr std::uint32_t piece = 65536;
  static constexpr double scale = 0.99998 / 2147483648.0;
  using Sum = std::int64_t;
  static std::int32_t Decode(const unsigned char* p) {
    return static_cast<std::int32_t>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                     std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
  }
};

struct Float32 {
  static constexpr std::uint32_t bytes = 4;
  static constexpr std::uint32_t piece = 65536;
  // Float samples are only averaged, not rescaled, so values beyond ±1 pass through unchanged.
  static constexpr double scale = 1.0;
  using Sum = double;
  static float Decode(const unsigned char* p) {
    const std::uint32_t bits = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                               std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
  }
};

enum class Layout { Mono, KeptStereo, MixedStereo };

// The largest group is 2 channels × 16 frames × 4 bytes = 128. At most 127 carried bytes plus a
// 65536-byte piece need 65663 bytes.
constexpr std::uint32_t kMaxGroupBytes = 2 * 16 * 4;
static_assert(WORK_BUFFER_BYTES >= 65536 + kMaxGroupBytes - 1);

// One member: encoding E, factor N, channel layout L, peak tracking or not.
template <class E, int N, Layout L, bool Peak>
struct Member {
  static constexpr std::uint32_t channels = L == Layout::Mono ? 1 : 2;
  static constexpr std::uint32_t frame_bytes = channels * E::bytes;
  static constexpr std::uint32_t group_bytes = N * frame_bytes;
  static_assert(E::piece % group_bytes == 0, "a group never straddles two pieces");
  // s / N, or s / 2N for a mixed pair; the fractions are powers of two, so exact.
  static constexpr double factor = E::scale / (L == Layout::MixedStereo ? 2.0 * N : 1.0 * N);

  // The sum of N samples (2N when mixed) times factor is their mean scaled to the buffer's range.
  // With Pcm16, N = 2, samples 32767 and 32767 give 65534 × 0.99998 / 65536 ≈ 0.99995.
  static float Store(typename E::Sum sum, double& peak) {
    const double value = static_cast<double>(sum) * factor;
    if constexpr (Peak) {
      const double magnitude = std::fabs(value);
      if (magnitude > peak) peak = magnitude;
    }
    return static_cast<float>(value);
  }

  // Converts `groups` whole groups from `in` into consecutive frames of each channel.
  static void Groups(const unsigned char* in, std::uint32_t groups, float* left, float* right,
                     double& peak) {
    for (std::uint32_t g = 0; g < groups; ++g, in += group_bytes) {
      if constexpr (L == Layout::Mono) {
        // An int64 sum holds up to 32 int32 samples without overflow.
        typename E::Sum sum = 0;
        for (int i = 0; i < N; ++i) sum += E::Decode(in + i * E::bytes);
        left[g] = Store(sum, peak);
      } else if constexpr (L == Layout::KeptStereo) {
        typename E::Sum sum_left = 0, sum_right = 0;
        for (int i = 0; i < N; ++i) {
          sum_left += E::Decode(in + i * frame_bytes);
          sum_right += E::Decode(in + i * frame_bytes + E::bytes);
        }
        left[g] = Store(sum_left, peak);
        right[g] = Store(sum_right, peak);
      } else {
        typename E::Sum sum = 0;
        // A mixed group holds N interleaved left/right pairs, so its 2N consecutive samples sum
        // both channels at once.
        for (int i = 0; i < 2 * N; ++i) sum += E::Decode(in + i * E::bytes);
        left[g] = Store(sum, peak);
      }
    }
  }

  static ConversionResult Run(const ConversionJob& job) {
    ConversionResult result;
    unsigned char* const work = job.work;
    std::uint64_t remaining = job.data_bytes;
    std::uint32_t carried = 0;  // bytes of a group cut by a short read, at the front
    std::uint32_t frame = 0;
    while (remaining != 0) {
      const std::uint32_t ask =
          remaining < E::piece ? static_cast<std::uint32_t>(remaining) : E::piece;
      const std::uint32_t got = job.read(job.read_context, work + carried, ask);
      // A read of nothing, or of more than was asked, ends the conversion; earlier frames stay
      // written.
      if (got == 0 || got > ask) break;
      remaining -= got;
      result.bytes_read += got;
      const std::uint32_t available = carried + got;
      std::uint32_t groups = available / group_bytes;
      // Caps the frames at job.frames. With 10 frames left and 40 groups available, only 10 are
      // converted.
      if (groups > job.frames - frame) groups = job.frames - frame;
      // The right channel's frames start right_offset elements into the same buffer.
      float* right = L == Layout::KeptStereo ? job.buffer + job.right_offset + frame : nullptr;
      Groups(work, groups, job.buffer + frame, right, result.peak);
      frame += groups;
      // A trailing partial group left when the data run out makes no frame.
      carried = available - groups * group_bytes;
      // Leftover bytes reach a whole group only when the cap above cut the groups short.
      if (carried >= group_bytes) break;  // every frame is written; the rest is surplus
      // The source and destination can overlap, hence memmove.
      if (carried != 0) std::memmove(work, work + groups * group_bytes, carried);
    }
    result.frames_written = frame;
    return result;
  }
};

using MemberFn = ConversionResult (*)(const ConversionJob&);

template <class E, int N>
constexpr MemberFn Pick(Layout layout, bool peak) {
  switch (layout) {
    case Layout::Mono:
      return peak ? &Member<E, N, Layout::Mono, true>::Run : &Member<E, N, Layout::Mono, false>::Run;
    case Layout::KeptStereo:
      return peak ? &Member<E, N, Layout::KeptStereo, true>::Run
                  : &Member<E, N, Layout::KeptStereo, false>::Run;
    default:
      return peak ? &Member<E, N, Layout::MixedStereo, true>::Run
                  : &Member<E, N, Layout::MixedStereo, false>::Run;
  }
}

template <class E>
MemberFn PickFactor(int n, Layout layout, bool peak) {
  switch (n) {
    case 1: return Pick<E, 1>(layout, peak);
    case 2: return Pick<E, 2>(layout, peak);
    case 4: return Pick<E, 4>(layout, peak);
    case 8: return Pick<E, 8>(layout, peak);
    case 16: return Pick<E, 16>(layout, peak);
    default: return nullptr;
  }
}

// Any channel count other than 1 picks a stereo layout here; ConvertSamples rejects counts other
// than 1 and 2 afterwards.
MemberFn PickMember(const ConversionJob& job) {
  const Layout layout = job.channels == 1 ? Layout::Mono
                        : job.keep_stereo ? Layout::KeptStereo
                                          : Layout::MixedStereo;
  switch (job.encoding) {
    case SampleEncoding::Pcm16: return PickFactor<Pcm16>(job.decimation, layout, job.track_peak);
    case SampleEncoding::Pcm24: return PickFactor<Pcm24>(job.decimation, layout, job.track_peak);
    case SampleEncoding::Pcm32: return PickFactor<Pcm32>(job.decimation, layout, job.track_peak);
    case SampleEncoding::Float32:
      return PickFactor<Float32>(job.decimation, layout, job.track_peak);
  }
  // Reached only by an encoding value outside the enum.
  return nullptr;
}

}  // namespace

ConversionResult ConvertSamples(const ConversionJob& job) {
  const MemberFn member = PickMember(job);
  // A decimation that isn't 1, 2, 4, 8 or 16, or any missing pointer, gives an all-zero result
  // without reading anything.
  if (!member || !job.read || !job.buffer || !job.work) return ConversionResult{};
  if (job.channels != 1 && job.channels != 2) return ConversionResult{};
  return member(job);
}
