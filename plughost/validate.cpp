#include "plughost/validate.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "platform/test_control.h"
#include "plughost/alloc_hook.h"
#include "plughost/plughost.h"

#if __has_include("plughost/host_services.h")
#include "plughost/host_services.h"
#define PLUGHOST_HOST_SERVICES 1
#endif

#if __has_include("platform/test_time.h")
#include "platform/test_time.h"
#define PLUGHOST_FIXED_TIME 1
#endif

#if __has_include("platform/test_dialogs.h")
#include "platform/test_dialogs.h"
#define PLUGHOST_SCRIPTED_DIALOGS 1
#endif

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PLUGHOST_SANITIZED 1
#endif

namespace plughost {
namespace {

// ---- Per-module exceptions ---------------------------------------------------------------
// Everything else is derived from the pin tables; these are the few pins whose meaning the
// table does not show.

enum class Rule {
  kValues,            // a range-less pin: take these stored values
  kUnstable,          // the user may set an unstable sound with these stored values
  kAddressOutput,     // an output that carries an address as float bits; values: the
                      // records it points to (words per record, the counter's word, count)
  kLinkInput,         // takes only 0 or a live bank's link output (feeder_module, feeder_pin)
  kProcessAllocates,  // file or buffer work inside the process function
  kHandlerAllocates,  // file or buffer work in this pin's handler ("" = every pin)
};

struct PinRule {
  const char* module;
  const char* pin;
  int direction;  // DR_IN, DR_OUT, or -1 for any
  Rule rule;
  std::vector<double> values;
  const char* feeder_module = nullptr;
  const char* feeder_pin = nullptr;
};

const std::vector<PinRule>& Rules() {
  static const std::vector<PinRule> rules = [] {
    std::vector<PinRule> r;
    // space_reverb: slider fractions, allpass lengths and the comb floor in their pins'
    // own units; "Size Limit" above 10 lets "Time" lift the room past 1.0 and "Damp" is
    // passed on unlimited, both unstable sounds the user may choose.
    for (const char* comb : {"Comb 1", "Comb 2", "Comb 3", "Comb 4", "Comb 5", "Comb 6", "Comb 7", "Comb 8"})
      r.push_back({"space_reverb", comb, DR_IN, Rule::kValues, {0, 100, 500, 1422, 3000}});
    for (const char* ap : {"AllPass 1", "AllPass 2", "AllPass 3", "AllPass 4"})
      r.push_back({"space_reverb", ap, DR_IN, Rule::kValues, {0, 50, 100, 300, 1000}});
    r.push_back({"space_reverb", "Comb Min Val", DR_IN, Rule::kValues, {0, 8, 100, 2000}});
    r.push_back({"space_reverb", "Comb Scale", DR_IN, Rule::kValues, {0, 0.001, 0.01, 0.1, 1}});
    r.push_back({"space_reverb", "Size Limit", DR_IN, Rule::kValues, {0, 2.5, 5, 10}});
    r.push_back({"space_reverb", "Size Limit", DR_IN, Rule::kUnstable, {20, 100}});
    r.push_back({"space_reverb", "Damp", DR_IN, Rule::kUnstable, {1.5, -0.5, 3}});
    // wave_bank: the link output carries the record table's address; Immediate loading
    // reads and converts files inside the process function.
    // The records carry a library-wide load counter in their version word.
    r.push_back({"wave_bank", "ZN_Sample Link >", DR_OUT, Rule::kAddressOutput, {12, 4, 8}});
    r.push_back({"wave_bank", "", -1, Rule::kProcessAllocates, {}});
    // bank_voice: the link input carries an address (0 or a live bank's); the ratio and
    // gate inputs have no stated range (ratios × 10, so 0.1 is a ratio of 1).
    r.push_back({"bank_voice", ">ZN_Sample Link", DR_IN, Rule::kLinkInput, {}, "wave_bank",
                 "ZN_Sample Link >"});
    r.push_back({"bank_voice", "Playback Rate (ratio)", DR_IN, Rule::kValues, {0.1, 0.05, 0.2, 0.4, 0.013, 0, -0.1}});
    r.push_back({"bank_voice", "Root Pitch Adjust (ratio)", DR_IN, Rule::kValues, {0.1, 0.05, 0.2, 0.15}});
    r.push_back({"bank_voice", "Gate/Trigger", DR_IN, Rule::kValues, {0, 0.1, 0.5, 1, -0.1, 0}});
    // Mostly the slots a bank fills, and mostly active, so the play loops run.
    r.push_back({"bank_voice", "Sample #", DR_IN, Rule::kValues, {0, 0, 1, 2, 3, 7, 8, 254}});
    r.push_back({"bank_voice", "Active", DR_IN, Rule::kValues, {1, 1, 0}});
    // beat_clock: the tempo in tens of beats per minute (12 is 120), the offset in seconds.
    r.push_back({"beat_clock", "Tempo In", DR_IN, Rule::kValues, {12, 6, 24, 9.5, 30, 1, 0.5}});
    r.push_back({"beat_clock", "Delay Offset", DR_IN, Rule::kValues, {0, 0.1, 0.25}});
    // Modules whose file and buffer work runs on the audio thread.
    r.push_back({"take_writer", "", -1, Rule::kProcessAllocates, {}});
    r.push_back({"take_writer", "", -1, Rule::kHandlerAllocates, {}});
    r.push_back({"take_cue", "", -1, Rule::kProcessAllocates, {}});
    r.push_back({"take_cue", "", -1, Rule::kHandlerAllocates, {}});
    r.push_back({"transposer", "Active", DR_IN, Rule::kHandlerAllocates, {}});
    return r;
  }();
  return rules;
}

bool RuleMatches(const PinRule& r, const std::string& module, const PinRow* row) {
  if (module != r.module) return false;
  if (!row) return r.pin[0] == '\0';
  if (r.pin[0] != '\0' && row->name != r.pin) return false;
  return r.direction < 0 || r.direction == row->direction;
}

// ---- Deterministic randomness ------------------------------------------------------------

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

uint64_t HashText(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

struct Rng {
  uint64_t state;
  explicit Rng(uint64_t seed) : state(seed) {}
  uint64_t Next() { return Mix(state++); }
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  bool Chance(double p) { return Unit() < p; }
  template <class T>
  const T& Pick(const std::vector<T>& v) { return v[static_cast<std::size_t>(Below(static_cast<int>(v.size())))]; }
};

// A pure function of (key, n) in -1 .. 1, so a streaming source gives the same sample
// whenever it is asked.
float Noise(uint64_t key, int64_t n) {
  return static_cast<float>(static_cast<double>(Mix(key ^ Mix(static_cast<uint64_t>(n))) >> 11) *
                                (2.0 / 9007199254740992.0) -
                            1.0);
}

// ---- Texts -------------------------------------------------------------------------------

std::string Abbreviate(const std::string& text) {
  std::string out;
  const std::size_t shown = std::min<std::size_t>(text.size(), 48);
  for (std::size_t i = 0; i < shown; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '"') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (shown < text.size()) out += "... (" + std::to_string(text.size()) + " chars)";
  return "\"" + out + "\"";
}

std::string Number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

const char* StateName(int32_t s) {
  switch (s) {
    case PS_STEADY: return "PS_STEADY";
    case PS_ONE_CHANGE: return "PS_ONE_CHANGE";
    case PS_STREAMING: return "PS_STREAMING";
    default: return "state";
  }
}

// ---- Floating-point environment -----------------------------------------------------------

struct FpEnv {
  uint32_t mxcsr = 0;
  uint16_t x87 = 0;
  int round = 0;
};

FpEnv ReadFpEnv() {
  FpEnv e;
#if defined(__x86_64__) || defined(__i386__)
  e.mxcsr = _mm_getcsr();
  __asm__ volatile("fnstcw %0" : "=m"(e.x87));
#endif
  e.round = std::fegetround();
  return e;
}

void WriteFpEnv(const FpEnv& e) {
#if defined(__x86_64__) || defined(__i386__)
  _mm_setcsr(e.mxcsr);
  uint16_t cw = e.x87;
  __asm__ volatile("fldcw %0" : : "m"(cw));
#endif
  std::fesetround(e.round);
}

// The sticky exception flags (MXCSR bits 0-5) may change; masks, rounding and
// flush-to-zero may not.
bool SameFpEnv(const FpEnv& a, const FpEnv& b) {
  return (a.mxcsr & ~0x3Fu) == (b.mxcsr & ~0x3Fu) && (a.x87 & 0x1F3F) == (b.x87 & 0x1F3F) &&
         a.round == b.round;
}

std::string DescribeFpChange(const FpEnv& was, const FpEnv& now) {
  char text[160];
  std::snprintf(text, sizeof text, "MXCSR 0x%04X -> 0x%04X, x87 control word 0x%04X -> 0x%04X",
                static_cast<unsigned>(was.mxcsr & ~0x3Fu), static_cast<unsigned>(now.mxcsr & ~0x3Fu),
                static_cast<unsigned>(was.x87 & 0x1F3F), static_cast<unsigned>(now.x87 & 0x1F3F));
  return text;
}

// ---- Test files ---------------------------------------------------------------------------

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

// ---- The plan of one module's pins --------------------------------------------------------

enum class Role {
  kAudio,   // a stream without a stated range: audio signals within ±1 (±10 V)
  kRanged,  // a stated range, stored units
  kList,    // choice items, or a per-pin table
  kFixed,   // no range and no table: keeps its default
  kFlag,
  kText,
  kLink,    // the sample link
  kOutput,
  kGui,
};

struct PinPlan {
  PinRow row;
  Role role = Role::kFixed;
  double lo = 0, hi = 0;
  bool integer = false;
  std::vector<double> values;
  std::vector<double> unstable;
  double start = 0;  // the default's stored value
  bool path = false;
  bool address_output = false;
  std::vector<double> records;  // address output: words per record, counter word, count
  bool handler_allocates = false;
  bool always_active = false;  // a pin with its own table: moved in every trial
  bool never_fed[4] = {false, false, false, false};  // known crash: stand aside, by pass
  std::string feeder_module, feeder_pin;
};

// "hi,lo,hi,lo" (in either order) -> the bounds.
bool ParseBounds(const std::string& detail, double* lo, double* hi) {
  std::vector<double> numbers;
  std::size_t start = 0;
  while (start <= detail.size()) {
    std::size_t comma = detail.find(',', start);
    if (comma == std::string::npos) comma = detail.size();
    const std::string item = detail.substr(start, comma - start);
    char* end = nullptr;
    const double v = std::strtod(item.c_str(), &end);
    if (item.empty() || end == item.c_str()) return false;
    while (*end == ' ') ++end;
    if (*end != '\0') return false;
    numbers.push_back(v);
    start = comma + 1;
  }
  if (numbers.size() < 2) return false;
  *lo = std::min(numbers[0], numbers[1]);
  *hi = std::max(numbers[0], numbers[1]);
  return true;
}

PinPlan MakePlan(const std::string& module, const PinRow& row, const std::vector<KnownFinding>& known) {
  PinPlan p;
  p.row = row;
  p.path = (row.flags & IO_PATH_TEXT) != 0;
  double v = 0;
  if (row.has_default && ParsePinValue(row, row.default_text, &v)) p.start = v;
  const std::vector<double>* table = nullptr;
  p.always_active = false;
  for (const PinRule& r : Rules()) {
    if (!RuleMatches(r, module, &row)) continue;
    switch (r.rule) {
      case Rule::kValues:
        table = &r.values;
        p.always_active = true;
        break;
      case Rule::kUnstable: p.unstable = r.values; break;
      case Rule::kAddressOutput:
        p.address_output = true;
        p.records = r.values;
        break;
      case Rule::kLinkInput:
        p.role = Role::kLink;
        p.feeder_module = r.feeder_module;
        p.feeder_pin = r.feeder_pin;
        break;
      case Rule::kHandlerAllocates: p.handler_allocates = true; break;
      case Rule::kProcessAllocates: break;
    }
  }
  for (const KnownFinding& k : known) {
    if (k.module != module || k.check != Check::kCrash) continue;
    if (!k.pin.empty() && k.pin != row.name) continue;
    for (int pass = 0; pass < 4; ++pass)
      if (k.any_pass || static_cast<int>(k.pass) == pass) p.never_fed[pass] = true;
  }
  if (row.is_gui()) p.role = Role::kGui;
  else if (row.direction == DR_OUT) p.role = Role::kOutput;
  if (p.role == Role::kLink) return p;
  int ilo = 0, ihi = 0;
  double dlo = 0, dhi = 0;
  const bool choice = row.data_type == DT_CHOICE;
  if (table) {
    p.values = *table;
  } else if (choice && ParseRange(row.detail, &ilo, &ihi)) {
    p.lo = std::min(ilo, ihi);
    p.hi = std::max(ilo, ihi);
    p.integer = true;
  } else if (choice) {
    for (const ChoiceItem& item : ParseChoiceList(row.detail)) p.values.push_back(item.value);
  } else if ((row.data_type == DT_FSAMPLE || row.data_type == DT_FLOAT32) &&
             ParseBounds(row.detail, &dlo, &dhi)) {
    const double scale = row.data_type == DT_FSAMPLE ? 0.1 : 1.0;
    p.lo = dlo * scale;
    p.hi = dhi * scale;
  }
  if (p.role == Role::kGui || p.role == Role::kOutput) {
    if (p.values.empty() && p.hi == p.lo && !p.integer) {
      if (row.data_type == DT_FLOAT32 || row.data_type == DT_FSAMPLE) p.values = {0, 0.05, 0.1, 0.5, 1, 10};
      else if (row.data_type == DT_CHOICE) p.values = {0, 1, 2, 3, 8};
      else if (row.data_type == DT_FLAG) p.values = {0, 1};
    }
    return p;
  }
  switch (row.data_type) {
    case DT_STRING: p.role = Role::kText; break;
    case DT_FLAG: p.role = Role::kFlag; break;
    case DT_CHOICE:
      p.role = !p.values.empty() ? Role::kList : p.integer ? Role::kRanged : Role::kFixed;
      break;
    case DT_FLOAT32:
      p.role = !p.values.empty() ? Role::kList : p.hi > p.lo ? Role::kRanged : Role::kFixed;
      break;
    case DT_FSAMPLE:
      p.role = !p.values.empty() ? Role::kList : p.hi > p.lo ? Role::kRanged : Role::kAudio;
      break;
    default: p.role = Role::kFixed; break;
  }
  return p;
}

// ---- Level ----------------------------------------------------------------------------

struct LevelPlan {
  int64_t trial_samples;  // samples per normal trial (at least min_blocks blocks)
  int min_blocks;
  int normal_trials;      // per rate and block size
  int gui_blocks;         // blocks of a GUI trial
  int many_instances;     // instances alive at once in the lifecycle pass
  int open_close_cycles;  // create, open, run, close in a row
};

LevelPlan PlanFor(int level) {
  level = std::clamp(level, 1, 10);
  LevelPlan p;
  p.trial_samples = 2048 * level;
  p.min_blocks = 4 + 2 * level;
  p.normal_trials = 1 + level / 4;
  p.gui_blocks = 4 + 2 * level;
  p.many_instances = std::min(4 + 4 * level, 48);
  p.open_close_cycles = 2 * level;
  return p;
}

// ---- The sweep ----------------------------------------------------------------------------

struct Sweep;

struct Note {
  int64_t clock;
  int audio_pin;  // -1: not a pin event
  std::string pin;
  std::string text;
  bool delivered;  // the module has seen it
};

// One instance under test with its event source and checks.
class Trial {
 public:
  Trial(Sweep& sweep, Pass pass, float rate, int32_t block, int index);
  ~Trial();
  bool Create();
  void Open();
  void RunBlock();
  void GuiSteps(int count);
  void StartGui();
  void CloseAudio();
  void CloseGui();
  Instance* instance() { return inst_.get(); }
  int64_t samples_run() const { return samples_run_; }
  void LoadFirstFile(const std::string& text);
  void Flag(Check check, const std::string& what) { Report(check, inst_ ? inst_->Clock() : -1, "", "", what); }
  std::string Context() const;
  std::string ReplayCommand() const;
  const std::string& TempFolder() const;
  const Note* LastNote(int64_t clock) const;

 private:
  void OnModuleCall(bool before, int kind, int32_t op);
  void ScheduleEvents();
  void ScheduleOne(int64_t clock, bool hostile);
  void ScheduleLink(int64_t clock, bool zero);
  void RunFeeder();
  void CheckBlock();
  void AddNote(int64_t clock, const std::string& pin, const std::string& text, int audio_pin = -1);
  void MarkDelivered(int32_t audio_pin);
  void Report(Check check, int64_t clock, const std::string& pin, const std::string& event,
              const std::string& what);
  void GuiWrite(bool hostile);
  std::function<float(int64_t)> AudioSource(std::string* description, bool hostile);
  std::function<float(int64_t)> RangedSource(const PinPlan& p, std::string* description);
  double StaticValue(const PinPlan& p, bool hostile, std::string* description);
  std::string TextValue(const PinPlan& p, bool hostile);

  Sweep& sw_;
  Pass pass_;
  float rate_;
  int32_t block_;
  int index_;
  Rng rng_;
  std::unique_ptr<Instance> inst_;
  std::unique_ptr<Instance> feeder_;
  int feeder_link_row_ = -1;
  float feeder_value_ = 0.0f;
  bool feeder_live_ = false;
  int64_t feeder_close_at_ = -1;   // the block at which the bank leaves the patch, -1: never
  int64_t resize_at_ = -1, rerate_at_ = -1;  // hostile host: new block size or rate at this block
  int32_t resize_to_ = 0;
  float rerate_to_ = 0;
  double density_ = 0;             // events per sample
  std::vector<int> active_;        // input rows this trial changes
  std::string host_policy_;        // the host policies of this trial that differ from the usual
  bool unstable_allowed_ = false;
  bool unstable_used_ = false;     // outputs need not stay finite from here on
  bool hostile_used_ = false;
  std::deque<Note> notes_;
  FpEnv baseline_;
  std::optional<CountScope> counting_;
  int depth_ = 0;
  bool gui_started_ = false;
  bool panel_open_ = false;
  GuiPanelInfo panel_{};
  int64_t blocks_run_ = 0;
  int64_t samples_run_ = 0;
};

struct Sweep {
  std::string module;
  ValidateOptions options;
  LevelPlan plan;
  ValidateReport* report = nullptr;
  std::shared_ptr<Library> lib;
  std::map<std::string, std::shared_ptr<Library>> feeders;
  std::vector<PinPlan> pins;
  bool process_allocates = false;
  bool any_unstable = false;
  bool has_gui = false;
  std::string temp;  // the temporary folder
  std::vector<std::string> wav_names;      // Windows paths of good files under the root
  std::vector<std::string> bad_wav_names;  // present but not readable as samples
  std::vector<std::string> dialog_paths;   // native paths inside the temp folder
  std::map<int, int64_t> per_check;        // findings kept per check
};

Trial* g_current = nullptr;  // for the crash report

constexpr uint32_t kGuardBits = 0x7FC0DEADu;

float GuardValue() {
  float f;
  std::memcpy(&f, &kGuardBits, 4);
  return f;
}
bool IsGuard(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b == kGuardBits;
}

Trial::Trial(Sweep& sweep, Pass pass, float rate, int32_t block, int index)
    : sw_(sweep), pass_(pass), rate_(rate), block_(block), index_(index),
      rng_(Mix(sweep.options.seed ^ Mix(HashText(sweep.module))) ^
           Mix((static_cast<uint64_t>(pass) << 56) ^ (static_cast<uint64_t>(rate) << 20) ^
               (static_cast<uint64_t>(block) << 4) ^ static_cast<uint64_t>(index) * 0x10001ull)) {
  baseline_ = ReadFpEnv();
  // Events spread over the trial's length: busy trials, and sparse ones whose quiet
  // stretches let modules fall silent and sleep.
  static const double kFactors[] = {0.25, 1, 1, 4};
  const int64_t blocks = std::max<int64_t>(sw_.plan.min_blocks, sw_.plan.trial_samples / block_);
  const double events = (8.0 + 8.0 * std::clamp(sw_.options.level, 1, 10)) * kFactors[rng_.Below(4)];
  density_ = events / static_cast<double>(blocks * block_);
  if (rng_.Chance(0.2)) feeder_close_at_ = 2 + rng_.Below(static_cast<int>(blocks));
  for (const PinPlan& p : sw_.pins) {
    if (p.role == Role::kOutput || p.role == Role::kGui) continue;
    if (p.never_fed[static_cast<int>(pass_)]) continue;
    // Each trial moves a random subset, so quiet stretches (and sleep) happen too.
    if (p.role == Role::kLink || p.always_active || rng_.Chance(0.6)) active_.push_back(p.row.row);
  }
  unstable_allowed_ = sw_.any_unstable && rng_.Chance(0.35);
}

Trial::~Trial() {
  g_current = this;  // closing is a call into the module too
  inst_.reset();
  feeder_.reset();
  g_current = nullptr;
}

bool Trial::Create() {
  Options o;
  o.module_call_hook = [this](bool before, int kind, int32_t op) { OnModuleCall(before, kind, op); };
  // Host policies the modules may not rely on, varied from trial to trial.
  if (rng_.Chance(0.15)) {
    o.initial_events = false;
    host_policy_ += " no events at open;";
  } else if (rng_.Chance(0.2)) {
    o.initial_event_state = PS_STEADY;
    host_policy_ += " open events with PS_STEADY;";
  }
  if (rng_.Chance(0.2)) {
    o.stop_after_sleep = false;
    host_policy_ += " keeps processing after a sleep request;";
  }
  if (pass_ == Pass::kGui && rng_.Chance(0.5)) {
    o.report_gui_initial_values = true;
    host_policy_ += " reports GUI pin values at start;";
  }
  if (pass_ == Pass::kHostile && rng_.Chance(0.3)) {
    o.misalign_floats = 1 + rng_.Below(3);
    host_policy_ += " buffers off 16-byte alignment;";
  }
  if (pass_ == Pass::kHostile && rng_.Chance(0.25)) {
    static const int32_t kSizes[] = {1, 3, 64, 1023, 1024, 4096, 8192};
    resize_to_ = kSizes[rng_.Below(7)];
    resize_at_ = 1 + rng_.Below(sw_.plan.min_blocks);
    host_policy_ += " changes the block size after open;";
  }
  if (pass_ == Pass::kHostile && rng_.Chance(0.15)) {
    static const float kRates[] = {8000, 44100, 192000};
    rerate_to_ = kRates[rng_.Below(3)];
    rerate_at_ = 1 + rng_.Below(sw_.plan.min_blocks);
    host_policy_ += " changes the sample rate after open;";
  }
  g_current = this;
  inst_ = std::make_unique<Instance>(sw_.lib, o);
  ++sw_.report->instances;
  const FpEnv now = ReadFpEnv();
  if (!SameFpEnv(now, baseline_)) {
    Report(Check::kFpEnv, -1, "", "makeModule", DescribeFpChange(baseline_, now));
    WriteFpEnv(baseline_);
  }
  if (!inst_->ok()) {
    Report(Check::kLoad, -1, "", "makeModule(0, 1, ...)", "no audio part");
    inst_.reset();
    return false;
  }
  inst_->SetSampleRate(rate_);
  inst_->SetBlockSize(block_);
  // The live bank that feeds a sample link input.
  for (const PinPlan& p : sw_.pins) {
    if (p.role != Role::kLink) continue;
    auto it = sw_.feeders.find(p.feeder_module);
    if (it == sw_.feeders.end() || !it->second) break;
    feeder_ = std::make_unique<Instance>(it->second, Options{});
    if (!feeder_->ok()) {
      feeder_.reset();
      break;
    }
    feeder_link_row_ = feeder_->FindRow(p.feeder_pin, DR_OUT);
    feeder_->SetSampleRate(rate_);
    feeder_->SetBlockSize(block_);
    break;
  }
  return true;
}

void Trial::Open() {
  if (!inst_) return;
  g_current = this;
  AddNote(0, "", "open");
  inst_->Open();
  if (feeder_) {
    feeder_->Open();
    // Immediate loading of a few generated files.
    const int system = feeder_->FindRow("Loading System", DR_IN);
    if (system >= 0) feeder_->Set(system, 0, 0);
    int slot = 0;
    for (const PinRow& r : feeder_->Rows()) {
      if (r.data_type != DT_STRING || r.direction != DR_IN || !(r.flags & IO_PATH_TEXT)) continue;
      if (slot < static_cast<int>(sw_.wav_names.size()) + 1 && rng_.Chance(0.8))
        feeder_->SetText(r.row, slot < static_cast<int>(sw_.wav_names.size()) ? sw_.wav_names[slot] : "", 0);
      ++slot;
    }
  }
}

void Trial::AddNote(int64_t clock, const std::string& pin, const std::string& text, int audio_pin) {
  // Host-side steps (open, GUI operations) reach the module at once; pin events when the
  // host delivers them.
  notes_.push_back({clock, audio_pin, pin, text, audio_pin < 0});
  while (notes_.size() > 64) notes_.pop_front();
}

void Trial::MarkDelivered(int32_t audio_pin) {
  const int64_t clock = inst_ ? inst_->Clock() : -1;
  for (Note& n : notes_)
    if (!n.delivered && n.audio_pin == audio_pin && n.clock <= clock) {
      n.delivered = true;
      // Moved to the end: the most recent event the module has seen.
      Note moved = n;
      n.delivered = false;
      n.audio_pin = -2;  // a spent copy, never matched again
      n.text.clear();
      notes_.push_back(moved);
      return;
    }
}

// The last event delivered at or before `clock` (-1: the last one delivered).
const Note* Trial::LastNote(int64_t clock) const {
  for (auto it = notes_.rbegin(); it != notes_.rend(); ++it)
    if (it->delivered && (clock < 0 || it->clock <= clock)) return &*it;
  return nullptr;
}

std::string Trial::Context() const {
  char text[256];
  std::snprintf(text, sizeof text, "module %s, seed %llu, %s pass, rate %.0f, block %d, trial %d, clock %lld",
                sw_.module.c_str(), static_cast<unsigned long long>(sw_.options.seed), PassName(pass_),
                static_cast<double>(rate_), block_, index_,
                static_cast<long long>(inst_ ? inst_->Clock() : -1));
  return text;
}

const std::string& Trial::TempFolder() const { return sw_.temp; }

std::string Trial::ReplayCommand() const {
  char text[512];
  std::snprintf(text, sizeof text, "plughost validate %s --seed %llu --level %d --rate %.0f --block %d --pass %s",
                sw_.lib ? sw_.lib->Path().c_str() : sw_.module.c_str(),
                static_cast<unsigned long long>(sw_.options.seed), sw_.options.level, static_cast<double>(rate_),
                block_, PassName(pass_));
  return text;
}

void Trial::Report(Check check, int64_t clock, const std::string& pin, const std::string& event,
                   const std::string& what) {
  ValidateReport& report = *sw_.report;
  Finding f;
  f.module = sw_.module;
  f.check = check;
  f.pass = pass_;
  f.seed = sw_.options.seed;
  f.rate = rate_;
  f.block = block_;
  f.trial = index_;
  f.clock = clock;
  f.event = event;
  f.pin = pin;
  f.what = what;
  if (!host_policy_.empty()) f.what += " [host:" + host_policy_.substr(0, host_policy_.size() - 1) + "]";
  for (const KnownFinding& k : sw_.options.known) {
    if (k.module != sw_.module || k.check != check) continue;
    if (!k.any_pass && k.pass != pass_) continue;
    if (!k.pin.empty() && k.pin != pin) continue;
    f.known_as = k.name;
    break;
  }
  int64_t& kept = sw_.per_check[static_cast<int>(check) * 2 + (f.known() ? 1 : 0)];
  if (kept >= sw_.options.max_findings_per_check) {
    ++report.dropped_findings;
    return;
  }
  ++kept;
  if (sw_.options.log) sw_.options.log((f.known() ? "known finding: " : "FINDING: ") + f.Text());
  report.findings.push_back(std::move(f));
}

void Trial::OnModuleCall(bool before, int kind, int32_t op) {
  const bool counted = kind == kCallProcess || kind == kCallEvents;
  if (before) {
    if (kind == kCallEvents) MarkDelivered(op);
    ++depth_;
    if (counted && AllocationHookActive() && pass_ != Pass::kHostile && !counting_) {
      ResetCountedAllocations();
      counting_.emplace();
    }
    return;
  }
  --depth_;
  if (counting_ && counted) {
    counting_.reset();
    const uint64_t n = CountedAllocations();
    bool allowed = kind == kCallProcess ? sw_.process_allocates : false;
    std::string pin;
    if (kind == kCallEvents) {
      for (const PinPlan& p : sw_.pins)
        if (p.row.audio_index == op) {
          pin = p.row.name;
          allowed = p.handler_allocates;
        }
    }
    if (n > 0 && !allowed) {
      const int64_t clock = inst_ ? inst_->Clock() : -1;
      const Note* note = LastNote(clock);
      Report(Check::kAllocation, clock, pin.empty() && note ? note->pin : pin, note ? note->text : "",
             std::to_string(n) + " heap allocation(s) inside " +
                 (kind == kCallProcess ? std::string("a process call")
                                       : "the handler of \"" + pin + "\""));
    }
  }
  const FpEnv now = ReadFpEnv();
  if (!SameFpEnv(now, baseline_)) {
    if (pass_ != Pass::kHostile) {
      static const char* kKinds[] = {"audio dispatch", "process call", "event call", "GUI dispatch"};
      const int64_t clock = inst_ ? inst_->Clock() : -1;
      const Note* note = LastNote(clock);
      Report(Check::kFpEnv, clock, note ? note->pin : "", note ? note->text : "",
             std::string("after a ") + kKinds[std::clamp(kind, 0, 3)] +
                 (kind == kCallAudioDispatch || kind == kCallGuiDispatch ? " (op " + std::to_string(op) + ")" : "") +
                 ": " + DescribeFpChange(baseline_, now));
    }
    WriteFpEnv(baseline_);
  }
}

std::function<float(int64_t)> Trial::AudioSource(std::string* d, bool hostile) {
  const uint64_t key = rng_.Next();
  const float amp = static_cast<float>(rng_.Pick(std::vector<double>{1.0, 0.5, 0.1, 1e-3, 1e-6}));
  if (hostile && rng_.Chance(0.6)) {
    static const std::vector<float> kBad = {std::numeric_limits<float>::quiet_NaN(),
                                            std::numeric_limits<float>::infinity(),
                                            -std::numeric_limits<float>::infinity(),
                                            1e30f, -1e30f, 3.4e38f, -3.4e38f, 1e-41f, -0.0f};
    const int every = 1 + rng_.Below(64);
    *d = "hostile noise (every " + std::to_string(every) + ")";
    return [key, every](int64_t n) {
      if (n % every == 0) return kBad[Mix(key ^ static_cast<uint64_t>(n)) % kBad.size()];
      return Noise(key, n);
    };
  }
  switch (rng_.Below(7)) {
    case 0:
      *d = "silence";
      return [](int64_t) { return 0.0f; };
    case 1: {
      const float dc = amp * Noise(key, 0);
      *d = "DC " + Number(dc);
      return [dc](int64_t) { return dc; };
    }
    case 2:
      *d = "noise amp " + Number(amp);
      return [key, amp](int64_t n) { return amp * Noise(key, n); };
    case 3: {
      const double freq = 20.0 + rng_.Unit() * 0.5 * rate_;
      const double w = 6.283185307179586 * freq / rate_;
      *d = "sine " + Number(freq) + " Hz amp " + Number(amp);
      return [w, amp](int64_t n) { return amp * static_cast<float>(std::sin(w * static_cast<double>(n % 1000003))); };
    }
    case 4: {
      const int every = 1 + rng_.Below(4096);
      *d = "impulses every " + std::to_string(every);
      return [every, amp](int64_t n) { return n % every == 0 ? amp : 0.0f; };
    }
    case 5: {
      const int half = 1 + rng_.Below(500);
      *d = "square half period " + std::to_string(half);
      return [half, amp](int64_t n) { return (n / half) % 2 ? amp : -amp; };
    }
    default: {
      // A burst that falls silent: lets silence detection and sleep take over.
      const int64_t length = 1 + rng_.Below(2000);
      const int64_t from = inst_ ? inst_->Clock() : 0;
      *d = "burst of " + std::to_string(length) + " then silence";
      return [key, amp, from, length](int64_t n) { return n - from < length ? amp * Noise(key, n) : 0.0f; };
    }
  }
}

std::function<float(int64_t)> Trial::RangedSource(const PinPlan& p, std::string* d) {
  const uint64_t key = rng_.Next();
  if (p.role == Role::kList) {
    const std::vector<double> values = p.values;
    const int hold = 1 + rng_.Below(3000);
    *d = "steps through its table every " + std::to_string(hold);
    return [values, hold, key](int64_t n) {
      return static_cast<float>(values[Mix(key ^ static_cast<uint64_t>(n / hold)) % values.size()]);
    };
  }
  const double lo = p.lo, hi = p.hi;
  auto clamp = [lo, hi](double v) {
    const float f = static_cast<float>(std::clamp(v, lo, hi));
    return std::clamp(f, static_cast<float>(lo), static_cast<float>(hi));
  };
  if (rng_.Chance(0.5)) {
    const double w = 6.283185307179586 * (0.1 + rng_.Unit() * 2000.0) / rate_;
    *d = "sine over its range";
    return [w, lo, hi, clamp](int64_t n) {
      return clamp(lo + (hi - lo) * (0.5 + 0.5 * std::sin(w * static_cast<double>(n % 1000003))));
    };
  }
  const int hold = 1 + rng_.Below(2000);
  *d = "random steps over its range every " + std::to_string(hold);
  return [key, hold, lo, hi, clamp](int64_t n) {
    return clamp(lo + (hi - lo) * (0.5 + 0.5 * Noise(key, n / hold)));
  };
}

double Trial::StaticValue(const PinPlan& p, bool hostile, std::string* d) {
  if (hostile && rng_.Chance(0.6)) {
    if (p.row.data_type == DT_CHOICE) {
      std::vector<double> bad = {-32768, 32767, -1, 1000, -1000, 255, 256};
      if (p.integer) {
        bad.push_back(p.lo - 1);
        bad.push_back(p.hi + 1);
      }
      // The gaps of a list: values between its items.
      for (std::size_t i = 0; i + 1 < p.values.size(); ++i)
        if (p.values[i + 1] - p.values[i] > 1) bad.push_back(p.values[i] + 1);
      if (!p.values.empty()) bad.push_back(*std::max_element(p.values.begin(), p.values.end()) + 1);
      const double v = rng_.Pick(bad);
      *d = Number(v) + " (out of range)";
      return std::clamp(v, -32768.0, 32767.0);
    }
    if (p.row.data_type == DT_FLAG) {
      *d = "1";
      return 1;
    }
    static const std::vector<double> kBad = {std::numeric_limits<double>::quiet_NaN(),
                                             std::numeric_limits<double>::infinity(),
                                             -std::numeric_limits<double>::infinity(),
                                             1e30, -1e30, 3.4e38, -3.4e38, 1e-41, -0.0, 1e10, -1e10};
    const double v = rng_.Pick(kBad);
    *d = Number(v) + " (hostile)";
    return v;
  }
  if (!p.unstable.empty() && unstable_allowed_ && rng_.Chance(0.3)) {
    const double v = rng_.Pick(p.unstable);
    unstable_used_ = true;
    *d = Number(v) + " (an unstable setting)";
    return v;
  }
  double v = p.start;
  switch (p.role) {
    case Role::kRanged:
      if (p.integer) v = p.lo + rng_.Below(static_cast<int>(p.hi - p.lo) + 1);
      else if (rng_.Chance(0.15)) v = p.lo;
      else if (rng_.Chance(0.15)) v = p.hi;
      else v = std::clamp(p.lo + (p.hi - p.lo) * rng_.Unit(), p.lo, p.hi);
      if (!p.integer) v = std::clamp(static_cast<double>(static_cast<float>(v)), p.lo, p.hi);
      break;
    case Role::kList: v = rng_.Pick(p.values); break;
    case Role::kFlag: v = rng_.Below(2); break;
    case Role::kAudio: {
      static const std::vector<double> kLevels = {0, 1, -1, 0.5, -0.25, 1e-6, 1e-20};
      v = rng_.Chance(0.5) ? rng_.Pick(kLevels) : 2 * rng_.Unit() - 1;
      break;
    }
    default: break;
  }
  *d = Number(v);
  return v;
}

std::string Trial::TextValue(const PinPlan& p, bool hostile) {
  std::vector<std::string> texts = {"", "a", std::string(600, 'a'),
                                    "C:\\validate\\" + std::string(600, 'd') + ".wav",
                                    "C:\\validate\\m\xC3\xBCsik \xE2\x99\xAA.wav", "\xE9t\xE9\xFF.wav",
                                    "C:\\validate\\missing.wav", "C:\\<empty>.wav", "\\validate\\mono16.wav",
                                    "validate\\mono16.wav", "C:\\validate\\sub\\..\\mono16.wav",
                                    "C:\\validate\\", "C:\\validate\\mono16.wav\\x", "C:/validate/mono16.wav",
                                    sw_.temp + "/C/validate/mono16.wav"};
  if (p.row.has_default) texts.push_back(p.row.default_text);
  for (const std::string& w : sw_.wav_names) texts.push_back(w);
  for (const std::string& w : sw_.bad_wav_names) texts.push_back(w);
  if (hostile) {
    texts.push_back(std::string(70000, 'x'));
    texts.push_back("%s%s%n%x%p");
    texts.push_back(std::string("\x01\x02\x7F\x1B[2J", 7));
    texts.push_back("CON");
    texts.push_back("\\\\?\\C:\\validate\\mono16.wav");
    texts.push_back(std::string(511, 'p'));
    texts.push_back(std::string(512, 'p'));
    texts.push_back(std::string(513, 'p'));
  }
  // File-name pins mostly get files that load.
  if (p.path && !sw_.wav_names.empty() && rng_.Chance(0.5)) return rng_.Pick(sw_.wav_names);
  return rng_.Pick(texts);
}

void Trial::ScheduleLink(int64_t clock, bool zero) {
  for (const PinPlan& p : sw_.pins) {
    if (p.role != Role::kLink) continue;
    if (zero || !feeder_live_) {
      inst_->Set(p.row.row, 0.0, clock);
      AddNote(clock, p.row.name, "\"" + p.row.name + "\" = 0 (no bank) at clock " + std::to_string(clock),
              p.row.audio_index);
    } else {
      const float bits = feeder_value_;
      ++sw_.report->live_links;
      inst_->Stream(p.row.row, [bits](int64_t) { return bits; }, clock, PS_ONE_CHANGE);
      AddNote(clock, p.row.name, "\"" + p.row.name + "\" = the live bank's link at clock " + std::to_string(clock),
              p.row.audio_index);
    }
  }
}

void Trial::ScheduleOne(int64_t clock, bool hostile) {
  if (active_.empty()) return;
  const PinPlan& p = sw_.pins[static_cast<std::size_t>(rng_.Pick(active_))];
  const int row = p.row.row;
  const std::string name = "\"" + p.row.name + "\" (row " + std::to_string(row) + ")";
  const std::string at = " at clock " + std::to_string(clock);
  ++sw_.report->events;
  if (p.role == Role::kLink) {
    ScheduleLink(clock, rng_.Chance(0.2));
    return;
  }
  if (hostile) hostile_used_ = true;
  if (p.role == Role::kText) {
    const std::string text = TextValue(p, hostile);
    inst_->SetText(row, text, clock);
    AddNote(clock, p.row.name, name + " = " + Abbreviate(text) + at, p.row.audio_index);
    return;
  }
  const double r = rng_.Unit();
  if (r < 0.08) {
    // A state change alone: the value stays.
    const int32_t state = hostile ? rng_.Below(4) : rng_.Below(3);
    if (p.row.data_type != DT_FSAMPLE && state == PS_STREAMING && !hostile) return;
    inst_->SendPinState(row, state, clock);
    AddNote(clock, p.row.name, name + " state " + StateName(state) + " (" + std::to_string(state) + ")" + at,
            p.row.audio_index);
    return;
  }
  if (p.row.data_type == DT_FSAMPLE && r < 0.4 && p.role != Role::kFixed) {
    std::string d;
    std::function<float(int64_t)> source =
        p.role == Role::kAudio || hostile ? AudioSource(&d, hostile) : RangedSource(p, &d);
    if (p.role != Role::kAudio && hostile && d.find("hostile") == std::string::npos) {
      // A ranged pin in the hostile pass: its own range, or anything at all.
      source = rng_.Chance(0.5) ? RangedSource(p, &d) : source;
    }
    inst_->Stream(row, source, clock, PS_STREAMING);
    AddNote(clock, p.row.name, name + " streams " + d + at, p.row.audio_index);
    return;
  }
  std::string d;
  const double v = StaticValue(p, hostile, &d);
  const int32_t state = rng_.Chance(0.9) ? PS_ONE_CHANGE : PS_STEADY;
  inst_->Set(row, v, clock, state);
  AddNote(clock, p.row.name, name + " = " + d + " (" + StateName(state) + ")" + at, p.row.audio_index);
}

void Trial::ScheduleEvents() {
  const int64_t start = inst_->Clock();
  const double expected = block_ * density_;
  int count = static_cast<int>(expected);
  if (rng_.Unit() < expected - count) ++count;
  count = std::min(count, 48);
  const bool hostile = pass_ == Pass::kHostile;
  std::vector<int64_t> clocks;
  for (int i = 0; i < count; ++i) clocks.push_back(start + rng_.Below(block_));
  std::sort(clocks.begin(), clocks.end());
  for (int64_t c : clocks) ScheduleOne(c, hostile && rng_.Chance(0.7));
}

void Trial::RunFeeder() {
  if (!feeder_ || !feeder_->ok()) return;
  const int64_t start = feeder_->Clock();
  // Now and then the bank is taken out of the patch while the voice plays on: its tables
  // stay with the host, its samples are released, and the wire may fall to 0.
  if (blocks_run_ == feeder_close_at_) {
    AddNote(start, "", "the live bank closes at clock " + std::to_string(start));
    feeder_->CloseAudio();
    feeder_->CloseGui();
    feeder_live_ = false;
    if (rng_.Chance(0.5)) ScheduleLink(start + rng_.Below(block_), true);
    return;
  }
  // Now and then the bank reloads: a new file, other settings, the reload pin.
  if (rng_.Chance(std::min(1.0, block_ * density_ * 0.3))) {
    const int64_t at = start + rng_.Below(block_);
    std::vector<int> rows;
    for (const PinRow& r : feeder_->Rows())
      if (r.direction == DR_IN && !r.is_gui() && r.name != "Loading System") rows.push_back(r.row);
    if (!rows.empty()) {
      const PinRow& r = feeder_->Rows()[static_cast<std::size_t>(rng_.Pick(rows))];
      if (r.data_type == DT_STRING) {
        feeder_->SetText(r.row, rng_.Chance(0.8) && !sw_.wav_names.empty() ? rng_.Pick(sw_.wav_names)
                                                                          : "C:\\validate\\missing.wav", at);
      } else if (r.data_type == DT_CHOICE) {
        const std::vector<ChoiceItem> items = ParseChoiceList(r.detail);
        if (!items.empty()) feeder_->Set(r.row, items[static_cast<std::size_t>(rng_.Below(static_cast<int>(items.size())))].value, at);
      } else if (r.data_type == DT_FSAMPLE) {
        feeder_->Set(r.row, rng_.Chance(0.5) ? 1.0 : 0.0, at);
      }
      AddNote(at, "", "the live bank's \"" + r.name + "\" changes at clock " + std::to_string(at));
    }
  }
  feeder_->ClearCalls();
  feeder_->RunBlocks(1);
#ifdef PLUGHOST_HOST_SERVICES
  if (feeder_->gui_record()) feeder_->PumpGui();
#endif
  if (feeder_link_row_ < 0) return;
  const float* out = feeder_->Buffer(feeder_link_row_);
  if (out) feeder_value_ = out[0];
  feeder_live_ = true;
  const int link_pin = feeder_->AudioPinOfRow(feeder_link_row_);
  for (const HostCall& c : feeder_->Calls()) {
    if (c.gui || c.op != AUDIO_HOST_SET_PIN_STATE || c.index != link_pin) continue;
    const int64_t at = std::clamp<int64_t>(static_cast<int64_t>(c.pointer), start, start + block_ - 1);
    ScheduleLink(at, false);
  }
  feeder_->ClearCaptures();
}

void Trial::RunBlock() {
  if (!inst_ || !inst_->audio_record()) return;
  g_current = this;
  if (!inst_->opened()) Open();
  if (blocks_run_ == resize_at_ && resize_to_ > 0) {
    // The host changes the block size (or the rate) of an open instance.
    AddNote(inst_->Clock(), "", "block size " + std::to_string(block_) + " -> " + std::to_string(resize_to_));
    block_ = resize_to_;
    inst_->SetBlockSize(block_);
    if (feeder_ && feeder_->ok()) feeder_->SetBlockSize(block_);
  }
  if (blocks_run_ == rerate_at_ && rerate_to_ > 0) {
    AddNote(inst_->Clock(), "", "sample rate -> " + Number(rerate_to_));
    inst_->SetSampleRate(rerate_to_);
  }
  ScheduleEvents();
  RunFeeder();
  // Guards just past the block: a write there in an output is out of bounds, and a read
  // there in an input brings a NaN into the outputs.
  for (const PinPlan& p : sw_.pins) {
    if (p.row.is_gui() || p.row.data_type != DT_FSAMPLE) continue;
    if (float* b = inst_->Buffer(p.row.row))
      for (int k = 0; k < 4; ++k) b[block_ + k] = GuardValue();
  }
  inst_->RunBlocks(1);
#ifdef PLUGHOST_HOST_SERVICES
  // What the audio part sent its GUI part in this block is handled before the next one.
  if (inst_->gui_record()) inst_->PumpGui();
#endif
  ++blocks_run_;
  samples_run_ += block_;
  ++sw_.report->blocks;
  sw_.report->samples += block_;
  if (pass_ != Pass::kHostile) CheckBlock();
  inst_->ClearCalls();
  inst_->ClearCaptures();
}

void Trial::CheckBlock() {
  const int64_t start = inst_->Clock() - block_;
  const bool finite_required = !unstable_used_ && !hostile_used_;
  bool sounding = false;
  for (const PinPlan& p : sw_.pins) {
    if (p.role != Role::kOutput) continue;
    if (p.row.data_type == DT_FSAMPLE) {
      if (const float* b = inst_->Buffer(p.row.row)) {
        for (int k = 0; k < 4; ++k) {
          if (!IsGuard(b[block_ + k])) {
            const Note* note = LastNote(-1);
            Report(Check::kBounds, start + block_ + k, note ? note->pin : "", note ? note->text : "",
                   "\"" + p.row.name + "\" written at element " + std::to_string(block_ + k) +
                       " of a block of " + std::to_string(block_));
            break;
          }
        }
      }
      if (p.address_output) continue;
      const std::vector<float>& cap = inst_->Captured(p.row.row);
      for (float v : cap) sounding = sounding || v != 0.0f;
      if (!finite_required) continue;
      for (std::size_t k = 0; k < cap.size(); ++k) {
        if (std::isfinite(cap[k])) continue;
        const int64_t clock = start + static_cast<int64_t>(k);
        const Note* note = LastNote(clock);
        Report(Check::kFinite, clock, note ? note->pin : "", note ? note->text : "",
               "\"" + p.row.name + "\" output " + Number(cap[k]) + " at element " + std::to_string(k));
        break;
      }
    } else if (p.row.data_type == DT_FLOAT32 && finite_required) {
      const double v = inst_->BoundValue(p.row.row);
      if (!std::isfinite(v)) {
        const Note* note = LastNote(-1);
        Report(Check::kFinite, inst_->Clock(), note ? note->pin : "", note ? note->text : "",
               "\"" + p.row.name + "\" holds " + Number(v));
      }
    }
  }
  if (sounding) ++sw_.report->sounding_blocks;
  for (const HostCall& c : inst_->Calls()) {
    if (c.gui || c.op != AUDIO_HOST_SET_PIN_STATE) continue;
    const PinPlan* target = nullptr;
    for (const PinPlan& p : sw_.pins)
      if (!p.row.is_gui() && p.row.audio_index == c.index) target = &p;
    std::string problem;
    if (c.value < 0 || c.value > 2) problem = "state " + std::to_string(c.value) + " announced";
    else if (target && target->row.direction != DR_OUT) problem = "state announced on an input";
    if (problem.empty()) continue;
    const Note* note = LastNote(c.clock);
    Report(Check::kState, c.clock, note ? note->pin : "", note ? note->text : "",
           problem + " on pin " + std::to_string(c.index) +
               (target ? " \"" + target->row.name + "\"" : std::string(" (no such pin)")));
  }
}

void Trial::StartGui() {
  if (!inst_ || !inst_->has_gui() || gui_started_) return;
  g_current = this;
  AddNote(inst_->Clock(), "", "GUI start");
  inst_->StartGui();
  gui_started_ = true;
}

void Trial::GuiWrite(bool hostile) {
  std::vector<const PinPlan*> rows;
  for (const PinPlan& p : sw_.pins)
    if (p.role == Role::kGui && p.row.direction == DR_IN) rows.push_back(&p);
  if (rows.empty() || rng_.Chance(0.2))
    for (const PinPlan& p : sw_.pins)
      if (p.role == Role::kGui) rows.push_back(&p);
  if (rows.empty()) return;
  const PinPlan& p = *rows[static_cast<std::size_t>(rng_.Below(static_cast<int>(rows.size())))];
  const int row = p.row.row;
  hostile_used_ = hostile_used_ || hostile;  // a GUI value may reach the audio part
  std::string d;
  switch (p.row.data_type) {
    case DT_STRING: {
      const std::string text = TextValue(p, hostile);
      d = Abbreviate(text);
      inst_->WriteGuiPinText(row, text);
      break;
    }
    case DT_FLOAT32:
    case DT_FSAMPLE: {
      double v = 0;
      if (hostile) {
        v = StaticValue(p, true, &d);
      } else if (p.hi > p.lo) {
        v = p.lo + (p.hi - p.lo) * rng_.Unit();
        d = Number(v);
      } else {
        v = p.values.empty() ? 0 : rng_.Pick(p.values);
        d = Number(v);
      }
      inst_->WriteGuiPinFloat(row, static_cast<float>(v));
      break;
    }
    default: {
      int32_t v = 0;
      if (hostile) v = rng_.Pick(std::vector<int32_t>{-1, 32767, -32768, 1000, 2147483647, -2147483647 - 1});
      else if (p.integer) v = static_cast<int32_t>(p.lo) + rng_.Below(static_cast<int>(p.hi - p.lo) + 1);
      else v = p.values.empty() ? 0 : static_cast<int32_t>(rng_.Pick(p.values));
      d = std::to_string(v);
      inst_->WriteGuiPinInt(row, v);
      break;
    }
  }
  AddNote(inst_->Clock(), p.row.name, "GUI pin \"" + p.row.name + "\" (row " + std::to_string(row) + ") = " + d);
}

void Trial::GuiSteps(int count) {
  if (!inst_ || !inst_->gui_record()) return;
  g_current = this;
  StartGui();
  for (int i = 0; i < count; ++i) {
    ++sw_.report->gui_ops;
#ifdef PLUGHOST_SCRIPTED_DIALOGS
    // Whatever dialog this step opens: cancelled, or a path inside the temporary folder.
    platform::test::ResetDialogs();
    if (rng_.Chance(0.5) && !sw_.dialog_paths.empty()) platform::test::ScriptDialogAnswer(rng_.Pick(sw_.dialog_paths));
    else platform::test::ScriptDialogCancel();
#endif
    static const int kSizes[][2] = {{0, 0}, {1, 1}, {0, 120}, {120, 0}, {3, 3}, {24, 300}, {200, 40}, {640, 480}};
    const double r = rng_.Unit();
    if (r < 0.4) {
      GuiWrite(rng_.Chance(0.3));
    } else if (r < 0.55) {
      if (!panel_open_) {
        const auto& s = kSizes[rng_.Below(8)];
        panel_.width = s[0];
        panel_.height = s[1];
        panel_.GuiHandle = nullptr;
        AddNote(inst_->Clock(), "", "GUI panel open " + std::to_string(s[0]) + "x" + std::to_string(s[1]));
        inst_->DispatchGui(GUI_OP_PANEL_OPEN, 0, 0, &panel_);
        panel_open_ = true;
      } else {
        AddNote(inst_->Clock(), "", "GUI panel close");
        inst_->DispatchGui(GUI_OP_PANEL_CLOSE, 0, 0, &panel_);
        panel_open_ = false;
      }
    } else if (r < 0.72) {
      const auto& s = kSizes[rng_.Below(8)];
      panel_.width = s[0];
      panel_.height = s[1];
      AddNote(inst_->Clock(), "", "GUI paint " + std::to_string(s[0]) + "x" + std::to_string(s[1]));
      inst_->DispatchGui(GUI_OP_PAINT, 0, 0, &panel_);
    } else if (r < 0.88) {
      // A press, a drag and a release, inside the panel or past its edges.
      static const int32_t kFlags[] = {0, GUI_KEY_SHIFT, GUI_KEY_CONTROL, GUI_KEY_SHIFT | GUI_KEY_CONTROL};
      const int32_t flags = kFlags[rng_.Below(4)];
      auto point = [&] {
        return GuiPoint{rng_.Below(panel_.width + 40) - 20, rng_.Below(panel_.height + 40) - 20};
      };
      GuiPoint pt = point();
      AddNote(inst_->Clock(), "", "GUI pointer down/move/up from " + std::to_string(pt.x) + "," + std::to_string(pt.y));
      inst_->DispatchGui(GUI_OP_POINTER_DOWN, flags, reinterpret_cast<intptr_t>(&pt), &panel_);
      const int moves = rng_.Below(4);
      for (int m = 0; m < moves; ++m) {
        pt = point();
        inst_->DispatchGui(GUI_OP_POINTER_MOVE, flags, reinterpret_cast<intptr_t>(&pt), &panel_);
      }
      pt = point();
      if (rng_.Chance(0.9)) inst_->DispatchGui(GUI_OP_POINTER_UP, flags, reinterpret_cast<intptr_t>(&pt), &panel_);
    } else {
      AddNote(inst_->Clock(), "", "GUI idle tick");
      inst_->DispatchGui(GUI_OP_IDLE);
    }
  }
#ifdef PLUGHOST_SCRIPTED_DIALOGS
  platform::test::ResetDialogs();
#endif
}

void Trial::LoadFirstFile(const std::string& text) {
  for (const PinPlan& p : sw_.pins) {
    if (p.role != Role::kText || !p.path) continue;
    inst_->SetText(p.row.row, text, inst_->Clock());
    AddNote(inst_->Clock(), p.row.name, "\"" + p.row.name + "\" = " + Abbreviate(text), p.row.audio_index);
    return;
  }
}

void Trial::CloseAudio() {
  if (!inst_) return;
  g_current = this;
  AddNote(inst_->Clock(), "", "close of the audio part");
  inst_->CloseAudio();
}

void Trial::CloseGui() {
  if (!inst_) return;
  g_current = this;
  if (panel_open_ && inst_->gui_record()) {
    inst_->DispatchGui(GUI_OP_PANEL_CLOSE, 0, 0, &panel_);
    panel_open_ = false;
  }
  AddNote(inst_->Clock(), "", "close of the GUI part");
  inst_->CloseGui();
}

// ---- Crash report -----------------------------------------------------------------------

void PrintCrashContext() {
  Trial* t = g_current;
  if (!t) return;
  std::string text = "\nvalidate: the module died: " + t->Context() + "\n";
  const Note* note = t->LastNote(-1);
  text += "validate: last event: " + (note ? note->text : std::string("(none)")) + "\n";
  text += "validate: the module's files are in " + t->TempFolder() + "\n";
  text += "validate: replay with: " + t->ReplayCommand() + "\n";
  const ssize_t ignored = write(2, text.data(), text.size());
  (void)ignored;
}

#ifndef PLUGHOST_SANITIZED
void OnFatalSignal(int sig) {
  PrintCrashContext();
  signal(sig, SIG_DFL);
  raise(sig);
}
#endif

void InstallCrashReport() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Each sanitizer runtime loaded (AddressSanitizer and UndefinedBehaviorSanitizer come as
  // separate libraries, each with its own callback) is told to print the context as it dies.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) -> int {
        if (!info->dlpi_name || !std::strstr(info->dlpi_name, "san")) return 0;
        void* handle = dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return 0;
        using SetCallback = void (*)(void (*)(void));
        if (auto set = reinterpret_cast<SetCallback>(dlsym(handle, "__sanitizer_set_death_callback")))
          set(&PrintCrashContext);
        dlclose(handle);
        return 0;
      },
      nullptr);
#ifndef PLUGHOST_SANITIZED
  // The sanitizers print their own report on these signals and then call the callback.
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = &OnFatalSignal;
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(sig, &sa, nullptr);
  }
#endif
}

