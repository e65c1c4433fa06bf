// Each input as a file that the code under test opens by name and reads through the same
// file calls as in the modules. The platform of the fuzzing build serves it from memory:
// a disk write and read per input would cost several times the reading under test.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/test_control.h"

namespace fuzz {

// The path serves `data` while this lives; nothing of it is on disk.
class InputFile {
 public:
  InputFile(const std::uint8_t* data, std::size_t size, const char* path) : path_(path) {
    platform::test::SetMemoryFile(path, data, size);
  }
  ~InputFile() { platform::test::ClearMemoryFile(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const char* path() const { return path_; }

 private:
  const char* path_;
};

}  // namespace fuzz
