// plughost: the stand-in host on the command line.
//   plughost list
//   plughost info MODULE
//   plughost render MODULE [--in FILE.wav] --out FILE.wav [--rate HZ] [--block N]
//                          [--seconds S] [--set "PIN=VALUE"]... [--in-pins A,B] [--out-pins A,B]
//                          [--feed MODULE [--feed-set "PIN=VALUE"]... --feed-wire "OUT=IN"...]
//   plughost validate MODULE [--seed N] [--level 1..10] [--rate HZ] [--block N]
//                            [--pass normal|hostile|gui|lifecycle|recovery] [--hints FILE]
//   plughost paint MODULE --out FILE.png [--size WxH] [--set "PIN=VALUE"]...
//                         [--items "PIN=ITEMS"]... [--gdiplus] [--twin before|after]
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plughost/bank_slots.h"
#include "plughost/cli_args.h"
#include "plughost/cli_paint.h"
#include "plughost/file_identity.h"
#include "plughost/output_file.h"
#include "plughost/patch.h"
#include "plughost/plughost.h"
#include "plughost/render_levels.h"
#include "plughost/test_signal.h"
#include "plughost/validate.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "platform/win_base.h"
#include "plughost/wav_io.h"
#else
#include <sndfile.h>
#endif

using namespace plughost;

namespace {

struct Failure {
  std::string message;
};

[[noreturn]] void Fail(const std::string& message) { throw Failure{message}; }

// One line for each module and call that had a full path refused, however often, and one
// for each that got a path longer than its file calls take.
void ReportPathRefusals() {
  for (const PathRefusal& r : PathRefusals()) std::fprintf(stderr, "plughost: %s\n", r.Text().c_str());
  for (const LongFilePath& l : LongFilePaths()) std::fprintf(stderr, "plughost: %s\n", l.Text().c_str());
}

// One line for each module, call and file whose make, write or close failed while render
// watched them; true when there was any. The module went on without the file, so the run
// cannot be said to have done what it was asked.
bool ReportFailedFileCalls() {
  if (!WatchingFileCalls()) return false;
  const std::vector<FailedFileCall> failed = FailedFileCalls();
  for (const FailedFileCall& f : failed) std::fprintf(stderr, "plughost: %s\n", OneLine(f.Text()).c_str());
  return !failed.empty();
}

// Audio files: libsndfile on Linux; on Windows, where there is none, the host's own WAV
// reader and writer, which write the same file.
#ifdef _WIN32
class AudioIn {
 public:
  bool Open(const std::string& path, std::string* error) {
    if (!reader_.Open(path, error)) return false;
    channels = reader_.channels();
    frames = reader_.frames();
    return true;
  }
  int64_t Read(float* out, int64_t count) { return reader_.ReadFloat(out, count); }
  int channels = 0;
  int64_t frames = 0;

 private:
  wav::Reader reader_;
};

class AudioOut {
 public:
  bool Open(OutputFile& file, int channels, int rate, std::string* error) {
    if (writer_.Open(file.Stream(), channels, rate)) return true;
    *error = "cannot open the file";
    return false;
  }
  bool Write(const float* frames, int64_t count, std::string* error) {
    if (writer_.WriteFloat(frames, count)) return true;
    *error = "write failed";
    return false;
  }
  bool Close(std::string* error) {
    if (writer_.Close()) return true;
    *error = "write failed";
    return false;
  }

 private:
  wav::Writer writer_;
};
#else
class AudioIn {
 public:
  ~AudioIn() {
    if (file_) sf_close(file_);
  }
  bool Open(const std::string& path, std::string* error) {
    SF_INFO info{};
    file_ = sf_open(path.c_str(), SFM_READ, &info);
    if (!file_) {
      *error = sf_strerror(nullptr);
      return false;
    }
    channels = info.channels;
    frames = info.frames;
    return true;
  }
  int64_t Read(float* out, int64_t count) { return sf_readf_float(file_, out, count); }
  int channels = 0;
  int64_t frames = 0;

