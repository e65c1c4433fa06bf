// The sweep itself, against fixture modules that carry one fault each behind the last
// value of their "Mode" input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/records.h"
#include "plughost/alloc_hook.h"
#include "plughost/plughost.h"
#include "plughost/validate.h"

using namespace plughost;

namespace {

std::string Fixture(const std::string& name) {
  return std::string(VALIDATE_FIXTURE_DIR) + "/validate_fixture_" + name + ".so";
}

ValidateOptions Quick(uint64_t seed = 7) {
  ValidateOptions o;
  o.seed = seed;
  o.level = 2;
  o.rates = {44100};
  return o;
}

TEST(SweepTest, CleanModulePasses) {
  const ValidateReport report = Validate(Fixture("clean"), Quick());
  for (const Finding& f : report.findings) ADD_FAILURE() << f.Text();
  EXPECT_TRUE(report.ok());
  EXPECT_GT(report.blocks, 0);
  EXPECT_GT(report.events, 0);
  EXPECT_GT(report.instances, 3);
}

TEST(SweepTest, EachFaultIsFoundAndNamed) {
  struct Case {
    const char* fixture;
    Check check;
  } cases[] = {{"nan", Check::kFinite},     {"fpenv", Check::kFpEnv},  {"alloc", Check::kAllocation},
               {"state", Check::kState},     {"bounds", Check::kBounds}, {"nopins", Check::kState},
               {"nopins_quiet", Check::kState}, {"stuck", Check::kRecovery}};
  for (const Case& c : cases) {
    if (c.check == Check::kAllocation && !AllocationHookActive()) continue;
    const ValidateOptions options = Quick();
    const ValidateReport report = Validate(Fixture(c.fixture), options);
    EXPECT_FALSE(report.ok()) << c.fixture;
    bool found = false;
    for (const Finding& f : report.findings) {
      if (f.check != c.check) {
        ADD_FAILURE() << c.fixture << ": unexpected " << f.Text();
        continue;
      }
      found = true;
      EXPECT_EQ(f.module, std::string("validate_fixture_") + c.fixture);
      EXPECT_EQ(f.seed, options.seed);
      EXPECT_EQ(f.rate, 44100.0f);
      EXPECT_GT(f.block, 0);
      EXPECT_FALSE(f.event.empty()) << f.Text();
      const std::string text = f.Text();
      EXPECT_NE(text.find("seed 7"), std::string::npos) << text;
      EXPECT_NE(text.find("rate 44100"), std::string::npos) << text;
    }
    EXPECT_TRUE(found) << c.fixture << " was not found";
  }
}

// An OnOpen that forgets ModuleBase::OnOpen leaves the part without pins: the kit reports
// it to the host once, at the first announcement or pin event it then drops, and the
// sweep names it.
TEST(SweepTest, AForgottenPinBuildingIsReportedOnceAtTheFirstDroppedCall) {
  const struct Case {
    const char* fixture;
    bool reported_at_open;  // else at the first pin event
    int32_t index, value;   // of the report: the event's audio pin or -1, the state
    int64_t clock;
  } cases[] = {
      {"nopins", true, -1, PS_STREAMING, 0},
      {"nopins_quiet", false, 3, PS_ONE_CHANGE, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    std::string error;
    std::shared_ptr<Library> lib = Library::Load(Fixture(c.fixture), &error);
    ASSERT_TRUE(lib) << error;
    Options options;
    options.initial_events = false;
    Instance inst(lib, options);
    ASSERT_TRUE(inst.ok());
    inst.SetSampleRate(44100);
    inst.SetBlockSize(64);
    inst.Open();
    EXPECT_EQ(inst.CountCalls(AUDIO_HOST_KIT_PINS_UNBUILT), c.reported_at_open ? 1 : 0);
    const int mode = inst.FindRow("Mode", DR_IN);
    ASSERT_GE(mode, 0);
    inst.Set(mode, 1, 5);
    inst.Set(mode, 2, 70);
    inst.RunBlocks(3);
    const std::vector<HostCall> reports = inst.CallsOf(AUDIO_HOST_KIT_PINS_UNBUILT);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].index, c.index);
    EXPECT_EQ(reports[0].value, c.value);
    EXPECT_EQ(reports[0].pointer, c.clock);
    EXPECT_EQ(inst.CountCalls(AUDIO_HOST_SET_PIN_STATE), 0) << "an announcement of a part without pins";
  }
  // The same module with its pins built announces through them and reports nothing.
  std::string error;
  Instance clean(Library::Load(Fixture("clean"), &error));
  ASSERT_TRUE(clean.ok()) << error;
  clean.Open();
  clean.Set(clean.FindRow("Mode", DR_IN), 1, 5);
  clean.RunBlocks(3);
  EXPECT_GT(clean.CountCalls(AUDIO_HOST_SET_PIN_STATE), 0);
  EXPECT_EQ(clean.CountCalls(AUDIO_HOST_KIT_PINS_UNBUILT), 0);
}

