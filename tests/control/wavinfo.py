#!/usr/bin/env python3
"""Reads a WAV file without JUCE: prints its format and broadcast-wave fields as JSON and, with a
second argument, writes its samples there as interleaved little-endian float32 (full scale 1.0)."""
import json
import struct
import sys
import wave


def chunks(data):
    pos = 12
    while pos + 8 <= len(data):
        cid, size = struct.unpack_from("<4sI", data, pos)
        yield cid, data[pos + 8 : pos + 8 + size]
        pos += 8 + size + (size & 1)


def text(raw):
    return raw.split(b"\0", 1)[0].decode("ascii", "replace")


def main():
    path = sys.argv[1]
    info = {}
    with open(path, "rb") as f:
        data = f.read()
    info["riff"] = data[0:4].decode() + data[8:12].decode()
    for cid, body in chunks(data):
        if cid == b"bext":
            info["description"] = text(body[0:256])
            info["originator"] = text(body[256:288])
            info["originator_ref"] = text(body[288:320])
            info["date"] = text(body[320:330])
            info["time"] = text(body[330:338])
    with wave.open(path, "rb") as w:
        info["channels"] = w.getnchannels()
        info["sample_width"] = w.getsampwidth()
        info["rate"] = w.getframerate()
        info["frames"] = w.getnframes()
        frames = w.readframes(w.getnframes())
    if len(sys.argv) > 2:
        width = info["sample_width"]
        count = len(frames) // width
        out = bytearray(count * 4)
        for i in range(count):
            b = frames[i * width : (i + 1) * width]
            v = int.from_bytes(b, "little", signed=True)
            struct.pack_into("<f", out, i * 4, v / float(1 << (8 * width - 1)))
        with open(sys.argv[2], "wb") as f:
            f.write(out)
    print(json.dumps(info))


main()
