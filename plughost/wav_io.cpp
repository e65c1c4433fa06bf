#include "plughost/wav_io.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

namespace plughost::wav {
namespace {

uint32_t U32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void PutU32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutU16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void PutFloat(std::string& s, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  PutU32(s, bits);
}

constexpr uint16_t kFormatPcm = 1, kFormatFloat = 3, kFormatExtensible = 0xFFFE;

}  // namespace

// ---- Reader ------------------------------------------------------------------------------

Reader::~Reader() {
  if (file_) std::fclose(file_);
}

bool Reader::Open(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    if (file_) std::fclose(file_);
    file_ = nullptr;
    return false;
  };
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) return fail("cannot open the file");
  unsigned char head[12];
  if (std::fread(head, 1, 12, file_) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return fail("not a RIFF/WAVE file");
  bool have_format = false;
  uint16_t format = 0;
  int block_align = 0;
  for (;;) {
    unsigned char chunk[8];
    if (std::fread(chunk, 1, 8, file_) != 8) return fail(have_format ? "no data chunk" : "no fmt chunk");
    const uint32_t size = U32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || size > 1024) return fail("bad fmt chunk");
      unsigned char fmt[1024];
      if (std::fread(fmt, 1, size, file_) != size) return fail("bad fmt chunk");
      format = U16(fmt);
      channels_ = U16(fmt + 2);
      rate_ = static_cast<int>(U32(fmt + 4));
      block_align = U16(fmt + 12);
      bits_ = U16(fmt + 14);
      if (format == kFormatExtensible) {
        if (size < 40) return fail("bad fmt chunk");
        format = U16(fmt + 24);  // the sub-format GUID's first word
      }
      have_format = true;
      if (size & 1) std::fseek(file_, 1, SEEK_CUR);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_format) return fail("no fmt chunk before the data");
      if (format != kFormatPcm && format != kFormatFloat) return fail("sample format " + std::to_string(format) + " is not read here");
      is_float_ = format == kFormatFloat;
      const bool bits_ok = is_float_ ? (bits_ == 32 || bits_ == 64) : (bits_ == 8 || bits_ == 16 || bits_ == 24 || bits_ == 32);
      if (!bits_ok || channels_ < 1 || block_align != channels_ * bits_ / 8)
        return fail("unsupported sample layout");
      // A data size past the file's end (a take cut short) counts the frames that are there.
      const long start = std::ftell(file_);
      std::fseek(file_, 0, SEEK_END);
      const long end = std::ftell(file_);
      std::fseek(file_, start, SEEK_SET);
      const int64_t available = end > start ? end - start : 0;
      const int64_t bytes = std::min<int64_t>(size, available);
      frames_ = bytes / block_align;
      return true;
    } else {
      if (std::fseek(file_, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) return fail("bad chunk");
    }
  }
}

int64_t Reader::ReadFloat(float* out, int64_t count) {
  if (!file_) return 0;
  count = std::min(count, frames_ - position_);
  if (count <= 0) return 0;
  const std::size_t width = static_cast<std::size_t>(bits_ / 8);
  const std::size_t samples = static_cast<std::size_t>(count) * static_cast<std::size_t>(channels_);
  bytes_.resize(samples * width);
  const std::size_t got = std::fread(bytes_.data(), width * static_cast<std::size_t>(channels_),
                                     static_cast<std::size_t>(count), file_);
  const std::size_t n = got * static_cast<std::size_t>(channels_);
  const unsigned char* p = bytes_.data();
  for (std::size_t i = 0; i < n; ++i, p += width) {
    float v = 0;
    if (is_float_) {
      if (bits_ == 32) {
        const uint32_t b = U32(p);
        std::memcpy(&v, &b, 4);
      } else {
        const uint64_t b = static_cast<uint64_t>(U32(p)) | static_cast<uint64_t>(U32(p + 4)) << 32;
        double d;
        std::memcpy(&d, &b, 8);
        v = static_cast<float>(d);
      }
    } else if (bits_ == 8) {
      v = static_cast<float>(static_cast<int>(p[0]) - 128) * (1.0f / 0x80);
    } else {
      // The sample placed in the top bits of a 32-bit word, scaled by 2^-31: exact for 8 to
      // 24 bits, rounded to float once for 32.
      uint32_t word = 0;
      for (std::size_t b = 0; b < width; ++b) word |= static_cast<uint32_t>(p[b]) << (8 * (4 - width + b));
      v = static_cast<float>(static_cast<int32_t>(word)) * (1.0f / 2147483648.0f);
    }
    out[i] = v;
  }
  position_ += static_cast<int64_t>(got);
  return static_cast<int64_t>(got);
}

