#!/usr/bin/python3
"""A GTK 4 window with one entry: `gtk4_text_host.py <text> <start> <end>` shows the text with the
characters from start to end selected (start = end: the caret there) and the entry focused. It
prints "ready <pid>" once its window is active with the entry focused, and ends when stdin closes.
"""
import os
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    text, start, end = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    loop = GLib.MainLoop()
    window = Gtk.Window(title="Velor GTK 4 text host")
    window.set_default_size(480, 120)
    entry = Gtk.Entry()
    entry.set_text(text)
    window.set_child(entry)
    window.connect("close-request", lambda *_: loop.quit() or False)
    window.present()
    announced = []

    def focused():
        # The entry hands its focus to the text widget inside it.
        widget = window.get_focus()
        return widget is not None and (widget == entry or widget.is_ancestor(entry))

    def settle():
        # Focusing selects the whole text: the selection comes after it.
        if not focused():
            entry.grab_focus()
            entry.select_region(start, end)
        if window.is_active() and focused() and not announced:
            entry.select_region(start, end)
            announced.append(True)
            print("ready %d" % os.getpid(), flush=True)
        return not announced

    GLib.timeout_add(50, settle)
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, lambda *_: loop.quit() or False)
    loop.run()


if __name__ == "__main__":
    main()