// ---- Passes -----------------------------------------------------------------------------

void NormalPass(Sweep& sw, Pass pass, float rate, int32_t block) {
  const int trials = pass == Pass::kHostile ? 1 : sw.plan.normal_trials;
  for (int t = 0; t < trials; ++t) {
    Trial trial(sw, pass, rate, block, t);
    if (!trial.Create()) return;
    int64_t blocks = std::max<int64_t>(sw.plan.min_blocks, sw.plan.trial_samples / block);
    if (pass == Pass::kHostile) blocks = std::max<int64_t>(sw.plan.min_blocks, blocks / 2);
    // A host that changes the block size on the way does not lengthen the trial.
    const int64_t samples = blocks * block;
    for (int64_t b = 0; b < blocks && trial.samples_run() < samples; ++b) trial.RunBlock();
    trial.CloseAudio();
    trial.CloseGui();
  }
}

void GuiPass(Sweep& sw, float rate, int32_t block) {
  Trial trial(sw, Pass::kGui, rate, block, 0);
  if (!trial.Create() || !trial.instance()->has_gui()) return;
  Rng order(Mix(sw.options.seed ^ static_cast<uint64_t>(block) ^ HashText(sw.module)));
  const int blocks = sw.plan.gui_blocks;
  const int start_at = order.Below(3);
  const int close_at = blocks - order.Below(3);
  const bool gui_first = order.Chance(0.5);  // which part goes first at the end
  for (int b = 0; b < blocks; ++b) {
    if (b == start_at) trial.StartGui();
    if (b >= start_at && b < close_at) trial.GuiSteps(1 + order.Below(6));
    if (b == close_at && gui_first) trial.CloseGui();
    trial.RunBlock();
  }
  if (gui_first) {
    trial.CloseGui();
    trial.CloseAudio();
  } else {
    trial.CloseAudio();
    trial.GuiSteps(3);  // a GUI part that outlives its audio part
    trial.CloseGui();
  }
}

