// The validator sweep: drives one module library through the stand-in host under many
// sample rates and block sizes, random pin events at random samples, hostile values, GUI
// traffic while audio runs, and many instances opened and closed, and reports every
// fault it sees. Deterministic by seed: a finding names the seed, module, rate, block
// size and the event that triggered it, and the same options replay it.
//
// What it checks, pass by pass:
// - normal: pin values inside each pin's range (and audio signals on the audio inputs);
//   outputs finite, output buffers written only within the block, announced states 0 to
//   2, the floating-point environment unchanged after every call into a module, no heap
//   allocation inside process calls and pin handlers (where the allocation hook is on);
// - hostile: NaN, infinities, huge values, out-of-range choices and odd texts on every
//   input; only "no crash, no sanitizer report" (the process dies on a crash, after
//   printing the context);
// - gui: the GUI part created, started, its pins written, its panel opened, painted at
//   sizes down to 0 px, pointed at and ticked, then closed, while the audio part runs;
// - lifecycle: many instances of one loaded library opened, run and closed in random
//   order, and instances created and closed again and again; where an output points at
//   records with a library-wide counter (the sample bank's load counter), the counter
//   goes on across instances instead of starting again.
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
  kState,       // an announced output state outside 0 to 2, or on an input
  kFpEnv,       // rounding mode, exception masks or flush-to-zero changed by a module call
  kAllocation,  // heap allocation inside a process call or pin handler
  kLibraryState,  // library-wide state reset by a new instance (a counter that went back)
  kDrawingLeak,   // a GDI or GDI+ object made during a paint and still alive after it
};
const char* CheckName(Check c);

enum class Pass { kNormal, kHostile, kGui, kLifecycle };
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

struct ValidateOptions {
  uint64_t seed = 1;
  // 1 to 10: the length of every trial and the number of trials and instances grow with
  // it. See PlanFor in validate_rules.cpp for what each level runs.
  int level = 3;
  std::vector<float> rates;       // empty: 8000, 22050, 44100, 48000, 96000, 192000
  std::vector<int32_t> blocks;    // empty: 1, 2, 3, 32, 64, 1023, 1024, 4096
  std::vector<Pass> passes;       // empty: all four
  std::vector<KnownFinding> known;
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
  bool ok() const;                // no finding that is not known
  std::string Summary() const;
};

// Runs the sweep over one module: a deliverable name in ModuleDir() or a library path.
ValidateReport Validate(const std::string& module, const ValidateOptions& options);

}  // namespace plughost
