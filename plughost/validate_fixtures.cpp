// The files a sweep offers its modules: generated samples, files that are no samples and
// preset files for the dialogs, all in a fresh temporary folder.
#ifdef _WIN32
#include "platform/win_base.h"
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "plughost/validate_sweep.h"

namespace plughost::sweep {
namespace {

void PutU32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutU16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}

// A small RIFF/WAVE file: format 1 (PCM 16 or 24 bit) or 3 (float), an optional
// standard loop chunk.
std::string MakeWav(int channels, int bits, bool is_float, uint32_t rate, int frames, bool loop) {
  std::string data;
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      const double v = 0.8 * std::sin(6.283185307179586 * (f * (c + 1)) / 37.0);
      if (is_float) {
        float x = static_cast<float>(v);
        uint32_t bits32;
        std::memcpy(&bits32, &x, 4);
        PutU32(data, bits32);
      } else if (bits == 16) {
        PutU16(data, static_cast<uint16_t>(static_cast<int16_t>(v * 32767)));
      } else {
        const int32_t s = static_cast<int32_t>(v * 8388607);
        for (int i = 0; i < 3; ++i) data += static_cast<char>((s >> (8 * i)) & 0xFF);
      }
    }
  }
  std::string fmt;
  PutU16(fmt, is_float ? 3 : 1);
  PutU16(fmt, static_cast<uint16_t>(channels));
  PutU32(fmt, rate);
  const uint32_t align = static_cast<uint32_t>(channels * bits / 8);
  PutU32(fmt, rate * align);
  PutU16(fmt, static_cast<uint16_t>(align));
  PutU16(fmt, static_cast<uint16_t>(bits));
  std::string body = "WAVE";
  body += "fmt ";
  PutU32(body, static_cast<uint32_t>(fmt.size()));
  body += fmt;
  if (loop) {
    std::string smpl(36, '\0');
    PutU32(smpl, 1);  // one loop
    PutU32(smpl, 0);
    PutU32(smpl, 0);  // cue id
    PutU32(smpl, 0);  // forward
    PutU32(smpl, static_cast<uint32_t>(frames / 4));
    PutU32(smpl, static_cast<uint32_t>(frames - frames / 8));
    PutU32(smpl, 0);
    PutU32(smpl, 0);
    body += "smpl";
    PutU32(body, static_cast<uint32_t>(smpl.size()));
    body += smpl;
  }
  body += "data";
  PutU32(body, static_cast<uint32_t>(data.size()));
  body += data;
  std::string file = "RIFF";
  PutU32(file, static_cast<uint32_t>(body.size()));
  return file + body;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

// ---- Temporary folder -------------------------------------------------------------------

namespace {

#ifdef _WIN32
bool ProcessAlive(long pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
  const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return alive;
}
long ProcessId() { return static_cast<long>(GetCurrentProcessId()); }
std::string DefaultTempBase() {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  return ec ? std::string(".") : base.string();
}
// A new folder named `pattern` with its trailing XXXXXX made unique; false when none can be made.
bool MakeUniqueFolder(std::string& pattern) {
  const std::size_t at = pattern.size() - 6;
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned long long seed = GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 20);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    unsigned long long n = seed + static_cast<unsigned long long>(attempt) * 7919;
    for (int i = 0; i < 6; ++i) {
      pattern[at + static_cast<std::size_t>(i)] = kDigits[n % 36];
      n /= 36;
    }
    if (CreateDirectoryA(pattern.c_str(), nullptr)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}
#else
bool ProcessAlive(long pid) { return !(kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH); }
long ProcessId() { return static_cast<long>(getpid()); }
std::string DefaultTempBase() {
  const char* env = std::getenv("TMPDIR");
  return env && *env ? env : "/tmp";
}
bool MakeUniqueFolder(std::string& pattern) {
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) return false;
  pattern = buffer.data();
  return true;
}
#endif

}  // namespace

// Folders of sweeps whose process has died (a crash ends a sweep before it can clean up).
void RemoveStaleFolders(const std::string& base) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string prefix = "plughost-validate-";
  for (const fs::directory_entry& e : fs::directory_iterator(base, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    if (pid <= 0 || *end != '-') continue;
    if (!ProcessAlive(pid)) fs::remove_all(e.path(), ec);
  }
}

std::string MakeTempFolder(const std::string& parent) {
  std::string base = parent.empty() ? DefaultTempBase() : parent;
  RemoveStaleFolders(base);
  std::string pattern = base + "/plughost-validate-" + std::to_string(ProcessId()) + "-XXXXXX";
  if (!MakeUniqueFolder(pattern)) return "";
  return pattern;
}

void FillTempFolder(Sweep& sw) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path files = fs::path(sw.temp) / "C" / "validate";
  fs::create_directories(files / "sub", ec);
  fs::create_directories(fs::path(sw.temp) / "presets", ec);
  struct Wav {
    const char* name;
    int channels, bits;
    bool is_float;
    uint32_t rate;
    int frames;
    bool loop;
  };
  static const Wav kWavs[] = {{"mono16.wav", 1, 16, false, 44100, 1000, false},
                              {"stereo_float.wav", 2, 32, true, 22050, 700, true},
                              {"stereo24.wav", 2, 24, false, 96000, 300, true},
                              {"tiny.wav", 1, 16, false, 8000, 1, false}};
  for (const Wav& w : kWavs) {
    WriteFile((files / w.name).string(), MakeWav(w.channels, w.bits, w.is_float, w.rate, w.frames, w.loop));
    sw.wav_names.push_back(sw.files + "\\" + w.name);
  }
  // Files that are there but are no samples.
  WriteFile((files / "empty.wav").string(), "");
  WriteFile((files / "garbage.wav").string(), std::string("RIFF\xFF\xFF\xFF\x7FWAVEfmt \x02\0\0\0", 20) + std::string(300, '\xEE'));
  std::string truncated = MakeWav(2, 16, false, 44100, 400, true);
  truncated.resize(truncated.size() / 2);
  WriteFile((files / "truncated.wav").string(), truncated);
  for (const char* bad : {"empty.wav", "garbage.wav", "truncated.wav"})
    sw.bad_wav_names.push_back(sw.files + "\\" + bad);
  // Dialog answers: presets to write and read, a file of junk, a name that is not there.
  const fs::path presets = fs::path(sw.temp) / "presets";
  WriteFile((presets / "junk.dlp").string(), "nan inf -inf 1e999 x\n\xFF\xFE 3.7\r\n" + std::string(2000, '9'));
  for (const char* name : {"a.dlp", "b.dlp", "junk.dlp", "missing.dlp"})
    sw.dialog_paths.push_back((presets / name).string());
}

}  // namespace plughost::sweep
