// The validator's inner parts, shared by its source files and by nothing else: how hints
// match, the plan of each pin, the level, one trial (an instance under test
// with its event source and checks), the sweep's state, the passes and the crash report.
#pragma once
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plughost/alloc_hook.h"
#include "plughost/plughost.h"
#include "plughost/validate.h"

namespace plughost::sweep {

// ---- Hints -------------------------------------------------------------------------------

// Whether a hint applies to `row` of `module` (no row: a hint for the module as a whole).
bool HintMatches(const PinHint& h, const std::string& module, const PinRow* row);
// The first of the module's hints that does not fit the pins it names, named with what is
// wrong; empty when every one fits. A named pin must exist as spelled and in the direction
// given; process-allocates names none. The pins each kind takes: values and unstable an
// audio input or GUI pin that takes numbers (no text, no audio flag); address-output a
// stream output; link-input a stream input; handler-allocates an audio input. What each
// kind's numbers must be:
//   values, unstable: finite, within the pin's type (a float; a whole 16-bit choice);
//   address-output: on a stream output; a whole number of words per record (1 or more),
//     the counter's word inside a record, a whole count of 1 or more, and all the records
//     no more words than the host's largest shared table.
std::string RefusedHint(const std::string& module, const std::vector<PinRow>& rows,
                        const std::vector<PinHint>& hints);

// ---- Deterministic randomness ------------------------------------------------------------

inline uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

inline uint64_t HashText(const std::string& s) {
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
inline float Noise(uint64_t key, int64_t n) {
  return static_cast<float>(static_cast<double>(Mix(key ^ Mix(static_cast<uint64_t>(n))) >> 11) *
                                (2.0 / 9007199254740992.0) -
                            1.0);
}

// ---- Texts -------------------------------------------------------------------------------

// A text as a finding shows it: quoted, cut after 48 characters, odd bytes in hex.
std::string Abbreviate(const std::string& text);
std::string Number(double v);
const char* StateName(int32_t s);

// ---- Floating-point environment -----------------------------------------------------------

struct FpEnv {
  uint32_t mxcsr = 0;
  uint16_t x87 = 0;
  int round = 0;
};

FpEnv ReadFpEnv();
void WriteFpEnv(const FpEnv& e);
// The sticky exception flags (MXCSR bits 0-5) may change; masks, rounding and
// flush-to-zero may not.
bool SameFpEnv(const FpEnv& a, const FpEnv& b);
std::string DescribeFpChange(const FpEnv& was, const FpEnv& now);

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
  std::string records_hint;     // the hint that gave them, as a refusal names it
  bool handler_allocates = false;
  bool always_active = false;  // a pin with its own table: moved in every trial
  bool never_fed[kPassCount] = {};  // known crash: stand aside, by pass
  std::string feeder_module, feeder_pin;
  std::string link_hint;  // the hint that made it a link input, as a refusal names it
};

PinPlan MakePlan(const std::string& module, const PinRow& row, const std::vector<PinHint>& hints,
                 const std::vector<KnownFinding>& known);
// Whether the records of an address output, at the nonzero `address` it carries, lie
// inside one table the host shares; the refusal when they do not.
std::string RefusedRecords(const PinPlan& plan, uintptr_t address);
// Whether a link input's feeder loads and has the stream output the hint names; the
// refusal when not.
std::string RefusedFeeder(const PinPlan& plan, const std::shared_ptr<Library>& feeder, const std::string& error);

// ---- Level ----------------------------------------------------------------------------

struct LevelPlan {
  int64_t trial_samples;  // samples per normal trial (at least min_blocks blocks)
  int min_blocks;
  int normal_trials;      // per rate and block size
  int gui_blocks;         // blocks of a GUI trial
  int many_instances;     // instances alive at once in the lifecycle pass
  int open_close_cycles;  // create, open, run, close in a row
};

LevelPlan PlanFor(int level);

// The rates and block sizes a sweep runs when the options name none.
inline const std::vector<float> kDefaultRates = {8000, 22050, 44100, 48000, 96000, 192000};
inline const std::vector<int32_t> kDefaultBlocks = {1, 2, 3, 32, 64, 1023, 1024, 4096};

// ---- Recovery ----------------------------------------------------------------------------

// One bad value on one input for one block.
struct Injection {
  int pin = 0;          // index into Sweep::pins
  float value = 0;
  bool streamed = false;  // a stream input's buffer holding it (else a steady value, an event)
};

// The blocks after the bad one before every output must be finite again, and the blocks
// then checked.
constexpr int kRecoveryGraceBlocks = 2;
int RecoveryCheckedBlocks(int32_t block);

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
  // The recovery trial: random in-range settings, then `injections` bad values one after
  // another (a pin, a value, streamed or steady), each for one block and then set back,
  // each followed by its grace blocks and the blocks that must be finite again.
  void RunRecovery(const std::vector<Injection>& injections);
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
  // Hostile: a value on the link input that names no bank at all.
  void ScheduleStrayLink(int64_t clock);
  void RunFeeder();
  void CheckBlock();
  void CheckRecovered();
  // Recovery: the trial's settings, applied at the instance's current clock; one
  // injection; the settings as a finding names them.
  bool StartRecoveryInstance();
  void ApplySetting(const PinPlan& p, int64_t clock);
  bool Inject(const Injection& injection);
  bool Recovers(const Injection& injection);
  std::string SettingsText() const;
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
  // Recovery: each input's setting (a stored value, or an audio source), and while a bad
  // value's aftermath is checked, what was injected and whether an output was found stuck.
  struct Setting {
    double value = 0;
    std::function<float(int64_t)> source;  // set: the input streams this
    std::string text;
  };
  std::map<int, Setting> settings_;  // by row
  const Injection* checking_ = nullptr;
  std::string injection_text_;
  int64_t injected_block_ = -1;
  bool stuck_ = false;
  bool nonfinite_ = false;  // a kFinite finding in this trial
  int64_t stuck_clock_ = -1;
  std::string stuck_what_;
  std::vector<std::string> on_instance_;  // the bad values the instance has taken, briefly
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
  // The Windows path of the generated files' folder: "C:\\validate", mapped into the temp
  // folder by the Linux stand-ins; in the Windows build the temp folder's own path.
  std::string files = "C:\\validate";
  std::vector<std::string> wav_names;      // Windows paths of good files under the root
  std::vector<std::string> bad_wav_names;  // present but not readable as samples
  std::vector<std::string> dialog_paths;   // native paths inside the temp folder
  std::map<int, int64_t> per_check;        // findings kept per check
  std::vector<Injection> injections;       // what the recovery pass may inject
};

extern Trial* g_current;

// Every injection the recovery pass may make in the module, in an order of its seed.
std::vector<Injection> RecoveryInjections(const Sweep& sw);  // for the crash report

// ---- Fixtures ------------------------------------------------------------------------------

// A fresh folder for one sweep's files under `parent` (empty: $TMPDIR or /tmp); "" when
// none could be made.
std::string MakeTempFolder(const std::string& parent);
// The generated sample files, the files that are no samples and the dialog answers.
void FillTempFolder(Sweep& sw);

// ---- Passes ------------------------------------------------------------------------------

void NormalPass(Sweep& sw, Pass pass, float rate, int32_t block);
void GuiPass(Sweep& sw, float rate, int32_t block);
void LifecyclePass(Sweep& sw, float rate, const std::vector<int32_t>& blocks);
void RecoveryPass(Sweep& sw, float rate, int32_t block);

// ---- Crash report ------------------------------------------------------------------------

// Prints the current trial's context (and how to replay it) when the process dies.
void InstallCrashReport();

}  // namespace plughost::sweep
