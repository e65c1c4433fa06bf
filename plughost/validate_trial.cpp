// One trial: an instance under test, created and opened under varied host policies, run
// block by block with its live bank, and checked after each block.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plughost/host_services.h"
#include "plughost/validate_sweep.h"

namespace plughost::sweep {
namespace {

// The guard is written and recognised by its exact bits, copied with memcpy rather than compared
// as a float, so any value other than this exact pattern in a guard slot counts as a write.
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

}  // namespace

// The trial whose calls into the module are under way: set before each such call and cleared when
// a trial is destroyed.
Trial* g_current = nullptr;

// The generator's seed mixes the sweep seed, a hash of the module name, the pass, the rate
// (truncated to a whole number), the block size and the trial index, so the same options draw the
// same events, policies and settings again.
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
  // Events per trial grow with the level, clamped to 1..10, and are scaled by a factor from the
  // table. For example, level 3 with factor 1 gives 32 events; with trial_samples 4096, block 64
  // and min_blocks 8, blocks = 64 and the density is 32 / 4096, about 0.0078 per sample.
  const double events = (8.0 + 8.0 * std::clamp(sw_.options.level, 1, 10)) * kFactors[rng_.Below(4)];
  density_ = events / static_cast<double>(blocks * block_);
  // In one trial in five the bank leaves at a block from 2 to blocks + 1, compared with
  // blocks_run_ in RunFeeder.
  if (rng_.Chance(0.2)) feeder_close_at_ = 2 + rng_.Below(static_cast<int>(blocks));
  for (const PinPlan& p : sw_.pins) {
    if (p.role == Role::kOutput || p.role == Role::kGui) continue;
    // A pin with a known crash in this pass is never moved in it.
    if (p.never_fed[static_cast<int>(pass_)]) continue;
    // Each trial moves a random subset, so quiet stretches (and sleep) happen too.
    if (p.role == Role::kLink || p.always_active || rng_.Chance(0.6)) active_.push_back(p.row.row);
  }
  // Unstable values are drawn only when some pin has them, and then in about a third of the
  // trials.
  unstable_allowed_ = sw_.any_unstable && rng_.Chance(0.35);
  // The draws above still happen in recovery, so the generator's sequence is the same in every
  // pass; only their results are overridden here.
  if (pass_ == Pass::kRecovery) {
    // Only its settings and its bad values reach the instance, and the bank stays.
    density_ = 0;
    feeder_close_at_ = -1;
    unstable_allowed_ = false;
  }
}

// The instance is destroyed before its feeder, and both while g_current names this trial.
Trial::~Trial() {
  g_current = this;  // closing is a call into the module too
  inst_.reset();
  feeder_.reset();
  g_current = nullptr;
}

