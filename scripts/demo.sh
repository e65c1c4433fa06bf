#!/usr/bin/env bash
# The main job: sets up, builds, then renders the built-in test signal through the
# reverb into a WAV file and prints its path and level figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
export PLUGHOST_MODULE_DIR="$build/modules"
out=${1:-$root/out/reverb_demo.wav}
mkdir -p "$(dirname "$out")"
"$build/bin/plughost" list
# A hall: the stored tuning at the "Combs 5" size (combs of 32-47 ms), four allpass stages
# of 5-12.5 ms from their pins, a long "Time" and the longest wait, so the tail is rendered.
"$build/bin/plughost" render space_reverb --out "$out" --seconds 4 \
  --set "OFF/ON=ON" --set "Mix=5" --set "Time=9" --set "Wait Time=12" \
  --set "Echo Amt=Combs 5" --set "AllPass 1=2.9" --set "AllPass 2=2.3" \
  --set "AllPass 3=1.8" --set "AllPass 4=1.2"
