#!/usr/bin/env python3
"""Says whose each of a run's worst blocks is, the bundle's work or the machine's, from
bench_bundle's block logs (BENCH_BLOCKS=<file>; one file per process or several runs in one).

    max_blocks.py [--event quiet] [--ratio 2] [--above 1.25] [--reference <log> ...]
                  <block log> [<block log> ...]

A block is looked at when its CPU share is over both `--ratio` times the do-nothing plug-in's max
in the same run and case, and the run's 99th percentile (at 512 samples and more the do-nothing
plug-in's max is 0-1 %, so every block that renders is over the first). Such a block is
  ours     when its user-space instructions are over `--above` times the run's 99th percentile of
           instructions: work bunched beyond the run's usual heaviest;
  heavy    when they are within `--above` of that percentile either way: the run's usual heaviest
           work (its CPU share is then near the 99th percentile too);
  machine  when they are under: ordinary work that took longer (interrupts, a preemption's cache
           eviction, a slower clock, a virtual machine's host).
Where the machine gives no instruction counts (the log has `-`), a reference log with them
(callgrind_blocks.py: the same case run under callgrind) gives them by host position: the host
plays the same positions in every run, and the plug-in's work follows them. Without one, the
position alone stands in (marked `?`): the host plays the same positions in every run, so a block is ours when the block at its position went
over that run's 99th percentile in every other run too (`ours?`), and the machine's otherwise
(`machine?`). Work of ours that does not come back at the same position (a hand-over from another
thread) is then counted as the machine's, so the fallback errs that way.

Prints a Markdown table: per case and run the event's median, 99th percentile and max (% of the
budget), the do-nothing plug-in's max, how many blocks were looked at and how they fell, and the
max block itself (its class, position, wall time, instructions over the p99's, `p`/`m` when the
thread was preempted or moved between cores in it, and the interrupts it took).

With `--spikes 3`, and logs made with `irqs=1`, a second table follows, the do-nothing plug-in's
runs included: per case, bundle and run the event's p999, the interrupts the audio thread took
inside its timed spans per second of their CPU time, by kind (LOC local timer, RES rescheduling,
CAL function call, IWI irq work, dev device, soft softirqs, tlb TLB flushes), and the spike blocks
(over `--spikes` times the run's 99th percentile) per second of that time, how many of them took
an interrupt and which kinds, and how many of them read more CPU time than wall time (over 1.1x:
the thread's CPU clock jumped, which no work can do).
"""

import argparse
from collections import Counter, defaultdict

KINDS = ["LOC", "RES", "CAL", "IWI", "dev", "soft", "tlb"]


def percentile(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * q))] if values else 0.0


def interrupts(f):
    """A log line's interrupts by kind (from column 18 on), or None where they were not counted."""
    counts = f[17:17 + len(KINDS)]
    if len(counts) < len(KINDS) or "-" in counts:
        return None
    return dict(zip(KINDS, map(int, counts)))


def took(x):
    """The interrupts a block took, as `LOC+soft`, `-` for none, `?` when not counted."""
    if x["interrupts"] is None:
        return "?"
    return "+".join(k if n == 1 else f"{n}{k}" for k, n in x["interrupts"].items() if n) or "-"


