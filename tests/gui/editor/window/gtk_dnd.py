#!/usr/bin/env python3
"""The other side of a drag and drop with the editor: a GTK 3 program, as a file manager or a DAW
built with GTK is. Each shows a small undecorated window, writes FOLDER/ready once it is mapped,
reports in files written whole into FOLDER, and exits after two minutes at most.

gtk_dnd.py target X Y WIDTH HEIGHT FOLDER
    Takes a drop of "text/uri-list" on a window at X, Y. Writes FOLDER/over once a drag moved over
    it and GTK's welcome has gone out to the source, and on the first drop FOLDER/drop.json: the list's bytes as sent (base64), the URIs as GTK
    reads them, and each one as GLib turns it into a file name (null when GLib refuses it). Exits
    after the drop.

gtk_dnd.py source X Y ENTRY... FOLDER
    Drags the entries out of a 60 x 60 window at X, Y (a press in it and a move start the drag) as
    "text/uri-list": an absolute path as GLib makes its URI, as a GTK file manager does, anything
    else exactly as given. GTK finds the drop target itself. Writes FOLDER/end.json when the drag
    ends: whether it failed and why.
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


def window_at(x, y, width, height, folder):
    window = Gtk.Window(type=Gtk.WindowType.POPUP)
    window.move(x, y)
    window.set_default_size(width, height)
    window.connect("map-event", lambda *a: write(folder, "ready", "1") or False)
    return window


def target(x, y, width, height, folder):
    window = window_at(x, y, width, height, folder)
    window.add(Gtk.Label(label="GTK drop target"))
    targets = [Gtk.TargetEntry.new("text/uri-list", Gtk.TargetFlags.OTHER_APP, 0)]
    window.drag_dest_set(Gtk.DestDefaults.ALL, targets, Gdk.DragAction.COPY)

    def welcomed():
        # Once GTK's answer to the move has gone out to the source: the source may drop now.
        Gdk.Display.get_default().flush()
        write(folder, "over", "1")
        return False

    def motion(*args):
        if not os.path.exists(os.path.join(folder, "over")):
            GLib.idle_add(welcomed)  # after GTK's own answer (copy welcome), which stands
        return False

    def received(widget, context, px, py, data, info, time):
        raw = data.get_data() or b""
        uris = list(data.get_uris() or [])
        report = {"raw": base64.b64encode(raw).decode("ascii"), "uris": uris, "files": [file_name(u) for u in uris]}
        write(folder, "drop.json", json.dumps(report))
        # Leaves once GTK has answered the source (XdndFinished), after this handler.
        GLib.idle_add(Gtk.main_quit)

    window.connect("drag-motion", motion)
    window.connect("drag-data-received", received)
    return window


def source(x, y, entries, folder):
    window = window_at(x, y, 60, 60, folder)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="files"))
    window.add(box)
    uris = [GLib.filename_to_uri(e) if e.startswith("/") else e for e in entries]
    targets = [Gtk.TargetEntry.new("text/uri-list", 0, 0)]
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, targets, Gdk.DragAction.COPY)
    result = {"failed": None}

    def failed(widget, context, reason):
        result["failed"] = reason.value_nick
        return True  # no animation back to the window

    box.connect("drag-data-get", lambda w, c, data, i, t: data.set_uris(uris))
    box.connect("drag-failed", failed)
    box.connect("drag-end", lambda *a: write(folder, "end.json", json.dumps(result)))
    return window


def main():
    mode, args, folder = sys.argv[1], sys.argv[2:-1], sys.argv[-1]
    if mode == "target":
        window = target(*(int(v) for v in args[:4]), folder)
    else:
        window = source(int(args[0]), int(args[1]), args[2:], folder)
    window.show_all()
    GLib.timeout_add_seconds(120, Gtk.main_quit)
    Gtk.main()


if __name__ == "__main__":
    main()
