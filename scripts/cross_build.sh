#!/usr/bin/env bash
# Cross-builds every module as a Windows DLL, with the stand-in host as plughost.exe, in two
# flavours: 32-bit (the deliverable, build-win32) and 64-bit (build-win64, for machines that
# run only 64-bit Windows code under wine). Checks what each DLL exports and imports and
# its machine type.
#   WIN_BUILD_DIR / WIN64_BUILD_DIR: other build folders; CROSS_FLAVOURS="win32 win64" (default)
#   or one of them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
flavours=${CROSS_FLAVOURS:-win32 win64}
# System DLLs a module may import; anything else would have to ship beside it.
allowed='^(kernel32|msvcrt|user32|gdi32|shell32|comdlg32|gdiplus|advapi32)\.dll$'
# DLL names are compared without case, as Windows does (the import library names
# "COMDLG32.DLL").
shopt -s nocasematch
# Number formatting and parsing that msvcrt.dll would do its own way (its printf writes
# "1e-005"): modules format with the C++ library compiled into them (std::to_chars,
# std::from_chars, or mingw's standard-conforming printf), so none of these may be
# imported. vfprintf is the C runtime start-up's own error report, present in every DLL.
runtime_numbers='(printf|scanf)|^_*(str|wcs)to(d|f|ld)(_l)?$|^_*atof(_l)?$|^_*[efg]cvt(_s)?$'
status=0

# check_image FILE OBJDUMP MACHINE: the imports of one image (and, for a module, its
# exports and number formatting).
check_image() {
  local file=$1 objdump=$2 machine=$3 name dump exports
  name=$(basename "$file")
  dump=$("$objdump" -p "$file")
  if [[ "$name" == *.dll ]]; then
    exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
      grep -E '^[[:space:]]*\[ *[0-9]+\] ' | awk '{print $NF}' | sort | tr '\n' ' ')
    if [ "$exports" != "getModuleProperties makeModule " ]; then
      echo "FAIL $name exports: $exports"; status=1
    fi
    while read -r fn; do
      if [[ "$fn" =~ $runtime_numbers && "$fn" != vfprintf ]]; then
        echo "FAIL $name takes numbers to or from text with msvcrt.dll: $fn"; status=1
      fi
    done < <(awk 'tolower($0) ~ /dll name:/ {dll = tolower($3); next}
      dll == "msvcrt.dll" && NF >= 3 && $1 ~ /^[0-9a-f]+$/ {print $NF}' <<<"$dump")
  fi
  if ! grep -qE "file format pei-$machine$" <<<"$dump"; then
    echo "FAIL $name is not a $machine image"; status=1
  fi
  while read -r imp; do
    if ! [[ "${imp,,}" =~ $allowed ]]; then echo "FAIL $name imports $imp"; status=1; fi
  done < <(printf '%s\n' "$dump" | awk '/DLL Name:/ {print $3}')
}

for flavour in $flavours; do
  case $flavour in
    win32) build=${WIN_BUILD_DIR:-$root/build-win32}; arch=i686; machine=i386 ;;
    win64) build=${WIN64_BUILD_DIR:-$root/build-win64}; arch=x86_64; machine=x86-64 ;;
    *) echo "unknown flavour $flavour"; exit 2 ;;
  esac
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-$arch.cmake" >/dev/null
  cmake --build "$build" -j"$(nproc)"
  count=0
  for dll in "$build"/modules/*.dll; do
    [ -e "$dll" ] || continue
    count=$((count + 1))
    check_image "$dll" "$arch-w64-mingw32-objdump" "$machine"
  done
  if [ "$count" -eq 0 ]; then echo "FAIL no DLL was built in $build"; exit 1; fi
  if [ -e "$build/bin/plughost.exe" ]; then
    check_image "$build/bin/plughost.exe" "$arch-w64-mingw32-objdump" "$machine"
  else
    echo "FAIL $build/bin/plughost.exe was not built"; status=1
  fi
  [ "$status" -eq 0 ] && echo "cross build $flavour: $count DLLs and plughost.exe, exports, imports and machine checked"
done
exit "$status"