TEST(SweepTest, HandlerFaultsNameTheEventThatTriggeredThem) {
  // The rounding mode changes inside the "Mode" handler, so that event is the trigger.
  const ValidateReport report = Validate(Fixture("fpenv"), Quick());
  ASSERT_FALSE(report.findings.empty());
  for (const Finding& f : report.findings) {
    if (f.pass == Pass::kLifecycle) continue;  // the open-time events carry no note
    EXPECT_EQ(f.pin, "Mode") << f.Text();
    EXPECT_NE(f.event.find("\"Mode\""), std::string::npos) << f.Text();
  }
}

TEST(SweepTest, KnownFindingsKeepTheSuiteGreen) {
  ValidateOptions options = Quick();
  options.known = {{"validate_fixture_nan", "", Check::kFinite, Pass::kNormal, true, "fixture NaN"}};
  const ValidateReport report = Validate(Fixture("nan"), options);
  EXPECT_TRUE(report.ok());
  ASSERT_FALSE(report.findings.empty());
  for (const Finding& f : report.findings) EXPECT_EQ(f.known_as, "fixture NaN");
}

TEST(SweepTest, AKnownCrashIsNotFedAgain) {
  ValidateOptions options = Quick();
  options.known = {{"validate_fixture_crash", "Mode", Check::kCrash, Pass::kNormal, true, "fixture crash"}};
  const ValidateReport report = Validate(Fixture("crash"), options);
  EXPECT_TRUE(report.ok());
  EXPECT_GT(report.blocks, 0);
}

TEST(SweepTest, AHintReachesTheSweepThroughItsOptions) {
  if (!AllocationHookActive()) GTEST_SKIP() << "no allocation hook in this build";
  ValidateOptions options = Quick();
  std::string error;
  ASSERT_TRUE(ParseHints("validate_fixture_alloc \"\" any process-allocates\n", &options.hints, &error))
      << error;
  const ValidateReport report = Validate(Fixture("alloc"), options);
  for (const Finding& f : report.findings) ADD_FAILURE() << f.Text();
  EXPECT_GT(report.blocks, 0);
}

