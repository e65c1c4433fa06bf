#!/usr/bin/env bash
# Runs the Windows build of plughost and the module DLLs under wine and holds them against
# the Linux build: list and info texts, rendered samples, the validator (and that it starts
# nothing through the shell), files written and read through the real Windows calls (paths
# longer than they take included), and pictures painted through the real GDI and GDI+.
#
# The 32-bit flavour (i686 plughost.exe beside the 32-bit DLLs, the deliverables) runs
# wherever this machine executes 32-bit x86 code; elsewhere the x86-64 flavour does.
# WINE_FLAVOUR=32 or 64 chooses one by hand; WINE_JOBS caps the runs at once (default: one
# per processor); WINE_CHECKS (a regular expression) runs only the checks it matches.
#
# Expects the native build (BUILD_DIR, default build/) and the cross builds
# (WIN_BUILD_DIR build-win32/, WIN64_BUILD_DIR build-win64/) to be there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# No network: the whole check runs in a network namespace of its own where the machine
# allows one (root, or user namespaces); the programs under test never need one.
if [[ -z ${WINE_CHECK_OFFLINE:-} ]] && unshare -n true 2>/dev/null; then
  WINE_CHECK_OFFLINE=1 exec unshare -n "$0" "$@"
fi
native=${BUILD_DIR:-$root/build}
loader32=/usr/lib/wine/wine
loader64=/usr/lib/wine/wine64
linux_host=$native/bin/plughost
[[ -x $linux_host ]] || { echo "wine: $linux_host is missing (build it first)"; exit 1; }
[[ -x $loader64 ]] || { echo "wine: $loader64 is missing (scripts/setup.sh --full installs wine64)"; exit 1; }
started=$SECONDS

scratch=$(mktemp -d "${TMPDIR:-/tmp}/wine_check.XXXXXX")
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all DISPLAY= WAYLAND_DISPLAY= \
  WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
cleanup() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$WINEPREFIX" "$scratch/results"
# One server for every run (each wine start would otherwise start and stop its own).
/usr/lib/wine/wineserver -p
# The prefix is made by the 64-bit loader in every flavour (a 64-bit prefix runs 32-bit
# programs too); where 32-bit code cannot run it reports that its 32-bit rundll32 failed.
"$loader64" wineboot --init >"$scratch/wineboot.log" 2>&1 || true
[[ -d $WINEPREFIX/drive_c/windows/system32 ]] || { cat "$scratch/wineboot.log"; echo "wine: no prefix made"; exit 1; }

# Does 32-bit code run here? A tiny i686 program under the 32-bit loader answers: where the
# kernel cannot execute i386 code the loader fails at once ("Exec format error").
flavour=${WINE_FLAVOUR:-}
why=
[[ -z $flavour ]] || why="chosen by WINE_FLAVOUR"
if [[ -z $flavour ]]; then
  printf '#include <stdio.h>\nint main(void) { puts("32-bit code runs"); return 0; }\n' |
    i686-w64-mingw32-gcc -x c - -o "$scratch/probe32.exe"
  if [[ -x $loader32 ]] && [[ $("$loader32" "$scratch/probe32.exe" 2>"$scratch/probe32.err") == "32-bit code runs"* ]]; then
    flavour=32
  else
    flavour=64
    why="no 32-bit code runs here ($(grep -m1 . "$scratch/probe32.err" | sed 's/^.*line [0-9]*: //' || true))"
    [[ -x $loader32 ]] || why="no 32-bit loader ($loader32)"
  fi
fi
case $flavour in
  32) loader=$loader32 win=${WIN_BUILD_DIR:-$root/build-win32}
      echo "wine: 32-bit flavour (i686 plughost.exe with the 32-bit DLLs): ${why:-this machine runs 32-bit code}" ;;
  64) loader=$loader64 win=${WIN64_BUILD_DIR:-$root/build-win64}
      echo "wine: x86-64 flavour (x86-64 plughost.exe with x86-64 DLLs): ${why:-no 32-bit code runs here}" ;;
  *) echo "wine: WINE_FLAVOUR is 32 or 64, not '$flavour'"; exit 1 ;;
