// The validator sweep: drives one module library through the stand-in host under many
// sample rates and block sizes, random pin events at random samples, hostile values, GUI
// traffic while audio runs, and many instances opened and closed, and reports every
// fault it sees. Deterministic by seed: a finding names the seed, module, rate, block
// size and the event that triggered it, and the same options replay it.
//
// What it checks, pass by pass:
// - normal: pin values inside each pin's range (and audio signals on the audio inputs);
//   outputs finite, output buffers written only within the block, announced states 0 to
//   2 and none lost to pins the kit never built, the floating-point environment unchanged
//   after every call into a module, no heap allocation inside process calls and pin
//   handlers (where the allocation hook is on);
// - hostile: NaN, infinities, huge values, out-of-range choices and odd texts on every
//   input; only "no crash, no sanitizer report" (the process dies on a crash, after
//   printing the context);
// - gui: the GUI part created, started, its pins written, its panel opened, painted at
//   sizes down to 0 px, pointed at and ticked, then closed, while the audio part runs;
// - lifecycle: many instances of one loaded library opened, run and closed in random
//   order, and instances created and closed again and again; where an output points at
//   records with a library-wide counter (the sample bank's load counter), the counter
//   goes on across instances instead of starting again;
// - recovery: each bad value (NaN, +Inf, -Inf and +-3e38, far outside any pin's range) on
//   each stream input (as a streamed buffer and as a steady value) and each float input
//   for one block, under random in-range settings, then the pin set back: from the third
//   block after the bad one every output must be finite again.
//
// All file effects are confined to a fresh temporary folder (the platform root folder
// and the working directory point there for the sweep), and file dialogs are scripted to
// cancel or to answer with a path inside it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plughost {

enum class Check {
  kCrash,       // a crash or sanitizer report: only ever a known finding (the sweep stands aside)
  kLoad,        // the library does not load or makes no audio part
  kFinite,      // a non-finite output for finite, in-range inputs
  kBounds,      // an output buffer written past the block
  kState,       // an announced output state outside 0 to 2, or on an input, or lost because
                // the part's pins were never built
  kFpEnv,       // rounding mode, exception masks or flush-to-zero changed by a module call
  kAllocation,  // heap allocation inside a process call or pin handler
  kLibraryState,  // library-wide state reset by a new instance (a counter that went back)
  kDrawingLeak,   // a GDI or GDI+ object made during a paint, or a popup menu made during a
                  // press, still alive after it
  kRecovery,      // an output still non-finite from the third block after one block of a bad
                  // value on an input
};
const char* CheckName(Check c);

enum class Pass { kNormal, kHostile, kGui, kLifecycle, kRecovery };
constexpr int kPassCount = 5;
const char* PassName(Pass p);

struct Finding {
  std::string module;
  Check check = Check::kFinite;
  Pass pass = Pass::kNormal;
  uint64_t seed = 0;
  float rate = 0;
  int32_t block = 0;
  int trial = 0;
  int64_t clock = -1;     // sample clock of the fault, -1 when none applies
  std::string event;      // the event that triggered it (the last one delivered before it)
  std::string pin;        // the input pin of that event, when it has one
  std::string what;
  std::string known_as;   // the known finding it matched, empty when none
  std::string replay;     // the command that replays it, empty when none applies
  bool known() const { return !known_as.empty(); }
  std::string Text() const;
};

// A fault the sweep has found and the lead has not mended yet. The sweep stands aside
// so the suite stays green: for kCrash it never feeds `pin` (in `pass`, or in every pass
// when `any_pass`), for the other checks it marks matching findings known.
struct KnownFinding {
  std::string module;
  std::string pin;  // the input pin's name; "" = any
  Check check = Check::kCrash;
  Pass pass = Pass::kNormal;
  bool any_pass = true;
  std::string name;  // how validator-findings.md names it
};