// ---- Writer ------------------------------------------------------------------------------

Writer::~Writer() { Close(); }

bool Writer::Open(const std::string& path, int channels, int rate) {
  return Open(std::fopen(path.c_str(), "wb"), channels, rate);
}

bool Writer::Open(std::FILE* file, int channels, int rate) {
  file_ = file;
  if (!file_) return false;
  channels_ = channels;
  rate_ = rate;
  frames_ = 0;
  peak_.assign(static_cast<std::size_t>(channels), 0.0f);
  peak_frame_.assign(static_cast<std::size_t>(channels), 0);
  timestamp_ = static_cast<uint32_t>(std::time(nullptr));
  failed_ = !WriteHeader();
  return !failed_;
}

// RIFF, "fmt " (float, 16 bytes), "fact" (frames), "PEAK" (version 1, time stamp, the
// largest magnitude of each channel and its frame), "data".
bool Writer::WriteHeader() {
  const uint32_t data_bytes = static_cast<uint32_t>(frames_ * channels_ * 4);
  const uint32_t peak_bytes = 8 + 8 * static_cast<uint32_t>(channels_);
  std::string h = "RIFF";
  PutU32(h, 4 + (8 + 16) + (8 + 4) + (8 + peak_bytes) + 8 + data_bytes);
  h += "WAVEfmt ";
  PutU32(h, 16);
  PutU16(h, kFormatFloat);
  PutU16(h, static_cast<uint16_t>(channels_));
  PutU32(h, static_cast<uint32_t>(rate_));
  PutU32(h, static_cast<uint32_t>(rate_ * channels_ * 4));
  PutU16(h, static_cast<uint16_t>(channels_ * 4));
  PutU16(h, 32);
  h += "fact";
  PutU32(h, 4);
  PutU32(h, static_cast<uint32_t>(frames_));
  h += "PEAK";
  PutU32(h, peak_bytes);
  PutU32(h, 1);
  PutU32(h, timestamp_);
  for (int c = 0; c < channels_; ++c) {
    PutFloat(h, peak_[static_cast<std::size_t>(c)]);
    PutU32(h, peak_frame_[static_cast<std::size_t>(c)]);
  }
  h += "data";
  PutU32(h, data_bytes);
  return std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h.data(), 1, h.size(), file_) == h.size();
}

bool Writer::WriteFloat(const float* frames, int64_t count) {
  if (!file_ || failed_) return false;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(count * channels_) * 4);
  for (int64_t f = 0; f < count; ++f)
    for (int c = 0; c < channels_; ++c) {
      const float v = frames[f * channels_ + c];
      const float magnitude = std::fabs(v);
      if (magnitude > peak_[static_cast<std::size_t>(c)]) {
        peak_[static_cast<std::size_t>(c)] = magnitude;
        peak_frame_[static_cast<std::size_t>(c)] = static_cast<uint32_t>(frames_ + f);
      }
      PutFloat(bytes, v);
    }
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    failed_ = true;
    return false;
  }
  frames_ += count;
  return true;
}

bool Writer::Close() {
  if (!file_) return !failed_;
  if (!failed_) failed_ = !WriteHeader();
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

}  // namespace plughost::wav