TEST(HintsTest, LinesAreReadOrRefusedWithTheirNumber) {
  std::vector<PinHint> hints;
  std::string error;
  ASSERT_TRUE(ParseHints("# a comment\n\n"
                         "m \"Comb 1\" in values 0 1e3 -0.5  # trailing comment\n"
                         "m \"\" any process-allocates\r\n"
                         "v \">Link\" in link-input bank \"Link >\"\n"
                         "b \"Link >\" out address-output 12 4 8\n",
                         &hints, &error))
      << error;
  ASSERT_EQ(hints.size(), 4u);
  EXPECT_EQ(hints[0].module, "m");
  EXPECT_EQ(hints[0].pin, "Comb 1");
  EXPECT_EQ(hints[0].direction, DR_IN);
  EXPECT_EQ(hints[0].kind, HintKind::kValues);
  EXPECT_EQ(hints[0].values, (std::vector<double>{0, 1000, -0.5}));
  EXPECT_EQ(hints[1].pin, "");
  EXPECT_EQ(hints[1].direction, -1);
  EXPECT_EQ(hints[1].kind, HintKind::kProcessAllocates);
  EXPECT_EQ(hints[2].kind, HintKind::kLinkInput);
  EXPECT_EQ(hints[2].feeder_module, "bank");
  EXPECT_EQ(hints[2].feeder_pin, "Link >");
  EXPECT_EQ(hints[3].direction, DR_OUT);
  EXPECT_EQ(hints[3].values.size(), 3u);

  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"m \"Pin in values 1\n", "line 1: a quote is not closed"},
      {"m Pin in\n", "line 1: MODULE PIN DIRECTION KIND expected"},
      {"\nm Pin up values 1\n", "line 2: direction 'up' is not in, out or any"},
      {"m Pin in colours 1\n", "line 1: unknown kind 'colours'"},
      {"m Pin in values 1 x2\n", "line 1: 'x2' is not a number"},
      {"m Pin in values\n", "line 1: values needs values"},
      {"m Pin in handler-allocates 3\n", "line 1: handler-allocates takes no values"},
      {"m Pin out address-output 12 4\n", "line 1: address-output takes three values"},
      {"m Pin in link-input bank\n", "line 1: link-input takes FEEDER_MODULE FEEDER_PIN"},
  };
  for (const auto& r : refused) {
    std::vector<PinHint> none;
    std::string why;
    EXPECT_FALSE(ParseHints(r.text, &none, &why)) << r.text;
    EXPECT_EQ(why, r.error) << r.text;
  }
}

// A hints file is read whole or refused: a FIFO is never opened for reading (a watchdog
// frees a reader that blocks on it, and the test fails), a directory is not an empty file.
TEST(HintsTest, OnlyARegularFileReadWholeIsTaken) {
  const std::string dir = ::testing::TempDir() + "hints_files";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/folder");
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string good = dir + "/good.txt";
  std::ofstream(good) << "m \"Pin\" in values 1 2\n";
  const struct {
    std::string path, error;
  } cases[] = {
      {"/nonexistent/hints.txt", "cannot read /nonexistent/hints.txt: No such file or directory"},
      {dir + "/folder", "cannot read " + dir + "/folder: a directory, not a regular file"},
      {fifo, "cannot read " + fifo + ": a FIFO, not a regular file"},
      {"/dev/null", "cannot read /dev/null: a device, not a regular file"},
      // A regular file whose reading fails part of the way (here at once).
      {"/proc/self/mem", "cannot read /proc/self/mem: Input/output error"},
  };
  for (const auto& c : cases) {
    std::mutex lock;
    std::condition_variable done_cv;
    bool done = false, freed_a_reader = false;
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> hold(lock);
      if (done_cv.wait_for(hold, std::chrono::seconds(10), [&] { return done; })) return;
      const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // succeeds only with a reader waiting
      if (fd >= 0) {
        freed_a_reader = true;
        close(fd);
      }
    });
    std::vector<PinHint> hints;
    std::string error;
    const bool loaded = LoadHints(c.path, &hints, &error);
    {
      std::lock_guard<std::mutex> hold(lock);
      done = true;
    }
    done_cv.notify_one();
    watchdog.join();
    EXPECT_FALSE(freed_a_reader) << c.path << " blocked";
    EXPECT_FALSE(loaded) << c.path;
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(hints.empty()) << c.path;
  }
  std::vector<PinHint> hints;
  std::string error;
  ASSERT_TRUE(LoadHints(good, &hints, &error)) << error;
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(hints[0].values, (std::vector<double>{1, 2}));
  std::filesystem::remove_all(dir);
}

