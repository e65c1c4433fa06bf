#!/usr/bin/env bash
# The validator's long sweep: every module of a build at level 10 (every rate, block size
# and pass, the recovery from one block of a bad value included), over several seeds, one
# `plughost validate` process per module and seed, as many at once as there are processors.
# Meant for the sanitizer build, where a read out of bounds or undefined behaviour ends the
# run with the sanitizer's report.
#
# The modules that read or write files or share the host's tables (the sample bank, its
# voice reading the bank's records, the recorder, its cue's config file and the preset
# store) get more seeds: their faults hang on the order of loads, links and closes.
#
#   scripts/validate_sweep.sh [BUILD_DIR]     (default: $SAN_BUILD_DIR or build-asan/)
#
# SWEEP_SEEDS (8) and SWEEP_FILE_SEEDS (24) seeds from SWEEP_FIRST_SEED (1) on,
# SWEEP_LEVEL (10), SWEEP_JOBS (one per processor), SWEEP_MODULES (a regular expression:
# only the modules it matches). A run that does not end within SWEEP_TIMEOUT (900) seconds
# is a finding too.
#
# Prints one line per module with its runs and findings; for each failing run its command,
# and for the first of each module the sanitizer's report and the end of its log. Exits 1
# on any finding: a validator finding, a sanitizer report, a crash or a hang.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${SAN_BUILD_DIR:-$root/build-asan}}
host=$build/bin/plughost
export PLUGHOST_MODULE_DIR=$build/modules
[[ -x $host ]] || { echo "sweep: $host is missing (build it first)"; exit 1; }
level=${SWEEP_LEVEL:-10}
first=${SWEEP_FIRST_SEED:-1}
seeds=${SWEEP_SEEDS:-8}
file_seeds=${SWEEP_FILE_SEEDS:-24}
max_jobs=${SWEEP_JOBS:-$(nproc)}
limit=${SWEEP_TIMEOUT:-900}
file_modules=" wave_bank bank_voice take_writer take_cue preset_vault "
# The sanitizer stage's settings: the first report ends the run.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
started=$SECONDS

modules=()
for m in $("$host" list | awk '{print $1}'); do
  [[ -z ${SWEEP_MODULES:-} || $m =~ $SWEEP_MODULES ]] && modules+=("$m")
done
((${#modules[@]})) || { echo "sweep: no module in $PLUGHOST_MODULE_DIR"; exit 1; }
seeds_of() { [[ $file_modules == *" $1 "* ]] && echo "$file_seeds" || echo "$seeds"; }

# The validator's folders for the modules' files go in here too, and so do the logs.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/validate_sweep.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
command_of() { echo "PLUGHOST_MODULE_DIR=$PLUGHOST_MODULE_DIR $host validate $1 --seed $2 --level $level"; }

# Seed by seed across the modules, so the modules with more seeds finish last rather than
# leaving the processors idle at the end.
most=$file_seeds
((seeds > most)) && most=$seeds
total=0
for ((i = 0; i < most; ++i)); do
  for m in "${modules[@]}"; do
    ((i < $(seeds_of "$m"))) || continue
    seed=$((first + i))
    while (($(jobs -rp | wc -l) >= max_jobs)); do wait -n || true; done
    (
      cd "$scratch"
      status=0
      TMPDIR=$scratch timeout -k 10 "$limit" "$host" validate "$m" --seed "$seed" --level "$level" \
        >"$m.$seed.log" 2>&1 || status=$?
      echo "$status" >"$m.$seed.status"
    ) &
    total=$((total + 1))
  done
done
wait

# A sanitizer report, wherever in the log it is (one that lets the process go on included).
report='^(==[0-9]+==ERROR: |SUMMARY: [A-Za-z]+Sanitizer|.*: runtime error: )'
failed=0
for m in "${modules[@]}"; do
  runs=$(seeds_of "$m") findings=0 bad=()
  for ((i = 0; i < runs; ++i)); do
    seed=$((first + i))
    log=$scratch/$m.$seed.log
    status=$(cat "$scratch/$m.$seed.status" 2>/dev/null || echo "no status")
    # The validator's own count, from its summary line ("..., N finding(s), ...").
    n=$(sed -n 's/.*; \([0-9][0-9]*\) finding(s),.*/\1/p' "$log" 2>/dev/null | tail -n1 || true)
    n=${n:-0}
    if [[ $status != 0 ]] || grep -Eq "$report" "$log"; then
      ((n > 0)) || n=1  # died, hung or reported without a finding of the validator's own
      bad+=("$seed:$status")
    fi
    findings=$((findings + n))
  done
  echo "sweep $m: $runs runs, $findings findings"
  ((${#bad[@]})) || continue
  failed=$((failed + 1))
  for entry in "${bad[@]}"; do
    seed=${entry%%:*} status=${entry#*:}
    why="exit $status"
    [[ $status == 124 || $status == 137 ]] && why="no end within $limit s"
    echo "  FAILED ($why): $(command_of "$m" "$seed")"
  done
  # The first failing run in full enough to act on: the sanitizer's report (its error line
  # to its summary line) and the validator's context of the crash with its replay command;
  # without a report, the end of the log, where the validator's findings are.
  seed=${bad[0]%%:*} log=$scratch/$m.${bad[0]%%:*}.log
  echo "  ---- seed $seed: log ----"
  if grep -Eq "$report" "$log"; then
    awk -v re="$report" '!on && $0 ~ re { on = 1 } /^validate: / { exit } on { print } /^SUMMARY: / { exit }' "$log" |
      head -n 40
    grep -m4 '^validate: ' "$log" || true
  else
    tail -n 25 "$log"
  fi | sed 's/^/  | /'
done
echo "sweep: ${#modules[@]} modules, $total runs at level $level, $failed modules with findings, $((SECONDS - started)) s on $max_jobs jobs"
((failed == 0)) && exit 0
# The logs and the failing runs' file folders stay for a look.
trap - EXIT
echo "sweep: logs in $scratch"
exit 1