void LifecyclePass(Sweep& sw, float rate, const std::vector<int32_t>& blocks) {
  Rng rng(Mix(sw.options.seed ^ HashText(sw.module) ^ static_cast<uint64_t>(rate)));
  const int32_t block = rng.Pick(blocks);
  // Many instances alive at once, opened, run and closed in random order (fewer at the
  // high rates, where one instance may hold tens of megabytes).
  const int count = std::max(2, static_cast<int>(sw.plan.many_instances * std::min(1.0f, 48000.0f / rate)));
  std::vector<std::unique_ptr<Trial>> many;
  for (int i = 0; i < count; ++i) {
    auto t = std::make_unique<Trial>(sw, Pass::kLifecycle, rate, block, i);
    if (!t->Create()) return;
    many.push_back(std::move(t));
  }
  std::vector<int> open;
  for (int i = 0; i < static_cast<int>(many.size()); ++i)
    if (rng.Chance(0.85)) open.push_back(i);  // the rest are closed without ever opening
  for (int round = 0; round < 3; ++round)
    for (int i : open) {
      many[static_cast<std::size_t>(i)]->RunBlock();
      if (round == 1 && rng.Chance(0.3)) many[static_cast<std::size_t>(i)]->GuiSteps(2);
    }
  while (!many.empty()) {
    const std::size_t i = static_cast<std::size_t>(rng.Below(static_cast<int>(many.size())));
    if (rng.Chance(0.5)) {
      many[i]->CloseGui();
      many[i]->CloseAudio();
    } else {
      many[i]->CloseAudio();
      many[i]->CloseGui();
    }
    many.erase(many.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // One after another, as a patch is edited. Where an output points at records with a
  // library-wide counter, each instance loads a file, and the counter must go on from
  // where the instances before left it.
  const PinPlan* records = nullptr;
  for (const PinPlan& p : sw.pins)
    if (p.address_output && p.records.size() == 3) records = &p;
  int64_t highest = -1;
  for (int c = 0; c < sw.plan.open_close_cycles; ++c) {
    Trial t(sw, Pass::kLifecycle, rate, block, 1000 + c);
    if (!t.Create()) return;
    if (records && !sw.wav_names.empty()) {
      t.Open();
      t.LoadFirstFile(sw.wav_names[static_cast<std::size_t>(c) % sw.wav_names.size()]);
    }
    const int runs = records ? 2 : rng.Below(3);
    for (int b = 0; b < runs; ++b) t.RunBlock();
    if (records && t.instance()) {
      const float* out = t.instance()->Buffer(records->row.row);
      uint32_t bits = 0;
      if (out) std::memcpy(&bits, out, 4);
      const auto* table = reinterpret_cast<const int32_t*>(static_cast<uintptr_t>(bits));
      const int words = static_cast<int>(records->records[0]);
      const int counter = static_cast<int>(records->records[1]);
      const int count = static_cast<int>(records->records[2]);
      int64_t mine = -1;
      for (int r = 0; table && r < count; ++r) {
        const int32_t v = table[r * words + counter];
        if (v < 0) continue;
        if (v <= highest)
          t.Flag(Check::kLibraryState, "record " + std::to_string(r) + " of a new instance has counter value " +
                                           std::to_string(v) + ", not above " + std::to_string(highest) +
                                           " that an earlier instance reached");
        mine = std::max<int64_t>(mine, v);
      }
      highest = std::max(highest, mine);
    }
    if (rng.Chance(0.5)) t.CloseAudio();
  }
}

// ---- Temporary folder -------------------------------------------------------------------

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
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) fs::remove_all(e.path(), ec);
  }
}

