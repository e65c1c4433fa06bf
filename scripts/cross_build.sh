#!/usr/bin/env bash
# Cross-builds every module as a 32-bit Windows DLL and checks what each exports and imports.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WIN_BUILD_DIR:-$root/build-win32}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" >/dev/null
cmake --build "$build" -j"$(nproc)"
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
count=0
for dll in "$build"/modules/*.dll; do
  count=$((count + 1))
  name=$(basename "$dll")
  dump=$(i686-w64-mingw32-objdump -p "$dll")
  exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    grep -E '^[[:space:]]*\[ *[0-9]+\] ' | awk '{print $NF}' | sort | tr '\n' ' ')
  if [ "$exports" != "getModuleProperties makeModule " ]; then
    echo "FAIL $name exports: $exports"; status=1
  fi
  if ! grep -q 'i386' <<<"$dump"; then
    echo "FAIL $name is not a 32-bit x86 image"; status=1
  fi
  while read -r imp; do
    if ! [[ "${imp,,}" =~ $allowed ]]; then echo "FAIL $name imports $imp"; status=1; fi
  done < <(printf '%s\n' "$dump" | awk '/DLL Name:/ {print $3}')
  while read -r fn; do
    if [[ "$fn" =~ $runtime_numbers && "$fn" != vfprintf ]]; then
      echo "FAIL $name takes numbers to or from text with msvcrt.dll: $fn"; status=1
    fi
  done < <(awk 'tolower($0) ~ /dll name:/ {dll = tolower($3); next}
    dll == "msvcrt.dll" && NF >= 3 && $1 ~ /^[0-9a-f]+$/ {print $NF}' <<<"$dump")
done
if [ "$count" -eq 0 ]; then echo "FAIL no DLL was built"; exit 1; fi
[ "$status" -eq 0 ] && echo "cross build: $count DLLs, exports and imports checked"
exit "$status"
