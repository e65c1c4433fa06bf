#!/usr/bin/env bash
# Paired measurement of `plughost render` against sox on one 60-second stereo 16-bit noise file
# at 44.1 kHz: each command and its sox counterpart run one after the other, RUNS times; the
# figure is the median of the paired time ratios (whole process, wall clock). Then the peak
# memory of a render against its length, and the host-overhead and pin-reaction benchmarks
# when they are built.
#   bench/compare.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-7}
plughost=$build/bin/plughost
export PLUGHOST_MODULE_DIR=$build/modules
[[ -x $plughost ]] || { echo "compare: no $plughost (build first)" >&2; exit 1; }

if ! command -v sox >/dev/null; then
  echo "compare: installing sox"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends sox >/dev/null 2>&1 ||
    { apt-get update -qq && apt-get install -y -qq --no-install-recommends sox >/dev/null; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
noise=$work/noise60.wav
sox -n -r 44100 -c 2 -b 16 "$noise" synth 60 whitenoise vol 0.5

# Runs a command with its output discarded; prints its wall time in seconds and the peak
# resident memory of the process in kB.
measure() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys, time
t = time.perf_counter()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
print(f"{time.perf_counter() - t:.6f} {resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss}")
PY
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "machine: $(nproc) cores, $(uname -m); $runs paired runs per command"
printf "%-14s %10s %10s %8s %6s\n" case plughost_s sox_s ratio goal
pair() {
  local name=$1 goal=$2 module=$3
  shift 3
  local -a mine=() theirs=()
  while [[ $1 != -- ]]; do mine+=("$1"); shift; done
  shift
  theirs=("$@")
  local ratios=() ours=() sox_times=()
  for ((i = 0; i < runs; ++i)); do
    local a b
    a=$(measure "$plughost" render "$module" --in "$noise" --out "$work/o.wav" "${mine[@]}" | cut -d' ' -f1)
    b=$(measure sox "$noise" "$work/o2.wav" "${theirs[@]}" | cut -d' ' -f1)
    ours+=("$a")
    sox_times+=("$b")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN {print a / b}')")
  done
  local r
  r=$(printf '%s\n' "${ratios[@]}" | median)
  printf "%-14s %10.3f %10.3f %7.2fx %5sx %s\n" "$name" "$(printf '%s\n' "${ours[@]}" | median)" \
    "$(printf '%s\n' "${sox_times[@]}" | median)" "$r" "$goal" \
    "$(awk -v r="$r" -v g="$goal" 'BEGIN {print (r <= g) ? "ok" : "MISSED"}')"
}
pair space_reverb 0.33 space_reverb --set OFF/ON=1 --set "Echo Amt=Hall 1" --set Mix=10 --set "Custom AP=1" \
  -- reverb 50 50 100
pair tone_lowpass 1.0 tone_sculptor --set Mode=0 --set Cutoff=2.2856 --set velocity=10 --set Volume=10 \
  -- lowpass 1000
pair dyn_compand 0.6 dyn_trio --set "Comp OFF/ON=1" --set "Comp Threshold db=-20" --set "Comp Ratio db=4" \
  -- compand 0.01,0.1 -90,-90,-20,-20,0,-15

echo
echo "peak memory of a render (space_reverb, test signal, no input file):"
for seconds in 60 600; do
  kb=$(measure "$plughost" render space_reverb --out "$work/m.wav" --seconds "$seconds" --set OFF/ON=1 | cut -d' ' -f2)
  printf "  --seconds %-4s %8s kB\n" "$seconds" "$kb"
done

for bench in host_overhead_bench pin_reaction_bench; do
  exe=$build/bench/plughost/$bench
  [[ -x $exe ]] || continue
  echo
  echo "$bench:"
  (cd "$work" && "$exe" 2>/dev/null | grep -E '^(BM_|Worst|Reverb)')
done
