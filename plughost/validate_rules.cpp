// The per-module hints (their text form and how they match a pin), the plan of each pin
// derived from its row and hints, and the level.
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "plughost/host_services.h"
#include "plughost/validate_sweep.h"

namespace plughost::sweep {
namespace {

// True only for a finite value with no fractional part, so NaN and the infinities fail before
// floor is reached; 3.0 passes, 2.5 fails.
bool Whole(double v) { return std::isfinite(v) && v == std::floor(v); }

// Why `v` cannot be a stored value of `row`, or empty when it can.
std::string ValueMisfit(const PinRow& row, double v) {
  // The refusal's prefix is built before the finiteness test, so a NaN or an infinity is still
  // named by its printed value.
  const std::string what = Number(v) + " for pin \"" + row.name + "\"";
  if (!std::isfinite(v)) return what + " is not a finite number";
  switch (row.data_type) {
    case DT_FLOAT32:
    case DT_FSAMPLE:
      // A finite double above the float limit is refused: 3e38 passes, 3.5e38 does not.
      return std::fabs(v) <= FLT_MAX ? "" : what + " does not fit a float";
    case DT_STRING:
      return "";  // a text pin's numbers are never used
    default:
      // A GUI pin holds an int32_t, an audio choice an int16_t and a flag a bool.
      if (row.is_gui())
        return Whole(v) && v >= INT32_MIN && v <= INT32_MAX ? "" : what + " is not a whole 32-bit number";
      if (row.data_type == DT_CHOICE)
        return Whole(v) && v >= INT16_MIN && v <= INT16_MAX ? "" : what + " is not a whole 16-bit choice";
      return "";
  }
}

}  // namespace

// A hint matches only rows of its own module. Without a row, only a module-wide hint (empty pin)
// matches. With a row, an empty pin matches every name, and a negative direction matches either
// direction.
bool HintMatches(const PinHint& h, const std::string& module, const PinRow* row) {
  if (module != h.module) return false;
  if (!row) return h.pin.empty();
  if (!h.pin.empty() && row->name != h.pin) return false;
  return h.direction < 0 || h.direction == row->direction;
}

// "hi,lo,hi,lo" (in either order) -> the bounds.
bool ParseBounds(const std::string& detail, double* lo, double* hi) {
  // Every comma-separated item must parse fully as a number; strtod skips leading blanks, and
  // trailing spaces are skipped below. Only the first two numbers become the bounds, but any
  // further items must still parse. For example, "1, -1, 5" gives lo -1 and hi 1.
  std::vector<double> numbers;
  std::size_t start = 0;
  // Using <= lets the text after the last comma form one more item, so a trailing comma, an empty
  // detail, or "1,,2" each produce an empty item and are refused.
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
  // A single number such as "5" gives no bounds.
  if (numbers.size() < 2) return false;
  *lo = std::min(numbers[0], numbers[1]);
  *hi = std::max(numbers[0], numbers[1]);
  return true;
}

namespace {

// How a refusal names a pin's kind: "a stream input", "a GUI text pin", ...
std::string KindOf(const PinRow& r) {
  // For example, a GUI float output reads "a GUI float output", and a non-GUI pin of another type
  // reads "an unknown input".
  const char* type = r.data_type == DT_FSAMPLE ? "stream"
                     : r.data_type == DT_FLOAT32 ? "float"
                     : r.data_type == DT_CHOICE  ? "choice"
                     : r.data_type == DT_FLAG    ? "flag"
                     : r.data_type == DT_STRING  ? "text"
                                                 : "unknown";
  const std::string kind = std::string(r.is_gui() ? "GUI " : "") + type + (r.direction == DR_OUT ? " output" : " input");
  return (kind[0] == 'u' ? "an " : "a ") + kind;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  // Only spaces and tabs are trimmed, at both ends, and an all-blank name becomes empty.
  auto trim = [](const std::string& s) {
    const std::size_t from = s.find_first_not_of(" \t");
    return from == std::string::npos ? std::string() : s.substr(from, s.find_last_not_of(" \t") - from + 1);
  };
  const std::string x = trim(a), y = trim(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(x[i])) != std::tolower(static_cast<unsigned char>(y[i]))) return false;
  return true;
}

// Why a hint of this kind cannot describe `r`, or empty when it can.
std::string KindMisfit(const PinHint& h, const PinRow& r) {
  // Most refusals share this opening, which names the pin's kind as KindOf spells it.
  const std::string pin = "pin \"" + r.name + "\" is " + KindOf(r);
  switch (h.kind) {
    case HintKind::kValues:
    case HintKind::kUnstable:
      // The sweep sets audio inputs and GUI pins; a text takes no numbers and an audio
      // flag only 0 and 1.
      if (!r.is_gui() && r.direction != DR_IN) return pin + ", which the sweep never sets";
      if (r.data_type == DT_STRING) return pin + ", which takes no numbers";
      if (!r.is_gui() && r.data_type == DT_FLAG) return pin + ", which takes only 0 and 1";
      return "";
    case HintKind::kAddressOutput:
      // Only a non-GUI stream output can carry an address table.
      if (r.is_gui() || r.direction != DR_OUT || r.data_type != DT_FSAMPLE)
        return "pin \"" + r.name + "\" is not a stream output, so it carries no address";
      return "";
    case HintKind::kLinkInput:
      if (r.is_gui() || r.direction != DR_IN || r.data_type != DT_FSAMPLE)
        return pin + ", not a stream input, so it takes no link";
      return "";
    case HintKind::kHandlerAllocates:
      // A GUI pin or an audio output is refused; GUI inputs are refused too, because only non-GUI
      // inputs pass.
      if (r.is_gui() || r.direction != DR_IN) return pin + ", whose changes reach no handler of the audio part";
      return "";
    case HintKind::kProcessAllocates:
      // Process-allocates is module-wide, and RefusedHint handles it before it reaches this
      // function.
      return "";
  }
  // Reached only for a kind outside the listed enumerators.
  return "";
}

}  // namespace

