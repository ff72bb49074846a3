#!/usr/bin/env python3
"""Counts the data members of the model's classes and how many of them are public.

Reads the headers under engine/ control/ core/ library/ shared/ and prints, per class with public
data, its public and total data members and whether code in another folder uses the class; then
the share of public data members over all classes. A class's public data includes what it inherits
through public bases (a record it derives from publicly): those fields are its own to its users. Constants (static constexpr / static const)
are not data. A documented plain record (a `struct` with a doc comment and no private or protected
member) is a value type: it is listed apart and left out of the share.

    tools/public_data.py [repository root] [--all] [--gui] [--check-bases]

--all also lists the classes without public data. --gui counts the editor's classes (the headers
under gui/) instead of the model's. --check-bases prints only the classes used in another folder
that inherit public data, and fails when there is one. The parser is a heuristic made for this
repository's formatting (clang-format), not a C++ front end.
"""

import os
import re
import sys

MODEL_FOLDERS = ["engine", "control", "core", "library", "shared"]
GUI_FOLDERS = ["gui"]
PRODUCT_FOLDERS = MODEL_FOLDERS + ["gui", "plugin"]
# Another format's interface headers, kept as that format declares them.
EXCLUDED = (os.path.join("shared", "platform") + os.sep,)
SKIP_STARTS = ("using ", "typedef ", "friend ", "static_assert", "template", "enum ", "class ", "struct ",
               "namespace ", "operator")
MACRO = re.compile(r"^[A-Z_][A-Z0-9_]*\s*\([^()]*(\([^()]*\)[^()]*)*\)\s*")
ACCESS = re.compile(r"^(public|private|protected)\s*:(?!:)\s*")
CLASS_HEAD = re.compile(r"(?:^|[\s;{}])(class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?(?:[A-Z_]+\s+)?(\w+(?:::\w+)*)(?:\s+final)?\s*(?::([^{]*))?$")


def strip_comments(text):
    """Blanks comments and string literals (keeping offsets); returns the text and the offsets at
    which doc comments end."""
    out, doc_ends, i, n = [], [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            if text.startswith("///", i):
                doc_ends.append(j)
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            if text.startswith("/**", i):
                doc_ends.append(j)
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + (c if j < n else ""))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out), doc_ends


def without_templates(s):
    depth, out = 0, []
    for c in s:
        if c == "<":
            depth += 1
        elif c == ">" and depth:
            depth -= 1
        elif depth == 0:
            out.append(c)
    return "".join(out)


def declared_names(statement):
    """The number of data members a class-level statement declares (0 for anything else)."""
    s = statement.strip()
    while True:
        m = ACCESS.match(s) or MACRO.match(s)
        if not m:
            break
        s = s[m.end():].strip()
    if not s or s.startswith(SKIP_STARTS) or s.startswith("~"):
        return 0
    if re.match(r"^(static\s+)?(inline\s+)?(constexpr|const)\b", s) and s.startswith("static"):
        return 0
    if re.match(r"^(static\s+)?(inline\s+)?constexpr\b", s):
        return 0
    head = without_templates(s)
    head = re.split(r"[={]", head, maxsplit=1)[0]
    if "(" in head or "operator" in head:
        return 0
    depth, commas = 0, 0
    for c in without_templates(s):
        if c in "({[":
            depth += 1
        elif c in ")}]":
            depth -= 1
        elif c == "=" and depth == 0:
            break
        elif c == "," and depth == 0:
            commas += 1
    return 1 + commas


class ClassInfo:
    def __init__(self, name, path, is_struct, documented):
        self.name, self.path, self.is_struct, self.documented = name, path, is_struct, documented
        self.public, self.hidden = 0, 0
        self.bases = []  # the names of its public bases
        self.inherited = 0  # public data members reached through public bases

    @property
    def total(self):
        return self.public + self.hidden

    @property
    def value_type(self):
        return self.is_struct and self.documented and self.hidden == 0


def parse(path, rel):
    with open(path, encoding="utf-8", errors="replace") as f:
        original = f.read()
    text, doc_ends = strip_comments(original)
    classes = []
    # A scope: [kind, ClassInfo or None, access, statement start offset]
    stack = [["ns", None, None, 0]]
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        top = stack[-1]
        if c == "{":
            before = text[top[3]:i]
            head = CLASS_HEAD.search(before)
            if head and not re.search(r"\benum\s+(class|struct)\s+\w+\s*(:[^{]*)?$", before):
                start = top[3] + head.start(1)
                prefix = re.sub(r"template\s*<[^{};]*>\s*$", "", original[:start].rstrip()).rstrip()
                documented = len(prefix) in doc_ends
                outer = next((scope[1] for scope in reversed(stack) if scope[0] == "class"), None)
                name = head.group(2) if outer is None else outer.name + "::" + head.group(2)
                info = ClassInfo(name, rel, head.group(1) == "struct", documented)
                info.bases = public_bases(head.group(3) or "", info.is_struct)
                classes.append(info)
                stack.append(["class", info, "public" if info.is_struct else "private", i + 1])
            elif re.search(r"\bnamespace\b[^;{}]*$", before) or re.search(r'extern\s+"\s*"\s*$', before):
                stack.append(["ns", None, None, i + 1])
            else:
                stack.append(["block", None, None, i + 1])
            i += 1
            continue
        if c == "}":
            closed = stack.pop() if len(stack) > 1 else stack[-1]
            outer = stack[-1]
            if closed[0] == "block" and outer[0] == "class":
                statement = text[outer[3]:i + 1]
                head = without_templates(statement)
                head = re.split(r"[={]", head, maxsplit=1)[0]
                # A function body ends the declaration; braces inside an open argument list (a
                # default argument `= {}`) do not.
                if "(" in head and statement.count("(") == statement.count(")"):
                    count_statement(outer, statement)
                    outer[3] = i + 1
            elif closed[0] in ("class", "ns"):
                # `};` or `} name;` follows; the outer statement restarts after it
                j = text.find(";", i)
                k = text.find("{", i)
                if closed[0] == "class" and j >= 0 and (k < 0 or j < k):
                    i = j
                outer[3] = i + 1
            i += 1
            continue
        if c == ";" and top[0] in ("class", "ns"):
            if top[0] == "class":
                count_statement(top, text[top[3]:i])
            top[3] = i + 1
        elif c == ":" and top[0] == "class":
            m = re.search(r"(public|private|protected)\s*$", text[top[3]:i])
            if m and not text.startswith("::", i) and text[i - 1] != ":":
                top[2] = m.group(1)
                top[3] = i + 1
        i += 1
    return classes


