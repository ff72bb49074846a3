#!/usr/bin/env python3
"""Fails when a source of the given folders reaches a user-interface header, directly or through
our own headers: the engine and the shared module must build without any of them.

With --above=DIR,DIR... it fails instead when a source reaches a header of one of those folders:
a layer sees only the layers below it. --allow=PATH,PATH... names headers of those folders that may
be reached all the same (a higher layer's door, made for the folder being checked); the headers
they include are still checked.

With --covered-by=DIR,DIR... it fails instead when a source of the given folders lies outside
all of those folders (the rows of the layering table), so that no part escapes the table."""
import pathlib
import re
import sys

FORBIDDEN = re.compile(r'#include\s*[<"](juce_gui_basics|juce_gui_extra|juce_audio_processors|juce_audio_utils|gui/)')
OWN = re.compile(r'#include\s*"([^"]+)"')


def uncovered(root, folders, covering):
    """The sources of `folders` that lie in none of the `covering` folders."""
    tops = [root / c for c in covering if c]
    return [str(s.relative_to(root)) for folder in folders for s in sorted((root / folder).rglob('*'))
            if s.suffix in ('.h', '.cpp', '.c') and not any(t in s.parents for t in tops)]


def main(root, args):
    root = pathlib.Path(root)
    covered_by = [a[len('--covered-by='):] for a in args if a.startswith('--covered-by=')]
    if covered_by:
        folders = [a for a in args if not a.startswith('--')]
        missing = uncovered(root, folders, covered_by[0].split(','))
        for source in missing:
            print(source + ': in no folder of the layering table')
        return 1 if missing else 0
    forbidden, folders = FORBIDDEN, [a for a in args if not a.startswith('--above=')]
    above = [a[len('--above='):] for a in args if a.startswith('--above=')]
    allowed = set(p for a in args if a.startswith('--allow=') for p in a[len('--allow='):].split(',') if p)
    folders = [a for a in folders if not a.startswith('--allow=')]
    if above:
        names = '|'.join(re.escape(d.rstrip('/') + '/') for d in ','.join(above).split(','))
        forbidden = re.compile(r'#include\s*"(' + names + ')')
    failures = []
    for folder in folders:
        for source in sorted((root / folder).rglob('*')):
            if source.suffix not in ('.h', '.cpp'):
                continue
            seen, stack = set(), [(source, [])]
            while stack:
                path, chain = stack.pop()
                if path in seen or not path.is_file():
                    continue
                seen.add(path)
                for line in path.read_text(errors='replace').splitlines():
                    own = OWN.search(line)
                    if forbidden.search(line) and not (own and own.group(1) in allowed):
                        failures.append(' -> '.join(str(p.relative_to(root)) for p in chain + [path]) + ': ' + line.strip())
                    if own:
                        stack.append((root / own.group(1), chain + [path]))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2:]))
