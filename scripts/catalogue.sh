#!/usr/bin/env bash
# Writes docs/modules.md, the module catalogue for patch authors, from the built libraries:
# each module's identity and pin table as `plughost info` reads them, merged with the
# hand-written prose of docs/catalogue/NAME.md, and each drawn control's pictures painted by
# `plughost paint` into docs/img/.
#
#   scripts/catalogue.sh           regenerate docs/modules.md and docs/img/*.png
#   scripts/catalogue.sh --check   regenerate into a temporary folder and fail when
#                                  docs/modules.md differs (pictures are not compared:
#                                  font rendering differs between machines)
#
# Uses the native build in $BUILD_DIR (default build/); build it first (scripts/build.sh).
#
# A prose file docs/catalogue/NAME.md holds, in this order and all optional:
#   the description (free Markdown paragraphs),
#   `pin ROW: note` lines, one per pin that needs a word more than its name,
#   `paint KEY: caption | --set "PIN=VALUE" ...` lines, one per extra picture of a control
#   (docs/img/NAME-KEY.png; the default picture docs/img/NAME.png is always painted).
# A module without a prose file gets a placeholder line and a warning, not a failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
exec python3 - "$root" "$build" "$@" <<'PY'
import os, re, shlex, subprocess, sys, tempfile, shutil, difflib

root, build = sys.argv[1], os.path.abspath(sys.argv[2])
args = sys.argv[3:]
check = "--check" in args
if any(a != "--check" for a in args):
    sys.exit("usage: scripts/catalogue.sh [--check]")

plughost = os.path.join(build, "bin", "plughost")
if not os.access(plughost, os.X_OK):
    sys.exit(f"catalogue: no {plughost}: build first (scripts/build.sh)")
env = dict(os.environ, PLUGHOST_MODULE_DIR=os.path.join(build, "modules"))
prose_dir = os.path.join(root, "docs", "catalogue")
REGEN = "scripts/catalogue.sh"
import atexit


# Modules may write beside themselves when they run (take_cue creates config.txt in the
# working folder), so plughost runs in a scratch folder of its own.
scratch = tempfile.mkdtemp(prefix="catalogue-run.")
atexit.register(shutil.rmtree, scratch, True)


def run(cmd):
    p = subprocess.run([plughost] + cmd, env=env, capture_output=True, text=True, cwd=scratch)
    return p.returncode, p.stdout, p.stderr


def modules():
    rc, out, err = run(["list"])
    if rc != 0:
        sys.exit("catalogue: plughost list failed: " + err)
    names = []
    for line in out.splitlines():
        if not line.strip():
            continue
        if "(cannot load" in line:
            sys.exit("catalogue: " + line.strip())
        names.append(line.split()[0])
    return sorted(names)


def read_info(name):
    rc, out, err = run(["info", name])
    if rc != 0:
        sys.exit(f"catalogue: plughost info {name} failed: {err.strip()}")
    lines = out.splitlines()
    ident, key, rows = {}, None, []
    i = 0
    while i < len(lines) and not lines[i].startswith("row "):
        m = re.match(r"^(name|id|about|module_flags|extra_flags|kit_version):\s*(.*)$", lines[i])
        if m:
            key = m.group(1)
            ident[key] = m.group(2)
        elif key == "about":
            ident["about"] += "\n" + lines[i]
        i += 1
    for line in lines[i + 1:]:
        m = re.match(r'^\s*(\d+)\s+(\S+)\s+(in|out)\s+(\S+)\s+"(.*)" \| (.*) \| (.*) \| (0x[0-9A-F]+)$', line)
        if not m:
            sys.exit(f"catalogue: cannot read this pin line of {name}: {line}")
        def unq(t):
            return None if t == "-" else t[1:-1]
        rows.append(dict(row=int(m.group(1)), pin=m.group(2), dir=m.group(3), type=m.group(4),
                         name=m.group(5), default=unq(m.group(6)), detail=unq(m.group(7)),
                         flags=int(m.group(8), 16)))
    return ident, rows


