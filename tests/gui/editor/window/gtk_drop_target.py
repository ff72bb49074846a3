#!/usr/bin/env python3
"""A GTK 3 window that takes a drop of files, as a file manager or a DAW built with GTK does.

gtk_drop_target.py X Y WIDTH HEIGHT FOLDER

Shows an undecorated window at X, Y on the screen, writes FOLDER/ready once it is mapped,
FOLDER/over once a drag moved over it, and on the first drop of "text/uri-list" writes FOLDER/drop.json: the list's bytes as sent (base64), the
URIs as GTK reads them, and each one as GLib turns it into a file name (null when GLib refuses
it). Exits after the drop, or after two minutes without one.
"""
import base64
import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402


def write(folder, name, text):
    # Written beside and renamed, so the test never reads half a file.
    path = os.path.join(folder, name)
    with open(path + ".part", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".part", path)


def file_name(uri):
    try:
        return GLib.filename_from_uri(uri)[0]
    except GLib.Error:
        return None


def main():
    x, y, width, height = (int(v) for v in sys.argv[1:5])
    folder = sys.argv[5]

    window = Gtk.Window(type=Gtk.WindowType.POPUP)
    window.move(x, y)
    window.set_default_size(width, height)
    window.add(Gtk.Label(label="GTK drop target"))

    targets = [Gtk.TargetEntry.new("text/uri-list", Gtk.TargetFlags.OTHER_APP, 0)]
    window.drag_dest_set(Gtk.DestDefaults.ALL, targets, Gdk.DragAction.COPY)

    def received(widget, context, px, py, data, info, time):
        raw = data.get_data() or b""
        uris = list(data.get_uris() or [])
        write(
            folder,
            "drop.json",
            json.dumps(
                {
                    "raw": base64.b64encode(raw).decode("ascii"),
                    "uris": uris,
                    "files": [file_name(u) for u in uris],
                }
            ),
        )
        # Leaves once GTK has answered the source (XdndFinished), after this handler.
        GLib.idle_add(Gtk.main_quit)

    def motion(*args):
        if not os.path.exists(os.path.join(folder, "over")):
            write(folder, "over", "1")
        return False  # GTK's own answer (copy welcome) stands

    window.connect("drag-motion", motion)
    window.connect("drag-data-received", received)
    window.connect("map-event", lambda *a: write(folder, "ready", "1") or False)
    window.show_all()
    GLib.timeout_add_seconds(120, Gtk.main_quit)
    Gtk.main()


if __name__ == "__main__":
    main()