// Hints are checked in order, and the first refusal is returned, prefixed with the hint's own
// text; an empty result means every hint of this module fits. Hints for other modules are skipped.
std::string RefusedHint(const std::string& module, const std::vector<PinRow>& rows,
                        const std::vector<PinHint>& hints) {
  for (const PinHint& h : hints) {
    if (h.module != module) continue;
    auto refuse = [&h](const std::string& what) { return "hint " + HintText(h) + ": " + what; };
    // A process-allocates hint naming a pin or a direction is refused; a correct one needs no
    // per-pin checks.
    if (h.kind == HintKind::kProcessAllocates) {
      if (!h.pin.empty() || h.direction >= 0)
        return refuse("process-allocates is about the module as a whole: its PIN is \"\" and its DIRECTION any");
      continue;
    }
    // A name is the module's own spelling; one that matches no pin would be ignored.
    if (!h.pin.empty()) {
      const PinRow* named = nullptr;
      const PinRow* near = nullptr;
      for (const PinRow& r : rows) {
        // `named` is the first exact match. `near` is the first match ignoring case and
        // surrounding blanks, used only to suggest the module's spelling: a hint for "gain" on a
        // module with "Gain" is refused, and the message says how the module spells it.
        if (r.name == h.pin && !named) named = &r;
        if (SameIgnoringCase(r.name, h.pin) && !near) near = &r;
      }
      if (!named)
        return refuse(module + " has no pin \"" + h.pin + "\"" +
                      (near ? " (it spells one \"" + near->name + "\")" : std::string()));
      bool matched = false;
      for (const PinRow& r : rows) matched = matched || HintMatches(h, module, &r);
      // The name exists but no pin of that name matches the direction. A direction of "any"
      // matches whenever the name exists, so this refusal arises only for in or out.
      if (!matched)
        return refuse("pin \"" + h.pin + "\" is " + KindOf(*named) + ", and none of that name is an " +
                      (h.direction == DR_OUT ? "output" : "input"));
    }
    // `any` records whether at least one row matched and passed its checks; with an empty pin,
    // every row of the module is tried.
    bool any = false;
    for (const PinRow& r : rows) {
      if (!HintMatches(h, module, &r)) continue;
      // Every input's handler: the other pins of the module have none.
      if (h.pin.empty() && h.kind == HintKind::kHandlerAllocates) {
        any = true;
        continue;
      }
      if (std::string why = KindMisfit(h, r); !why.empty()) return refuse(why);
      any = true;
      if (h.kind == HintKind::kValues || h.kind == HintKind::kUnstable) {
        // Values are checked against each matched row, so the same number may pass on a float pin
        // and fail on a choice.
        for (double v : h.values)
          if (std::string why = ValueMisfit(r, v); !why.empty()) return refuse(why);
      } else if (h.kind == HintKind::kAddressOutput) {
        if (h.values.size() != 3) return refuse("it takes three numbers");
        // The three numbers are the words per record, the index of the counter's word within a
        // record, and the record count. For example, 4, 1, 10 describes 40 words with the counter
        // in word 1; 4, 4, 10 is refused because word 4 lies outside a 4-word record.
        const double words = h.values[0], counter = h.values[1], count = h.values[2];
        if (!Whole(words) || words < 1)
          return refuse(Number(words) + " words per record is not a whole number of 1 or more");
        if (!Whole(counter) || counter < 0 || counter >= words)
          return refuse("the counter's word " + Number(counter) + " is not inside a record of " + Number(words) +
                        " words");
        if (!Whole(count) || count < 1)
          return refuse("a count of " + Number(count) + " is not a whole number of 1 or more");
        // The product is compared as a double, so a huge count cannot overflow an integer before
        // the comparison.
        if (words * count > static_cast<double>(kMaxSharedTableWords))
          return refuse(Number(count) + " records of " + Number(words) +
                        " words are more than the largest table the host shares (" +
                        std::to_string(kMaxSharedTableWords) + " words)");
      }
    }
    // For example, a hint with an empty pin and direction "out" on a module that has only inputs.
    if (!any) return refuse(module + " has no pin of that direction");
  }
  return "";
}