// Each number of a hint is held against the pin it matches before the sweep uses it; the
// fixture's pins: "In" a stream input, "Out" a stream output, "Gain" a ranged stream input,
// "Mode" a 16-bit choice, "Name" a text.
TEST(HintsTest, NumbersThatDoNotFitTheModuleAreRefusedBeforeTheSweep) {
  const std::string m = "validate_fixture_clean ";
  const struct {
    std::string line, refusal;  // refusal after "hint " + the hint's text + ": "
  } cases[] = {
      {"\"Gain\" in values 0.5 nan", "nan for pin \"Gain\" is not a finite number"},
      {"\"Gain\" in unstable -inf", "-inf for pin \"Gain\" is not a finite number"},
      {"\"In\" in values 1e39", "1e+39 for pin \"In\" does not fit a float"},
      {"\"Mode\" in values 0 1 40000", "40000 for pin \"Mode\" is not a whole 16-bit choice"},
      {"\"Mode\" in values -32769", "-32769 for pin \"Mode\" is not a whole 16-bit choice"},
      {"\"Mode\" in unstable 1.5", "1.5 for pin \"Mode\" is not a whole 16-bit choice"},
      {"\"In\" in address-output 12 4 8", "pin \"In\" is not a stream output, so it carries no address"},
      {"\"\" any address-output 12 4 8", "pin \"In\" is not a stream output, so it carries no address"},
      {"\"Out\" out address-output 0 0 8", "0 words per record is not a whole number of 1 or more"},
      {"\"Out\" out address-output 12.5 4 8", "12.5 words per record is not a whole number of 1 or more"},
      {"\"Out\" out address-output 12 40 100000", "the counter's word 40 is not inside a record of 12 words"},
      {"\"Out\" out address-output 12 12 8", "the counter's word 12 is not inside a record of 12 words"},
      {"\"Out\" out address-output 12 -1 8", "the counter's word -1 is not inside a record of 12 words"},
      {"\"Out\" out address-output 12 4 0", "a count of 0 is not a whole number of 1 or more"},
      {"\"Out\" out address-output 12 4 inf", "a count of inf is not a whole number of 1 or more"},
      {"\"Out\" out address-output 12 4 6000000",
       "6000000 records of 12 words are more than the largest table the host shares (67108864 words)"},
  };
  for (const auto& c : cases) {
    ValidateOptions options = Quick();
    std::string error;
    ASSERT_TRUE(ParseHints("\n" + m + c.line + "\n", &options.hints, &error)) << c.line << ": " << error;
    const ValidateReport report = Validate(Fixture("clean"), options);
    EXPECT_EQ(report.refused, "hint " + HintText(options.hints[0]) + ": " + c.refusal);
    EXPECT_NE(report.refused.find(" (line 2): "), std::string::npos) << report.refused;
    EXPECT_FALSE(report.ok()) << c.line;
    EXPECT_EQ(report.blocks, 0) << c.line << ": the sweep ran";
  }
  // The same numbers where they fit: the sweep runs.
  ValidateOptions options = Quick();
  options.passes = {Pass::kNormal};
  std::string error;
  ASSERT_TRUE(ParseHints(m + "\"Mode\" in values 0 1 2 -32768\n" + m + "\"Gain\" in unstable 3.4e38\n",
                         &options.hints, &error))
      << error;
  const ValidateReport report = Validate(Fixture("clean"), options);
  EXPECT_EQ(report.refused, "");
  EXPECT_GT(report.blocks, 0);
}