 private:
  SNDFILE* file_ = nullptr;
};

class AudioOut {
 public:
  ~AudioOut() {
    if (file_) sf_close(file_);
  }
  bool Open(OutputFile& file, int channels, int rate, std::string* error) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    file_ = sf_open(file.beside().c_str(), SFM_WRITE, &info);
    if (!file_) *error = sf_strerror(nullptr);
    return file_ != nullptr;
  }
  bool Write(const float* frames, int64_t count, std::string* error) {
    if (sf_writef_float(file_, frames, count) == count) return true;
    *error = sf_strerror(file_);
    return false;
  }
  bool Close(std::string* error) {
    if (file_) sf_close(file_);
    file_ = nullptr;
    return true;
  }

 private:
  SNDFILE* file_ = nullptr;
};
#endif

// A module that was given no file because its name was one the run keeps from the modules
// fails the run: the module did not do what it was asked.
void FailOnFileClash() {
  if (!AnyFileClash()) return;
  const std::vector<FileClash> clashes = FileClashes();
  Fail(clashes.front().Text());
}

const char* DirectionText(int32_t d) { return d == DR_OUT ? "out" : "in"; }

const char* TypeText(int32_t t) {
  switch (t) {
    case DT_CHOICE: return "choice";
    case DT_STRING: return "text";
    case DT_FLAG: return "flag";
    case DT_FSAMPLE: return "stream";
    case DT_FLOAT32: return "float";
    default: return "?";
  }
}

std::shared_ptr<Library> LoadOrFail(const std::string& name) {
  std::string error;
  auto lib = Library::Load(name, &error);
  if (!lib) Fail(error);
  return lib;
}

int List() {
  for (const std::string& name : ListModules()) {
    std::string error;
    auto lib = Library::Load(name, &error);
    if (!lib) {
      std::printf("%-16s (cannot load: %s)\n", name.c_str(), error.c_str());
      continue;
    }
    Instance inst(lib, Options{});
    std::printf("%-16s %3zu pins\n", name.c_str(), inst.Rows().size());
  }
  return 0;
}

std::string Quoted(bool has, const std::string& text) { return has ? "\"" + text + "\"" : "-"; }

int Info(const std::string& module) {
  auto lib = LoadOrFail(module);
  const Identity id = ReadIdentity(*lib);
  std::printf("name:         %s\n", id.wrote_name ? id.name.c_str() : "(not written)");
  std::printf("id:           %s\n", id.wrote_id ? id.id.c_str() : "(not written)");
  std::printf("about:        %s\n", id.wrote_about ? id.about.c_str() : "(not written)");
  if (id.wrote_module_flags) std::printf("module_flags: 0x%X\n", static_cast<unsigned>(id.module_flags));
  else std::printf("module_flags: (not written)\n");
  if (id.wrote_extra_flags) std::printf("extra_flags:  0x%X\n", static_cast<unsigned>(id.extra_flags));
  else std::printf("extra_flags:  (not written)\n");
  std::printf("kit_version:  %d\n", id.kit_version);
  Instance inst(lib, Options{});
  if (!inst.ok()) Fail("module '" + module + "' made no audio part");
  std::printf("row  pin  dir  type    name | default | detail | flags\n");
  for (const PinRow& r : inst.Rows()) {
    std::string pin = r.is_gui() ? "gui" : std::to_string(r.audio_index);
    std::printf("%3d  %3s  %-3s  %-6s  \"%s\" | %s | %s | 0x%X\n", r.row, pin.c_str(),
                DirectionText(r.direction), TypeText(r.data_type), r.name.c_str(),
                Quoted(r.has_default, r.default_text).c_str(), Quoted(r.has_detail, r.detail).c_str(),
                static_cast<unsigned>(r.flags));
  }
  return 0;
}