// The address is looked up among the shared tables the host names. The records must start on a
// 4-byte word and fit inside the table that holds the address. For example, in a 400-byte table at
// offset 360, 3 records of 4 words need 48 bytes, and 408 > 400 is refused with "10 words from
// there".
std::string RefusedRecords(const PinPlan& plan, uintptr_t address) {
  // RefusedHint has made them whole and bounded.
  const uint64_t bytes = static_cast<uint64_t>(plan.records[0]) * static_cast<uint64_t>(plan.records[2]) * 4;
  char at[32];
  std::snprintf(at, sizeof at, "0x%llX", static_cast<unsigned long long>(address));
  const std::string records = Number(plan.records[2]) + " records of " + Number(plan.records[0]) + " words";
  for (const std::string& name : SharedTableNames()) {
    SharedTableInfo table;
    if (!FindSharedTable(name, &table)) continue;
    const uintptr_t base = reinterpret_cast<uintptr_t>(table.address);
    // The address is tested against base first, so the unsigned difference cannot wrap.
    if (address < base || address - base >= table.bytes) continue;
    const uint64_t offset = address - base;
    const std::string where = " the host's table \"" + name + "\"";
    if (offset % 4 != 0) return "hint " + plan.records_hint + ": the address " + at + " is not on a word of" + where;
    if (offset + bytes <= table.bytes) return "";
    return "hint " + plan.records_hint + ": " + records + " at " + at + " run past the end of" + where + " (" +
           std::to_string((table.bytes - offset) / 4) + " words from there)";
  }
  // No shared table holds the address, so the records are refused rather than left unchecked.
  return "hint " + plan.records_hint + ": the address " + at + " on pin \"" + plan.row.name +
         "\" lies in no table the host shares, so its " + records + " cannot be checked";
}

// Returns empty only when the feeder library loaded, a probe instance under default Options
// succeeds, and that instance has a non-GUI stream output with the named pin; otherwise returns
// the first reason.
std::string RefusedFeeder(const PinPlan& plan, const std::shared_ptr<Library>& feeder, const std::string& error) {
  const std::string hint = "hint " + plan.link_hint + ": ";
  if (!feeder) return hint + "the feeder " + plan.feeder_module + " does not load: " + error;
  Instance probe(feeder, Options{});
  if (!probe.ok()) return hint + "the feeder " + plan.feeder_module + " makes no audio part";
  for (const PinRow& r : probe.Rows())
    if (r.name == plan.feeder_pin && !r.is_gui() && r.direction == DR_OUT && r.data_type == DT_FSAMPLE) return "";
  return hint + "the feeder " + plan.feeder_module + " has no stream output \"" + plan.feeder_pin + "\"";
}

