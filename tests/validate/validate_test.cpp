// The validator sweep over every module in the build's module folder, one test each,
// with the module hints of module_hints.txt. PLUGHOST_VALIDATE_LEVEL and
// PLUGHOST_VALIDATE_SEED override the suite's level and seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "plughost/plughost.h"
#include "plughost/validate.h"
#include "tests/validate/known_findings.h"

using namespace plughost;

namespace {

// Returns the fallback when the variable is unset or empty, and also when strtoull stops before
// the end of the text. For example, "12x" leaves end on 'x' and gives the fallback, while "12"
// gives 12.
uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const uint64_t v = std::strtoull(text, &end, 10);
  return *end == '\0' ? v : fallback;
}

class ModuleSweep : public ::testing::TestWithParam<std::string> {};

// Environment values take priority over the build's VALIDATE_SEED and VALIDATE_LEVEL. The hints
// file must load, or the test stops there with the loader's error. A known finding is only
// printed, while any other finding adds a failure and the loop goes on, so every finding of the
// module is reported. A report with zero blocks fails even when it has no findings.
TEST_P(ModuleSweep, PassesTheSweep) {
  ValidateOptions options;
  options.seed = EnvNumber("PLUGHOST_VALIDATE_SEED", VALIDATE_SEED);
  options.level = static_cast<int>(EnvNumber("PLUGHOST_VALIDATE_LEVEL", VALIDATE_LEVEL));
  options.known = KnownFindings();
  std::string error;
  ASSERT_TRUE(LoadHints(VALIDATE_HINTS_FILE, &options.hints, &error)) << error;
  const ValidateReport report = Validate(GetParam(), options);
  std::cout << report.Summary() << "\n";
  for (const Finding& f : report.findings) {
    if (f.known()) std::cout << "known finding: " << f.Text() << "\n";
    else ADD_FAILURE() << f.Text();
  }
  EXPECT_GT(report.blocks, 0) << "the sweep ran nothing";
}

// Test names may hold only letters, digits and '_', so every other character becomes '_'. For
// example, "wave-bank.so" becomes "wave_bank_so".
std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleSweep, ::testing::ValuesIn(ListModules()), TestName);
// This keeps an empty module list from failing the suite as an uninstantiated parameterised test.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ModuleSweep);

}  // namespace