def read_logs(paths, event, with_null=False):
    """(bundle, rate, block) -> run -> list of blocks; (rate, block) -> run -> do-nothing max.
    The do-nothing plug-in's blocks are among the first only `with_null`."""
    blocks = defaultdict(lambda: defaultdict(list))
    null = defaultdict(lambda: defaultdict(float))
    for index, path in enumerate(paths or []):
        for line in open(path):
            f = line.split()
            if len(f) < 11 or f[4] != event:
                continue
            run = (index, int(f[3]))
            cpu = float(f[6])
            if f[0] == "null":
                null[(f[1], f[2])][run] = max(null[(f[1], f[2])][run], cpu)
                if not with_null:
                    continue
            extra = f[11:16] + ["-"] * (5 - len(f[11:16]))
            blocks[(f[0], f[1], f[2])][run].append({
                "b": int(f[5]), "cpu": cpu, "wall": float(f[7]), "position": int(f[10]),
                "instructions": None if extra[0] == "-" else int(extra[0]),
                "preempted": extra[3] not in ("-", "0"), "moved": extra[4] not in ("-", "0"),
                "interrupts": interrupts(f),
            })
    return blocks, null


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--event", default="quiet")
    parser.add_argument("--ratio", type=float, default=2.0)
    parser.add_argument("--above", type=float, default=1.25)
    parser.add_argument("--reference", nargs="*", default=[])
    parser.add_argument("--spikes", type=float, default=0.0)
    parser.add_argument("logs", nargs="+")
    args = parser.parse_args()

    blocks, null = read_logs(args.logs, args.event)
    # Per case: instructions by host position, and their 99th percentile, from the reference runs.
    reference = {}
    for case, runs in read_logs(args.reference, args.event)[0].items():
        by_position = {x["position"]: x["instructions"] for bs in runs.values() for x in bs
                       if x["instructions"] is not None}
        reference[case] = (by_position, percentile(list(by_position.values()), 0.99))
    print(f"| case | bundle | run | median | p99 | max | null max | looked at | ours | heavy | machine "
          f"| max block: class, position, wall, instr/p99 |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for (bundle, rate, size), runs in sorted(blocks.items(), key=lambda kv: (float(kv[0][1]), int(kv[0][2]), kv[0][0])):
        p99s = {run: percentile([x["cpu"] for x in bs], 0.99) for run, bs in runs.items()}
        by_position = {run: {x["position"]: x for x in bs} for run, bs in runs.items()}
        for n, (run, bs) in enumerate(sorted(runs.items())):
            cpus = [x["cpu"] for x in bs]
            counted = [x["instructions"] for x in bs if x["instructions"] is not None]
            p99_instructions = percentile(counted, 0.99) if counted else None
            null_max = null[(rate, size)].get(run, 0.0)
            line = max(args.ratio * null_max, p99s[run])

            def counted_work(x):
                """The block's instructions over the 99th percentile's, or None."""
                if x["instructions"] is not None and p99_instructions:
                    return x["instructions"] / p99_instructions
                by_position, p99 = reference.get((bundle, rate, size), ({}, 0))
                return by_position[x["position"]] / p99 if x["position"] in by_position and p99 else None

            def classify(x):
                work = counted_work(x)
                if work is not None:
                    return "ours" if work > args.above else "heavy" if work * args.above >= 1 else "machine"
                others = [r for r in runs if r != run]
                recurs = others and all(
                    x["position"] in by_position[r] and by_position[r][x["position"]]["cpu"] > p99s[r]
                    for r in others)
                return "ours?" if recurs else "machine?"  # no instructions: no "heavy"

            looked = [x for x in bs if x["cpu"] > line]
            classes = [classify(x) for x in looked]
            top = max(bs, key=lambda x: x["cpu"])
            ratio = "-" if counted_work(top) is None else f"{counted_work(top):.2f}"
            flags = ("p" if top["preempted"] else "") + ("m" if top["moved"] else "")
            irqs = "" if top["interrupts"] is None else f", irq {took(top)}"
            print(f"| {float(rate) / 1000:g} kHz / {size} | {bundle} | {n + 1} | {percentile(cpus, 0.5):.1f} "
                  f"| {p99s[run]:.1f} | {top['cpu']:.1f} | {null_max:.1f} | {len(looked)} "
                  f"| {sum(c.startswith('ours') for c in classes)} | {classes.count('heavy')} "
                  f"| {sum(c.startswith('machine') for c in classes)} "
                  f"| {classify(top)} @{top['position']} (block {top['b']}), wall {top['wall']:.0f}, {ratio}"
                  f"{', ' + flags if flags else ''}{irqs} |")
    if args.spikes > 0:
        print_spikes(read_logs(args.logs, args.event, with_null=True)[0], args.spikes)


def print_spikes(blocks, over):
    """Interrupts per second of the timed CPU time, and the spike blocks with what they took."""
    print()
    print(f"| case | bundle | run | p999 | CPU s | interrupts per CPU second: {' '.join(KINDS)} "
          f"| spikes (> {over:g}x p99) per CPU second | with an interrupt | their interrupts | CPU over wall |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for (bundle, rate, size), runs in sorted(blocks.items(), key=lambda kv: (float(kv[0][1]), int(kv[0][2]), kv[0][0])):
        budget = int(size) / float(rate)
        for n, (run, bs) in enumerate(sorted(runs.items())):
            counted = [x for x in bs if x["interrupts"] is not None]
            if not counted:
                continue
            cpus = [x["cpu"] for x in bs]
            seconds = sum(x["cpu"] for x in counted) / 100 * budget
            totals = Counter()
            for x in counted:
                totals.update(x["interrupts"])
            line = over * percentile(cpus, 0.99)
            spikes = [x for x in counted if x["cpu"] > line]
            hit = [x for x in spikes if any(x["interrupts"].values())]
            kinds = Counter(took(x) for x in hit)
            clock = [x for x in spikes if x["cpu"] > 1.1 * x["wall"]]
            print(f"| {float(rate) / 1000:g} kHz / {size} | {bundle} | {n + 1} | {percentile(cpus, 0.999):.1f} "
                  f"| {seconds:.3f} | {' '.join(f'{totals[k] / seconds:.0f}' for k in KINDS)} "
                  f"| {len(spikes) / seconds:.1f} ({len(spikes)}) | {len(hit)} "
                  f"| {', '.join(f'{k} {v}' for k, v in kinds.most_common()) or '-'} | {len(clock)} |")


if __name__ == "__main__":
    main()