PinPlan MakePlan(const std::string& module, const PinRow& row, const std::vector<PinHint>& hints,
                 const std::vector<KnownFinding>& known) {
  PinPlan p;
  p.row = row;
  p.path = (row.flags & IO_PATH_TEXT) != 0;
  double v = 0;
  // The start value is taken from the row only when its default text parses; otherwise PinPlan's
  // own initial start stays.
  if (row.has_default && ParsePinValue(row, row.default_text, &v)) p.start = v;
  const std::vector<double>* table = nullptr;
  p.always_active = false;
  // Matching hints are applied in order, so a later hint of the same kind replaces the table,
  // unstable list, records or feeder set by an earlier one.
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
        p.records_hint = HintText(h);
        break;
      case HintKind::kLinkInput:
        p.role = Role::kLink;
        p.feeder_module = h.feeder_module;
        p.feeder_pin = h.feeder_pin;
        p.link_hint = HintText(h);
        break;
      case HintKind::kHandlerAllocates: p.handler_allocates = true; break;
      case HintKind::kProcessAllocates: break;
    }
  }
  // Known crash findings mark the pin as never fed in their pass, or in every pass when any_pass
  // is set; an empty pin in the finding covers every pin of the module.
  for (const KnownFinding& k : known) {
    if (k.module != module || k.check != Check::kCrash) continue;
    if (!k.pin.empty() && k.pin != row.name) continue;
    for (int pass = 0; pass < kPassCount; ++pass)
      if (k.any_pass || static_cast<int>(k.pass) == pass) p.never_fed[pass] = true;
  }
  // GUI and output roles override a link-input role that a hint set, so only a remaining audio
  // input returns early as a link, with no values or bounds.
  if (row.is_gui()) p.role = Role::kGui;
  else if (row.direction == DR_OUT) p.role = Role::kOutput;
  if (p.role == Role::kLink) return p;
  int ilo = 0, ihi = 0;
  double dlo = 0, dhi = 0;
  const bool choice = row.data_type == DT_CHOICE;
  // A values hint takes precedence over whatever the row's detail text describes.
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
    // Stream bounds are scaled to a tenth: detail "-10,10" gives lo -1 and hi 1, while a float pin
    // keeps -10 and 10.
    const double scale = row.data_type == DT_FSAMPLE ? 0.1 : 1.0;
    p.lo = dlo * scale;
    p.hi = dhi * scale;
  }
  if (p.role == Role::kGui || p.role == Role::kOutput) {
    // Equal bounds with no integer range and no list mean nothing was derived, so a fallback list
    // is used by type; text pins get none.
    if (p.values.empty() && p.hi == p.lo && !p.integer) {
      if (row.data_type == DT_FLOAT32 || row.data_type == DT_FSAMPLE) p.values = {0, 0.05, 0.1, 0.5, 1, 10};
      else if (row.data_type == DT_CHOICE) p.values = {0, 1, 2, 3, 8};
      else if (row.data_type == DT_FLAG) p.values = {0, 1};
    }
    return p;
  }
  // Input roles: a non-empty value list gives kList. Otherwise a choice with a parsed range is
  // kRanged even for a range like "3,3", and a float or stream is ranged only when hi > lo. A
  // stream with neither a list nor a range is treated as audio.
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
  // Every count grows with the clamped level. For example, level 5 gives 10240 trial samples, at
  // least 14 blocks, 2 normal trials, 14 GUI blocks, 24 instances and 10 open-close cycles; level
  // 10 gives 44 instances.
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

// This one table serves both directions: ParseHints maps names to kinds, and HintText maps kinds
// back to names.
const struct {
  const char* name;
  HintKind kind;
} kKinds[] = {{"values", HintKind::kValues},
              {"unstable", HintKind::kUnstable},
              {"address-output", HintKind::kAddressOutput},
              {"link-input", HintKind::kLinkInput},
              {"process-allocates", HintKind::kProcessAllocates},
              {"handler-allocates", HintKind::kHandlerAllocates}};