esac
win_host=$win/bin/plughost.exe
[[ -f $win_host ]] || { echo "wine: $win_host is missing (scripts/cross_build.sh builds it)"; exit 1; }
echo "wine: prefix ready after $((SECONDS - started)) s$([[ -n ${WINE_CHECK_OFFLINE:-} ]] &&
  echo ", no network" || echo ", network left on (no namespace allowed here)")"

# ---- running checks ----------------------------------------------------------------------
# Each check is a function run in the background in a folder of its own; it prints what it
# found and returns nonzero on failure. At most one per processor runs at once.
max_jobs=${WINE_JOBS:-$(nproc)}
names=()
run_check() {
  local name=$1
  shift
  [[ -z ${WINE_CHECKS:-} || $name =~ $WINE_CHECKS ]] || return 0
  while (($(jobs -rp | wc -l) >= max_jobs)); do wait -n || true; done
  names+=("$name")
  local dir=$scratch/work/$name
  mkdir -p "$dir/linux" "$dir/win"
  {
    local from=$SECONDS
    (cd "$dir" && "$@") >"$scratch/results/$name.log" 2>&1 && touch "$scratch/results/$name.ok"
    echo $((SECONDS - from)) >"$scratch/results/$name.time"
  } &
}

# plughost.exe under wine, in the check's win/ folder, and the Linux plughost in linux/.
# A run that hangs (a dialog waiting for a user that never comes) is ended after 10 minutes.
win() { (cd win && timeout -k 10 600 "$loader" "$win_host" "$@"); }
linux() { (cd linux && timeout -k 10 600 "$linux_host" "$@"); }

# Both hosts must print the same text (Windows line ends taken as Linux ones).
same_text() {
  linux "$@" >linux.txt 2>linux.err || { echo "linux plughost $* failed:"; cat linux.err; return 1; }
  win "$@" >win.raw 2>win.err || { echo "plughost.exe $* failed:"; cat win.err; return 1; }
  sed 's/\r$//' win.raw >win.txt
  diff -u --label "linux: plughost $*" --label "wine: plughost.exe $*" linux.txt win.txt
}

# Renders by both hosts, the same options; the samples must agree within the tolerance.
render_same() {
  local tolerance=$1
  shift
  cp "$scratch/bank.wav" linux/ && cp "$scratch/bank.wav" win/
  linux render "$@" --out out.wav >linux.log 2>&1 || { echo "linux plughost render failed:"; cat linux.log; return 1; }
  win render "$@" --out out.wav >win.log 2>&1 || { echo "plughost.exe render failed:"; cat win.log; return 1; }
  # Two silent renders would agree whatever either build did (a bank that loaded nothing).
  if grep -q '^peak 0\.000000 ' linux.log; then echo "the Linux render is silent: choose other settings"; return 1; fi
  python3 "$root/scripts/wav_compare.py" linux/out.wav win/out.wav "$tolerance"
}

# A take recorded by each host from the test signal: the files must be the same bytes.
take_same() {
  local args=(render take_writer --in-pins "Audio Left,Audio Right" --out-pins ""
    --set "Sample Filename=take.wav" --set Active=ON --set "Record / Trigger=5"
    --set "Record Time(s)=2" --seconds 3 "$@")
  linux "${args[@]}" >linux.log 2>&1 || { echo "linux plughost render failed:"; cat linux.log; return 1; }
  win "${args[@]}" >win.log 2>&1 || { echo "plughost.exe render failed:"; cat win.log; return 1; }
  [[ -s linux/take.wav ]] || { echo "the Linux build wrote no take"; return 1; }
  [[ -s win/take.wav ]] || { echo "plughost.exe wrote no take"; return 1; }
  python3 "$root/scripts/wav_compare.py" linux/take.wav win/take.wav 0 || return 1
  cmp linux/take.wav win/take.wav && echo "$(stat -c %s win/take.wav) bytes, the same"
}

# plughost.exe ARGS... with its file dialogs answered with ANSWER by the answering
# comdlg32.dll. wine looks for a module's DLLs beside the module: the DLL goes into a
# module folder of its own with a copy of preset_vault.dll.
win_answered() {
  local answer=$1 folder=$PWD/answering
  shift
  [[ -d answering ]] || { mkdir answering && cp "$win/modules/preset_vault.dll" "$scratch/comdlg32.dll" answering/; }
  PLUGHOST_MODULE_DIR="Z:${folder//\//\\}" PLUGHOST_DIALOG_ANSWER=$answer \
    WINEDLLOVERRIDES="$WINEDLLOVERRIDES;comdlg32=n" win "$@"
}