// Each hint is held against the kind and direction of the pins it names, and a name must
// be one of the module's own, spelled as the module spells it; a hint that would be ignored
// or would feed a pin what it cannot take is refused in one line, before the sweep runs.
TEST(HintsTest, HintsThatDoNotFitThePinsTheyNameAreRefusedBeforeTheSweep) {
  const std::string fixture = "validate_fixture_clean";
  const std::string link = " link-input wave_bank \"ZN_Sample Link >\"";
  const struct {
    std::string module, line, refusal;  // refusal after "hint " + the hint's text + ": "
  } cases[] = {
      // The three: a link on a float, a choice and a text input.
      {"space_reverb", "\"Comb 1\" in" + link, "pin \"Comb 1\" is a float input, not a stream input, so it takes no link"},
      {"bank_voice", "\"Sample #\" in" + link, "pin \"Sample #\" is a choice input, not a stream input, so it takes no link"},
      {"take_writer", "\"Sample Filename\" in" + link,
       "pin \"Sample Filename\" is a text input, not a stream input, so it takes no link"},
      {fixture, "\"Out\" out" + link, "pin \"Out\" is a stream output, not a stream input, so it takes no link"},
      {fixture, "\"Out\" any" + link, "pin \"Out\" is a stream output, not a stream input, so it takes no link"},
      {fixture, "\"In\" in link-input no_such_module \"Link >\"",
       "the feeder no_such_module does not load: "},
      {fixture, "\"In\" in link-input wave_bank \"No Link\"", "the feeder wave_bank has no stream output \"No Link\""},
      {fixture, "\"In\" in link-input wave_bank \"Loading System\"",
       "the feeder wave_bank has no stream output \"Loading System\""},
      {fixture, "\"Name\" in values 7", "pin \"Name\" is a text input, which takes no numbers"},
      {fixture, "\"\" in values 1", "pin \"Name\" is a text input, which takes no numbers"},
      {fixture, "\"Out\" out values 1", "pin \"Out\" is a stream output, which the sweep never sets"},
      {fixture, "\"Out\" out unstable 1", "pin \"Out\" is a stream output, which the sweep never sets"},
      {fixture, "\"Out\" out handler-allocates", "pin \"Out\" is a stream output, whose changes reach no handler of the audio part"},
      {fixture, "\"Gain\" in process-allocates",
       "process-allocates is about the module as a whole: its PIN is \"\" and its DIRECTION any"},
      {fixture, "\"\" in process-allocates",
       "process-allocates is about the module as a whole: its PIN is \"\" and its DIRECTION any"},
      // Names: exactly as the module spells them, and in the direction given.
      {fixture, "\"Gian\" in values 1", "validate_fixture_clean has no pin \"Gian\""},
      {fixture, "\"gain\" in values 1", "validate_fixture_clean has no pin \"gain\" (it spells one \"Gain\")"},
      {fixture, "\"Gain \" in values 1", "validate_fixture_clean has no pin \"Gain \" (it spells one \"Gain\")"},
      {fixture, "\"Gain\" out values 1", "pin \"Gain\" is a stream input, and none of that name is an output"},
      {fixture, "\"Out\" in handler-allocates", "pin \"Out\" is a stream output, and none of that name is an input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ValidateOptions options = Quick();
    std::string error;
    ASSERT_TRUE(ParseHints("\n" + c.module + " " + c.line + "\n", &options.hints, &error)) << error;
    const ValidateReport report = Validate(c.module == fixture ? Fixture("clean") : c.module, options);
    const std::string expected = "hint " + HintText(options.hints[0]) + ": " + c.refusal;
    if (c.refusal.back() == ' ') EXPECT_EQ(report.refused.rfind(expected, 0), 0u) << report.refused;
    else EXPECT_EQ(report.refused, expected);
    EXPECT_NE(report.refused.find(" (line 2): "), std::string::npos) << report.refused;
    EXPECT_EQ(report.refused.find('\n'), std::string::npos) << report.refused;
    EXPECT_FALSE(report.ok());
    EXPECT_EQ(report.blocks, 0) << "the sweep ran";
  }
}

// The tests' own hints fit every module they name.
TEST(HintsTest, TheDefaultHintsFitEveryModule) {
  std::vector<PinHint> hints;
  std::string error;
  ASSERT_TRUE(LoadHints(VALIDATE_HINTS_FILE, &hints, &error)) << error;
  for (const std::string& module : ListModules()) {
    ValidateOptions options = Quick();
    options.level = 1;
    options.blocks = {64};
    options.passes = {Pass::kLifecycle};
    options.hints = hints;
    const ValidateReport report = Validate(module, options);
    EXPECT_EQ(report.refused, "") << module;
    EXPECT_GT(report.blocks, 0) << module;
  }
}

// A finding's replay command runs the same trial again, and names the hints file it was
// given when that is not the default one.
TEST(SweepTest, AFindingsReplayNamesTheHintsFileGiven) {
  for (const std::string file : {"", "/tmp/my hints.txt", "/tmp/hints.txt"}) {
    ValidateOptions options = Quick();
    options.passes = {Pass::kNormal};
    options.hints_file = file;
    const ValidateReport report = Validate(Fixture("nan"), options);
    ASSERT_FALSE(report.findings.empty());
    for (const Finding& f : report.findings) {
      EXPECT_EQ(f.replay.rfind("plughost validate " + Fixture("nan") + " --seed 7 --level 2 --rate 44100 --block ", 0), 0u)
          << f.replay;
      EXPECT_NE(f.replay.find(" --pass normal"), std::string::npos) << f.replay;
      const std::string hints = file.empty() ? "" : file.find(' ') != std::string::npos ? " --hints '" + file + "'" : " --hints " + file;
      if (hints.empty()) EXPECT_EQ(f.replay.find("--hints"), std::string::npos) << f.replay;
      else EXPECT_EQ(f.replay.substr(f.replay.size() - hints.size()), hints) << f.replay;
    }
  }
}

// The recovery pass: one block of a bad value on an input, then the outputs must be finite
// again from the third block after. A smoother that keeps a NaN fails it on every seed; the
// same smoother cleared once per block when it is poisoned passes.
TEST(RecoveryTest, AStuckStateIsFoundAndARecoveringOnePasses) {
  bool streamed = false, steady = false;
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    ValidateOptions options = Quick(seed);
    options.passes = {Pass::kRecovery};
    options.max_findings_per_check = 100;
    const ValidateReport stuck = Validate(Fixture("stuck"), options);
    EXPECT_FALSE(stuck.ok()) << "seed " << seed;
    EXPECT_FALSE(stuck.findings.empty()) << "seed " << seed;
    for (const Finding& f : stuck.findings) {
      ASSERT_EQ(f.check, Check::kRecovery) << f.Text();
      EXPECT_EQ(f.pass, Pass::kRecovery);
      EXPECT_TRUE(f.pin == "In" || f.pin == "Gain") << f.Text();
      EXPECT_EQ(f.seed, seed);
      EXPECT_EQ(f.rate, 44100.0f);
      EXPECT_NE(f.what.find("\"Out\" output "), std::string::npos) << f.Text();
      EXPECT_NE(f.what.find(" block after one block of "), std::string::npos) << f.Text();
      EXPECT_NE(f.what.find("; settings: "), std::string::npos) << f.Text();
      EXPECT_NE(f.what.find("\"Mode\" = "), std::string::npos) << "the setting that switched it on: " << f.Text();
      EXPECT_NE(f.event.find("for one block at clock"), std::string::npos) << f.Text();
      EXPECT_NE(f.replay.find(" --pass recovery"), std::string::npos) << f.replay;
      streamed = streamed || f.what.find("(streamed)") != std::string::npos;
      steady = steady || f.what.find("(a steady value)") != std::string::npos;
    }
    const ValidateReport recovering = Validate(Fixture("recovering"), options);
    for (const Finding& f : recovering.findings) ADD_FAILURE() << f.Text();
    EXPECT_GT(recovering.blocks, 0);
  }
  EXPECT_TRUE(streamed) << "no bad value streamed was found";
  EXPECT_TRUE(steady) << "no bad steady value was found";
  // A known finding keeps the suite green until the module is mended.
  ValidateOptions options = Quick();
  options.passes = {Pass::kRecovery};
  options.known = {{"validate_fixture_stuck", "", Check::kRecovery, Pass::kRecovery, false, "fixture stuck"}};
  EXPECT_TRUE(Validate(Fixture("stuck"), options).ok());
}

