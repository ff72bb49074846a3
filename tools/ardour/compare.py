#!/usr/bin/env python3
"""Compares an export with its reference, both read with measure.py's own WAV reader (stereo,
interleaved): TEST_RMS_DB REF_RMS_DB PEAK_DB OVER RESIDUAL_DB TEST_FRAMES REF_FRAMES, where the
residual is the level of TEST - REF over their common length, relative to REF's level."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from measure import db, samples  # noqa: E402


def rms(v):
    return math.sqrt(sum(x * x for x in v) / max(1, len(v)))


test, ref = samples(sys.argv[1]), samples(sys.argv[2])
n = min(len(test), len(ref))
residual = rms([a - b for a, b in zip(test[:n], ref[:n])])
peak = max((abs(x) for x in test), default=0.0)
over = sum(1 for x in test if abs(x) >= 1.0)
print('%.2f %.2f %.2f %d %.1f %d %d' % (db(rms(test)), db(rms(ref)), db(peak), over,
                                        db(residual) - db(rms(ref[:n])), len(test) // 2, len(ref) // 2))
