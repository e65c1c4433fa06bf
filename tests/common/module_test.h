// Helpers the module test suites share.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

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

// An instance at this rate and block size, opened (the host's events at open included).
inline std::unique_ptr<plughost::Instance> OpenInstance(std::shared_ptr<plughost::Library> lib,
                                                        float rate, int32_t block,
                                                        plughost::Options options = {}) {
  auto inst = std::make_unique<plughost::Instance>(std::move(lib), options);
  inst->SetSampleRate(rate);
  inst->SetBlockSize(block);
  inst->Open();
  return inst;
}

// Folder names that, each with one separator before it, add up to `chars` characters (at
// least 2): padding that brings a full path to an exact length, in components of at most
// 100 characters that any file system takes.
inline std::vector<std::string> PathPadding(std::size_t chars) {
  std::vector<std::string> parts;
  const std::size_t count = (chars + 100) / 101;
  for (std::size_t i = 0; i < count; ++i)
    parts.push_back(std::string(chars / count + (i < chars % count ? 1 : 0) - 1, 'd'));
  return parts;
}

// The regular files below `folder`, by their paths relative to it.
inline std::set<std::string> FilesUnder(const std::string& folder) {
  std::set<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files.insert(std::filesystem::relative(e.path(), folder).string());
  return files;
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

// One expected pin row of an audio part (audio index = row; a bound member).
struct PinExpect {
  int row;
  const char* name;
  int32_t dir, type;
  const char* def;     // null: no default text
  const char* detail;  // null: no detail text
  int32_t flags = 0;
};

inline void ExpectAudioRows(const std::vector<plughost::PinRow>& rows,
                            std::initializer_list<PinExpect> expected) {
  for (const PinExpect& e : expected) {
    ASSERT_LT(static_cast<std::size_t>(e.row), rows.size()) << e.name;
    const plughost::PinRow& r = rows[e.row];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(r.name, e.name);
    EXPECT_EQ(r.direction, e.dir);
    EXPECT_EQ(r.data_type, e.type);
    EXPECT_EQ(r.flags, e.flags);
    EXPECT_EQ(r.audio_index, e.row);
    EXPECT_NE(r.bound, nullptr);
    EXPECT_EQ(r.has_default, e.def != nullptr);
    if (e.def) {
      EXPECT_EQ(r.default_text, e.def);
    }
    EXPECT_EQ(r.has_detail, e.detail != nullptr);
    if (e.detail) {
      EXPECT_EQ(r.detail, e.detail);
    }
  }
}

// A stored value for an input named as the module names it; `nth` tells apart inputs that
// share a name.
struct Setting {
  const char* pin;
  double value;
  int nth = 0;
};

// The row of the nth input of that name.
inline int Input(const plughost::Instance& inst, const char* name, int nth = 0) {
  for (const plughost::PinRow& r : inst.Rows())
    if (r.direction == DR_IN && r.name == name && nth-- == 0) return r.row;
  ADD_FAILURE() << "no input " << name;
  return 0;
}

}  // namespace testkit
