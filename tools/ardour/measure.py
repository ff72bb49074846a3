#!/usr/bin/env python3
"""Level figures of WAV files (16/24-bit integer or 32-bit float): RMS, peak, samples at or over
full scale. One line per file: PATH RMS_DB PEAK PEAK_DB OVER."""
import math
import struct
import sys


def samples(path):
    data = open(path, 'rb').read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        raise SystemExit(path + ': not a WAV file')
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        if cid == b'fmt ':
            fmt = struct.unpack('<HHIIHH', data[pos + 8:pos + 24])
            if fmt[0] == 0xFFFE:  # extensible: the sub-format's first two bytes are the real tag
                fmt = (struct.unpack('<H', data[pos + 32:pos + 34])[0],) + fmt[1:]
        elif cid == b'data':
            body = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    tag, _, _, _, align, bits = fmt
    count = len(body) // align * align
    if tag == 3 and bits == 32:
        return struct.unpack('<%df' % (count // 4), body[:count])
    if tag == 1 and bits == 24:
        return [int.from_bytes(body[i:i + 3], 'little', signed=True) / 8388608.0 for i in range(0, count, 3)]
    if tag == 1 and bits == 16:
        return [v / 32768.0 for v in struct.unpack('<%dh' % (count // 2), body[:count])]
    raise SystemExit('%s: unsupported format %d/%d' % (path, tag, bits))


def db(x):
    return 20.0 * math.log10(x) if x > 0 else -999.0


if __name__ == '__main__':
    for path in sys.argv[1:]:
        v = samples(path)
        rms = math.sqrt(sum(x * x for x in v) / max(1, len(v)))
        peak = max((abs(x) for x in v), default=0.0)
        over = sum(1 for x in v if abs(x) >= 1.0)
        print('%s %.2f %.4f %.2f %d' % (path, db(rms), peak, db(peak), over))