std::string MakeTempFolder(const std::string& parent) {
  std::string base = parent;
  if (base.empty()) {
    const char* env = std::getenv("TMPDIR");
    base = env && *env ? env : "/tmp";
  }
  RemoveStaleFolders(base);
  std::string pattern = base + "/plughost-validate-" + std::to_string(getpid()) + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) return "";
  return buffer.data();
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
    sw.wav_names.push_back(std::string("C:\\validate\\") + w.name);
  }
  // Files that are there but are no samples.
  WriteFile((files / "empty.wav").string(), "");
  WriteFile((files / "garbage.wav").string(), std::string("RIFF\xFF\xFF\xFF\x7FWAVEfmt \x02\0\0\0", 20) + std::string(300, '\xEE'));
  std::string truncated = MakeWav(2, 16, false, 44100, 400, true);
  truncated.resize(truncated.size() / 2);
  WriteFile((files / "truncated.wav").string(), truncated);
  for (const char* bad : {"empty.wav", "garbage.wav", "truncated.wav"})
    sw.bad_wav_names.push_back(std::string("C:\\validate\\") + bad);
  // Dialog answers: presets to write and read, a file of junk, a name that is not there.
  const fs::path presets = fs::path(sw.temp) / "presets";
  WriteFile((presets / "junk.dlp").string(), "nan inf -inf 1e999 x\n\xFF\xFE 3.7\r\n" + std::string(2000, '9'));
  for (const char* name : {"a.dlp", "b.dlp", "junk.dlp", "missing.dlp"})
    sw.dialog_paths.push_back((presets / name).string());
}

}  // namespace

