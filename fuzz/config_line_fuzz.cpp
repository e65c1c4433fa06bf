// take_cue's config.txt line through the platform's file calls: never more than the bound,
// never a line end in it.
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_file.h"
#include "platform/win_files.h"
#include "samples/take_cue/config_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::InputFile input(data, size, "C:\\fuzz\\config.txt");
  const HFILE file = _lopen(input.path(), OF_READ);
  if (file == HFILE_ERROR) std::abort();
  const std::string line = take_cue::ReadConfigLine(file);
  _lclose(file);
  if (line.size() > take_cue::kConfigLineBytes) std::abort();
  if (line.find('\n') != std::string::npos || line.find('\0') != std::string::npos) std::abort();
  return 0;
}
