#!/usr/bin/env python3
"""Counts the cache lines each quiet block touches, by part, through the real bundle.

    cold_lines.py run <bench_bundle> <bundle> <rate> <block size> <out dir> [blocks]
    cold_lines.py report <out dir> [<out dir> ...]
    cold_lines.py top <out dir>

`run` plays one case of bench_bundle with `evict=1` under callgrind's cache simulation: every
quiet block then starts with the simulated caches full of the eviction buffer, so each line the
block reads or writes misses the (8 MB, 16-way) last level exactly once, at its first touch. The
last level's misses in a block are the distinct 64-byte lines it touches: data (DLmr + DLmw) and
code (ILmr). Instrumentation is off until the block log shows the quiet event began (the events
before it would take hours under the simulation); then each processBlock is dumped on its own,
and the run stops after `blocks` dumps (default 600).

`report` prints per out dir the median, p99 and max of data and code lines per block, then the
data lines by part (the function that touched a line first in the block, grouped by name; what
memcpy, memset, JUCE's vector operations and mutexes touch counts for their caller). `top` lists
the functions that touch the most data lines, per block over the run.
"""

import glob
import os
import re
import signal
import statistics
import subprocess
import sys
import time

PROCESS = "juce::VST3PluginInstance::processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&)"

# Helpers whose lines count for their caller (one level up from the first non-helper).
HELPERS = r"^(__mem|mem(cpy|set|move)|juce::FloatVector|float juce::FloatVector|pthread_mutex)"

# Parts by function name (or the object it is in), first match wins.
PARTS = [
    ("stretcher frames: our stages", r"KVSignalStretch::(?!readOutput|append|drain|owedWork|process)|KVSpectralEnvelope|interpolated|KVOnset"),
    ("stretcher frames: FFTs", r"fftw"),
    ("stretcher rings (input in, output out)", r"KVSignalStretch|KVTrackStretch"),
    ("track (sample reading, units, gains)", r"KVTrack|KVUnit|KVBaseUnit|KVSlice|KVAudioFile|KVDice|KVMorphing|KVPosition|KVVolume|Wav|MemoryInputStream|AudioFormatReader"),
    ("sequencer (steps, mix, meters)", r"KVSequencer|KVStepClock|KVPlayhead|KVMaster|Smoothed"),
    ("processor, performance, handover", r"KVProcessor|KVManager|KVPerformance|KVBlockHandover|KVFirstUse|KVParameter"),
    ("host and wrapper (VST3 client, hosting)", r"VST3|Steinberg|juce::"),
    ("other", r".*"),
]


def run(bench, bundle, rate, block, out, want):
    os.makedirs(out, exist_ok=True)
    log = os.path.join(out, "blocks.log")
    cmd = ["valgrind", "--tool=callgrind", "--instr-atstart=no", "--collect-atstart=no",
           "--toggle-collect=" + PROCESS, "--dump-after=" + PROCESS, "--dump-instr=no",
           "--dump-line=no", "--cache-sim=yes", "--I1=32768,8,64", "--D1=32768,8,64",
           "--LL=8388608,16,64", "--callgrind-out-file=" + os.path.join(out, "cg.out"),
           bench, "bundles=" + bundle, "rates=" + rate, "blocks=" + block, "runs=1", "speed=1",
           "evict=1", "priority=0"]
    env = dict(os.environ, BENCH_BLOCKS=log)
    proc = subprocess.Popen(cmd, env=env, stdout=open(os.path.join(out, "stdout"), "w"),
                            stderr=open(os.path.join(out, "stderr"), "w"))
    # The block log is written after each event: the preset event's lines mean quiet began.
    while proc.poll() is None and not (os.path.exists(log) and " preset " in open(log).read()):
        time.sleep(1)
    subprocess.run(["callgrind_control", "-i", "on", str(proc.pid)], check=True,
                   stdout=subprocess.DEVNULL)
    while proc.poll() is None and len(glob.glob(os.path.join(out, "cg.out.*"))) < want + 1:
        time.sleep(1)
    proc.send_signal(signal.SIGKILL)
    proc.wait()


