#!/usr/bin/env python3
"""Writes gui/common/resources/ThirdPartyLicenses.txt, the licence text the information page shows.

It names what the plug-in ships besides its own code and copies each licence from the Debian
packages the build uses (/usr/share/common-licenses and the packages' copyright files), so the
notices match the versions we build against. The result is committed; run this again after a
dependency changes:
    python3 tools/licenses/collect_licenses.py
"""

import pathlib
import re

OUT = pathlib.Path(__file__).resolve().parents[2] / "gui" / "common" / "resources" / "ThirdPartyLicenses.txt"
RULE = "=" * 72


def licence_paragraph(copyright_file, name):
    """The 'License: name' paragraph of a machine-readable Debian copyright file, unindented."""
    text = pathlib.Path(copyright_file).read_text()
    match = re.search(rf"^License: {re.escape(name)}\n((?: .*\n?)+)", text, re.MULTILINE)
    lines = [line[1:] for line in match.group(1).splitlines()]
    return "\n".join("" if line == "." else line for line in lines).rstrip() + "\n"


def section(title, body):
    return f"{RULE}\n{title}\n{RULE}\n\n{body.rstrip()}\n\n"


def main():
    parts = [
        "Tavorin is free software under the GNU General Public License version 3 (text below).\n"
        "It is built with, and ships, the following third-party software.\n\n",
        section("JUCE 7.0.5",
                "Copyright 2015-2023 Raw Material Software Ltd\n"
                "Licence: GNU General Public License version 3 (text below).\n"
                "Some modules are also available under the ISC licence; the copy of the VST3 SDK that\n"
                "JUCE carries is used under the GNU General Public License version 3, except its base\n"
                "library, which the VST3 plug-in compiles in under the BSD 3-clause licence:\n\n"
                "VST3 SDK base library: Copyright 2018-2021 Steinberg Media Technologies GmbH\n\n"
                + licence_paragraph("/usr/share/doc/juce-modules-source/copyright", "BSD-3-clause")),
        section("FFTW 3",
                "Copyright 2003, 2007-14 Matteo Frigo\n"
                "Copyright 2003, 2007-14 Massachusetts Institute of Technology\n\n"
                + licence_paragraph("/usr/share/doc/libfftw3-dev/copyright", "GPL-2+")
                .replace('On Debian systems, the complete text of the GNU General\n'
                         'Public License version 2 can be found in "/usr/share/common-licenses/GPL-2".',
                         "The text of the GNU General Public License version 2 follows below.")),
        section("zlib and minizip",
                "zlib: Copyright 1995-2013 Jean-loup Gailly and Mark Adler\n"
                "minizip: Copyright 1998-2010 Gilles Vollant, 2007-2008 Even Rouault, 2010 Daniel Borca,\n"
                "2009-2010 Mathias Svensson\n\n"
                + licence_paragraph("/usr/share/doc/libminizip-dev/copyright", "zlib")),
        section("Inter typeface",
                "Copyright 2016-2022 The Inter Project Authors (https://github.com/rsms/inter)\n"
                "Licence: SIL Open Font License, Version 1.1\n\n"
                + licence_paragraph("/usr/share/doc/fonts-inter/copyright", "OFL-1.1")),
        section("GNU General Public License version 3",
                pathlib.Path("/usr/share/common-licenses/GPL-3").read_text()),
        section("GNU General Public License version 2",
                pathlib.Path("/usr/share/common-licenses/GPL-2").read_text()),
    ]
    OUT.parent.mkdir(parents=True, exist_ok=True)
    OUT.write_text("".join(parts).rstrip() + "\n")
    print(f"wrote {OUT}")


if __name__ == "__main__":
    main()
