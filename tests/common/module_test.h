// Helpers the module test suites share.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "plughost/plughost.h"

namespace testkit {

// The module library, loaded once per test program (the host loads a library once and
// makes every instance from it); a load failure fails the calling test.
inline std::shared_ptr<plughost::Library> LoadModule(const std::string& name) {
  static std::map<std::string, std::shared_ptr<plughost::Library>> loaded;
  auto& lib = loaded[name];
  if (!lib) {
    std::string error;
    lib = plughost::Library::Load(name, &error);
    EXPECT_TRUE(lib) << error;
  }
  return lib;
}

inline uint32_t Bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Deterministic noise in -0.5 … 0.5 by clock.
inline float Noise(int64_t clock, uint32_t salt) {
  uint32_t x = static_cast<uint32_t>(clock) * 2654435761u ^ salt;
  x ^= x >> 15;
  x *= 2246822519u;
  x ^= x >> 13;
  return static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
}

}  // namespace testkit