std::vector<std::string> SplitComma(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = s.find(',', start);
    out.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// A pin by its name or its row number; either way it must be an audio pin of the
// direction the option is about.
int PinByNameOrRow(const Instance& inst, const std::string& text, int direction) {
  const char* wanted = direction == DR_OUT ? "output" : "input";
  long n = 0;
  int row = -1;
  if (ParseRowNumber(text, &n)) {
    if (n < 0 || n >= static_cast<long>(inst.Rows().size())) Fail("no pin row " + text);
    row = static_cast<int>(n);
    if (inst.Rows()[row].direction != direction)
      Fail("pin row " + text + " ('" + inst.Rows()[row].name + "') is not an " + wanted);
  } else {
    row = inst.FindRow(text, direction);
    if (row < 0) Fail(std::string("no ") + wanted + " pin named '" + text + "'");
  }
  if (inst.Rows()[row].is_gui()) Fail("pin '" + inst.Rows()[row].name + "' is a GUI pin");
  return row;
}

double Number(const std::string& flag, const std::string& text) {
  double v = 0;
  if (ParseDecimal(text, &v) != DecimalText::kNumber) Fail("bad value for " + flag + ": '" + text + "'");
  return v;
}

// An option that counts something: a whole number within [lo, hi].
int64_t WholeNumber(const std::string& flag, const std::string& text, int64_t lo, int64_t hi) {
  const double v = Number(flag, text);
  if (v != std::floor(v) || v < static_cast<double>(lo) || v > static_cast<double>(hi))
    Fail("bad value for " + flag + ": '" + text + "' (a whole number from " + std::to_string(lo) +
         " to " + std::to_string(hi) + ")");
  return static_cast<int64_t>(v);
}

// A validator seed: a whole number from 0 to 2^64 - 1. Written as digits it is taken
// exactly; in any other decimal form only up to 2^53, beyond which a double rounds it.
uint64_t Seed(const std::string& text) {
  double v = 0;
  const bool whole = ParseDecimal(text, &v) == DecimalText::kNumber && v == std::floor(v) && v >= 0;
  const std::string digits = !text.empty() && text[0] == '+' ? text.substr(1) : text;
  if (whole && digits.find_first_not_of("0123456789") == std::string::npos) {
    errno = 0;
    const unsigned long long seed = std::strtoull(digits.c_str(), nullptr, 10);
    if (errno != ERANGE) return seed;
  } else if (whole && v <= 9007199254740992.0) {
    return static_cast<uint64_t>(v);
  }
  Fail("bad value for --seed: '" + text + "' (a whole number from 0 to 18446744073709551615)");
}

// Longest render: a day of audio, whatever the rate (the frame count stays far inside
// 64 bits).
constexpr double kMaxRenderSeconds = 24.0 * 60 * 60;

// Frames a render reads and writes in one go (rounded down to whole blocks, at least one).
constexpr std::size_t kChunkFrames = 32768;

std::string ValueText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// The value a --set text gives a numeric input pin (ParsePinSetting). A value outside the
// pin's declared range or list is accepted with a warning: the module decides what it does
// with it.
double SettingValue(const PinRow& r, const std::string& text) {
  const PinSetting setting = ParsePinSetting(r, text);
  if (!setting.inside)
    std::fprintf(stderr, "plughost: %s\n",
                 OneLine("warning: pin '" + r.name + "' = " + text + " is outside " + setting.range +
                         "; rendered as given").c_str());
  return setting.value;
}

struct Setting {
  int row;
  double value;
  std::string text;
};

// The --set (or --feed-set) texts of one instance's input pins.
std::vector<Setting> Settings(const Instance& inst, const std::vector<std::string>& sets,
                              const std::string& flag) {
  std::vector<Setting> settings;
  for (const std::string& s : sets) {
    const std::size_t eq = s.find('=');
    if (eq == std::string::npos) Fail(flag + " needs PIN=VALUE, got '" + s + "'");
    const int row = PinByNameOrRow(inst, s.substr(0, eq), DR_IN);
    const PinRow& r = inst.Rows()[row];
    Setting setting{row, 0, s.substr(eq + 1)};
    if (r.data_type != DT_STRING) setting.value = SettingValue(r, setting.text);
    settings.push_back(setting);
  }
  return settings;
}

// Settings take effect at clock 0, after the instance's open.
void Apply(Instance& inst, const std::vector<Setting>& settings) {
  for (const Setting& s : settings) {
    if (inst.Rows()[s.row].data_type == DT_STRING) inst.SetText(s.row, s.text, 0);
    else inst.Set(s.row, s.value, 0);
  }
}

int Render(int argc, char** argv) {
  if (argc < 3) Fail("render needs a module name");
  const std::string module = argv[2];
  std::string in_path, out_path;
  double rate = 44100, seconds = -1;
  long block = 1024;
  std::vector<std::string> sets, feed_sets, feed_wires;
  std::string in_pins = "Left,Right", out_pins = "Left,Right", feed_module;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) Fail("missing value after " + a);
      return argv[++i];
    };
    if (a == "--in") in_path = next();
    else if (a == "--out") out_path = next();
    else if (a == "--rate") rate = static_cast<double>(WholeNumber(a, next(), 1, 1000000));
    else if (a == "--block") block = static_cast<long>(WholeNumber(a, next(), 1, 65536));
    else if (a == "--seconds") {
      const std::string text = next();
      seconds = Number(a, text);
      if (seconds < 0) Fail("bad value for --seconds: '" + text + "' (0 or more)");
    }
    else if (a == "--set") sets.push_back(next());
    else if (a == "--in-pins") in_pins = next();
    else if (a == "--out-pins") out_pins = next();
    else if (a == "--feed") feed_module = next();
    else if (a == "--feed-set") feed_sets.push_back(next());
    else if (a == "--feed-wire") feed_wires.push_back(next());
    else Fail("unknown option '" + a + "'");
  }
  // Every file the modules make or write from here on is watched: main reports the
  // failures once the modules are gone, the takes they finish on closing included.
  WatchFileCalls();
  auto watched = [](std::shared_ptr<Library> lib) {
    if (!lib->WatchFileCalls()) Fail("cannot watch the file calls of '" + lib->Name() + "'");
    return lib;
  };
  // A module without outputs (a recorder) is rendered for what it does: no file is written.
  const bool writes_output = !out_pins.empty();
  if (writes_output && out_path.empty()) Fail("render needs --out FILE.wav");
  if (!writes_output && !out_path.empty()) Fail("--out needs output pins");
  // The output is written beside its place and takes that place once the run is done, so a
  // run that fails, is refused or is interrupted leaves the file as it was.
  std::unique_ptr<OutputFile> output;
  if (writes_output) output = std::make_unique<OutputFile>("render", out_path, in_path);
  // No module may read or write the files the run reads and writes: a module that read the
  // output would have it replaced, one that wrote the input or output would destroy it.
  if (!in_path.empty()) KeepFromModules("input", in_path);
  if (writes_output) KeepFromModules("output", out_path);

  // Input audio: a file read a chunk at a time while rendering, or the built-in test signal.
  std::unique_ptr<AudioIn> in_file;
  std::vector<float> test_signal;
  int in_channels = 2;
  int64_t in_frames = 0;
  if (!in_path.empty()) {
    // A FIFO or device would block the read, or never end.
    struct stat st {};
    if (stat(in_path.c_str(), &st) != 0) Fail("cannot read '" + in_path + "': " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) Fail("input '" + in_path + "' is not a regular file");
    in_file = std::make_unique<AudioIn>();
    std::string error;
    if (!in_file->Open(in_path, &error)) Fail("cannot read '" + in_path + "': " + error);
    in_channels = in_file->channels;
    in_frames = in_file->frames;
    if (seconds < 0) seconds = static_cast<double>(in_frames) / rate;
  } else {
    test_signal = MakeTestSignal(rate);
    in_frames = static_cast<int64_t>(test_signal.size() / 2);
    if (seconds < 0) seconds = 4.0;
  }
  if (seconds > kMaxRenderSeconds)
    Fail("a render is at most " + ValueText(kMaxRenderSeconds) + " seconds (24 hours) long");

  // The feeding module runs first in each block; its wired outputs are kept for the
  // block that reads them.
  auto patch_owner = std::make_unique<Patch>();
  Patch& patch = *patch_owner;
  Instance* feed = nullptr;
  if (!feed_module.empty()) {
    Options feed_options;
    feed_options.record_calls = false;
    feed = &patch.Add(watched(LoadOrFail(feed_module)), feed_options);
    if (!feed->ok()) Fail("module '" + feed_module + "' made no audio part");
  } else if (!feed_sets.empty() || !feed_wires.empty()) {
    Fail("--feed-set and --feed-wire need --feed MODULE");
  }
  // Each block goes to the file as it is rendered: nothing is captured or logged per block.
  Options options;
  options.capture = CaptureMode::kNone;
  options.record_calls = false;
  Instance& inst = patch.Add(watched(LoadOrFail(module)), options);
  if (!inst.ok()) Fail("module '" + module + "' made no audio part");
  std::vector<int> in_rows, out_rows;
  for (const std::string& p : SplitComma(in_pins))
    if (!p.empty()) in_rows.push_back(PinByNameOrRow(inst, p, DR_IN));
  for (const std::string& p : SplitComma(out_pins))
    if (!p.empty()) out_rows.push_back(PinByNameOrRow(inst, p, DR_OUT));
  for (int r : in_rows)
    if (inst.Rows()[r].data_type != DT_FSAMPLE) Fail("input pin '" + inst.Rows()[r].name + "' is not a stream");
  for (int r : out_rows)
    if (inst.Rows()[r].data_type != DT_FSAMPLE) Fail("output pin '" + inst.Rows()[r].name + "' is not a stream");
  if (writes_output && out_rows.empty()) Fail("no output pins chosen");

  const std::vector<Setting> settings = Settings(inst, sets, "--set");
  std::vector<Setting> feed_settings;
  if (feed) {
    feed_settings = Settings(*feed, feed_sets, "--feed-set");
    for (const std::string& w : feed_wires) {
      const std::size_t eq = w.find('=');
      if (eq == std::string::npos) Fail("--feed-wire needs OUT=IN, got '" + w + "'");
      const int from = PinByNameOrRow(*feed, w.substr(0, eq), DR_OUT);
      const int to = PinByNameOrRow(inst, w.substr(eq + 1), DR_IN);
      if (feed->Rows()[from].data_type != inst.Rows()[to].data_type)
        Fail("--feed-wire '" + w + "' joins pins of different types");
      patch.Wire(*feed, from, inst, to);
    }
  }

  patch.SetSampleRate(static_cast<float>(rate));
  patch.SetBlockSize(static_cast<int32_t>(block));
  patch.Open();
  if (feed) Apply(*feed, feed_settings);
  Apply(inst, settings);
  // Each GUI part runs beside its audio part as in a host: started after the open, it takes
  // what its audio part sent in a block once that block is done, and its answers reach the
  // audio part at the start of the next block (the sample bank's background loading goes
  // this way). Idle ticks, while a part asks for them, come once a block.
  const std::vector<Instance*> instances = patch.RunOrder();
  for (Instance* i : instances) i->StartGui();
  FailOnFileClash();
  // Input and output go to and from the files a chunk of whole blocks at a time (about
  // 32768 frames): a few large reads and writes instead of two system calls per block. The
  // module still sees the blocks it would see one by one.
  const std::size_t block_frames = static_cast<std::size_t>(block);
  const std::size_t chunk_frames = block_frames * std::max<std::size_t>(1, kChunkFrames / block_frames);
  // The input chunk being rendered, interleaved as read; zeros past the input's end.
  std::vector<float> in_chunk(chunk_frames * static_cast<std::size_t>(in_channels), 0.0f);
  int64_t in_chunk_start = 0;
  for (std::size_t c = 0; c < in_rows.size(); ++c) {
    const int channel = static_cast<int>(std::min<std::size_t>(c, static_cast<std::size_t>(in_channels) - 1));
    inst.StreamBlocks(in_rows[c], [&in_chunk, &in_chunk_start, in_channels, channel, chunk_frames](
                                      int64_t clock, float* out, int count) {
      // The frames of the chunk first, zeros for any outside it.
      const int64_t first = clock - in_chunk_start;
      const int64_t lo = std::clamp<int64_t>(-first, 0, count);
      const int64_t hi = std::clamp<int64_t>(static_cast<int64_t>(chunk_frames) - first, lo, count);
      std::fill(out, out + lo, 0.0f);
      if (hi > lo) {
        const float* from = in_chunk.data() + channel + (first + lo) * in_channels;
        for (int64_t k = lo; k < hi; ++k) out[k] = from[(k - lo) * in_channels];
      }
      std::fill(out + hi, out + count, 0.0f);
    }, 0);
  }
  auto read_chunk = [&](int64_t start) {
    const int64_t wanted = std::clamp<int64_t>(in_frames - start, 0, static_cast<int64_t>(chunk_frames));
    int64_t got = 0;
    if (in_file && wanted > 0) {
      got = in_file->Read(in_chunk.data(), wanted);
    } else if (wanted > 0) {
      std::copy_n(test_signal.begin() + start * 2, wanted * 2, in_chunk.begin());
      got = wanted;
    }
    std::fill(in_chunk.begin() + std::max<int64_t>(got, 0) * in_channels, in_chunk.end(), 0.0f);
    in_chunk_start = start;
  };

  const int64_t frames = static_cast<int64_t>(std::llround(seconds * rate));
  AudioOut out;
  std::string out_error;
  if (writes_output &&
      !out.Open(*output, static_cast<int>(out_rows.size()), static_cast<int>(rate), &out_error))
    Fail("cannot write '" + out_path + "': " + out_error);
  const std::size_t channels = out_rows.size();
  std::vector<float> channel_block(block_frames * channels), out_chunk(chunk_frames * channels);
  int64_t out_chunk_frames = 0;
  auto write_chunk = [&]() {
    if (writes_output && !out.Write(out_chunk.data(), out_chunk_frames, &out_error))
      Fail("cannot write '" + out_path + "': " + out_error);
    out_chunk_frames = 0;
  };
  OutputLevels levels(channels);
  const int64_t tail_from = frames - static_cast<int64_t>(rate * 0.5);
  for (int64_t done = 0; done < frames; done += block) {
    if (done % static_cast<int64_t>(chunk_frames) == 0) read_chunk(done);
    patch.RunBlocks(1);
    for (Instance* i : instances) {
      i->PumpGui();
      i->IdleTick();
    }
    FailOnFileClash();
    const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(block, frames - done));
    const std::size_t tail_start = static_cast<std::size_t>(std::clamp<int64_t>(tail_from - done, 0, static_cast<int64_t>(n)));
    float* const to = out_chunk.data() + static_cast<std::size_t>(out_chunk_frames) * channels;
    for (std::size_t c = 0; c < channels; ++c) {
      float* const v = channel_block.data() + c * block_frames;
      inst.ReadBlock(out_rows[c], v);
      for (std::size_t k = 0; k < n; ++k) to[k * channels + c] = v[k];
    }
    levels.Add(channel_block.data(), block_frames, n, tail_start);
    out_chunk_frames += static_cast<int64_t>(n);
    if (out_chunk_frames == static_cast<int64_t>(chunk_frames)) write_chunk();
  }
  if (out_chunk_frames > 0) write_chunk();
  if (writes_output && !out.Close(&out_error)) Fail("cannot write '" + out_path + "': " + out_error);
  FailOnFileClash();
  ReportPathRefusals();
  // A sample file the bank cannot read leaves its slot silent, and the bank says nothing.
  for (const std::string& line : EmptyBankSlots(instances))
    std::fprintf(stderr, "plughost: %s\n", OneLine(line).c_str());
  // The modules close before the output takes its place: a take they finish on closing is
  // part of the run, and a module's file that could not be made or written fails it, which
  // leaves the output as it was (main names the files).
  patch_owner.reset();
  const bool files_failed = !FailedFileCalls().empty();
  if (!writes_output) {
    std::printf("rendered %lld frames, rate %.0f, no output written\n", static_cast<long long>(frames), rate);
    return files_failed ? 1 : 0;
  }
  if (files_failed) return 1;
  output->Commit();
  std::printf("wrote %s\n", out_path.c_str());
  std::printf("frames %lld, channels %zu, rate %.0f\n", static_cast<long long>(frames), out_rows.size(), rate);
  std::printf("%s\n", levels.Line(frames).c_str());
  return 0;
}

