// Builds WAV files byte by byte for the reader tests: any chunks in any order, honest or
// lying sizes, with or without pad bytes.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace wavtest {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void PutId(Bytes& b, const std::string& id) {
  for (int i = 0; i < 4; ++i) b.push_back(i < static_cast<int>(id.size()) ? id[i] : ' ');
}

// Sample data, little-endian, channels already interleaved by the caller.
inline Bytes Pcm16(const std::vector<int>& samples) {
  Bytes b;
  for (int s : samples) Put16(b, static_cast<std::uint16_t>(s));
  return b;
}
inline Bytes Pcm24(const std::vector<int>& samples) {
  Bytes b;
  for (int s : samples) {
    const auto u = static_cast<std::uint32_t>(s);
    b.push_back(static_cast<std::uint8_t>(u));
    b.push_back(static_cast<std::uint8_t>(u >> 8));
    b.push_back(static_cast<std::uint8_t>(u >> 16));
  }
  return b;
}
inline Bytes Pcm32(const std::vector<std::int64_t>& samples) {
  Bytes b;
  for (auto s : samples) Put32(b, static_cast<std::uint32_t>(s));
  return b;
}
inline Bytes Float32(const std::vector<float>& samples) {
  Bytes b;
  for (float s : samples) {
    std::uint32_t bits;
    std::memcpy(&bits, &s, 4);
    Put32(b, bits);
  }
  return b;
}

struct SmplLoop {
  std::uint32_t type = 0;  // bit 0: alternating
  std::uint32_t start = 0;
  std::uint32_t last = 0;  // inclusive
  std::uint32_t fraction = 0;
};

class WavBuilder {
 public:
  // A RIFF header with form type `form`; its size word is filled in by Bytes().
  explicit WavBuilder(std::string form = "WAVE") : form_(std::move(form)) {}

  // A chunk with its true size, followed by a pad byte when odd (unless `pad` is false).
  WavBuilder& Chunk(const std::string& id, const Bytes& body, bool pad = true) {
    return ChunkSized(id, static_cast<std::uint32_t>(body.size()), body, pad);
  }
  // A chunk whose size word says `size`, whatever the body holds.
  WavBuilder& ChunkSized(const std::string& id, std::uint32_t size, const Bytes& body,
                         bool pad = true) {
    PutId(body_, id);
    Put32(body_, size);
    body_.insert(body_.end(), body.begin(), body.end());
    if (pad && (body.size() & 1)) body_.push_back(0);
    return *this;
  }
  WavBuilder& Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                  std::uint16_t bits, std::size_t body_bytes = 16) {
    Bytes b;
    Put16(b, tag);
    Put16(b, channels);
    Put32(b, rate);
    const std::uint16_t block = static_cast<std::uint16_t>(channels * (bits / 8));
    Put32(b, rate * block);
    Put16(b, block);
    Put16(b, bits);
    b.resize(body_bytes, 0);  // an 18-byte body carries cbSize 0; shorter ones are cut
    return Chunk("fmt ", b);
  }
  WavBuilder& Data(const Bytes& samples, bool pad = true) { return Chunk("data", samples, pad); }
  WavBuilder& Znlp(std::int32_t play_start, std::int32_t play_end, std::int32_t loop_start,
                   std::int32_t loop_end, std::uint32_t fraction, std::uint32_t mode,
                   std::size_t body_bytes = 24) {
    Bytes b;
    for (std::uint32_t w : {static_cast<std::uint32_t>(play_start), static_cast<std::uint32_t>(play_end),
                            static_cast<std::uint32_t>(loop_start), static_cast<std::uint32_t>(loop_end),
                            fraction, mode})
      Put32(b, w);
    b.resize(body_bytes, 0);
    return Chunk("ZNlp", b);
  }
  // A sampler chunk with `loops`; `count` overrides the loop count word when not -1.
  WavBuilder& Smpl(const std::vector<SmplLoop>& loops, std::int64_t count = -1,
                   std::size_t body_bytes = 0) {
    Bytes b;
    for (int i = 0; i < 7; ++i) Put32(b, 0);  // maker .. SMPTE offset
    Put32(b, count >= 0 ? static_cast<std::uint32_t>(count) : static_cast<std::uint32_t>(loops.size()));
    Put32(b, 0);                              // sampler data
    std::uint32_t id = 0;
    for (const SmplLoop& l : loops) {
      Put32(b, id++);
      Put32(b, l.type);
      Put32(b, l.start);
      Put32(b, l.last);
      Put32(b, l.fraction);
      Put32(b, 0);
    }
    if (body_bytes) b.resize(body_bytes, 0);
    return Chunk("smpl", b);
  }
  // Raw bytes after everything so far (a truncated chunk, trailing junk).
  WavBuilder& Raw(const Bytes& bytes) {
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
  }

  Bytes Build() const {
    Bytes out;
    PutId(out, "RIFF");
    Put32(out, static_cast<std::uint32_t>(body_.size() + 4));
    PutId(out, form_);
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
  }

 private:
  std::string form_;
  Bytes body_;
};

}  // namespace wavtest