// ---- Public -----------------------------------------------------------------------------

const char* CheckName(Check c) {
  switch (c) {
    case Check::kCrash: return "crash";
    case Check::kLoad: return "load";
    case Check::kFinite: return "finite-output";
    case Check::kBounds: return "buffer-bounds";
    case Check::kState: return "output-state";
    case Check::kFpEnv: return "fp-environment";
    case Check::kAllocation: return "allocation";
    case Check::kLibraryState: return "library-state";
  }
  return "?";
}

const char* PassName(Pass p) {
  switch (p) {
    case Pass::kNormal: return "normal";
    case Pass::kHostile: return "hostile";
    case Pass::kGui: return "gui";
    case Pass::kLifecycle: return "lifecycle";
  }
  return "?";
}

std::string Finding::Text() const {
  char head[256];
  std::snprintf(head, sizeof head, "%s: %s in the %s pass (seed %llu, rate %.0f, block %d, trial %d, clock %lld)",
                module.c_str(), CheckName(check), PassName(pass), static_cast<unsigned long long>(seed),
                static_cast<double>(rate), block, trial, static_cast<long long>(clock));
  std::string text = head;
  text += ": " + what;
  if (!event.empty()) text += "; last event: " + event;
  if (known()) text += " [known: " + known_as + "]";
  return text;
}

