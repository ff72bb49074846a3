#!/usr/bin/env python3
"""Fills a block log's instruction column from callgrind, for machines whose processor gives no
counters (a virtual machine without a PMU): one case and one run of bench_bundle, under

    BENCH_BLOCKS=<log> valgrind --tool=callgrind --collect-atstart=no \\
        --toggle-collect='juce::VST3PluginInstance::processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&)' \\
        --dump-after='juce::VST3PluginInstance::processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&)' \\
        --dump-instr=no --dump-line=no bench_bundle bundles=<bundle> rates=<rate> blocks=<size> runs=1 speed=1

    callgrind_blocks.py <log> <callgrind.out.PID> > <log with instructions>

Each dump holds one processBlock's instructions (all threads' code run inside it is the audio
thread's). The dumps are the bundle's blocks (one settling block, the unlogged blocks until the
preset sounded, then the logged ones), then the do-nothing plug-in's (one settling block, then the
logged ones), so the bundle's logged blocks are the dumps just before the do-nothing plug-in's.
The CPU and wall columns of such a log are valgrind's and mean nothing; max_blocks.py takes its
instructions by host position (--reference).
"""

import glob
import sys


def main():
    log, prefix = sys.argv[1], sys.argv[2]
    lines = [line.split() for line in open(log) if line.strip()]
    dumps = sorted(glob.glob(prefix + ".*"), key=lambda p: int(p.rsplit(".", 1)[1]))
    totals = []
    for path in dumps:
        for line in open(path):
            if line.startswith("summary:"):
                totals.append(int(line.split()[1]))
                break
    ours = [f for f in lines if f[0] != "null"]
    null = len(lines) - len(ours)
    end = len(totals) - null - 1  # past the bundle's last block: the do-nothing plug-in's settling block
    start = end - len(ours)
    if start < 0:
        sys.exit(f"{len(totals)} dumps for {len(ours)} + {null} logged blocks")
    for f, instructions in zip(ours, totals[start:end]):
        f = f + ["-"] * (16 - len(f))
        f[11] = str(instructions)
        print(" ".join(f))


if __name__ == "__main__":
    main()
