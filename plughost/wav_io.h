// WAV files for the command line where libsndfile is not at hand (the Windows build): a
// reader of RIFF/WAVE PCM 8 to 32 bit and float 32 or 64 bit samples, converted to float as
// libsndfile converts them, and a writer of 32-bit float files laid out as libsndfile lays
// them out (fmt, fact, PEAK and data chunks), so both builds write the same file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plughost::wav {

class Reader {
 public:
  Reader() = default;
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // False with a one-line reason in `error` when the file is no WAV file this reads.
  bool Open(const std::string& path, std::string* error);
  int channels() const { return channels_; }
  int rate() const { return rate_; }
  int64_t frames() const { return frames_; }
  // Up to `count` frames, interleaved, as float; the number read (0 at the end).
  int64_t ReadFloat(float* out, int64_t count);

 private:
  std::FILE* file_ = nullptr;
  int channels_ = 0, rate_ = 0, bits_ = 0;
  bool is_float_ = false;
  int64_t frames_ = 0, position_ = 0;
  std::vector<unsigned char> bytes_;
};

class Writer {
 public:
  Writer() = default;
  ~Writer();  // closes
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool Open(const std::string& path, int channels, int rate);
  // The same into a file already open for writing (null: false), which Close closes.
  bool Open(std::FILE* file, int channels, int rate);
  // Writes `count` interleaved frames; false when the file cannot take them.
  bool WriteFloat(const float* frames, int64_t count);
  // Rewrites the header with the final sizes and peaks and closes; false on a write error.
  bool Close();

 private:
  bool WriteHeader();
  std::FILE* file_ = nullptr;
  int channels_ = 0, rate_ = 0;
  int64_t frames_ = 0;
  std::vector<float> peak_;
  std::vector<uint32_t> peak_frame_;
  uint32_t timestamp_ = 0;
  bool failed_ = false;
};

}  // namespace plughost::wav
