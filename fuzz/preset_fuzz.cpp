// The preset reader over any text: nineteen numbers read in order as a load reads them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "reverb/preset_vault/preset_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
  if (!f) return 0;
  preset_vault::NumberReader reader(f);
  bool failed = false;
  for (int row = 0; row < 16; ++row) {
    float v = 0.0f;
    const bool ok = reader.ReadFloat(&v);
    if (failed && ok) std::abort();  // once a read fails, every later read fails
    failed = !ok;
  }
  int32_t n = 0;
  for (int row = 16; row < 19; ++row) {
    const bool ok = reader.ReadInt(&n);
    if (failed && ok) std::abort();
    failed = !ok;
  }
  std::fclose(f);
  return 0;
}
