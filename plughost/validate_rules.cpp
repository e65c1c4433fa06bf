// The per-module hints (their text form and how they match a pin), the plan of each pin
// derived from its row and hints, and the level.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "plughost/validate_sweep.h"

namespace plughost::sweep {

bool HintMatches(const PinHint& h, const std::string& module, const PinRow* row) {
  if (module != h.module) return false;
  if (!row) return h.pin.empty();
  if (!h.pin.empty() && row->name != h.pin) return false;
  return h.direction < 0 || h.direction == row->direction;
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

PinPlan MakePlan(const std::string& module, const PinRow& row, const std::vector<PinHint>& hints,
                 const std::vector<KnownFinding>& known) {
  PinPlan p;
  p.row = row;
  p.path = (row.flags & IO_PATH_TEXT) != 0;
  double v = 0;
  if (row.has_default && ParsePinValue(row, row.default_text, &v)) p.start = v;
  const std::vector<double>* table = nullptr;
  p.always_active = false;
  for (const PinHint& h : hints) {
    if (!HintMatches(h, module, &row)) continue;
    switch (h.kind) {
      case HintKind::kValues:
        table = &h.values;
        p.always_active = true;
        break;
      case HintKind::kUnstable: p.unstable = h.values; break;
      case HintKind::kAddressOutput:
        p.address_output = true;
        p.records = h.values;
        break;
      case HintKind::kLinkInput:
        p.role = Role::kLink;
        p.feeder_module = h.feeder_module;
        p.feeder_pin = h.feeder_pin;
        break;
      case HintKind::kHandlerAllocates: p.handler_allocates = true; break;
      case HintKind::kProcessAllocates: break;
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

namespace plughost {
namespace {

// The line's tokens: words, or texts in double quotes ("" is an empty one); false on an
// unclosed quote.
bool SplitHintLine(const std::string& line, std::vector<std::string>* tokens) {
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      const std::size_t close = line.find('"', i + 1);
      if (close == std::string::npos) return false;
      tokens->push_back(line.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      std::size_t end = i;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
      tokens->push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return true;
}

}  // namespace

bool ParseHints(const std::string& text, std::vector<PinHint>* hints, std::string* error) {
  static const struct {
    const char* name;
    HintKind kind;
  } kKinds[] = {{"values", HintKind::kValues},
                {"unstable", HintKind::kUnstable},
                {"address-output", HintKind::kAddressOutput},
                {"link-input", HintKind::kLinkInput},
                {"process-allocates", HintKind::kProcessAllocates},
                {"handler-allocates", HintKind::kHandlerAllocates}};
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    auto fail = [&](const std::string& what) {
      if (error) *error = "line " + std::to_string(number) + ": " + what;
      return false;
    };
    std::vector<std::string> t;
    if (!SplitHintLine(line, &t)) return fail("a quote is not closed");
    if (t.empty()) continue;
    if (t.size() < 4) return fail("MODULE PIN DIRECTION KIND expected");
    PinHint h;
    h.module = t[0];
    h.pin = t[1];
    if (t[2] == "in") h.direction = DR_IN;
    else if (t[2] == "out") h.direction = DR_OUT;
    else if (t[2] == "any") h.direction = -1;
    else return fail("direction '" + t[2] + "' is not in, out or any");
    bool known = false;
    for (const auto& k : kKinds)
      if (t[3] == k.name) {
        h.kind = k.kind;
        known = true;
      }
    if (!known) return fail("unknown kind '" + t[3] + "'");
    if (h.kind == HintKind::kLinkInput) {
      if (t.size() != 6) return fail("link-input takes FEEDER_MODULE FEEDER_PIN");
      h.feeder_module = t[4];
      h.feeder_pin = t[5];
    } else {
      for (std::size_t i = 4; i < t.size(); ++i) {
        char* end = nullptr;
        const double v = std::strtod(t[i].c_str(), &end);
        if (end == t[i].c_str() || *end != '\0') return fail("'" + t[i] + "' is not a number");
        h.values.push_back(v);
      }
      const bool takes_values = h.kind == HintKind::kValues || h.kind == HintKind::kUnstable ||
                                h.kind == HintKind::kAddressOutput;
      if (takes_values && h.values.empty()) return fail(t[3] + " needs values");
      if (!takes_values && !h.values.empty()) return fail(t[3] + " takes no values");
      if (h.kind == HintKind::kAddressOutput && h.values.size() != 3)
        return fail("address-output takes three values");
    }
    hints->push_back(std::move(h));
  }
  return true;
}

bool LoadHints(const std::string& path, std::vector<PinHint>* hints, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string why;
  if (ParseHints(text.str(), hints, &why)) return true;
  if (error) *error = path + ": " + why;
  return false;
}

}  // namespace plughost