// The policies are drawn from rng_ in a fixed order, so a replay with the same seed meets the same
// host. Because of the else-if, PS_STEADY is only tried when open events are kept.
bool Trial::Create() {
  Options o;
  o.module_call_hook = [this](bool before, int kind, int32_t op) { OnModuleCall(before, kind, op); };
  host_policy_.clear();  // a trial that makes a fresh instance draws its policies again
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
    // An offset of 1 to 3 floats.
    o.misalign_floats = 1 + rng_.Below(3);
    host_policy_ += " buffers off 16-byte alignment;";
  }
  if (pass_ == Pass::kHostile && rng_.Chance(0.25)) {
    static const int32_t kSizes[] = {1, 3, 64, 1023, 1024, 4096, 8192};
    resize_to_ = kSizes[rng_.Below(7)];
    // The change comes at a block from 1 to min_blocks, so it falls within the trial's guaranteed
    // blocks.
    resize_at_ = 1 + rng_.Below(sw_.plan.min_blocks);
    host_policy_ += " changes the block size after open;";
  }
  if (pass_ == Pass::kHostile && rng_.Chance(0.15)) {
    static const float kRates[] = {8000, 44100, 192000};
    rerate_to_ = kRates[rng_.Below(3)];
    rerate_at_ = 1 + rng_.Below(sw_.plan.min_blocks);
    host_policy_ += " changes the sample rate after open;";
  }
  // Making the instance already calls into the module, so the trial must be current before the
  // constructor runs.
  g_current = this;
  inst_ = std::make_unique<Instance>(sw_.lib, o);
  ++sw_.report->instances;
  // The floating-point state is compared once construction has finished, and restored to the
  // baseline so that later comparisons do not report the same change again.
  const FpEnv now = ReadFpEnv();
  if (!SameFpEnv(now, baseline_)) {
    Report(Check::kFpEnv, -1, "", "makeModule", DescribeFpChange(baseline_, now));
    WriteFpEnv(baseline_);
  }
  // A failed instance is dropped, and the methods that start with an inst_ check then do nothing
  // for this trial.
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
    // The row may be negative when the feeder lacks the named output; RunFeeder then runs the bank
    // but schedules no link events.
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
    // The loading mode is set before any path, so the paths below are handled under that mode.
    if (system >= 0) feeder_->Set(system, 0, 0);
    int slot = 0;
    for (const PinRow& r : feeder_->Rows()) {
      if (r.data_type != DT_STRING || r.direction != DR_IN || !(r.flags & IO_PATH_TEXT)) continue;
      // Path pins take the generated files in order, and the slot after the last file takes an
      // empty text; each is set with chance 0.8. With two files and four path pins: slot 0 takes
      // file 0, slot 1 file 1, slot 2 "", and slot 3 is left alone.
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

// Picks the oldest undelivered note for this audio pin whose clock has come, and appends a
// delivered copy of it, so that a scan from the end finds it as the newest event seen.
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
  // Notes are appended as they are delivered, so the scan from the end finds the latest event the
  // module has seen, not the latest one scheduled.
  for (auto it = notes_.rbegin(); it != notes_.rend(); ++it)
    if (it->delivered && (clock < 0 || it->clock <= clock)) return &*it;
  return nullptr;
}

std::string Trial::Context() const {
  char text[256];
  // A long module name is cut off at the 256-character limit rather than overflowing.
  std::snprintf(text, sizeof text, "module %s, seed %llu, %s pass, rate %.0f, block %d, trial %d, clock %lld",
                sw_.module.c_str(), static_cast<unsigned long long>(sw_.options.seed), PassName(pass_),
                static_cast<double>(rate_), block_, index_,
                static_cast<long long>(inst_ ? inst_->Clock() : -1));
  return text;
}

const std::string& Trial::TempFolder() const { return sw_.temp; }

