#!/usr/bin/env python3
"""Tells a bundle's own heavy blocks from the machine's, from bench_bundle's block logs
(BENCH_BLOCKS=<file>, one file per process or several runs in one).

    recurring_blocks.py [--event quiet] [--over 40] <block log> [<block log> ...]

For each bundle, rate and block size: per run the event's block median, 99th percentile and max
(% of the budget) beside the do-nothing plug-in's max, then every host position whose block went
over `--over` % in two runs or more. The host plays the same positions in every run, so a block
that recurs there is work the plug-in does at that place in the loop; one that does not is the
machine's (its wall time is then usually far above its CPU time). In logs made with `irqs=1`, each
hit also names the interrupts the audio thread took in it (`irq -` for none).
"""

import argparse
from collections import defaultdict

KINDS = ["LOC", "RES", "CAL", "IWI", "dev", "soft", "tlb"]


def interrupts(counts):
    """` irq LOC+soft` from a line's interrupt columns, ` irq -` for none, empty if not counted."""
    if len(counts) < len(KINDS) or "-" in counts[:len(KINDS)]:
        return ""
    took = [k if int(n) == 1 else f"{n}{k}" for k, n in zip(KINDS, counts) if int(n)]
    return " irq " + ("+".join(took) or "-")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--event", default="quiet")
    parser.add_argument("--over", type=float, default=40.0)
    parser.add_argument("logs", nargs="+")
    args = parser.parse_args()

    # One run: the bundle's blocks of the event, the do-nothing plug-in's max, and the positions
    # whose block went over the line.
    runs = defaultdict(list)  # (bundle, rate, block) -> runs
    for path in args.logs:
        # A log may hold several cases and bundles: a run is its case's and bundle's, and the
        # do-nothing plug-in's max is its case's.
        per_run, null = {}, defaultdict(float)
        for line in open(path):
            # The first 11 columns and the interrupts from column 18 on; the counters between are
            # max_blocks.py's.
            f = line.split()
            bundle, rate, block, run, event, b, cpu, wall, _minor, _major, position = f[:11]
            took = interrupts(f[17:])
            if event != args.event:
                continue
            cpu, wall = float(cpu), float(wall)
            if bundle == "null":
                null[(rate, block, run)] = max(null[(rate, block, run)], cpu)
                continue
            entry = per_run.setdefault((bundle, rate, block, run), {"cpus": [], "over": {}})
            entry["cpus"].append(cpu)
            if cpu >= args.over:
                entry["over"][int(position)] = (int(b), cpu, wall, took)
        for (bundle, rate, block, run), entry in per_run.items():
            entry["null"] = null[(rate, block, run)]
            runs[(bundle, rate, block)].append(entry)

    for (bundle, rate, block), measured in sorted(runs.items()):
        print(f"{bundle} {rate} Hz / {block}, {args.event}: {len(measured)} runs")
        for entry in measured:
            cpus = sorted(entry["cpus"])
            print(f"  median {cpus[len(cpus) // 2]:6.1f}  p99 {cpus[int(len(cpus) * 0.99)]:6.1f}"
                  f"  max {cpus[-1]:7.1f}  null max {entry['null']:6.1f}")
        positions = defaultdict(list)
        for run, entry in enumerate(measured):
            for position, hit in entry["over"].items():
                positions[position].append((run,) + hit)
        for position, hits in sorted(positions.items()):
            if len(hits) >= 2:
                print(f"  @{position}: " + ", ".join(f"run {r} block {b} {c:.0f}/{w:.0f}{i}" for r, b, c, w, i in hits))


if __name__ == "__main__":
    main()