def read_prose(name):
    path = os.path.join(prose_dir, name + ".md")
    if not os.path.exists(path):
        return None
    desc, notes, paints = [], {}, []
    for line in open(path, encoding="utf-8").read().splitlines():
        m = re.match(r"^pin (\d+):\s*(.*)$", line)
        p = re.match(r"^paint ([A-Za-z0-9_-]+):\s*(.*?)\s*\|\s*(.*)$", line)
        if m:
            notes[int(m.group(1))] = m.group(2)
        elif p:
            paints.append((p.group(1), p.group(2), shlex.split(p.group(3))))
        else:
            desc.append(line)
    return "\n".join(desc).strip(), notes, paints


def num(t):
    try:
        v = float(t)
    except ValueError:
        return t
    return str(int(v)) if v == int(v) else ("%g" % v)


RANGE = re.compile(r"^range:?\s*(-?\d+)\s*,\s*(-?\d+)\s*$")


def choice_text(detail):
    m = RANGE.match(detail)
    if m:
        return f"integer {m.group(1)} to {m.group(2)}"
    items, value = [], 0
    for part in detail.split(","):
        label, eq, v = part.partition("=")
        label = label.strip()
        if eq:
            try:
                value = int(v)
            except ValueError:
                return detail
        items.append((label, value))
        value += 1
    # Runs of numbered items (labels counting up with their values) are written as one span.
    out, i = [], 0
    while i < len(items):
        j = i
        def is_int(s):
            return re.fullmatch(r"-?\d+", s) is not None
        while (j + 1 < len(items) and is_int(items[j][0]) and is_int(items[j + 1][0])
               and int(items[j + 1][0]) == int(items[j][0]) + 1 and items[j + 1][1] == items[j][1] + 1):
            j += 1
        if j - i >= 3:
            a, b = items[i], items[j]
            span = f"{a[0]} … {b[0]}"
            out.append(span if a[0] == str(a[1]) else f"{span} ({a[1]} … {b[1]})")
            i = j + 1
            continue
        label, v = items[i]
        out.append(label if label == str(v) else f"{label} ({v})")
        i += 1
    return ", ".join(out)


def detail_text(r):
    d = r["detail"]
    if d is None:
        return ""
    if r["type"] == "choice":
        return choice_text(d)
    if r["type"] == "text":
        return f"file type .{d}" if re.fullmatch(r"[A-Za-z0-9]+", d) else d
    parts = d.split(",")
    if len(parts) == 4:
        try:
            hi, lo = float(parts[0]), float(parts[1])
        except ValueError:
            return d
        if hi < lo:
            hi, lo = lo, hi
        unit = " V" if r["type"] == "stream" else ""
        return f"{num(lo)} to {num(hi)}{unit}"
    return d


def default_text(r):
    d = r["default"]
    if d is None:
        return ""
    if d == "":
        return '""'
    if r["type"] == "stream":
        return num(d) + " V"
    if r["type"] == "text":
        return f'"{d}"'
    if r["type"] == "choice" and r["detail"] and not RANGE.match(r["detail"]):
        # Name the default item beside its value.
        value = 0
        for part in r["detail"].split(","):
            label, eq, v = part.partition("=")
            if eq:
                value = int(v) if re.fullmatch(r"-?\d+", v.strip()) else value
            if str(value) == d.strip() and label.strip() != d.strip():
                return f"{d} ({label.strip()})"
            value += 1
    return d


def cell(t):
    return t.replace("|", "\\|").replace("\n", " ")


def paint(name, img_dir, key, extra):
    fname = f"{name}.png" if key is None else f"{name}-{key}.png"
    rc, out, err = run(["paint", name, "--out", os.path.join(img_dir, fname)] + extra)
    err = (err.strip().splitlines() or [""])[0]
    if err.startswith("usage:"):
        err = "this plughost has no paint command"
    return fname if rc == 0 else None, err


