#!/usr/bin/env python3
"""A GTK 3 window that drags files out, as a file manager built with GTK does.

gtk_drag_source.py X Y ENTRY... FOLDER

Shows a small undecorated window at X, Y (its centre is where a press starts the drag), writes
FOLDER/ready once it is mapped, offers the entries as "text/uri-list" (an absolute path as GLib
makes its URI, as a GTK file manager does; anything else exactly as given),
and writes FOLDER/end.json when a drag ends: whether it failed and why. GTK finds the drop
target itself, as it would on a desktop. Exits after two minutes.
"""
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


def main():
    x, y = int(sys.argv[1]), int(sys.argv[2])
    folder = sys.argv[-1]
    uris = [GLib.filename_to_uri(e) if e.startswith("/") else e for e in sys.argv[3:-1]]

    window = Gtk.Window(type=Gtk.WindowType.POPUP)
    window.move(x, y)
    window.set_default_size(60, 60)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="files"))
    window.add(box)

    targets = [Gtk.TargetEntry.new("text/uri-list", 0, 0)]
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, targets, Gdk.DragAction.COPY)
    result = {"failed": None}

    def data_get(widget, context, data, info, time):
        data.set_uris(uris)

    def failed(widget, context, reason):
        result["failed"] = reason.value_nick
        return True  # no animation back to the window

    def ended(widget, context):
        write(folder, "end.json", json.dumps(result))

    box.connect("drag-data-get", data_get)
    box.connect("drag-failed", failed)
    box.connect("drag-end", ended)
    window.connect("map-event", lambda *a: write(folder, "ready", "1") or False)
    window.show_all()
    GLib.timeout_add_seconds(120, Gtk.main_quit)
    Gtk.main()


if __name__ == "__main__":
    main()
