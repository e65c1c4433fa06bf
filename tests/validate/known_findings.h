// Faults the sweep has found in modules and that are not mended yet. Each entry names
// its finding in the findings list; the sweep stands aside from it (a crash: the pin is
// not fed in that pass; any other check: the finding is reported as known) so the rest
// of the suite stays green. Remove an entry once its module is mended.
#pragma once
#include <vector>

#include "plughost/validate.h"

inline std::vector<plughost::KnownFinding> KnownFindings() {
  using plughost::Check;
  using plughost::Pass;
  return {
      // Issue 27: outputs still non-finite after one block of a bad value on an input.
      {"space_reverb", "", Check::kRecovery, Pass::kRecovery, false, "stuck after a bad value (issue 27)"},
      {"dyn_trio", "", Check::kRecovery, Pass::kRecovery, false, "stuck after a bad value (issue 27)"},
      {"transposer", "", Check::kRecovery, Pass::kRecovery, false, "stuck after a bad value (issue 27)"},
      {"tone_sculptor", "", Check::kRecovery, Pass::kRecovery, false, "stuck after a bad value (issue 27)"},
  };
}