def parse(path):
    """Cost per function of one dump, {name: [event values]}, and the event names: each
    function's own cost, plus what the helpers it called cost (HELPERS count for no one else).
    A function's name carries its object's after a tab."""
    names, costs, events, fn, callee, skip = {}, {}, [], None, None, None
    objects, ob, cob = {}, "", ""

    def add(name, values):
        acc = costs.setdefault(name, [0] * len(events))
        for i, v in enumerate(values):
            acc[i] += v

    def named(table, line, key):
        m = re.match(key + r"=\((\d+)\)(?: (.*))?", line.strip())
        if m.group(2):
            table[m.group(1)] = m.group(2)
        return table.get(m.group(1), m.group(1))

    for line in open(path, errors="replace"):
        if line.startswith("events:"):
            events = line.split()[1:]
        elif line.startswith("ob="):
            ob = cob = named(objects, line, "ob")
        elif line.startswith("cob="):
            cob = named(objects, line, "cob")
        elif line.startswith("fn="):
            fn = named(names, line, "fn") + "\t" + ob
            cob = ob
        elif line.startswith("cfn="):
            callee = named(names, line, "cfn")
        elif line.startswith("calls="):
            skip = callee  # the next cost line is the call's inclusive cost
        elif line[:1].isdigit() or line[:1] in "+-*":
            values = [int(v) for v in line.split()[1:]]
            if skip is not None:
                if re.search(HELPERS, skip) and not re.search(HELPERS, fn):
                    add(fn, values)
                skip = None
                cob = ob
            elif not re.search(HELPERS, fn):
                add(fn, values)
    return costs, events


def part_of(name):
    for part, pattern in PARTS:
        if re.search(pattern, name):
            return part
    return PARTS[-1][0]


def pct(values, q):
    s = sorted(values)
    return s[min(len(s) - 1, round(q * (len(s) - 1)))]


def report(outs):
    for out in outs:
        dumps = sorted(glob.glob(os.path.join(out, "cg.out.*")), key=lambda p: int(p.rsplit(".", 1)[1]))
        data, code, by_part = [], [], {}
        for path in dumps[1:]:  # the first dump holds what ran before the switch
            costs, events = parse(path)
            if not events or sum(c[events.index("Ir")] for c in costs.values()) == 0:
                continue
            d = c_ = 0
            parts = {}
            for fn, c in costs.items():
                lines = c[events.index("DLmr")] + c[events.index("DLmw")]
                d += lines
                c_ += c[events.index("ILmr")]
                parts[part_of(fn)] = parts.get(part_of(fn), 0) + lines
            data.append(d)
            code.append(c_)
            for p, v in parts.items():
                by_part.setdefault(p, []).append(v)
        if not data:
            print(out, "no blocks")
            continue
        print(f"{out}: {len(data)} blocks")
        print(f"  data lines per block: median {statistics.median(data):.0f}, p99 {pct(data, 0.99)}, "
              f"max {max(data)} (median {statistics.median(data) * 64 / 1024:.0f} KB)")
        print(f"  code lines per block: median {statistics.median(code):.0f}, p99 {pct(code, 0.99)}, "
              f"max {max(code)}")
        for part, _ in PARTS:
            v = by_part.get(part, [0]) + [0] * (len(data) - len(by_part.get(part, [])))
            print(f"    {part:45s} median {statistics.median(v):7.0f}  mean {statistics.mean(v):8.1f}"
                  f"  p99 {pct(v, 0.99):6d}")


def top(out, count=25):
    """The functions that touch the most data lines over all blocks of one out dir."""
    total = {}
    dumps = glob.glob(os.path.join(out, "cg.out.*"))
    for path in dumps:
        costs, events = parse(path)
        for fn, c in costs.items():
            if events:
                total[fn] = total.get(fn, 0) + c[events.index("DLmr")] + c[events.index("DLmw")]
    for fn, v in sorted(total.items(), key=lambda x: -x[1])[:count]:
        print(f"  {v / max(1, len(dumps) - 1):8.1f}  {fn[:150]}")


if __name__ == "__main__":
    if sys.argv[1] == "run":
        run(*sys.argv[2:7], int(sys.argv[7]) if len(sys.argv) > 7 else 600)
    elif sys.argv[1] == "top":
        top(sys.argv[2])
    else:
        report(sys.argv[2:])
