#!/usr/bin/env python3
"""Sorts a process's resident memory by part, from a copy of /proc/<pid>/smaps (bench_bundle
writes one with BENCH_SMAPS=<prefix>).

    memory_parts.py <smaps> [<smaps> ...]

Parts: the plug-in module's code and data, the host executable's, the other shared libraries', the
main heap, malloc's thread arenas (64 MB reservations of which only the touched pages count), the
anonymous mappings on 2 MB boundaries that are at least 2 MB (the stretchers' regions of a huge page
or more, which are asked to be made of huge pages), other anonymous mappings (large malloc blocks,
thread stacks, the sample data's big buffers, stretcher regions under 2 MB), and the rest. Sizes are resident kilobytes as the kernel counts them.
"""

import re
import sys

HEADER = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$")
HUGE = 2 * 1024 * 1024


def mappings(path):
    current = None
    with open(path) as f:
        for line in f:
            m = HEADER.match(line)
            if m:
                if current:
                    yield current
                start, end = int(m.group(1), 16), int(m.group(2), 16)
                current = {"start": start, "size": end - start, "perms": m.group(3), "name": m.group(4).strip()}
            elif current is not None and ":" in line:
                key, value = line.split(":", 1)
                parts = value.split()
                if parts and parts[0].isdigit():
                    current[key] = int(parts[0])
    if current:
        yield current


def part_of(m, executable):
    name = m["name"]
    if name.endswith("Tavorin.so") or ".vst3/" in name and "Tavorin" in name:
        return "plug-in module (code, data)"
    if name == executable:
        return "host executable"
    if name.startswith("/"):
        return "shared libraries"
    if name == "[heap]":
        return "main heap"
    if name.startswith("[stack"):
        return "main stack"
    if name:
        return "kernel ([vdso], [vvar] ...)"
    if m["size"] == 64 * 1024 * 1024 or m["size"] % (64 * 1024 * 1024) == 0 and m["size"] > 0 and m["perms"] == "---p":
        return "malloc thread arenas"
    if m["start"] % HUGE == 0 and m["size"] >= HUGE:
        return "2 MB aligned anonymous (stretcher regions)"
    return "other anonymous (large blocks, stacks, arenas' tails)"


def report(path):
    maps = list(mappings(path))
    executable = next((m["name"] for m in maps if m["name"].startswith("/")), "")
    # malloc's thread arenas are 64 MB reservations whose used head is read-write: join each
    # reservation's pieces by the 64 MB alignment they start on.
    arena_bases = set()
    for m in maps:
        if not m["name"] and m["perms"] == "---p" and (m["start"] + m["size"]) % (64 * 1024 * 1024) == 0:
            arena_bases.add((m["start"] + m["size"]) // (64 * 1024 * 1024))
    totals = {}
    counts = {}
    for m in maps:
        part = part_of(m, executable)
        if not m["name"] and (m["start"] // (64 * 1024 * 1024) + 1) in arena_bases and m["start"] % (64 * 1024 * 1024) == 0:
            part = "malloc thread arenas"
        totals[part] = totals.get(part, 0) + m.get("Rss", 0)
        counts[part] = counts.get(part, 0) + 1
    print(path)
    for part, kb in sorted(totals.items(), key=lambda x: -x[1]):
        print(f"  {kb / 1024:8.1f} MB  {counts[part]:4d} mappings  {part}")
    print(f"  {sum(totals.values()) / 1024:8.1f} MB  total")
    # What the processor's address cache covers in 2 MB entries: the stretchers' hot arrays.
    print(f"  {sum(m.get('AnonHugePages', 0) for m in maps) / 1024:8.1f} MB  of it on huge pages")


if __name__ == "__main__":
    for p in sys.argv[1:]:
        report(p)