bool ValidateReport::ok() const {
  for (const Finding& f : findings)
    if (!f.known()) return false;
  return true;
}

std::string ValidateReport::Summary() const {
  int unknown = 0, known = 0;
  for (const Finding& f : findings) (f.known() ? known : unknown)++;
  std::ostringstream s;
  s << module << ": " << instances << " instances, " << blocks << " blocks, " << samples << " samples, "
    << events << " events, " << gui_ops << " GUI operations; " << unknown << " finding(s)";
  s << ", " << sounding_blocks << " sounding";
  if (live_links) s << "; " << live_links << " sample-link events from a live bank";
  if (known) s << ", " << known << " known";
  if (dropped_findings) s << " (" << dropped_findings << " more not listed)";
  return s.str();
}

ValidateReport Validate(const std::string& module, const ValidateOptions& options) {
  ValidateReport report;
  Sweep sw;
  sw.options = options;
  sw.plan = PlanFor(options.level);
  sw.report = &report;
  std::string error;
  sw.lib = Library::Load(module, &error);
  sw.module = sw.lib ? sw.lib->Name() : module;
  report.module = sw.module;
  if (!sw.lib) {
    Finding f;
    f.module = sw.module;
    f.check = Check::kLoad;
    f.seed = options.seed;
    f.what = error;
    if (options.log) options.log("FINDING: " + f.Text());
    report.findings.push_back(f);
    return report;
  }
  InstallCrashReport();
  // A host keeps a module library loaded for as long as it runs: library-wide storage
  // then lives to the end of the process, as it would in the host, instead of being
  // unmapped under the leak checker when the sweep lets go of the library.
  static std::vector<std::shared_ptr<Library>>* kept = new std::vector<std::shared_ptr<Library>>();
  kept->push_back(sw.lib);

  // Everything the modules do to files happens in a fresh folder.
  sw.temp = MakeTempFolder(options.temp_parent);
  const std::string saved_root = platform::test::RootFolder();
  const bool saved_checking = platform::test::Low32Checking();
#ifdef PLUGHOST_HOST_SERVICES
  // Relative file names resolve into the same folder as the generated files.
  const std::string saved_folder = FileFolder();
  SetFileFolder("C:\\validate");
#endif
  char saved_cwd[4096] = {0};
  const bool have_cwd = getcwd(saved_cwd, sizeof saved_cwd) != nullptr;
  if (!sw.temp.empty()) {
    platform::test::SetRootFolder(sw.temp);
    FillTempFolder(sw);
    if (chdir(sw.temp.c_str()) != 0) {
      // Relative names then land in the caller's folder; the root folder still holds.
    }
  }
  platform::test::SetLow32Checking(true);
#ifdef PLUGHOST_FIXED_TIME
  // Time stamps (take names) the same on every run, so a seed replays.
  platform::test::FixedTime fixed;
  fixed.year = 2026;
  fixed.month = 12;
  fixed.day = 17;
  fixed.hour = 12;
  fixed.day_of_week = 4;
  platform::test::SetFixedSystemTime(fixed);
#endif

  {
    Instance probe(sw.lib, Options{});
    if (!probe.ok()) {
      Finding f;
      f.module = sw.module;
      f.check = Check::kLoad;
      f.seed = options.seed;
      f.what = "makeModule(0, 1, ...) made no audio part";
      if (options.log) options.log("FINDING: " + f.Text());
      report.findings.push_back(f);
    } else {
      for (const PinRow& r : probe.Rows()) sw.pins.push_back(MakePlan(sw.module, r, options.known));
      sw.has_gui = probe.has_gui();
    }
  }
  for (const PinRule& r : Rules())
    if (RuleMatches(r, sw.module, nullptr) && r.rule == Rule::kProcessAllocates) sw.process_allocates = true;
  for (const PinPlan& p : sw.pins) {
    if (!p.unstable.empty()) sw.any_unstable = true;
    if (p.role == Role::kLink && !sw.feeders.count(p.feeder_module)) {
      std::string ignored;
      sw.feeders[p.feeder_module] = Library::Load(p.feeder_module, &ignored);  // null: link gets 0 only
      if (sw.feeders[p.feeder_module]) kept->push_back(sw.feeders[p.feeder_module]);
    }
  }

  if (!sw.pins.empty()) {
    std::vector<float> rates = options.rates;
    if (rates.empty()) rates = {8000, 22050, 44100, 48000, 96000, 192000};
    std::vector<int32_t> blocks = options.blocks;
    if (blocks.empty()) blocks = {1, 2, 3, 32, 64, 1023, 1024, 4096};
    auto wanted = [&](Pass p) {
      return options.passes.empty() ||
             std::find(options.passes.begin(), options.passes.end(), p) != options.passes.end();
    };
    // One rate at a time: library-wide state follows the last open.
    for (float rate : rates) {
      if (options.log) options.log(sw.module + ": rate " + Number(rate));
      for (int32_t block : blocks)
        if (wanted(Pass::kNormal)) NormalPass(sw, Pass::kNormal, rate, block);
      for (int32_t block : blocks)
        if (wanted(Pass::kHostile)) NormalPass(sw, Pass::kHostile, rate, block);
      for (int32_t block : blocks)
        if (wanted(Pass::kGui) && sw.has_gui) GuiPass(sw, rate, block);
      if (wanted(Pass::kLifecycle)) LifecyclePass(sw, rate, blocks);
    }
  }

  g_current = nullptr;
#ifdef PLUGHOST_FIXED_TIME
  platform::test::ClearFixedSystemTime();
#endif
  platform::test::SetLow32Checking(saved_checking);
  platform::test::SetRootFolder(saved_root);
#ifdef PLUGHOST_HOST_SERVICES
  SetFileFolder(saved_folder);
#endif
  if (have_cwd && chdir(saved_cwd) != 0) {
    // Nothing more to do: the caller's folder is gone.
  }
  if (!sw.temp.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(sw.temp, ec);
  }
  return report;
}

}  // namespace plughost