namespace {

// A word as a shell reads it back: as it is when it holds nothing the shell treats
// specially, else in single quotes.
std::string ShellWord(const std::string& word) {
  // An empty word is never plain, so it comes out as ''. A single quote inside is closed, escaped
  // and reopened: it's becomes 'it'\''s'.
  bool plain = !word.empty();
  for (unsigned char c : word)
    if (!std::isalnum(c) && !std::strchr("/._-+=:,@%", c)) plain = false;
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string Trial::ReplayCommand() const {
  char text[512];
  std::snprintf(text, sizeof text, " --seed %llu --level %d --rate %.0f --block %d --pass %s",
                static_cast<unsigned long long>(sw_.options.seed), sw_.options.level, static_cast<double>(rate_),
                block_, PassName(pass_));
  // The library's path is used when one is loaded, else the module name. The trial index is not
  // part of the command; Context carries it.
  std::string command = "plughost validate " + ShellWord(sw_.lib ? sw_.lib->Path() : sw_.module) + text;
  if (!sw_.options.hints_file.empty()) command += " --hints " + ShellWord(sw_.options.hints_file);
  return command;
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
  f.replay = ReplayCommand();
  // Every policy text ends in ';', so the last character is dropped. For example, " no events at
  // open;" is appended as " [host: no events at open]".
  if (!host_policy_.empty()) f.what += " [host:" + host_policy_.substr(0, host_policy_.size() - 1) + "]";
  // The first matching known finding names it. An entry with no pin matches any pin, and one
  // marked any_pass matches every pass.
  for (const KnownFinding& k : sw_.options.known) {
    if (k.module != sw_.module || k.check != check) continue;
    if (!k.any_pass && k.pass != pass_) continue;
    if (!k.pin.empty() && k.pin != pin) continue;
    f.known_as = k.name;
    break;
  }
  // The key is check * 2 plus 1 for a known finding, so known and new findings of the same check
  // have separate caps; for example, check 3 known uses key 7.
  int64_t& kept = sw_.per_check[static_cast<int>(check) * 2 + (f.known() ? 1 : 0)];
  // Findings past the cap are only counted, neither logged nor stored.
  if (kept >= sw_.options.max_findings_per_check) {
    ++report.dropped_findings;
    return;
  }
  ++kept;
  if (sw_.options.log) {
    sw_.options.log((f.known() ? "known finding: " : "FINDING: ") + f.Text());
    sw_.options.log("replay with: " + f.replay);
  }
  report.findings.push_back(std::move(f));
}

// Called before and after each call into the module. Allocations are counted only for process and
// event calls, only when the hook is active, outside the hostile pass, and when no count is
// already running.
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
    // Allocations in a process call are allowed only when the module is hinted to allocate in
    // process, and in an event call only when the matching pin's handler is hinted to. An event on
    // no known pin is never allowed.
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
      // With no pin of its own, the finding names the pin of the last event delivered.
      Report(Check::kAllocation, clock, pin.empty() && note ? note->pin : pin, note ? note->text : "",
             std::to_string(n) + " heap allocation(s) inside " +
                 (kind == kCallProcess ? std::string("a process call")
                                       : "the handler of \"" + pin + "\""));
    }
  }
  // The floating-point state is checked after every kind of call. In the hostile pass a change is
  // not reported, but it is still restored.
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
        // With no generated files, a text pin always gets the missing path.
        feeder_->SetText(r.row, rng_.Chance(0.8) && !sw_.wav_names.empty() ? rng_.Pick(sw_.wav_names)
                                                                          : sw_.files + "\\missing.wav", at);
      } else if (r.data_type == DT_CHOICE) {
        const std::vector<ChoiceItem> items = ParseChoiceList(r.detail);
        if (!items.empty()) feeder_->Set(r.row, items[static_cast<std::size_t>(rng_.Below(static_cast<int>(items.size())))].value, at);
      } else if (r.data_type == DT_FSAMPLE) {
        feeder_->Set(r.row, rng_.Chance(0.5) ? 1.0 : 0.0, at);
      }
      AddNote(at, "", "the live bank's \"" + r.name + "\" changes at clock " + std::to_string(at));
    }
  }
  // Calls are cleared before the run, so the scan below sees only this block's calls.
  feeder_->ClearCalls();
  feeder_->RunBlocks(1);
  if (feeder_->gui_record()) feeder_->PumpGui();
  if (feeder_link_row_ < 0) return;
  const float* out = feeder_->Buffer(feeder_link_row_);
  if (out) feeder_value_ = out[0];
  feeder_live_ = true;
  const int link_pin = feeder_->AudioPinOfRow(feeder_link_row_);
  // Each state change the bank announces on its link pin becomes a link event on the instance. Its
  // clock is taken from the call's pointer and clamped into this block's range.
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
  // An instance is opened lazily on its first block.
  if (!inst_->opened()) Open();
  // After a resize, the guards, the checks and the sample counts all use the new size. A new rate
  // reaches only the instance, not the bank.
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
  // The trial's events are scheduled before the bank runs, so link events from the bank join them
  // in the same block.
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
  // What the audio part sent its GUI part in this block is handled before the next one.
  if (inst_->gui_record()) inst_->PumpGui();
  // Counted after the run, so Clock() - block_ in CheckBlock is the block's first sample.
  ++blocks_run_;
  samples_run_ += block_;
  ++sw_.report->blocks;
  sw_.report->samples += block_;
  // The hostile pass reports no output or state findings.
  if (pass_ != Pass::kHostile) CheckBlock();
  if (checking_) CheckRecovered();
  inst_->ClearCalls();
  inst_->ClearCaptures();
}