# The preset store saves nineteen values through its save dialog (answered with
# preset.dlp: the Linux stand-in and, under wine, the answering comdlg32.dll read
# PLUGHOST_DIALOG_ANSWER); both files must be the same bytes.
# With "load": both read the same hand-written file (number forms, white space, values out
# of range) and save what they read over it.
preset_same() {
  local args=(paint preset_vault --size 4x4 --out p.png) row
  : >written.dlp
  if [[ ${1:-} == load ]]; then
    printf '%b' '  0.5\r\n1422\n1E-05 -2e0\t.25\r\r3.\n+7\n1e39\n-1e-50\nnan\ninf\n-0\n0.1\r\n' \
      '123456789\n1.17549435e-38\n2.5e-45\n-3\n 42 \n99999999999\n' >written.dlp
    cp written.dlp linux/preset.dlp && cp written.dlp win/preset.dlp
    args+=(--set load=0)
  else
    local values=(0.25 -3.5 1e-07 1422 0.1 123456789 -0 0.333333343 3.40282e+38 1.4013e-45
      1.17549e-38 -1e+30 0.7 1 100000 999999.5 5 -2 2147483647)
    for row in "${!values[@]}"; do args+=(--set "$row=${values[row]}"); done
  fi
  args+=(--set save=0)
  PLUGHOST_DIALOG_ANSWER=preset.dlp linux "${args[@]}" >linux.log 2>&1 ||
    { echo "linux plughost paint failed:"; cat linux.log; return 1; }
  win_answered preset.dlp "${args[@]}" >win.log 2>&1 || { echo "plughost.exe paint failed:"; cat win.log; return 1; }
  local side
  for side in linux win; do
    [[ -s $side/preset.dlp ]] && ! cmp -s written.dlp $side/preset.dlp ||
      { echo "$side: no preset file saved"; return 1; }
  done
  diff -u --label "linux: preset.dlp" --label "wine: preset.dlp" linux/preset.dlp win/preset.dlp &&
    echo "$(wc -l <win/preset.dlp) lines, the same"
}

# The dialog's answer is held against the run's files as on Linux: answered with paint's
# picture (by name, or by another name for it), the save is a cancel, the picture stays
# and the run fails in one line; answered with another file, the preset is saved.
preset_kept() {
  local answer rc line
  local args=(paint preset_vault --size 4x4 --out p.png --set save=0)
  printf 'old picture' >win/p.png
  for answer in p.png "Z:${PWD//\//\\}\\win\\p.png"; do
    rc=0
    win_answered "$answer" "${args[@]}" >win.log 2>win.err || rc=$?
    line="plughost: preset_vault's save dialog answered '$answer', the same file as the output 'p.png':"
    line+=" refused, the module was given a cancel and nothing was written"
    if [[ $rc != 1 || $(sed 's/\r$//' win.err) != "$line" || $(cat win/p.png) != "old picture" ]]; then
      echo "answered with $answer, plughost.exe paint exited $rc, the picture now $(head -c 12 win/p.png | od -An -c):"
      cat win.err
      return 1
    fi
  done
  win_answered preset.dlp "${args[@]}" >win.log 2>&1 || { echo "plughost.exe paint failed:"; cat win.log; return 1; }
  [[ $(wc -l <win/preset.dlp) == 19 && $(head -c 4 win/p.png | od -An -tx1 | tr -d ' ') == 89504e47 ]] ||
    { echo "answered with preset.dlp: no preset saved, or no picture painted"; return 1; }
  echo "answered with the picture: refused, the picture kept; with preset.dlp: 19 lines saved"
}

