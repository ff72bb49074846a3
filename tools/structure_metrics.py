#!/usr/bin/env python3
"""Counts two structure measures of the editor side.

- Layout helpers: the functions under gui/ that turn a percentage into a length (named `percent`
  or `percentOf`), with their signatures; and the calls that pass a bare number as the percentage
  instead of a panel's named proportion.
- Integer codes in the door: parameters and record fields of core/KVEditorModel.h with an
  integer type whose name says it picks one of a few meanings (folder, mode, which, kind, target,
  type, action). Counts, indices and values (track, slot, note, a slice's target...) are not codes.

    tools/structure_metrics.py [repository root]

A heuristic made for this repository's formatting (clang-format), not a C++ front end.
"""

import os
import re
import sys

INTEGER = r"(?:u?int(?:8|16|32|64)_t|int|short|unsigned|char|long|size_t|std::u?int(?:8|16|32|64)_t)"
CODE_NAMES = ("folder", "mode", "which", "kind", "type", "action")
HELPER = re.compile(r"^\s*(?:static\s+|inline\s+|constexpr\s+)*([\w:<>]+)\s+(percent|percentOf)\s*\(([^)]*)\)")
BARE_CALL = re.compile(r"\b(?:percent|percentOf)\s*(?:<\w+>)?\s*\((?:[^(),]|\([^()]*\))*,\s*-?[0-9][0-9.]*f?\s*\)")
CODE_DECL = re.compile(r"\b" + INTEGER + r"\s+(\w+)\s*(?=[,)=;])")


def sources(root, folder):
    for base, _, files in os.walk(os.path.join(root, folder)):
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(base, name)


def layout_helpers(root):
    helpers, bare = [], 0
    for path in sources(root, "gui"):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for line in text.splitlines():
            m = HELPER.match(line)
            if m and not line.rstrip().endswith(";"):
                helpers.append((os.path.relpath(path, root), m.group(1), m.group(2), m.group(3).strip()))
        bare += len(BARE_CALL.findall(text))
    return helpers, bare


def door_codes(root):
    found = []
    with open(os.path.join(root, "core", "KVEditorModel.h"), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.lstrip().startswith(("//", "/*", "*")):
                continue
            for name in CODE_DECL.findall(line):
                if name.lower().endswith(CODE_NAMES):
                    found.append((number, name, line.strip()))
    return found


def types(params):
    """The parameter types of a parameter list, without names or defaults."""
    return tuple(" ".join(p.split("=")[0].split()[:-1]) for p in params.split(",") if p.strip())


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    helpers, bare = layout_helpers(root)
    signatures = {(result, types(params)) for _, result, _, params in helpers}
    print(f"layout helpers under gui/: {len(helpers)} definitions, {len(signatures)} signatures")
    for path, result, name, params in helpers:
        print(f"  {path}: {result} {name} ({params})")
    print(f"percent calls with a bare number for the percentage: {bare}")
    codes = door_codes(root)
    print(f"integer codes in the door's signatures and records: {len(codes)}")
    for number, name, line in codes:
        print(f"  core/KVEditorModel.h:{number}: {name}: {line}")


if __name__ == "__main__":
    main()