def section(name, img_dir, missing, problems):
    ident, rows = read_info(name)
    prose = read_prose(name)
    if prose is None:
        missing.append(name)
        desc, notes, paints = "_No description written yet (docs/catalogue/%s.md)._" % name, {}, []
    else:
        desc, notes, paints = prose
    for row in notes:
        if row >= len(rows):
            problems.append(f"{name}: note for pin row {row}, which the module does not have")
    out = [f"## {name}", "", desc, ""]
    out.append(f"Identity: name `{ident.get('name', '')}`, id `{ident.get('id', '')}`, "
               f"module flags {ident.get('module_flags', '')}, extra flags {ident.get('extra_flags', '')}, "
               f"kit version {ident.get('kit_version', '')}. About text:")
    out.append("")
    out += ["    " + l if l else "" for l in ident.get("about", "").split("\n")]
    out.append("")
    pictures = []
    default_pic, err = paint(name, img_dir, None, [])
    if default_pic:
        pictures.append(("default style", default_pic))
        for key, caption, extra in paints:
            pic, err = paint(name, img_dir, key, extra)
            if pic:
                pictures.append((caption, pic))
            else:
                problems.append(f"{name}: picture '{key}' failed: {err}")
    elif paints:
        problems.append(f"{name}: prose asks for pictures but plughost paint failed: {err}")
    if pictures:
        out.append(" ".join(f"![{name}, {c}](img/{f})" for c, f in pictures))
        out.append("")
        out.append("Pictures: " + "; ".join(f"{c} (`{f}`)" for c, f in pictures) + ".")
        out.append("")
    out.append("| Row | Dir | Type | Name | Default | Detail | Note |")
    out.append("|---:|---|---|---|---|---|---|")
    for r in rows:
        kind = r["type"] + (" (GUI)" if r["pin"] == "gui" else "")
        out.append("| " + " | ".join(cell(x) for x in [
            str(r["row"]), r["dir"], kind, f'"{r["name"]}"', default_text(r), detail_text(r),
            notes.get(r["row"], "")]) + " |")
    out.append("")
    return "\n".join(out)


def generate(md_path, img_dir):
    names = modules()
    missing, problems = [], []
    head = open(os.path.join(prose_dir, "_intro.md"), encoding="utf-8").read().rstrip()
    parts = [head, ""]
    parts.append("Modules: " + ", ".join(f"[{n}](#{n})" for n in names) + ".")
    parts.append("")
    for n in names:
        parts.append(section(n, img_dir, missing, problems))
    with open(md_path, "w", encoding="utf-8") as f:
        f.write("\n".join(parts).rstrip() + "\n")
    for p in problems:
        print("catalogue: warning: " + p, file=sys.stderr)
    if missing:
        print("catalogue: warning: no prose yet for: " + ", ".join(missing), file=sys.stderr)
    return names


docs = os.path.join(root, "docs")
if check:
    tmp = tempfile.mkdtemp(prefix="catalogue.")
    try:
        generate(os.path.join(tmp, "modules.md"), tmp)
        want = open(os.path.join(tmp, "modules.md"), encoding="utf-8").read().splitlines(True)
        have_path = os.path.join(docs, "modules.md")
        have = open(have_path, encoding="utf-8").read().splitlines(True) if os.path.exists(have_path) else []
        if want != have:
            sys.stdout.writelines(difflib.unified_diff(have, want, "docs/modules.md", "from the build"))
            sys.exit(f"catalogue: docs/modules.md does not match the built modules; "
                     f"regenerate it with `{REGEN}` (after scripts/build.sh) and commit it")
        print("catalogue: docs/modules.md matches the built modules")
    finally:
        shutil.rmtree(tmp)
else:
    img = os.path.join(docs, "img")
    os.makedirs(img, exist_ok=True)
    for f in os.listdir(img):  # a picture of a module or setting that is gone goes too
        if f.endswith(".png"):
            os.remove(os.path.join(img, f))
    names = generate(os.path.join(docs, "modules.md"), img)
    print(f"catalogue: wrote docs/modules.md ({len(names)} modules) and pictures in docs/img/")
PY
