// The per-module rules, the plan of each pin derived from its row, and the level.
#include <algorithm>
#include <cstdlib>

#include "plughost/validate_sweep.h"

namespace plughost::sweep {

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

}  // namespace plughost::sweep