#ifdef _WIN32
// Beside the modules: build/bin/plughost.exe reads build/validate/module_hints.txt.
std::string DefaultHintsFile() { return ExecutableFolder() + "/../validate/module_hints.txt"; }
#else
std::string DefaultHintsFile() { return PLUGHOST_DEFAULT_HINTS; }
#endif

// The validator sweep over one module; every finding on stderr, the summary on stdout.
// The module hints come from the tests' hints file of the source tree unless --hints
// names another.
int ValidateCommand(int argc, char** argv) {
  if (argc < 3) Fail("validate needs a module name");
  ValidateOptions options;
  std::string hints_file = DefaultHintsFile();
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) Fail("missing value after " + a);
      return argv[++i];
    };
    if (a == "--seed") {
      options.seed = Seed(next());
    } else if (a == "--level") {
      const double level = Number(a, next());
      if (level < 1 || level > 10 || level != std::floor(level)) Fail("--level takes 1 to 10");
      options.level = static_cast<int>(level);
    } else if (a == "--rate") {
      const double rate = Number(a, next());
      if (rate < 1 || rate > 1e6) Fail("bad --rate");
      options.rates.push_back(static_cast<float>(rate));
    } else if (a == "--block") {
      const double block = Number(a, next());
      if (block < 1 || block > 65536 || block != std::floor(block)) Fail("bad --block");
      options.blocks.push_back(static_cast<int32_t>(block));
    } else if (a == "--pass") {
      const std::string name = next();
      bool found = false;
      for (Pass p : {Pass::kNormal, Pass::kHostile, Pass::kGui, Pass::kLifecycle, Pass::kRecovery})
        if (name == PassName(p)) {
          options.passes.push_back(p);
          found = true;
        }
      if (!found) Fail("unknown pass '" + name + "'");
    } else if (a == "--hints") {
      hints_file = next();
    } else {
      Fail("unknown option '" + a + "'");
    }
  }
  std::string error;
  if (!LoadHints(hints_file, &options.hints, &error)) Fail(error);
  // A replay reads the same hints.
  if (hints_file != DefaultHintsFile()) options.hints_file = hints_file;
  options.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  const ValidateReport report = Validate(argv[2], options);
  ReportPathRefusals();
  if (!report.refused.empty()) Fail(report.refused);
  std::printf("%s\n", report.Summary().c_str());
  return report.findings.empty() ? 0 : 1;
}

