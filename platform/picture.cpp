// Pictures of painted controls: the matte of two paints and a plain PNG writer, shared by
// both builds (the Windows paint writes its PNG with them; Linux tests them).
#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/test_surface.h"

namespace platform {

std::string MatteRgba(const std::uint32_t* over_black, const std::uint32_t* over_white,
                      std::size_t count) {
  std::string rgba(count * 4, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    // Over black a channel is a * c; over white a * c + (1 - a) * 255.
    int black[3], spread = 0;
    for (int k = 0; k < 3; ++k) {
      const int shift = 16 - 8 * k;
      black[k] = static_cast<int>((over_black[i] >> shift) & 0xFF);
      spread += static_cast<int>((over_white[i] >> shift) & 0xFF) - black[k];
    }
    const int alpha = std::clamp(255 - (spread + 1) / 3, 0, 255);
    if (alpha == 0) continue;
    for (int k = 0; k < 3; ++k)
      rgba[i * 4 + k] = static_cast<char>(std::min(255, (black[k] * 255 + alpha / 2) / alpha));
    rgba[i * 4 + 3] = static_cast<char>(alpha);
  }
  return rgba;
}

namespace {

std::uint32_t Crc32(const std::string& bytes, std::uint32_t crc = 0) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void PutBig32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBig32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  PutBig32(out, Crc32(body));
}

// A zlib stream of stored deflate blocks.
std::string Stored(const std::string& raw) {
  std::string out = "\x78\x01";
  std::uint32_t a = 1, b = 0;  // Adler-32
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  std::size_t pos = 0;
  do {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
    out += static_cast<char>(pos + n == raw.size() ? 1 : 0);  // final block flag
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out.append(raw, pos, n);
    pos += n;
  } while (pos < raw.size());
  PutBig32(out, (b << 16) | a);
  return out;
}

}  // namespace

bool WriteRgbaPng(const std::string& path, int width, int height, const std::string& rgba) {
  if (width < 1 || height < 1 ||
      rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
    return false;
  return WriteRgbaPng(std::fopen(path.c_str(), "wb"), width, height, rgba);
}

bool WriteRgbaPng(std::FILE* f, int width, int height, const std::string& rgba) {
  if (!f) return false;
  if (width < 1 || height < 1 ||
      rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    std::fclose(f);
    return false;
  }
  std::string header;
  PutBig32(header, static_cast<std::uint32_t>(width));
  PutBig32(header, static_cast<std::uint32_t>(height));
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
  std::string raw;
  raw.reserve(rgba.size() + static_cast<std::size_t>(height));
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // filter: none
    raw.append(rgba, y * row, row);
  }
  std::string file = "\x89PNG\r\n\x1a\n";
  PutChunk(file, "IHDR", header);
  PutChunk(file, "IDAT", Stored(raw));
  PutChunk(file, "IEND", "");
  const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  return std::fclose(f) == 0 && written;
}

}  // namespace platform
