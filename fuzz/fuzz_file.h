// One file per fuzzing process that each input is written to, so the code under test
// reads it through the same file calls as in the modules.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// The file's path, removed when the process ends.
struct InputFile {
  explicit InputFile(const char* extension)
      // In memory where the system offers it: a disk file costs more than the read itself.
      : path(std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/fuzz_input_" +
             std::to_string(getpid()) + "." + extension) {}
  ~InputFile() { unlink(path.c_str()); }
  const std::string path;
};

inline const std::string& InputPath(const char* extension) {
  static const InputFile file(extension);
  return file.path;
}

inline const std::string& WriteInput(const std::uint8_t* data, std::size_t size, const char* extension) {
  const std::string& path = InputPath(extension);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

}  // namespace fuzz
