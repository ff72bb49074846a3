#!/usr/bin/env python3
"""Counts structure measures of the editor side.

- Layout helpers: the functions under gui/ that turn a percentage into a length (named `percent`
  or `percentOf`), with their signatures; and the calls that pass a bare number as the percentage
  instead of a panel's named proportion.
- Integer codes in the door: parameters and record fields of core/KVEditorModel.h with an
  integer type whose name says it picks one of a few meanings (folder, mode, which, kind, target,
  type, action). Counts, indices and values (track, slot, note, a slice's target...) are not codes.
- The door's calls: the public calls of `KVEditorModel` (core/KVEditorModel.h), how many are
  pure virtual, how many are declared a second time by an implementing class in another core
  header, and how many core files define them.
- The door's twins: undo-step brackets beyond the first (function bodies in the door's files that
  call both `startAction()` and `endAction()`), and undoable commands that share one body: bodies
  that are equal once parameter names are numbered, the last member of each call chain (the model
  setter or field it names) is blanked and boolean arguments are dropped. Each group of n such
  commands counts n - 1 twins; plain forwarders without an undo step are not compared.
- The door's index types: the types of the parameters and record fields named for a track
  (`track`, `firstTrack`) or a pack (`pack`) in core/KVEditorModel.h.
- The model's index types: the same in shared/, engine/, library/, control/ and core/
  (`trackIndex` and `packIndex` too): parameters and members in headers, parameters in sources.
  Selections (the active track, the sequence anchor: 0 none or all, 1-6 one) are listed apart.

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


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def class_body(text, name):
    """The text between the braces of `class name ...`, or None."""
    m = re.search(r"\bclass\s+" + name + r"\b[^;{]*\{", text)
    if not m:
        return None
    depth, i = 1, m.end()
    while depth:
        depth += {"{": 1, "}": -1}.get(text[i], 0)
        i += 1
    return text[m.end() : i - 1]


def public_calls(body, cls):
    """(name, pure virtual) of each public member function declared at the top of `body`."""
    calls, access, depth, statement = [], "private", 0, ""
    for ch in body:
        if depth == 0 and ch in ";{":
            text = " ".join(statement.split())
            if ch == "{" or text:
                head = text.split("=")[0]
                m = re.search(r"(~?\w+)\s*\(", head)
                skip = re.match(r"(using|static|friend|struct|class|enum|template\s*<[^>]*>\s*(struct|class))\b", text)
                if access == "public" and m and not skip and m.group(1).lstrip("~") != cls:
                    calls.append((m.group(1), re.search(r"=\s*0\s*$", text) is not None))
            statement = "" if ch == ";" else statement
            if ch == "{":
                depth = 1
            continue
        if depth:
            depth += {"{": 1, "}": -1}.get(ch, 0)
            if depth == 0:
                statement = ""  # an inline body or a nested type ends here; a `;` may follow
            continue
        statement += ch
        m = re.search(r"\b(public|protected|private)\s*:$", statement)
        if m and not statement.endswith("::"):
            access, statement = m.group(1), ""
    return calls


def door_files(root):
    core = os.path.join(root, "core")
    return sorted(os.path.join(core, n) for n in os.listdir(core)
                  if n.startswith(("KVEditorModel", "KVModelDoor")) and n.endswith((".h", ".cpp")))


def definitions(text):
    """(class, name, parameters, body) of each function defined at the top level of `text`."""
    found = []
    for m in re.finditer(r"^(?:[\w:<>,&*\s]+?\s)?(?:(\w+)::)?(~?\w+)\s*\(([^()]*(?:\([^()]*\)[^()]*)*)\)[^;{()]*\{", text, re.M):
        depth, i = 1, m.end()
        while depth and i < len(text):
            depth += {"{": 1, "}": -1}.get(text[i], 0)
            i += 1
        found.append((m.group(1), m.group(2), m.group(3), text[m.end() : i - 1]))
    return found


def normalised(params, body):
    names = [p.split("=")[0].split()[-1].lstrip("&*") for p in params.split(",") if p.strip()]
    body = re.sub(r",\s*(?:true|false)\s*\)", ")", body)
    tokens = re.findall(r"\w+|->|::|\S", body)
    out = []
    for i, t in enumerate(tokens):
        if re.match(r"\w", t) and i and tokens[i - 1] in (".", "->", "::"):
            j = i + 1
            if j < len(tokens) and tokens[j] == "(":  # skip the call's arguments
                depth = 0
                while j < len(tokens):
                    depth += {"(": 1, ")": -1}.get(tokens[j], 0)
                    j += 1
                    if depth == 0:
                        break
            if j >= len(tokens) or tokens[j] not in (".", "->", "["):
                t = "_"
        elif t in names:
            t = f"P{names.index(t)}"
        out.append(t)
    return "".join(out)


def door(root):
    text = strip_comments(open(os.path.join(root, "core", "KVEditorModel.h"), encoding="utf-8").read())
    calls = public_calls(class_body(text, "KVEditorModel"), "KVEditorModel")
    names = {n for n, _ in calls}
    again, defining, brackets, bodies = 0, set(), [], {}
    for path in door_files(root):
        other = strip_comments(open(path, encoding="utf-8").read())
        if path.endswith(".h") and not path.endswith("KVEditorModel.h"):
            again += sum(1 for n in re.findall(r"(\w+)\s*\([^;]*\)[^;]*\boverride\s*;", other) if n in names)
        for cls, name, params, body in definitions(other):
            if re.search(r"\bstartAction\s*\(\)", body) and re.search(r"\bendAction\s*\(\)", body) and "->" not in body.split("startAction")[0][-3:]:
                if re.search(r"(history|getActionManager\(\))\s*\.\s*startAction", body):
                    brackets.append(f"{cls + '::' if cls else ''}{name}")
            if name in names and path.endswith(".cpp"):
                defining.add(os.path.relpath(path, root))
                if re.search(r"\b(edit|oneStep|editTrack)\s*\(", body):
                    bodies.setdefault(normalised(params, body), []).append(name)
    twins = [sorted(group) for group in bodies.values() if len(group) > 1]
    return calls, again, defining, brackets, twins


def index_types(root):
    """{kind: {type: count}} of the track and pack indices in the door's header."""
    text = strip_comments(open(os.path.join(root, "core", "KVEditorModel.h"), encoding="utf-8").read())
    kinds = {"track": r"(?:track|firstTrack)", "pack": r"pack"}
    found = {}
    for kind, names in kinds.items():
        for t in re.findall(r"([\w:]+)\s+" + names + r"\s*(?=[,)=;])", text):
            found.setdefault(kind, {}).setdefault(t, 0)
            found[kind][t] += 1
    return found


