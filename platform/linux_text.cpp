// WideCharToMultiByte and MultiByteToWideChar stand-ins with Latin-1 as the ANSI code page.
#include "platform/win_text.h"

int WideCharToMultiByte(unsigned code_page, std::uint32_t flags, const WCHAR* wide,
                        int wide_count, char* out, int out_bytes, const char* default_char,
                        BOOL* used_default) {
  if (!wide || code_page != CP_ACP || out_bytes < 0 || (out_bytes > 0 && !out)) return 0;
  std::int64_t count = wide_count;
  if (wide_count < 0) {
    count = 0;
    while (wide[count] != L'\0') ++count;
    ++count;  // the terminator is converted too
  }
  if (used_default) *used_default = 0;
  const char fallback = default_char ? *default_char : '?';
  if (out_bytes == 0) return static_cast<int>(count);
  for (std::int64_t i = 0; i < count; ++i) {
    if (i >= out_bytes) return 0;  // ERROR_INSUFFICIENT_BUFFER
    const auto c = static_cast<std::uint32_t>(wide[i]);
    if (c > 0xFF) {
      out[i] = fallback;
      if (used_default) *used_default = 1;
    } else {
      out[i] = static_cast<char>(c);
    }
  }
  return static_cast<int>(count);
}

int MultiByteToWideChar(unsigned code_page, std::uint32_t flags, const char* bytes,
                        int byte_count, WCHAR* out, int out_count) {
  if (!bytes || code_page != CP_ACP || out_count < 0 || (out_count > 0 && !out)) return 0;
  std::int64_t count = byte_count;
  if (byte_count < 0) {
    count = 0;
    while (bytes[count] != '\0') ++count;
    ++count;  // the terminator is converted too
  }
  if (out_count == 0) return static_cast<int>(count);
  for (std::int64_t i = 0; i < count; ++i) {
    if (i >= out_count) return 0;  // ERROR_INSUFFICIENT_BUFFER
    out[i] = static_cast<WCHAR>(static_cast<unsigned char>(bytes[i]));
  }
  return static_cast<int>(count);
}