// The whole of a regular file, or why there is none. A FIFO or device is never opened,
// and the file is opened so that it cannot block even if a FIFO took the name between
// the two looks.
bool ReadRegularFile(const std::string& path, std::string* text, std::string* why) {
  // The lambda turns a non-regular mode into the reason text, for both stat and fstat results.
  auto kind = [](auto mode) -> std::string {
    if (S_ISDIR(mode)) return "a directory, not a regular file";
#ifdef S_ISFIFO
    if (S_ISFIFO(mode)) return "a FIFO, not a regular file";
#endif
    if (S_ISCHR(mode)) return "a device, not a regular file";
    return "not a regular file";
  };
  struct stat st {};
  // stat follows the name before any open, so directories, FIFOs and devices are refused without
  // ever being opened.
  if (stat(path.c_str(), &st) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = kind(st.st_mode);
    return false;
  }
#ifdef _WIN32
  const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
  // O_NONBLOCK keeps the open from waiting on a FIFO that replaced the file after stat, and the
  // fstat below then refuses it.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
#endif
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  // The opened descriptor is checked again, since the name may point elsewhere than it did at
  // stat.
  bool whole = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!whole) *why = kind(st.st_mode);
  char chunk[65536];
  // The loop reads until read returns 0 and retries on EINTR. Any other error stops it with a
  // reason, leaving whatever was appended so far in `text` while the function returns false.
  while (whole) {
#ifdef _WIN32
    const int n = _read(fd, chunk, sizeof chunk);
#else
    const ssize_t n = read(fd, chunk, sizeof chunk);
#endif
    if (n == 0) break;
    if (n > 0) {
      text->append(chunk, static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      *why = std::strerror(errno);
      whole = false;
    }
  }
#ifdef _WIN32
  _close(fd);
#else
  close(fd);
#endif
  return whole;
}

// The line's tokens: words, or texts in double quotes ("" is an empty one); false on an
// unclosed quote.
bool SplitHintLine(const std::string& line, std::vector<std::string>* tokens) {
  // A '#' outside quotes ends the line as a comment. A word runs until a blank, so "a#b" and
  // quotes inside a word stay part of it, and quoted text has no escapes. For example, mix "Out L"
  // out values 0 1 # x gives mix, Out L, out, values, 0 and 1.
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    // Carriage returns count as blanks, so lines ending in CRLF split the same way.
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

std::string HintText(const PinHint& hint) {
  std::string text = hint.module + " \"" + hint.pin + "\" " +
                     (hint.direction == DR_IN ? "in" : hint.direction == DR_OUT ? "out" : "any");
  for (const auto& k : kKinds)
    if (k.kind == hint.kind) text += std::string(" ") + k.name;
  if (hint.kind == HintKind::kLinkInput) text += " " + hint.feeder_module + " \"" + hint.feeder_pin + "\"";
  for (double v : hint.values) text += " " + sweep::Number(v);
  if (hint.line > 0) text += " (line " + std::to_string(hint.line) + ")";
  return text;
}

// Blank and comment-only lines are skipped. Parsing stops at the first bad line with its number in
// the error, and hints from earlier lines stay in *hints.
bool ParseHints(const std::string& text, std::vector<PinHint>* hints, std::string* error) {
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
    h.line = number;
    h.module = t[0];
    h.pin = t[1];
    // "any" is stored as -1, which HintMatches treats as either direction.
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
      // A link-input line must have exactly six tokens: the four common ones plus the feeder
      // module and the feeder pin.
      if (t.size() != 6) return fail("link-input takes FEEDER_MODULE FEEDER_PIN");
      h.feeder_module = t[4];
      h.feeder_pin = t[5];
    } else {
      for (std::size_t i = 4; i < t.size(); ++i) {
        char* end = nullptr;
        const double v = std::strtod(t[i].c_str(), &end);
        // strtod must consume the whole token, so "1e3" is taken and "3x" refused; strtod also
        // accepts "inf" and "nan", which ValueMisfit later refuses for values and unstable hints.
        if (end == t[i].c_str() || *end != '\0') return fail("'" + t[i] + "' is not a number");
        h.values.push_back(v);
      }
      const bool takes_values = h.kind == HintKind::kValues || h.kind == HintKind::kUnstable ||
                                h.kind == HintKind::kAddressOutput;
      if (takes_values && h.values.empty()) return fail(t[3] + " needs values");
      // Values, unstable and address-output hints need numbers; handler-allocates and
      // process-allocates take none.
      if (!takes_values && !h.values.empty()) return fail(t[3] + " takes no values");
      if (h.kind == HintKind::kAddressOutput && h.values.size() != 3)
        return fail("address-output takes three values");
    }
    hints->push_back(std::move(h));
  }
  return true;
}

bool LoadHints(const std::string& path, std::vector<PinHint>* hints, std::string* error) {
  std::string text, why;
  if (!ReadRegularFile(path, &text, &why)) {
    if (error) *error = "cannot read " + path + ": " + why;
    return false;
  }
  if (ParseHints(text, hints, &why)) return true;
  if (error) *error = path + ": " + why;
  return false;
}

}  // namespace plughost
