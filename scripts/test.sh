#!/usr/bin/env bash
# Sets up, builds (native and Windows) and runs every test, the Windows build under wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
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
  for target in wav_reader:wav conversion:conversion preset:preset config_line:config; do
    name=${target%%:*} seeds=$root/fuzz/corpus/${target##*:}
    scratch=$(mktemp -d)
    dict=()
    [[ $name == wav_reader ]] && dict=(-dict="$root/fuzz/wav.dict")
    log=$scratch.log
    status=0
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$fuzz/fuzz/fuzz_$name" -max_total_time="${FUZZ_SECONDS:-30}" -print_final_stats=1 \
      "${dict[@]}" "$scratch" "$seeds" >"$log" 2>&1 || status=$?
    echo "fuzz_$name: $(grep -E '^stat::number_of_executed_units' "$log" || echo 'no run')"
    rm -rf "$scratch"
    if ((status != 0)); then
      tail -n 60 "$log"
      echo "fuzz_$name failed"
      exit 1
    fi
    rm -f "$log"
  done
fi