def public_bases(clause, is_struct):
    """The names (without namespace or template arguments) of the public bases in a base clause."""
    names, depth, part = [], 0, ""
    for c in clause + ",":
        depth += c == "<"
        depth -= c == ">" and depth > 0
        if c == "," and depth == 0:
            words = without_templates(part).split()
            access = next((w for w in words if w in ("public", "private", "protected")), None)
            if words and (access == "public" or (access is None and is_struct)):
                names.append(words[-1].split("::")[-1])
            part = ""
        else:
            part += c
    return names


def add_inherited(classes):
    """Sets each class's inherited public data: its public bases' public data, their bases' too."""
    by_name = {c.name: c for c in classes}

    def reach(info, seen):
        total = 0
        for name in info.bases:
            base = by_name.get(name)
            if base is not None and name not in seen:
                total += base.public + reach(base, seen | {name})
        return total

    for c in classes:
        c.inherited = reach(c, {c.name})


def count_statement(scope, statement):
    s = statement.strip()
    m = ACCESS.match(s)
    if m:
        scope[2] = m.group(1)
        s = s[m.end():]
    count = declared_names(s)
    if count:
        if scope[2] == "public":
            scope[1].public += count
        else:
            scope[1].hidden += count


def folder_of(rel):
    parts = rel.split(os.sep)
    return os.sep.join(parts[:2]) if parts[0] in ("engine", "control") and len(parts) > 2 else parts[0]


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    list_all = "--all" in sys.argv
    counted_folders = GUI_FOLDERS if "--gui" in sys.argv else MODEL_FOLDERS
    classes, sources = [], {}
    for top in PRODUCT_FOLDERS:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    sources[rel] = f.read()
                if top in counted_folders and name.endswith(".h") and not rel.startswith(EXCLUDED):
                    classes += parse(path, rel)

    add_inherited(classes)
    for c in classes:
        c.public += c.inherited

    def used_elsewhere(info):
        word = re.compile(r"\b" + re.escape(info.name) + r"\b")
        own = folder_of(info.path)
        return sorted({folder_of(rel) for rel, text in sources.items() if folder_of(rel) != own and word.search(text)})

    heirs = [c for c in classes if c.inherited]
    if "--check-bases" in sys.argv:
        shared = [(c, used_elsewhere(c)) for c in heirs]
        shared = [(c, users) for c, users in shared if users]
        for c, users in shared:
            print(f"{c.path}: {c.name} inherits {c.inherited} public data members from {', '.join(c.bases)}"
                  f" and is used in {', '.join(users)}")
        return 1 if shared else 0

    counted = [c for c in classes if not c.value_type and c.total]
    public = sum(c.public for c in counted)
    total = sum(c.total for c in counted)
    print(f"{'class':34} {'public':>6} {'total':>6}  header / used in other folders")
    for c in sorted(counted, key=lambda c: (-c.public, c.name)):
        if c.public or list_all:
            users = used_elsewhere(c)
            print(f"{c.name:34} {c.public:6} {c.total:6}  {c.path}" + (f"  <- {', '.join(users)}" if users else ""))
    records = sorted(c.name for c in classes if c.value_type and c.total)
    print(f"\nDocumented value records, not counted ({len(records)}): {', '.join(records)}")
    every = [c for c in classes if c.total]
    every_public = sum(c.public for c in every)
    every_total = sum(c.total for c in every)
    print(f"With the records: {every_public} of {every_total} "
          f"({100.0 * every_public / every_total if every_total else 0.0:.1f} %) in {len(every)} classes.")
    share = 100.0 * public / total if total else 0.0
    print(f"\nPublic data members: {public} of {total} ({share:.1f} %) in {len(counted)} classes; "
          f"{sum(1 for c in counted if c.public)} classes have public data.")
    print(f"Public data inherited through public bases: {sum(c.inherited for c in heirs)} in {len(heirs)} classes"
          + (f" ({', '.join(f'{c.name} {c.inherited}' for c in heirs)})." if heirs else "."))
    return 0


if __name__ == "__main__":
    sys.exit(main())
