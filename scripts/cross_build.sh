#!/usr/bin/env bash
# Cross-builds every module as a 32-bit Windows DLL and checks what each exports and imports.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WIN_BUILD_DIR:-$root/build-win32}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" >/dev/null
cmake --build "$build" -j"$(nproc)"
# System DLLs a module may import; anything else would have to ship beside it.
allowed='^(KERNEL32|msvcrt|USER32|GDI32|SHELL32|COMDLG32|gdiplus|ADVAPI32)\.dll$'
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
  if ! printf '%s\n' "$dump" | grep -q 'i386'; then
    echo "FAIL $name is not a 32-bit x86 image"; status=1
  fi
  while read -r imp; do
    if ! [[ "$imp" =~ $allowed ]]; then echo "FAIL $name imports $imp"; status=1; fi
  done < <(printf '%s\n' "$dump" | awk '/DLL Name:/ {print $3}')
done
if [ "$count" -eq 0 ]; then echo "FAIL no DLL was built"; exit 1; fi
[ "$status" -eq 0 ] && echo "cross build: $count DLLs, exports and imports checked"
exit "$status"
