// The first line of take_cue's config.txt, as a text-mode read gives it, read with a
// bound: the file is read on the audio thread, so a huge line must not stall it.
#pragma once
#include <cstddef>
#include <string>

#include "platform/win_files.h"

namespace take_cue {

// Bytes of the file looked at, at most: more than the 300-byte path buffer the folder
// could ever be used through.
inline constexpr std::size_t kConfigLineBytes = 512;

// Up to the first line feed (a carriage return right before it dropped), the end of the
// file or kConfigLineBytes bytes, whichever comes first; read as a C text, up to a '\0'.
std::string ReadConfigLine(HFILE file);

}  // namespace take_cue