# The recording cue writes its config.txt (and makes its folder) when it opens. The file
# is text: its line ends in CR LF on Windows, LF on Linux, and is otherwise the same.
config_same() {
  local args=(render take_cue --in-pins "" --out-pins "Gate Out" --out gate.wav --seconds 0.1)
  linux "${args[@]}" >linux.log 2>&1 || { echo "linux plughost render failed:"; cat linux.log; return 1; }
  win "${args[@]}" >win.log 2>&1 || { echo "plughost.exe render failed:"; cat win.log; return 1; }
  [[ -s linux/config.txt ]] || { echo "the Linux build wrote no config.txt"; return 1; }
  [[ -s win/config.txt ]] || { echo "plughost.exe wrote no config.txt"; return 1; }
  [[ $(tail -c 2 win/config.txt | od -An -tx1 | tr -d ' ') == 0d0a ]] ||
    { echo "plughost.exe's config.txt does not end in CR LF:"; od -c win/config.txt; return 1; }
  sed 's/\r$//' win/config.txt | cmp linux/config.txt - && echo "config.txt: $(tr -d '\r' <win/config.txt)"
}

# A take in a folder that does not exist: the recorder makes nothing, and each host names
# the module, the file and the reason in the same line and exits 1.
take_unmade() {
  local args=(render take_writer --in-pins "Audio Left,Audio Right" --out-pins "" --set Active=ON
    --set "Record / Trigger=5" --set "Record Time(s)=2" --seconds 3 --set "Sample Filename=no/such/take.wav")
  local side status
  for side in linux win; do
    status=0
    "$side" "${args[@]}" >"$side.log" 2>"$side.err" || status=$?
    [[ $status == 1 ]] || { echo "$side render exited $status, expected 1:"; cat "$side.err"; return 1; }
  done
  sed 's/\r$//' win.err >win.txt
  [[ -s linux.err ]] || { echo "the Linux build said nothing"; return 1; }
  diff -u --label "linux: stderr" --label "wine: stderr" linux.err win.txt && cat linux.err
}

# Every control painted through the real GDI and GDI+ against the stand-ins' picture (the
# cases and their tolerances are the paint comparison's own).
paints_same() {
  WINE=$loader "$root/scripts/compare_paint.sh" "$native" "$win" >paint.log 2>&1 || { cat paint.log; return 1; }
  tail -n 1 paint.log
}

validates() {
  win validate "$1" --level 2 >win.log 2>&1 || { tail -n 40 win.log; return 1; }
  tail -n 1 win.log
}

# The processes still running that a run marked with WINE_CHECK_MARK=MARK started: wine
# hands a program's environment on to every program it starts (the shell's included, and
# the Linux programs the shell runs), so each carries the mark. "PID command line" a line.
# Not counted: wine's desktop process ("explorer.exe /desktop"), which the prefix's first
# window starts whoever opens it.
marked_processes() {
  local p line
  for p in /proc/[0-9]*; do
    { tr '\0' '\n' <"$p/environ" | grep -qxF "WINE_CHECK_MARK=$1"; } 2>/dev/null || continue
    line=$(tr '\0' ' ' <"$p/cmdline" 2>/dev/null | sed 's/ *$//')
    [[ -z $line || $line == *'explorer.exe /desktop' ]] || echo "${p#/proc/} ${line:0:100}"
  done
}

# The validator presses the recording cue's shell buttons thousands of times at level 10:
# it answers them itself, and nothing may start (the real shell left about a thousand
# explorer.exe processes per run). render reaches the real shell as a host does: its
# "Open Folder" starts a program, which shows that a shell process would be seen.
shell_kept_out() {
  local mark=validate-$BASHPID started validated=0
  WINE_CHECK_MARK=$mark win validate take_cue --level 10 --seed 120 >win.log 2>&1 || validated=$?
  sleep 2  # a program the shell started may still be on its way
  started=$(marked_processes "$mark")
  if [[ -n $started ]]; then
    echo "plughost.exe validate take_cue --level 10 --seed 120 left $(wc -l <<<"$started") processes running, among them:"
    head -n 5 <<<"$started"
    # Ended here: the server's end leaves programs still starting hung.
    kill $(awk '{print $1}' <<<"$started") 2>/dev/null || true
    return 1
  fi
  ((validated == 0)) || { tail -n 40 win.log; return 1; }
  mkdir -p win/takes
  printf '%s\r\n' "Z:${PWD//\//\\}\\win\\takes\\" >win/config.txt
  mark=render-$BASHPID
  WINE_CHECK_MARK=$mark win render take_cue --in-pins "" --out-pins "Gate Out" --out gate.wav --seconds 0.1 \
    --set "Open Folder=1" --set "Open Folder=0" >render.log 2>&1 || { echo "plughost.exe render failed:"; cat render.log; return 1; }
  local i
  for i in {1..40}; do
    started=$(marked_processes "$mark")
    [[ -n $started ]] && break
    sleep 0.5
  done
  [[ -n $started ]] || { echo "render's Open Folder started nothing: a shell process cannot be seen here"; return 1; }
  kill $(awk '{print $1}' <<<"$started") 2>/dev/null || true
  echo "validate take_cue --level 10 --seed 120: $(grep -o '[0-9]* events' win.log), no process started; render's Open Folder: $(head -n 1 <<<"$started" | cut -d' ' -f2-)"
}

