#!/usr/bin/env bash
# Sets up, builds (native and 32-bit Windows) and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600
# docs/modules.md must show the pin tables of the modules just built.
BUILD_DIR="$build" "$root/scripts/catalogue.sh" --check
"$root/scripts/cross_build.sh"

# The same tests once more with AddressSanitizer and UndefinedBehaviorSanitizer over the
# modules and the stand-in host (the 32-bit-address allocator's checking mode is switched on
# by the tests that use it).
san=${SAN_BUILD_DIR:-$root/build-asan}
cmake -S "$root" -B "$san" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSE_SANITIZE=address,undefined -DSE_BENCH=OFF >/dev/null
cmake --build "$san" -j"$(nproc)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$san" --output-on-failure -j"$(nproc)" --timeout 900

# The sample bank's two-thread stress test under ThreadSanitizer: only that test and what
# it needs (the sample bank and the stand-in host) are built in this tree.
tsan=${TSAN_BUILD_DIR:-$root/build-tsan}
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSE_SANITIZE=thread -DSE_BENCH=OFF >/dev/null
cmake --build "$tsan" -j"$(nproc)" --target wave_bank_stress_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$tsan" --output-on-failure -R '^WaveBankStress\.' --timeout 900
