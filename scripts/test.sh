#!/usr/bin/env bash
# Sets up, builds (native and Windows) and runs every test, the Windows build under wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --full
"$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600
# docs/modules.md must show the pin tables of the modules just built.
BUILD_DIR="$build" "$root/scripts/catalogue.sh" --check
"$root/scripts/cross_build.sh"
# The Windows build under wine against the Linux build.
BUILD_DIR="$build" "$root/scripts/wine_check.sh"

# The same tests once more with AddressSanitizer and UndefinedBehaviorSanitizer over the
# modules and the stand-in host (the 32-bit-address allocator's checking mode is switched on
# by the tests that use it).
san=${SAN_BUILD_DIR:-$root/build-asan}
cmake -S "$root" -B "$san" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSANITIZE=address,undefined -DBUILD_BENCH=OFF >/dev/null
cmake --build "$san" -j"$(nproc)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$san" --output-on-failure -j"$(nproc)" --timeout 900
# The validator's long sweep in the same tree: every module at level 10 over 8 seeds, 24
# for the modules with files or shared tables.
"$root/scripts/validate_sweep.sh" "$san"

# The sample bank's two-thread stress test under ThreadSanitizer: only that test and what
# it needs (the sample bank and the stand-in host) are built in this tree.
tsan=${TSAN_BUILD_DIR:-$root/build-tsan}
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSANITIZE=thread -DBUILD_BENCH=OFF >/dev/null
cmake --build "$tsan" -j"$(nproc)" --target wave_bank_stress_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$tsan" --output-on-failure -R '^WaveBankStress\.' --timeout 900

# The file readers under libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer,
# FUZZ_SECONDS (30) each, from the seed corpora in fuzz/corpus (new inputs go to a
# scratch folder, never into the repository). Needs clang.
if command -v clang++ >/dev/null; then
  fuzz=${FUZZ_BUILD_DIR:-$root/build-fuzz}
  CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSANITIZE=address,undefined -DFUZZ=ON -DBUILD_BENCH=OFF >/dev/null
  cmake --build "$fuzz" -j"$(nproc)" --target fuzz_wav_reader fuzz_conversion fuzz_preset fuzz_config_line
  # Each target, its seed corpus and the least coverage it must start from on those seeds
  # (libFuzzer's "INITED cov:"). The floors are about 70% of the starting coverage measured
  # with clang 14 when they were set: wav_reader 256, conversion 103, preset 100,
  # config_line 78. Built without coverage instrumentation in the code under test the
  # targets start at 9, 34, 8 and 42, and their fuzzing finds next to nothing.
  for target in wav_reader:wav:180 conversion:conversion:72 preset:preset:70 config_line:config:55; do
    IFS=: read -r name corpus floor <<<"$target"
    seeds=$root/fuzz/corpus/$corpus
    scratch=$(mktemp -d)
    dict=()
    [[ $name == wav_reader ]] && dict=(-dict="$root/fuzz/wav.dict")
    log=$scratch.log
    status=0
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$fuzz/fuzz/fuzz_$name" -max_total_time="${FUZZ_SECONDS:-30}" -print_final_stats=1 \
      "${dict[@]}" "$scratch" "$seeds" >"$log" 2>&1 || status=$?
    start=$(sed -nE '/^#[0-9]+[[:space:]]+INITED cov: /{s/.*INITED cov: ([0-9]+).*/\1/p;q}' "$log")
    final=$(sed -nE 's/^#[0-9]+[[:space:]]+[A-Za-z]+[[:space:]]+cov: ([0-9]+).*/\1/p' "$log" | tail -n 1)
    runs=$(sed -nE 's/^stat::number_of_executed_units:[[:space:]]+([0-9]+)/\1/p' "$log")
    rate=$(sed -nE 's/^stat::average_exec_per_sec:[[:space:]]+([0-9]+)/\1/p' "$log")
    echo "fuzz_$name: coverage ${start:-?} at the start (floor $floor), ${final:-?} at the end;" \
      "${runs:-no} runs, ${rate:-?} a second"
    rm -rf "$scratch"
    if ((status != 0)); then
      tail -n 60 "$log"
      echo "fuzz_$name failed"
      exit 1
    fi
    if ((${start:-0} < floor)); then
      echo "fuzz_$name starts below its coverage floor: is the code under test instrumented?"
      exit 1
    fi
    rm -f "$log"
  done
fi
