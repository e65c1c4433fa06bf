#include "plughost/validate.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "platform/test_control.h"
#include "platform/test_time.h"
#include "plughost/host_services.h"
#include "plughost/validate_sweep.h"

namespace plughost {
namespace sweep {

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

}  // namespace sweep

using namespace sweep;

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
    case Check::kDrawingLeak: return "drawing-leak";
    case Check::kRecovery: return "recovery";
  }
  return "?";
}

const char* PassName(Pass p) {
  switch (p) {
    case Pass::kNormal: return "normal";
    case Pass::kHostile: return "hostile";
    case Pass::kGui: return "gui";
    case Pass::kLifecycle: return "lifecycle";
    case Pass::kRecovery: return "recovery";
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
  if (!refused.empty()) return false;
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
  // The sweep presses shell buttons thousands of times: answered, never run.
  if (sw.lib && !sw.lib->AnswerShellInHost()) {
    error = "cannot keep module '" + module + "' from starting programs through the shell";
    sw.lib = nullptr;
  }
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
  // Relative file names resolve into the same folder as the generated files.
  const std::string saved_folder = FileFolder();
#ifdef _WIN32
  // Windows paths are real here: the files' folder is named by its own path.
  if (!sw.temp.empty()) {
    sw.files = sw.temp + "\\C\\validate";
    std::replace(sw.files.begin(), sw.files.end(), '/', '\\');
  }
#endif
  SetFileFolder(sw.files);
  std::error_code cwd_error;
  const std::filesystem::path saved_cwd = std::filesystem::current_path(cwd_error);
  const bool have_cwd = !cwd_error;
  if (!sw.temp.empty()) {
    platform::test::SetRootFolder(sw.temp);
    FillTempFolder(sw);
    // Failing that, relative names land in the caller's folder; the root folder still holds.
    std::filesystem::current_path(sw.temp, cwd_error);
  }
  platform::test::SetLow32Checking(true);
  // Time stamps (take names) the same on every run, so a seed replays.
  platform::test::FixedTime fixed;
  fixed.year = 2026;
  fixed.month = 12;
  fixed.day = 17;
  fixed.hour = 12;
  fixed.day_of_week = 4;
  platform::test::SetFixedSystemTime(fixed);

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
      report.refused = RefusedHint(sw.module, probe.Rows(), options.hints);
      for (const PinRow& r : probe.Rows()) sw.pins.push_back(MakePlan(sw.module, r, options.hints, options.known));
      sw.has_gui = probe.has_gui();
    }
  }
  for (const PinHint& h : options.hints)
    if (HintMatches(h, sw.module, nullptr) && h.kind == HintKind::kProcessAllocates) sw.process_allocates = true;
  for (const PinPlan& p : sw.pins) {
    if (!p.unstable.empty()) sw.any_unstable = true;
    if (p.role != Role::kLink || !report.refused.empty()) continue;
    std::string error;
    if (!sw.feeders.count(p.feeder_module)) {
      sw.feeders[p.feeder_module] = Library::Load(p.feeder_module, &error);
      if (sw.feeders[p.feeder_module] && !sw.feeders[p.feeder_module]->AnswerShellInHost()) {
        error = "cannot keep it from starting programs through the shell";
        sw.feeders[p.feeder_module] = nullptr;
      }
      if (sw.feeders[p.feeder_module]) kept->push_back(sw.feeders[p.feeder_module]);
    }
    report.refused = RefusedFeeder(p, sw.feeders[p.feeder_module], error);
  }

  if (!sw.pins.empty() && report.refused.empty()) {
    std::vector<float> rates = options.rates;
    if (rates.empty()) rates = kDefaultRates;
    std::vector<int32_t> blocks = options.blocks;
    if (blocks.empty()) blocks = kDefaultBlocks;
    sw.injections = RecoveryInjections(sw);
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
        if (wanted(Pass::kRecovery)) RecoveryPass(sw, rate, block);
      for (int32_t block : blocks)
        if (wanted(Pass::kGui) && sw.has_gui) GuiPass(sw, rate, block);
      if (wanted(Pass::kLifecycle)) LifecyclePass(sw, rate, blocks);
      if (!report.refused.empty()) break;
    }
  }

  g_current = nullptr;
  platform::test::ClearFixedSystemTime();
  platform::test::SetLow32Checking(saved_checking);
  platform::test::SetRootFolder(saved_root);
  SetFileFolder(saved_folder);
  // Nothing more to do when the caller's folder is gone.
  if (have_cwd) std::filesystem::current_path(saved_cwd, cwd_error);
  if (!sw.temp.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(sw.temp, ec);
  }
  return report;
}

}  // namespace plughost
