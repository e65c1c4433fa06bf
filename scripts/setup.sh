#!/usr/bin/env bash
# Installs the Debian packages the project needs (idempotent: apt-get update only when
# something is missing). Run as root on Debian 12.
#   scripts/setup.sh          the native build (modules, stand-in host, tests, benchmarks)
#                             and its render: what scripts/demo.sh needs
#   scripts/setup.sh --full   that and the rest of scripts/test.sh: the Windows cross-builds,
#                             wine (with the i386 architecture for wine32), clang for the
#                             fuzz targets, python3 for the catalogue and wine checks, and
#                             the URW base fonts the drawing tests must cope with
set -euo pipefail
full=0
case ${1:-} in
  "") ;;
  --full) full=1 ;;
  *) echo "usage: scripts/setup.sh [--full]" >&2; exit 1 ;;
esac
packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev
  libcairo2-dev libfontconfig-dev libfreetype-dev  # drawing, font matching, glyph names
  fonts-liberation2  # the faces the native tests that draw text find through fontconfig
)
if ((full)); then
  packages+=(
    git binutils python3
    fontconfig  # the font configuration wine and the stand-ins find their faces through
    # The URW base fonts (which ghostscript and imagemagick bring): fontconfig's answer for
    # some Windows font names is then a symbol face, which the drawing tests must survive.
    fonts-urw-base35
    g++-mingw-w64-i686-win32 binutils-mingw-w64-i686
    g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64
    wine64 wine32:i386
    clang libclang-rt-dev
  )
  # wine32 (the 32-bit loader that runs the 32-bit DLLs) comes from the i386 side of the archive.
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "setup: adding the i386 architecture"
    dpkg --add-architecture i386
  fi
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
