#!/usr/bin/env python3
"""Compares the samples of two WAV files, whatever chunks surround them.

usage: wav_compare.py A.wav B.wav [TOLERANCE]

Both files must have the same rate, channel count, frame count and sample encoding.
With no tolerance (or 0) every sample must have the same bits; otherwise two float
samples may differ by at most TOLERANCE. Prints one line: what was compared, how many
samples differ, the largest difference and, on failure, the first sample outside.
Exit status 0 when the files agree, 1 when they do not, 2 when one cannot be read.
"""
import array
import math
import struct
import sys

FORMAT_PCM, FORMAT_FLOAT, FORMAT_EXTENSIBLE = 1, 3, 0xFFFE


class Unreadable(Exception):
    pass


def read_wav(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise Unreadable(f"{path}: {e.strerror}")
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise Unreadable(f"{path}: not a RIFF/WAVE file")
    fmt = samples = None
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        body = data[at + 8:at + 8 + size]
        if tag == b"fmt ":
            fmt = body
        elif tag == b"data":
            samples = body
        at += 8 + size + (size & 1)
    if fmt is None or samples is None or len(fmt) < 16:
        raise Unreadable(f"{path}: no fmt or data chunk")
    tag, channels, rate, _, align, bits = struct.unpack_from("<HHIIHH", fmt)
    if tag == FORMAT_EXTENSIBLE and len(fmt) >= 26:
        tag = struct.unpack_from("<H", fmt, 24)[0]
    if tag not in (FORMAT_PCM, FORMAT_FLOAT) or channels == 0 or align != channels * bits // 8:
        raise Unreadable(f"{path}: unsupported encoding (tag {tag}, {channels} channels, {bits} bits)")
    if not (tag == FORMAT_FLOAT and bits == 32 or tag == FORMAT_PCM and bits in (16, 24, 32)):
        raise Unreadable(f"{path}: unsupported encoding (tag {tag}, {bits} bits)")
    width = bits // 8
    samples = samples[:len(samples) - len(samples) % width]
    return {"encoding": (tag, bits), "channels": channels, "rate": rate, "bytes": samples}


def decode(wav):
    """The samples as numbers and as their raw words (the same for PCM)."""
    tag, bits = wav["encoding"]
    data = wav["bytes"]
    if bits == 24:
        values = [int.from_bytes(data[i:i + 3], "little", signed=True) for i in range(0, len(data), 3)]
        return values, values
    values = array.array({(FORMAT_FLOAT, 32): "f", (FORMAT_PCM, 16): "h", (FORMAT_PCM, 32): "i"}[tag, bits])
    values.frombytes(data)
    raw = array.array("I") if tag == FORMAT_FLOAT else values
    if tag == FORMAT_FLOAT:
        raw.frombytes(data)
    if sys.byteorder != "little":
        values.byteswap()
        if raw is not values:
            raw.byteswap()
    return values, raw


def ulps(a, b):
    """Distance of two floats in steps of the float grid (both read as 32-bit floats)."""
    def ordered(x):
        i = struct.unpack("<i", struct.pack("<f", x))[0]
        return i if i >= 0 else -(i & 0x7FFFFFFF)
    return abs(ordered(a) - ordered(b))


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    tolerance = float(argv[3]) if len(argv) == 4 else 0.0
    try:
        a, b = read_wav(argv[1]), read_wav(argv[2])
    except Unreadable as e:
        print(f"unreadable: {e}")
        return 2
    for key in ("encoding", "channels", "rate"):
        if a[key] != b[key]:
            print(f"{key} differs: {a[key]} against {b[key]}")
            return 1
    channels, width = a["channels"], a["encoding"][1] // 8
    count = len(a["bytes"]) // width
    if len(a["bytes"]) != len(b["bytes"]):
        print(f"frame count differs: {count // channels} against {len(b['bytes']) // width // channels}")
        return 1
    if a["bytes"] == b["bytes"]:
        print(f"{count // channels} frames x {channels}: the same samples")
        return 0
    (values_a, raw_a), (values_b, raw_b) = decode(a), decode(b)
    is_float = a["encoding"][0] == FORMAT_FLOAT
    differing, largest, largest_ulps, first_outside = 0, 0.0, 0, None
    for i, (x, y, rx, ry) in enumerate(zip(values_a, values_b, raw_a, raw_b)):
        if rx == ry:
            continue
        differing += 1
        nan = is_float and (math.isnan(x) or math.isnan(y))
        diff = math.inf if nan else abs(x - y)
        largest = max(largest, diff)
        if is_float and not nan:
            largest_ulps = max(largest_ulps, ulps(x, y))
        if first_outside is None and (tolerance == 0 or not diff <= tolerance):
            first_outside = (i // channels, i % channels, x, y)
    frames = count // channels
    line = f"{frames} frames x {channels}: {differing} samples differ"
    if differing:
        line += f", largest difference {largest:.3g}" + (f" ({largest_ulps} float steps)" if is_float else "")
    if tolerance:
        line += f", tolerance {tolerance:g}"
    if first_outside:
        frame, channel, x, y = first_outside
        print(f"{line}; first outside at frame {frame} channel {channel}: {x!r} against {y!r}")
        return 1
    print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
