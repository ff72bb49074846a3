#!/usr/bin/env python3
"""Each host position's least cost over runs, from bench_bundle's block logs (BENCH_BLOCKS=<file>,
one file per process or several runs in one):

    position_floors.py [--event quiet] [--over 40] [--runs 5] [--show 12] <block log> [<block log> ...]

The host plays the same positions in every run (exactly so in cycLate and loopEnds, which start from
the session's top; within a few blocks, on the same grid, in quiet), and the plug-in's work follows
the position. A stray block of the machine's comes in one run and not the next, so the least cost
at a position over several runs (its floor) is what the plug-in's own work there costs. A position
played more than once in a run (a cycle's jumps) counts each pass apart.

Per bundle, rate, block size and event: the runs, the positions played in at least `--runs` of them,
the median and the highest floor, and the positions whose floor is over `--over` % of the budget
(floor, median and max over the runs, and the block's index in the event). Then, for the positions
over the line in any bundle, every bundle's floor there side by side.
"""

import argparse
from collections import defaultdict


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--event", default="quiet")
    parser.add_argument("--over", type=float, default=40.0)
    parser.add_argument("--runs", type=int, default=5, help="least runs a position must be played in")
    parser.add_argument("--show", type=int, default=12, help="positions over the line listed per bundle")
    parser.add_argument("logs", nargs="+")
    args = parser.parse_args()

    # (bundle, rate, block) -> run -> [(position key, block index, cpu)]
    cases = defaultdict(lambda: defaultdict(list))
    for path in args.logs:
        passes = defaultdict(int)  # (bundle, rate, block, run, position) -> times played so far
        for line in open(path):
            f = line.split()
            if len(f) < 11 or f[4] != args.event:
                continue
            bundle, rate, block, run, _event, b, cpu = f[:7]
            position = int(f[10])
            key = (bundle, rate, block, run, position)
            nth = passes[key]
            passes[key] += 1
            cases[(bundle, rate, block)][(path, run)].append(((position, nth), int(b), float(cpu)))

    floors = {}  # (rate, block) -> bundle -> {position key: (floor, median, max, block index)}
    for (bundle, rate, block), runs in sorted(cases.items()):
        seen = defaultdict(list)
        index = {}
        for blocks in runs.values():
            for key, b, cpu in blocks:
                seen[key].append(cpu)
                index.setdefault(key, b)
        kept = {}
        for key, cpus in seen.items():
            if len(cpus) >= args.runs:
                cpus.sort()
                kept[key] = (cpus[0], cpus[len(cpus) // 2], cpus[-1], index[key])
        floors.setdefault((rate, block), {})[bundle] = kept
        print(f"{bundle} {rate} Hz / {block}, {args.event}: {len(runs)} runs, {len(kept)} positions in {args.runs}+")
        if not kept:
            continue
        ordered = sorted(v[0] for v in kept.values())
        top = max(kept.items(), key=lambda kv: kv[1][0])
        over = sorted(((k, v) for k, v in kept.items() if v[0] >= args.over), key=lambda kv: -kv[1][0])
        print(f"  floor median {ordered[len(ordered) // 2]:5.1f}  p99 {ordered[int(len(ordered) * 0.99)]:5.1f}"
              f"  highest {top[1][0]:6.1f} @{top[0][0]} (block {top[1][3]})  over {args.over:.0f}: {len(over)}")
        for (position, nth), (lo, mid, hi, b) in over[: args.show]:
            again = f" pass {nth + 1}" if nth else ""
            print(f"    @{position}{again} block {b}: floor {lo:.0f} median {mid:.0f} max {hi:.0f}")

    for (rate, block), bundles in sorted(floors.items()):
        if len(bundles) < 2:
            continue
        names = sorted(bundles)
        hot = sorted({k for kept in bundles.values() for k, v in kept.items() if v[0] >= args.over})
        if not hot:
            continue
        print(f"\n{rate} Hz / {block}, {args.event}: floors side by side ({' / '.join(names)})")
        for key in hot:
            cells = []
            for n in names:
                v = bundles[n].get(key)
                cells.append("-" if v is None else f"{v[0]:.0f}")
            b = next(bundles[n][key][3] for n in names if key in bundles[n])
            print(f"  @{key[0]}{' pass ' + str(key[1] + 1) if key[1] else ''} block {b}: {' / '.join(cells)}")


if __name__ == "__main__":
    main()