MODEL_LAYERS = ("shared", "engine", "library", "control", "core")
SELECTIONS = ("ActiveTrack", "activeTrackChanged", "SequenceAnchorTrack", "copyTrackRangesToGlobal")


def model_index_types(root):
    """({kind: {type: count}}, [selection lines]) of the track and pack indices in the model's layers."""
    kinds = {"track": r"(?:track|trackIndex)", "pack": r"(?:pack|packIndex)"}
    found, selections = {}, []
    for layer in MODEL_LAYERS:
        for path in sources(root, layer):
            header = path.endswith(".h")
            ahead = r"\s*(?=[,)=;{])" if header else r"\s*(?=[,)])"
            for line in strip_comments(open(path, encoding="utf-8").read()).splitlines():
                if re.search(r"\bfor\s*\(", line):
                    continue
                for kind, names in kinds.items():
                    for t in re.findall(r"([\w:]+)\s+" + names + ahead, line):
                        if t in ("return", "const", "auto") or t.endswith("&"):
                            continue
                        if kind == "track" and any(s in line for s in SELECTIONS):
                            selections.append(f"{os.path.relpath(path, root)}: {line.strip()}")
                            continue
                        found.setdefault(kind, {}).setdefault(t, 0)
                        found[kind][t] += 1
    return found, selections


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
    calls, again, defining, brackets, twins = door (root)
    print(f"door calls: {len(calls)} declarations, {len({n for n, _ in calls})} names; "
          f"{sum(1 for _, pure in calls if pure)} pure virtual; {again} declared again by an implementation; "
          f"defined in {len(defining)} files")
    print(f"undo-step brackets in the door: {len(brackets)} ({', '.join(brackets)})")
    print(f"undoable commands sharing one body: {sum(len(g) - 1 for g in twins)} twins in {len(twins)} groups")
    for group in twins:
        print(f"  {', '.join(group)}")
    for kind, counted in index_types(root).items():
        print(f"{kind} index types in the door: " + ", ".join(f"{t} {n}" for t, n in sorted(counted.items())))
    model, selections = model_index_types(root)
    for kind, counted in model.items():
        print(f"{kind} index types in shared, engine, library, control, core: "
              + ", ".join(f"{t} {n}" for t, n in sorted(counted.items(), key=lambda e: -e[1])))
    print(f"track selections (not indices) there: {len(selections)}")
    for line in selections:
        print(f"  {line}")
    codes = door_codes(root)
    print(f"integer codes in the door's signatures and records: {len(codes)}")
    for number, name, line in codes:
        print(f"  core/KVEditorModel.h:{number}: {name}: {line}")


if __name__ == "__main__":
    main()
