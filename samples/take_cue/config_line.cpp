/*
 * Reads config.txt's first line in chunks of at most 256 bytes. Reading stops at a line feed, at a
 * short or failed read, or after 512 bytes in all.
 */
#include "samples/take_cue/config_line.h"

#include <cstdint>

namespace take_cue {

std::string ReadConfigLine(HFILE file) {
  std::string line;
  char chunk[256];
  bool ended = false;
  while (!ended && line.size() < kConfigLineBytes) {
    const std::size_t room = kConfigLineBytes - line.size();
    const auto want = static_cast<std::uint32_t>(room < sizeof chunk ? room : sizeof chunk);
    const std::uint32_t n = _lread(file, chunk, want);
    // A count above want is taken as a failed read and ends the line.
    if (n == 0 || n > want) break;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (chunk[i] == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ended = true;
        break;
      }
      line += chunk[i];
    }
    if (n < want) break;
  }
  const std::size_t end = line.find('\0');
  if (end != std::string::npos) line.resize(end);
  return line;
}

}  // namespace take_cue