// An address output's records can only be held against the table its output points into
// once the module runs: the lifecycle pass checks them before it reads one word.
TEST(HintsTest, RecordsOutsideTheOutputsTableAreRefusedBeforeTheyAreRead) {
  ValidateOptions options = Quick();
  options.passes = {Pass::kLifecycle};
  std::string error;
  options.rates = {};  // every rate: the oscillator's output is 0 at the start of some runs
  // The oscillator's output carries samples, not an address into a table of the host.
  ASSERT_TRUE(ParseHints("slow_osc \"OSC Out\" out address-output 12 4 8\n", &options.hints, &error));
  const ValidateReport report = Validate("slow_osc", options);
  EXPECT_EQ(report.refused.rfind("hint slow_osc \"OSC Out\" out address-output 12 4 8 (line 1): the address 0x", 0), 0u)
      << report.refused;
  EXPECT_NE(report.refused.find(" on pin \"OSC Out\" lies in no table the host shares, so its 8 records of 12 words "
                                "cannot be checked"),
            std::string::npos)
      << report.refused;
}

TEST(HintsTest, TheBanksRecordsEndWithItsTable) {
  // The bank's link output points at its table of 129 records of 12 words: 129 fit, 130
  // run past its end.
  for (int count : {129, 130}) {
    ValidateOptions options = Quick();
    options.level = 1;
    options.passes = {Pass::kLifecycle};
    std::string error;
    ASSERT_TRUE(ParseHints("wave_bank \"ZN_Sample Link >\" out address-output 12 4 " + std::to_string(count) +
                               "\nwave_bank \"\" any process-allocates\n",
                           &options.hints, &error));
    const ValidateReport report = Validate("wave_bank", options);
    if (count == 129) {
      EXPECT_EQ(report.refused, "");
      for (const Finding& f : report.findings) ADD_FAILURE() << f.Text();
    } else {
      EXPECT_NE(report.refused.find("(line 1): 130 records of 12 words at 0x"), std::string::npos) << report.refused;
      EXPECT_NE(report.refused.find(" run past the end of the host's table \"ZNsmINFO "), std::string::npos)
          << report.refused;
      EXPECT_NE(report.refused.find(" (1548 words from there)"), std::string::npos) << report.refused;
    }
  }
}

