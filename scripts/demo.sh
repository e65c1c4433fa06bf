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
"$build/bin/plughost" render space_reverb --out "$out" --seconds 4 \
  --set "OFF/ON=ON" --set "Mix=5" --set "Time=8" --set "Wait Time=12"
