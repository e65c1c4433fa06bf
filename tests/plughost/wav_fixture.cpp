// Writes the WAV files the command-line tests feed to render, byte by byte, where no tool
// on the machine writes them as wanted:
//   wav_fixture non-finite FILE  32-bit float stereo, 0.1 s of a 0.3 sine at 44.1 kHz,
//                                NaN in both channels of frame 1000 and +Inf in the
//                                left channel of frame 2000: 3 samples not finite
//   wav_fixture extensible FILE  24-bit PCM stereo, 0.5 s of a 330 Hz sine, its format
//                                written as WAVE_FORMAT_EXTENSIBLE (tag 0xFFFE), as sox
//                                and several editors write 24-bit files
//   wav_fixture plain FILE       the same samples with the plain PCM tag 1
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

void U16(std::vector<unsigned char>& b, unsigned v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void U32(std::vector<unsigned char>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}
void Tag(std::vector<unsigned char>& b, const char* four) { b.insert(b.end(), four, four + 4); }

// RIFF/WAVE with one fmt chunk (tag, channels, rate, bits; `extensible` adds the 22 bytes
// of WAVE_FORMAT_EXTENSIBLE with the sub-format of tag `sub_tag`) and the data.
std::vector<unsigned char> Wave(unsigned tag, unsigned sub_tag, unsigned channels, uint32_t rate,
                                unsigned bits, const std::vector<unsigned char>& data) {
  const bool extensible = tag == 0xFFFE;
  std::vector<unsigned char> fmt;
  U16(fmt, tag);
  U16(fmt, channels);
  U32(fmt, rate);
  U32(fmt, rate * channels * bits / 8);
  U16(fmt, channels * bits / 8);
  U16(fmt, bits);
  if (extensible) {
    U16(fmt, 22);
    U16(fmt, bits);            // valid bits
    U32(fmt, channels == 2 ? 3 : 4);  // front left and right; front centre
    U16(fmt, sub_tag);         // the GUID's first two bytes carry the plain tag
    const unsigned char rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), rest, rest + sizeof rest);
  }
  std::vector<unsigned char> b;
  Tag(b, "RIFF");
  U32(b, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + data.size() + (data.size() & 1)));
  Tag(b, "WAVE");
  Tag(b, "fmt ");
  U32(b, static_cast<uint32_t>(fmt.size()));
  b.insert(b.end(), fmt.begin(), fmt.end());
  Tag(b, "data");
  U32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() & 1) b.push_back(0);
  return b;
}

std::vector<unsigned char> NonFinite() {
  constexpr int kFrames = 4410;
  std::vector<unsigned char> data;
  for (int k = 0; k < kFrames; ++k)
    for (int c = 0; c < 2; ++c) {
      float v = 0.3f * static_cast<float>(std::sin(2 * M_PI * 440.0 * k / 44100.0));
      if (k == 1000) v = std::numeric_limits<float>::quiet_NaN();
      if (k == 2000 && c == 0) v = std::numeric_limits<float>::infinity();
      uint32_t bits;
      std::memcpy(&bits, &v, 4);
      U32(data, bits);
    }
  return Wave(3, 0, 2, 44100, 32, data);
}

std::vector<unsigned char> Sine24(unsigned tag) {
  constexpr int kFrames = 22050;
  std::vector<unsigned char> data;
  for (int k = 0; k < kFrames; ++k) {
    const auto v = static_cast<int32_t>(std::lround(0.5 * 8388607 * std::sin(2 * M_PI * 330.0 * k / 44100.0)));
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 3; ++i) data.push_back((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  }
  return Wave(tag, 1, 2, 44100, 24, data);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: wav_fixture non-finite|extensible|plain FILE\n");
    return 2;
  }
  const std::string kind = argv[1];
  std::vector<unsigned char> bytes;
  if (kind == "non-finite") bytes = NonFinite();
  else if (kind == "extensible") bytes = Sine24(0xFFFE);
  else if (kind == "plain") bytes = Sine24(1);
  else {
    std::fprintf(stderr, "wav_fixture: unknown kind '%s'\n", argv[1]);
    return 2;
  }
  FILE* f = std::fopen(argv[2], "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "wav_fixture: cannot write '%s'\n", argv[2]);
    return 1;
  }
  return 0;
}