TEST(SweepDeathTest, ACrashPrintsSeedRateBlockAndEvent) {
  EXPECT_DEATH(Validate(Fixture("crash"), Quick()),
               "the module died: module validate_fixture_crash, seed 7, [a-z]+ pass, rate 44100, "
               "block [0-9]+.*\n.*last event: .*\"Mode\"");
}

TEST(SweepTest, SameSeedReplaysDifferentSeedDiffers) {
  const ValidateReport a = Validate(Fixture("nan"), Quick(11));
  const ValidateReport b = Validate(Fixture("nan"), Quick(11));
  const ValidateReport c = Validate(Fixture("nan"), Quick(12));
  ASSERT_EQ(a.findings.size(), b.findings.size());
  for (std::size_t i = 0; i < a.findings.size(); ++i) EXPECT_EQ(a.findings[i].Text(), b.findings[i].Text());
  EXPECT_EQ(a.events, b.events);
  EXPECT_EQ(a.samples, b.samples);
  EXPECT_NE(a.events, c.events);
}

TEST(SweepTest, MissingLibraryIsALoadFinding) {
  const ValidateReport report = Validate("/nonexistent/nothing.so", Quick());
  ASSERT_EQ(report.findings.size(), 1u);
  EXPECT_EQ(report.findings[0].check, Check::kLoad);
  EXPECT_FALSE(report.ok());
}

}  // namespace
