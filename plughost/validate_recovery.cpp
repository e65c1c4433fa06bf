// The recovery pass: one block of a bad value on an input, the input set back, and every
// output finite again from the third block after. A patch carries a NaN or an infinity
// from a module that blew up for a moment; a module downstream that keeps it in its
// feedback state stays silent (or non-finite) until the patch is reloaded.
#include <algorithm>
#include <cmath>
#include <limits>

#include "plughost/validate_sweep.h"

namespace plughost::sweep {
namespace {

// NaN, the infinities, and finite values far outside any pin's range.
const float kBadValues[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 3e38f, -3e38f};

// Samples of bad values and their aftermath per trial and level: enough for every
// injection of a module with many inputs to come round several times a seed at level 10,
// and a third or so of the samples of the other passes.
constexpr int64_t kSamplesPerLevel = 4096;
// After the grace blocks the outputs are watched for at least this many samples, so a bad
// value kept in a delay line shows when it comes round again, even at small blocks.
constexpr int64_t kCheckedSamples = 2048;

bool Injectable(const PinPlan& p) {
  if (p.row.is_gui() || p.row.direction != DR_IN || p.role == Role::kLink) return false;
  if (p.never_fed[static_cast<int>(Pass::kRecovery)]) return false;
  return p.row.data_type == DT_FSAMPLE || p.row.data_type == DT_FLOAT32;
}

// The injections a trial at this block size makes.
int PerTrial(const Sweep& sw, int32_t block) {
  const int64_t each = static_cast<int64_t>(block) * (1 + kRecoveryGraceBlocks + RecoveryCheckedBlocks(block));
  const int64_t budget = kSamplesPerLevel * std::clamp(sw.options.level, 1, 10);
  return static_cast<int>(std::clamp<int64_t>(budget / each, 1, static_cast<int64_t>(sw.injections.size())));
}

std::string Ordinal(int64_t n) {
  const char* suffix = n % 100 >= 11 && n % 100 <= 13 ? "th" : n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
  return std::to_string(n) + suffix;
}

}  // namespace

int RecoveryCheckedBlocks(int32_t block) {
  return static_cast<int>(std::max<int64_t>(1, (kCheckedSamples + block - 1) / std::max(block, 1)));
}

std::vector<Injection> RecoveryInjections(const Sweep& sw) {
  std::vector<Injection> all;
  for (std::size_t i = 0; i < sw.pins.size(); ++i) {
    const PinPlan& p = sw.pins[i];
    if (!Injectable(p)) continue;
    for (float v : kBadValues) {
      // A stream input takes it in its buffer as a streamed signal and as a steady value.
      if (p.row.data_type == DT_FSAMPLE) all.push_back({static_cast<int>(i), v, true});
      all.push_back({static_cast<int>(i), v, false});
    }
  }
  Rng rng(Mix(sw.options.seed ^ Mix(HashText(sw.module) ^ 0x7265636F76657279ull)));
  for (std::size_t i = all.size(); i > 1; --i)
    std::swap(all[i - 1], all[static_cast<std::size_t>(rng.Below(static_cast<int>(i)))]);
  return all;
}

void RecoveryPass(Sweep& sw, float rate, int32_t block) {
  if (sw.injections.empty()) return;
  const int n = static_cast<int>(sw.injections.size());
  // The trials of the usual rates and block sizes take the injections in turn, so a sweep
  // at level 10 makes each of them several times; where the trial starts depends on its
  // rate and block size alone, so one trial replays by itself. Other rates and sizes start
  // at a place of their own.
  const auto r = std::find(kDefaultRates.begin(), kDefaultRates.end(), rate);
  const auto b = std::find(kDefaultBlocks.begin(), kDefaultBlocks.end(), block);
  int64_t offset = 0;
  if (r != kDefaultRates.end() && b != kDefaultBlocks.end()) {
    int per_rate = 0;
    for (int32_t each : kDefaultBlocks) per_rate += PerTrial(sw, each);
    offset = per_rate * (r - kDefaultRates.begin());
    for (auto it = kDefaultBlocks.begin(); it != b; ++it) offset += PerTrial(sw, *it);
  } else {
    offset = static_cast<int64_t>(Mix(static_cast<uint64_t>(rate) * 0x10001ull ^ static_cast<uint64_t>(block)) %
                                  static_cast<uint64_t>(n));
  }
  std::vector<Injection> chosen;
  for (int k = 0; k < PerTrial(sw, block); ++k)
    chosen.push_back(sw.injections[static_cast<std::size_t>((offset + k) % n)]);
  Trial trial(sw, Pass::kRecovery, rate, block, 0);
  trial.RunRecovery(chosen);
}

void Trial::RunRecovery(const std::vector<Injection>& injections) {
  if (!StartRecoveryInstance()) return;
  for (const Injection& j : injections)
    if (!Inject(j)) return;
  CloseAudio();
  CloseGui();
}

void Trial::ApplySetting(const PinPlan& p, int64_t clock) {
  auto it = settings_.find(p.row.row);
  if (it == settings_.end()) return;
  const Setting& s = it->second;
  if (s.source) inst_->Stream(p.row.row, s.source, clock, PS_STREAMING);
  else inst_->Set(p.row.row, s.value, clock, PS_ONE_CHANGE);
  AddNote(clock, p.row.name,
          "\"" + p.row.name + "\" (row " + std::to_string(p.row.row) + ") " + s.text + " (the trial's setting) at clock " +
              std::to_string(clock),
          p.row.audio_index);
}

std::string Trial::SettingsText() const {
  std::string text;
  for (const auto& [row, s] : settings_) {
    const PinPlan& p = sw_.pins[static_cast<std::size_t>(row)];
    if (!s.source && s.value == p.start) continue;  // its default
    text += (text.empty() ? "" : ", ") + ("\"" + p.row.name + "\" " + s.text);
  }
  return text.empty() ? "every input at its default" : text;
}

// A new instance (the first, or after one was found stuck) under the trial's settings,
// run until it sounds.
bool Trial::StartRecoveryInstance() {
  if (inst_) {
    CloseAudio();
    CloseGui();
    g_current = this;
    inst_.reset();
    feeder_.reset();
    feeder_link_row_ = -1;
    feeder_live_ = false;
  }
  if (!Create()) return false;
  Open();
  hostile_used_ = false;
  on_instance_.clear();
  if (settings_.empty()) {
    // Random in-range settings as the normal pass gives them, so the module's parts are
    // switched on in about half the trials; audio inputs stream a signal.
    for (const PinPlan& p : sw_.pins) {
      if (p.row.is_gui() || p.row.direction != DR_IN) continue;
      if (p.role == Role::kLink || p.role == Role::kText || p.role == Role::kOutput || p.role == Role::kGui) continue;
      if (p.never_fed[static_cast<int>(Pass::kRecovery)]) continue;
      Setting s;
      std::string d;
      if (p.role == Role::kAudio) {
        s.source = AudioSource(&d, false);
        s.text = "streams " + d;
      } else {
        s.value = StaticValue(p, false, &d);
        s.text = "= " + d;
      }
      settings_[p.row.row] = s;
    }
  }
  const int64_t now = inst_->Clock();
  for (const PinPlan& p : sw_.pins) ApplySetting(p, now);
  const int warm = static_cast<int>(std::max<int64_t>(2, (512 + block_ - 1) / block_));
  nonfinite_ = false;
  for (int b = 0; b < warm && inst_; ++b) RunBlock();
  // Outputs that are not finite under in-range settings are a finding of their own; what
  // such a module does with a bad value tells nothing more.
  return inst_ != nullptr && !nonfinite_;
}

bool Trial::Recovers(const Injection& j) {
  const PinPlan& p = sw_.pins[static_cast<std::size_t>(j.pin)];
  const int row = p.row.row;
  const int64_t at = inst_->Clock();
  const float v = j.value;
  if (j.streamed) inst_->Stream(row, [v](int64_t) { return v; }, at, PS_STREAMING);
  else inst_->Set(row, v, at, PS_ONE_CHANGE);
  hostile_used_ = true;
  const auto setting = settings_.find(row);
  const std::string back = setting == settings_.end() ? "" : ", then set back (" + setting->second.text + ")";
  injection_text_ = "\"" + p.row.name + "\" (row " + std::to_string(row) + ") = " + Number(v) +
                    (j.streamed ? " streamed" : " as a steady value (PS_ONE_CHANGE)") + " for one block at clock " +
                    std::to_string(at) + back;
  AddNote(at, p.row.name, injection_text_, p.row.audio_index);
  on_instance_.push_back("\"" + p.row.name + "\" = " + Number(v) + (j.streamed ? " streamed" : " steady"));
  injected_block_ = blocks_run_;
  RunBlock();
  if (!inst_) return true;
  ApplySetting(p, inst_->Clock());
  for (int b = 0; b < kRecoveryGraceBlocks && inst_; ++b) RunBlock();
  checking_ = &j;
  stuck_ = false;
  const int checked = RecoveryCheckedBlocks(block_);
  for (int b = 0; b < checked && inst_ && !stuck_; ++b) RunBlock();
  checking_ = nullptr;
  return !stuck_;
}

bool Trial::Inject(const Injection& j) {
  if (!inst_) return false;
  if (Recovers(j)) return inst_ != nullptr;
  const std::string what = stuck_what_, event = injection_text_, policy = host_policy_;
  const int64_t clock = stuck_clock_;
  std::vector<std::string> before(on_instance_.begin(), on_instance_.end() - 1);
  // A stuck instance would hide what the next bad values do: a fresh one takes over. Where
  // earlier bad values went into the stuck one (one kept in a delay line longer than the
  // watch may come round late), the fresh one takes this bad value alone first.
  if (!StartRecoveryInstance()) return false;
  std::string alone;
  if (!before.empty()) {
    const int kShown = 3;
    std::string list;
    for (std::size_t i = before.size() > kShown ? before.size() - kShown : 0; i < before.size(); ++i)
      list += (list.empty() ? "" : ", ") + before[i];
    if (before.size() > kShown) list = "... " + list;
    if (Recovers(j)) {
      alone = "; not this bad value alone: a fresh instance given only it recovered, so it is one of the " +
              std::to_string(before.size()) + " earlier on the instance (" + list + ")";
    } else {
      alone = "; a fresh instance given only it stays stuck too";
      if (!StartRecoveryInstance()) return false;
    }
  }
  // Named with the host policies of the instance that stuck.
  const PinPlan& p = sw_.pins[static_cast<std::size_t>(j.pin)];
  const std::string fresh = host_policy_;
  host_policy_ = policy;
  Report(Check::kRecovery, clock, p.row.name, event, what + alone);
  host_policy_ = fresh;
  return inst_ != nullptr;
}

void Trial::CheckRecovered() {
  if (stuck_) return;
  const int64_t start = inst_->Clock() - block_;
  const int64_t after = blocks_run_ - 1 - injected_block_;
  const PinPlan& injected = sw_.pins[static_cast<std::size_t>(checking_->pin)];
  auto stuck = [&](int64_t clock, const std::string& what) {
    stuck_ = true;
    stuck_clock_ = clock;
    stuck_what_ = what + " in the " + Ordinal(after) + " block after one block of " + Number(checking_->value) +
                  " on \"" + injected.row.name + "\" (" + (checking_->streamed ? "streamed" : "a steady value") +
                  "); settings: " + SettingsText();
  };
  for (const PinPlan& p : sw_.pins) {
    if (p.role != Role::kOutput || p.address_output) continue;
    if (p.row.data_type == DT_FSAMPLE) {
      const std::vector<float>& cap = inst_->Captured(p.row.row);
      for (std::size_t k = 0; k < cap.size(); ++k) {
        if (std::isfinite(cap[k])) continue;
        stuck(start + static_cast<int64_t>(k),
              "\"" + p.row.name + "\" output " + Number(cap[k]) + " at element " + std::to_string(k));
        return;
      }
    } else if (p.row.data_type == DT_FLOAT32) {
      const double v = inst_->BoundValue(p.row.row);
      if (!std::isfinite(v)) {
        stuck(inst_->Clock(), "\"" + p.row.name + "\" holds " + Number(v));
        return;
      }
    }
  }
}

}  // namespace plughost::sweep