void Trial::CheckBlock() {
  // For example, a clock of 128 after a 64-sample block gives start 64.
  const int64_t start = inst_->Clock() - block_;
  const bool finite_required = !unstable_used_ && !hostile_used_;
  bool sounding = false;
  for (const PinPlan& p : sw_.pins) {
    if (p.role != Role::kOutput) continue;
    if (p.row.data_type == DT_FSAMPLE) {
      if (const float* b = inst_->Buffer(p.row.row)) {
        for (int k = 0; k < 4; ++k) {
          // Only the first changed guard of each output is reported per block.
          if (!IsGuard(b[block_ + k])) {
            const Note* note = LastNote(-1);
            Report(Check::kBounds, start + block_ + k, note ? note->pin : "", note ? note->text : "",
                   "\"" + p.row.name + "\" written at element " + std::to_string(block_ + k) +
                       " of a block of " + std::to_string(block_));
            break;
          }
        }
      }
      // An address output carries addresses, not signal, so it is neither counted as sounding nor
      // checked for finite values.
      if (p.address_output) continue;
      const std::vector<float>& cap = inst_->Captured(p.row.row);
      for (float v : cap) sounding = sounding || v != 0.0f;
      // Once unstable or hostile values have been used, the outputs need not stay finite for the
      // rest of the trial.
      if (!finite_required) continue;
      // One non-finite report per output per block, at the first bad element.
      for (std::size_t k = 0; k < cap.size(); ++k) {
        if (std::isfinite(cap[k])) continue;
        nonfinite_ = true;
        const int64_t clock = start + static_cast<int64_t>(k);
        const Note* note = LastNote(clock);
        Report(Check::kFinite, clock, note ? note->pin : "", note ? note->text : "",
               "\"" + p.row.name + "\" output " + Number(cap[k]) + " at element " + std::to_string(k));
        break;
      }
    } else if (p.row.data_type == DT_FLOAT32 && finite_required) {
      const double v = inst_->BoundValue(p.row.row);
      if (!std::isfinite(v)) {
        nonfinite_ = true;
        const Note* note = LastNote(-1);
        Report(Check::kFinite, inst_->Clock(), note ? note->pin : "", note ? note->text : "",
               "\"" + p.row.name + "\" holds " + Number(v));
      }
    }
  }
  if (sounding) ++sw_.report->sounding_blocks;
  // Pins-unbuilt calls are reported on their own: a negative index means a state announcement, any
  // other index an event.
  for (const HostCall& c : inst_->Calls()) {
    if (!c.gui && c.op == AUDIO_HOST_KIT_PINS_UNBUILT) {
      const int64_t clock = static_cast<int64_t>(c.pointer);
      const Note* note = LastNote(clock);
      const std::string what = c.index < 0 ? "state " + std::to_string(c.value) + " announced"
                                           : "an event on pin " + std::to_string(c.index) + " reached the part";
      Report(Check::kState, clock, note ? note->pin : "", note ? note->text : "",
             what + ", but its pins were never built (OnOpen did not call ModuleBase::OnOpen): the kit drops "
                    "every pin event and announcement");
      continue;
    }
    if (c.gui || c.op != AUDIO_HOST_SET_PIN_STATE) continue;
    const PinPlan* target = nullptr;
    for (const PinPlan& p : sw_.pins)
      if (!p.row.is_gui() && p.row.audio_index == c.index) target = &p;
    std::string problem;
    // Only states 0 to 2 are valid, and only on outputs. A state on an index that matches no pin
    // is named "(no such pin)".
    if (c.value < 0 || c.value > 2) problem = "state " + std::to_string(c.value) + " announced";
    else if (target && target->row.direction != DR_OUT) problem = "state announced on an input";
    if (problem.empty()) continue;
    const Note* note = LastNote(c.clock);
    Report(Check::kState, c.clock, note ? note->pin : "", note ? note->text : "",
           problem + " on pin " + std::to_string(c.index) +
               (target ? " \"" + target->row.name + "\"" : std::string(" (no such pin)")));
  }
}


// Only the first text pin that takes a path is set. Its note carries the audio index, so it counts
// as seen once the event call reaches the module.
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
  // The note comes before the call, so a crash while closing names the close.
  AddNote(inst_->Clock(), "", "close of the audio part");
  inst_->CloseAudio();
}

void Trial::CloseGui() {
  if (!inst_) return;
  g_current = this;
  // An open panel is closed through the GUI dispatch before the GUI part is closed.
  if (panel_open_ && inst_->gui_record()) {
    inst_->DispatchGui(GUI_OP_PANEL_CLOSE, 0, 0, &panel_);
    panel_open_ = false;
  }
  AddNote(inst_->Clock(), "", "close of the GUI part");
  inst_->CloseGui();
}

}  // namespace plughost::sweep