// What a module's pin table does not show about a pin, kept with the tests (the sweep's
// data, not the modules'): stored values for a pin without a range, values that make an
// unstable sound, an output that carries an address, an input fed from a live module,
// and file or buffer work that a module does on the audio thread.
enum class HintKind {
  kValues,            // a range-less pin: take these stored values
  kUnstable,          // the user may set an unstable sound with these stored values
  kAddressOutput,     // an output that carries an address as float bits; values: the
                      // records it points to (words per record, the counter's word, count)
  kLinkInput,         // takes only 0 or a live module's link output (feeder_module, feeder_pin)
  kProcessAllocates,  // file or buffer work inside the process function
  kHandlerAllocates,  // file or buffer work in this pin's handler ("" = every pin)
};

struct PinHint {
  std::string module;
  std::string pin;     // the pin's name; "" = any
  int direction = -1;  // DR_IN, DR_OUT, or -1 for any
  HintKind kind = HintKind::kValues;
  std::vector<double> values;
  std::string feeder_module, feeder_pin;
  int line = 0;  // its line in the text it was read from; 0 when made otherwise
};

// A hint as its text form gives it, with its line: how a refusal names it.
std::string HintText(const PinHint& hint);

// Hints from their text form, one a line ('#' starts a comment; names with spaces quoted):
//   MODULE PIN DIRECTION KIND [VALUE...]       DIRECTION: in, out or any; PIN "" for any
//   MODULE PIN in link-input FEEDER_MODULE FEEDER_PIN
// KIND: values, unstable, address-output, link-input, process-allocates,
// handler-allocates. False, with the line and what is wrong in `error`, on a line it
// cannot read.
bool ParseHints(const std::string& text, std::vector<PinHint>* hints, std::string* error);
// ParseHints of a file's text; false when the file cannot be read whole or is no regular
// file (a FIFO or device is never opened for reading, so it cannot block).
bool LoadHints(const std::string& path, std::vector<PinHint>* hints, std::string* error);

struct ValidateOptions {
  uint64_t seed = 1;
  // 1 to 10: the length of every trial and the number of trials and instances grow with
  // it. See PlanFor in validate_rules.cpp for what each level runs.
  int level = 3;
  std::vector<float> rates;       // empty: 8000, 22050, 44100, 48000, 96000, 192000
  std::vector<int32_t> blocks;    // empty: 1, 2, 3, 32, 64, 1023, 1024, 4096
  std::vector<Pass> passes;       // empty: all of them
  std::vector<KnownFinding> known;
  // None: every pin is planned from its row alone. The module's hints are checked against
  // its pins before the sweep: a named pin must be one of the module's, spelled as the
  // module spells it, of the direction given and of a kind the hint's kind takes (a link
  // input a stream input whose feeder loads and has the stream output named; values for an
  // input or GUI pin that takes numbers; ...), and the numbers must fit it. An
  // address-output hint's records are checked against the table its output points into
  // before they are read. A hint that does not fit is refused (ValidateReport::refused).
  std::vector<PinHint> hints;
  // The hints file a replay command names with --hints; empty: the default one.
  std::string hints_file;
  std::string temp_parent;        // where the temporary folder goes; empty: $TMPDIR or /tmp
  int max_findings_per_check = 5; // findings kept per check; the rest are only counted
  std::function<void(const std::string&)> log;  // progress lines; null = quiet
};

struct ValidateReport {
  std::string module;
  std::vector<Finding> findings;  // known ones included
  int64_t dropped_findings = 0;   // beyond max_findings_per_check
  int64_t instances = 0, blocks = 0, samples = 0, events = 0, gui_ops = 0;
  int64_t live_links = 0;         // sample-link events that carried a live bank's output
  int64_t sounding_blocks = 0;    // blocks in which some output stream was not all zero
  // A hint whose numbers do not fit the module, named with what is wrong: the sweep
  // stopped there (before its first trial, unless the hint's records could only be
  // checked once the module had run).
  std::string refused;
  bool ok() const;                // no refusal and no finding that is not known
  std::string Summary() const;
};

// Runs the sweep over one module: a deliverable name in ModuleDir() or a library path.
ValidateReport Validate(const std::string& module, const ValidateOptions& options);

}  // namespace plughost