# FOLDER, then folders of at most 60 characters joined by SEPARATOR, so that the folder
# and SEPARATOR bank.wav (or take.wav) make exactly LENGTH characters: the folder.
padded_folder() {
  local length=$1 folder=$2 separator=$3 pad piece
  pad=$((length - ${#folder} - 9))
  while ((pad > 0)); do
    piece=$pad
    ((pad > 101)) && piece=60
    folder+=$separator$(printf 'd%.0s' $(seq 2 "$piece"))
    pad=$((pad - piece))
  done
  echo "$folder"
}

# Full paths longer than the ANSI file calls take (259 characters on Windows): the
# recorder's take (_lcreat) and the bank's sample (_lopen) of 259 to 511 characters, each
# host with its own form of the path. Each host says in one line that the path is longer
# than the file calls take, and from 260 on neither writes the take nor plays the sample,
# except that wine's ANSI calls take one character more than Windows: at exactly 260 the
# Windows build's files are not compared.
long_paths() {
  local length side folder native take_log bank_log written plays note_take note_bank row
  local expected_note note_slot expected_slot summary=
  for length in 259 260 300 511; do
    row="$length:"
    summary+=" $length:"
    for side in linux win; do
      if [[ $side == linux ]]; then
        folder=$(padded_folder "$length" "$PWD/linux/p$length" /)
        native=$folder
      else
        folder=$(padded_folder "$length" "Z:${PWD//\//\\}\\win\\p$length" '\')
        native=${folder#Z:}
        native=${native//\\//}
      fi
      ((${#folder} + 9 == length)) || { echo "no folder makes $length characters from $folder"; return 1; }
      mkdir -p "$native"
      cp "$scratch/bank.wav" "$native/bank.wav"
      local sep=/
      [[ $side == win ]] && sep='\'
      "$side" render take_writer --in-pins "Audio Left,Audio Right" --out-pins "" --set Active=ON \
        --set "Sample Filename=$folder${sep}take.wav" --set "Record / Trigger=5" --seconds 0.2 \
        >take.log 2>take.err || { echo "$side render take_writer ($length) failed:"; cat take.err; return 1; }
      "$side" render bank_voice --in-pins "" --feed wave_bank --feed-set "Sample 1=$folder${sep}bank.wav" \
        --feed-wire 0=0 --set Active=ON --set Gate/Trigger=5 --out out.wav --seconds 0.5 \
        >bank.log 2>bank.err || { echo "$side render bank_voice ($length) failed:"; cat bank.err; return 1; }
      written=no plays=no
      [[ -s $native/take.wav ]] && written=yes
      grep -q '^peak 0\.000000 ' bank.log || plays=yes
      expected_note=0
      ((length > 259)) && expected_note=1
      note_take=$(grep -c "^plughost: take_writer: a file pin's full path of $length characters (.*) is longer than the file calls take (259 characters on Windows): the module can neither open nor create it$" take.err || true)
      note_bank=$(grep -c "^plughost: wave_bank: a file pin's full path of $length characters (.*) is longer than the file calls take (259 characters on Windows): the module can neither open nor create it$" bank.err || true)
      # A slot left without its sample is named too, once, whenever the voice stays silent.
      note_slot=$(grep -c '^plughost: wave_bank: slot "Sample 1" ended the run without a sample: ' bank.err || true)
      expected_slot=0
      [[ $plays == no ]] && expected_slot=1
      if ((note_take != expected_note || note_bank != expected_note || note_slot != expected_slot)) ||
         [[ $(grep -cv -e '^plughost: [a-z_]*: a file pin.s full path of ' -e '^plughost: wave_bank: slot ' \
              take.err bank.err | awk -F: '{s += $2} END {print s}') != 0 ]]; then
        echo "$side, $length characters: expected $expected_note line(s) for each module's path" \
          "and $expected_slot for the bank's slot, got:"
        cat take.err bank.err
        return 1
      fi
      if ! [[ $side == win && $length == 260 ]]; then
        local expected=yes
        ((length > 259)) && expected=no
        if [[ $written != "$expected" || $plays != "$expected" ]]; then
          echo "$side, $length characters: take written $written, sample played $plays; expected $expected"
          return 1
        fi
      fi
      row+=" $side take $written, sample $([[ $plays == yes ]] && echo plays || echo silent), $((note_take + note_bank)) lines;"
      summary+=" $side $written/$plays/$((note_take + note_bank))"
    done
    echo "$row"
    summary+=";"
  done
  echo "take written/sample played/lines said at$summary"
}

# render's output under wine. Ctrl-C (wine takes SIGINT for it) during a render: the file
# beside the output is removed, the old output stays, one line says so, exit 130 (wine's
# default left the file beside and exited 0 without a word). A read-only output is refused
# and kept (it was replaced by a writable file). An output in a folder of 246 to 259
# characters is written where its full path is at most 259 characters, however long the
# name beside it, and refused in one line beyond; never a crash (wine overran a buffer at
# 257 to 259) and never a file left beside.
output_file() {
  local rc=0 pid i left folder native length full expected
  echo OLD >win/out.wav
  (cd win && exec "$loader" "$win_host" render space_reverb --seconds 3000 --block 1 --out out.wav) \
    >int.log 2>int.err &
  pid=$!
  # Interrupted once the render writes: its file beside is there.
  for i in {1..600}; do
    compgen -G 'win/out.wav.??????' >/dev/null && break
    sleep 0.1
  done
  sleep 0.5
  kill -INT "$pid"
  wait "$pid" || rc=$?
  left=$(ls -A win)
  if ((rc != 130)) || [[ $left != out.wav || $(cat win/out.wav) != OLD ]] ||
     [[ $(cat int.err) != "plughost: render interrupted by Ctrl-C: 'out.wav' left as it was" ]]; then
    echo "Ctrl-C during a render: exit $rc (expected 130), files left: $left, said:"
    cat int.err
    return 1
  fi
  rm win/out.wav
  echo OLD >win/ro.wav
  chmod 444 win/ro.wav
  rc=0
  win render space_reverb --seconds 0.2 --out ro.wav >ro.log 2>ro.err || rc=$?
  if ((rc != 1)) || [[ $(ls -A win) != ro.wav || $(cat win/ro.wav) != OLD || $(stat -c %a win/ro.wav) != 444 ]] ||
     [[ $(cat ro.err) != "plughost: output 'ro.wav' is read-only" ]]; then
    echo "render over a read-only output: exit $rc (expected 1), $(ls -lA win), said:"
    cat ro.err
    return 1
  fi
  local summary=
  for length in 246 250 253 257 258 259; do
    # padded_folder counts 9 characters after the folder: the folder itself is LENGTH long.
    folder=$(padded_folder $((length + 9)) "Z:${PWD//\//\\}\\win\\o$length" '\')
    native=${folder#Z:}
    native=${native//\\//}
    ((${#folder} == length)) || { echo "no folder of $length characters from $folder"; return 1; }
    mkdir -p "$native"
    full=$((length + 6))
    rc=0
    win render clamp_gain --in-pins "Signal In" --out-pins Out --seconds 0.1 --out "$folder\\o.wav" \
      >long.log 2>long.err || rc=$?
    left=$(ls -A "$native")
    if ((full <= 259)); then
      expected="exit 0, o.wav written, nothing said"
      ((rc == 0)) && [[ $left == o.wav && ! -s long.err ]] && { summary+=" $length: written;"; continue; }
    else
      expected="exit 1, nothing written, one line"
      ((rc == 1)) && [[ -z $left ]] &&
        [[ $(cat long.err) == "plughost: output '$folder\\o.wav' has a full path of $full characters, longer than the file calls take (259)" ]] &&
        { summary+=" $length: refused;"; continue; }
    fi
    echo "render --out in a folder of $length characters: expected $expected; exit $rc, files: $left, said:"
    cat long.err
    return 1
  done
  echo "Ctrl-C: exit 130, old output kept, nothing beside; read-only output refused; folders:$summary"
}

# bank.wav: 24-bit stereo, a second and a half of two tones with a forward loop in a
# "smpl" chunk; the sample bank reads it, the reverb takes it as input.
python3 - "$scratch/bank.wav" <<'PY'
import math, struct, sys
rate, frames = 44100, 66150
data = bytearray()
for i in range(frames):
    t = i / rate
    for f, a in ((330.0, 0.6), (523.0, 0.45)):
        v = round(a * math.sin(2 * math.pi * f * t) * math.exp(-t) * 8388607)
        data += struct.pack("<i", v)[:3]
fmt = struct.pack("<HHIIHH", 1, 2, rate, rate * 6, 6, 24)
smpl = struct.pack("<9I", 0, 0, 22676, 60, 0, 0, 0, 1, 0) + struct.pack("<6I", 0, 0, 11025, 44099, 0, 0)
body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
body += b"smpl" + struct.pack("<I", len(smpl)) + smpl + b"data" + struct.pack("<I", len(data)) + data
open(sys.argv[1], "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY

# The answering file dialogs, built for the flavour that runs.
triplet=$([[ $flavour == 32 ]] && echo i686 || echo x86_64)-w64-mingw32
# (-Wno-attributes: the DLL defines functions that the Windows headers declare as imports.)
"$triplet-g++" -shared -O2 -Wno-attributes -static-libgcc -static-libstdc++ -Wl,--kill-at \
  -o "$scratch/comdlg32.dll" "$root/tests/wine/answering_dialogs.cpp"

modules=$("$linux_host" list | awk '{print $1}')
# The validator's runs and the paint comparison (one case after another) are the
# longest: they go first.
run_check paint_controls paints_same
for m in $modules; do run_check "validate_$m" validates "$m"; done
run_check list same_text list
for m in $modules; do run_check "info_$m" same_text info "$m"; done
while read -r name tolerance options; do
  [[ -z $name || $name == \#* ]] && continue
  eval "args=($options)"
  run_check "render_$name" render_same "$tolerance" "${args[@]}"
done <"$root/tests/wine/renders.txt"
run_check take_16bit_mono_sum take_same --set "Mono/Stereo Mode=Mono Sum L+R" --set "Sample Resolution=16 bit" --set "Record Mode=Max Time"
run_check take_24bit_stereo take_same --set "Mono/Stereo Mode=Stereo" --set "Sample Resolution=24 bit" --set "Record Mode=Max Time"
run_check take_32bit_right take_same --set "Mono/Stereo Mode=Mono Right" --set "Sample Resolution=32 bit" --set "Record Mode=Dynamic"
run_check take_float_stereo take_same --set "Mono/Stereo Mode=Stereo" --set "Sample Resolution=32 bit (float)" --set "Record Mode=Trigger"
run_check preset_save preset_same
run_check preset_load preset_same load
run_check preset_kept preset_kept
run_check take_cue_config config_same
run_check take_unmade take_unmade
run_check shell_kept_out shell_kept_out
run_check long_paths long_paths
run_check output_file output_file

wait
failed=0
for name in "${names[@]}"; do
  if [[ -f $scratch/results/$name.ok ]]; then
    echo "ok   $name ($(cat "$scratch/results/$name.time") s)$(tail -n1 "$scratch/results/$name.log" | sed -n 's/^\(..*\)$/: \1/p')"
  else
    echo "FAIL $name ($(cat "$scratch/results/$name.time") s)"
    sed 's/^/     /' "$scratch/results/$name.log" | head -n 60
    failed=$((failed + 1))
  fi
done
echo "wine: ${#names[@]} checks, $failed failed, $((SECONDS - started)) s"
((failed == 0))
