#!/usr/bin/env bash
# Paints every case of tests/control_paint/paint_cases.txt twice, with the Linux plughost
# (our drawing stand-ins) and with the Windows plughost.exe under wine (the real GDI and
# GDI+), and compares the two pictures of each case with paint_compare; prints one line per
# case and what differs, and exits 1 when a case differs.
#
#   scripts/compare_paint.sh LINUX_BUILD WIN_BUILD [CASE...]
#
#   LINUX_BUILD  a native build (bin/plughost, modules/, tests/control_paint/paint_compare
#                and font_faces)
#   WIN_BUILD    a Windows build (bin/plughost.exe and its modules/), i686 or x86-64
#   CASE         only the cases of these names (default: all)
#
# Environment:
#   WINE         the command that runs the .exe (default: wine64's loader for an x86-64
#                build, `wine` for an i686 one)
#   WINEPREFIX   a prefix to use; without it a throwaway one is made and removed, with a
#                persistent wineserver for the time of the run. Either way the prefix gets
#                font replacements that map the family names the controls ask for to the
#                faces the stand-ins draw them with, so both sides draw the same glyphs
#                (a machine without the Windows fonts would otherwise draw no text at all).
#   PAINT_KEEP   a folder to keep the pictures in (NAME-linux.png, NAME-windows.png)
#   PAINT_JOBS   cases painted at a time (default 4)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 2 ]; then
  sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
linux_build=$(cd "$1" && pwd)
win_build=$(cd "$2" && pwd)
shift 2
wanted=("$@")

plughost=$linux_build/bin/plughost
compare=$linux_build/tests/control_paint/paint_compare
faces=$linux_build/tests/control_paint/font_faces
exe=$win_build/bin/plughost.exe
[ -x "$plughost" ] || { echo "compare_paint: no $plughost (build it first)" >&2; exit 2; }
[ -x "$compare" ] || { echo "compare_paint: no $compare (build it first)" >&2; exit 2; }
[ -x "$faces" ] || { echo "compare_paint: no $faces (build it first)" >&2; exit 2; }
[ -f "$exe" ] || { echo "compare_paint: no $exe (build it first)" >&2; exit 2; }

if [ -z "${WINE:-}" ]; then
  # The PE header's machine word: 8664 for x86-64, 014c for i386.
  pe=$(od -An -tu4 -j60 -N4 "$exe" | tr -d ' ')
  machine=$(od -An -tx2 -j$((pe + 4)) -N2 "$exe" | tr -d ' ')
  if [ "$machine" = 8664 ]; then
    WINE=$(command -v wine64 || echo /usr/lib/wine/wine64)
    [ -x "$WINE" ] || WINE=/usr/lib/wine/wine64
  else
    WINE=wine
  fi
fi

scratch=$(mktemp -d)
own_prefix=
cleanup() {
  if [ -n "$own_prefix" ]; then WINEPREFIX=$own_prefix wineserver -k >/dev/null 2>&1 || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
export WINEDEBUG=-all DISPLAY= WAYLAND_DISPLAY= WINEDLLOVERRIDES="mscoree,mshtml="
if [ -z "${WINEPREFIX:-}" ]; then
  own_prefix=$scratch/prefix
  export WINEPREFIX=$own_prefix
  mkdir -p "$own_prefix"
  wineserver -p >/dev/null 2>&1 || true
  # Wine's output goes to files: services it starts keep a pipe open for their lifetime.
  "$WINE" wineboot -i >"$scratch/wineboot.log" 2>&1 || true
fi

# The family names of the drawing helpers' font table, each replaced by the face the Linux
# stand-in draws it with: fontconfig's match where that face draws Latin letters and digits,
# the sans-serif face where it does not (a dingbat face, say).
{
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\n'
  "$faces" "Arial" "Verdana" "Times New Roman" "Helvetica" "Tahoma" "Comic Sans MS" \
    "Georgia" "Courier New" "Impact" "Lucida Console" "Trebuchet MS" "Microsoft Sans Serif" \
    "Arial Black" | sed 's/^\([^=]*\)=\(.*\)$/"\1"="\2"/'
} >"$scratch/fonts.reg"
(cd "$scratch" && "$WINE" regedit /S fonts.reg >"$scratch/regedit.log" 2>&1)

keep=${PAINT_KEEP:-}
[ -z "$keep" ] || mkdir -p "$keep"
trim() { sed 's/^[[:space:]]*//;s/[[:space:]]*$//' <<<"$1"; }

# Reads the cases into parallel arrays.
names=() modules=() paints=() checks=()
while IFS='|' read -r name module paint check; do
  name=$(trim "$name")
  [[ -z "$name" || "$name" == \#* ]] && continue
  if [ ${#wanted[@]} -gt 0 ] && ! printf '%s\n' "${wanted[@]}" | grep -qx "$name"; then continue; fi
  names+=("$name") modules+=("$(trim "$module")") paints+=("$paint") checks+=("$check")
done <"$root/tests/control_paint/paint_cases.txt"

# paint_case I: both paints of case I in its own folder, each side's exit status in a file.
# Modules may write beside themselves, so each side runs in its own folder, and the Windows
# side is given a relative file name (wine maps the folder it starts in).
paint_case() {
  local i=$1 dir=$scratch/${names[$1]} rc
  eval "local args=(${paints[$i]})"
  mkdir -p "$dir"
  rc=0
  (cd "$dir" && PLUGHOST_MODULE_DIR=$linux_build/modules "$plughost" paint "${modules[$i]}" \
    --out linux.png "${args[@]}" >linux.log 2>&1) || rc=$?
  echo "$rc" >"$dir/linux.rc"
  rc=0
  (cd "$dir" && "$WINE" "$exe" paint "${modules[$i]}" --out windows.png "${args[@]}" \
    >windows.log 2>&1) || rc=$?
  echo "$rc" >"$dir/windows.rc"
}

# A few cases at a time: each wine start waits on the wineserver more than on the CPU.
jobs_max=${PAINT_JOBS:-4}
for i in "${!names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
  paint_case "$i" &
done
wait

status=0
count=0
failed=0
for i in "${!names[@]}"; do
  name=${names[$i]} module=${modules[$i]} dir=$scratch/${names[$i]}
  eval "paint_args=(${paints[$i]})"
  eval "check_args=(${checks[$i]})"
  count=$((count + 1))
  if [ "$(cat "$dir/linux.rc")" != 0 ]; then
    echo "FAIL $name: the Linux paint failed: $(cat "$dir/linux.log")"
    status=1; failed=$((failed + 1)); continue
  fi
  if [ "$(cat "$dir/windows.rc")" != 0 ] || [ ! -s "$dir/windows.png" ]; then
    echo "FAIL $name: the Windows paint failed: $(tr -d '\r' <"$dir/windows.log")"
    status=1; failed=$((failed + 1)); continue
  fi
  if [ -n "$keep" ]; then
    cp "$dir/linux.png" "$keep/$name-linux.png"
    cp "$dir/windows.png" "$keep/$name-windows.png"
  fi
  if out=$("$compare" "$dir/linux.png" "$dir/windows.png" "${check_args[@]}" 2>&1); then
    echo "ok   $name"
  else
    echo "FAIL $name ($module ${paint_args[*]})"
    echo "$out"
    status=1; failed=$((failed + 1))
  fi
done

if [ "$count" -eq 0 ]; then echo "compare_paint: no case ran"; exit 1; fi
echo "compare_paint: $count cases, $failed differ (Windows side: $WINE $exe)"
exit "$status"