void Usage() {
  std::fprintf(stderr,
               "usage: plughost list\n"
               "       plughost info MODULE\n"
               "       plughost render MODULE [--in FILE.wav] --out FILE.wav [--rate HZ] [--block N]\n"
               "                        [--seconds S] [--set \"PIN=VALUE\"]... [--in-pins A,B] [--out-pins A,B]\n"
               "                        [--feed MODULE [--feed-set \"PIN=VALUE\"]... --feed-wire \"OUT=IN\"...]\n"
               "       plughost validate MODULE [--seed N] [--level 1..10] [--rate HZ] [--block N]\n"
               "                        [--pass normal|hostile|gui|lifecycle|recovery] [--hints FILE]\n"
               "       plughost paint MODULE --out FILE.png [--size WxH] [--set \"PIN=VALUE\"]...\n"
               "                        [--items \"PIN=ITEMS\"]... [--gdiplus] [--twin before|after]\n");
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Output byte for byte as the Linux build writes it: no CR before each line feed.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  if (argc < 2) {
    Usage();
    return 2;
  }
  const std::string command = argv[1];
  try {
    if (command == "list") return List();
    if (command == "info") {
      if (argc < 3) Fail("info needs a module name");
      return Info(argv[2]);
    }
    if (command == "render") {
      const int status = Render(argc, argv);
      // A module's file that failed fails a run that succeeded; any other status stands.
      const bool files_failed = ReportFailedFileCalls();
      return files_failed && status == 0 ? 1 : status;
    }
    if (command == "validate") return ValidateCommand(argc, argv);
    if (command == "paint") return PaintCommand(argc, argv);
    Usage();
    return 2;
  } catch (const Failure& f) {
    std::fprintf(stderr, "plughost: %s\n", OneLine(f.message).c_str());
    ReportFailedFileCalls();
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plughost: %s\n", OneLine(e.what()).c_str());
    ReportFailedFileCalls();
    return 1;
  }
}
