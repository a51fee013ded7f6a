#!/usr/bin/python3
"""A GTK 3 window with the text fields text delivery reads over AT-SPI: an entry, a text view, a
password entry and a button. Driven over stdin, one command a line; each command answers one line
on stdout ("ok ..." or "error ...").

    focus <entry|view|password|button>
    set <field> <JSON string>          the field's whole text
    select <field> <start> <end>       a selection in characters (start = end: the caret)
    text <field>                       answers "ok <JSON string>"
    stall <seconds>                    blocks the main loop (a host that does not answer)

It prints "ready <pid>" once its window is shown.
"""
import json
import os
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


class Host:
    def __init__(self):
        self.window = Gtk.Window(title="Velor text host")
        self.window.set_default_size(640, 400)
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
        self.entry = Gtk.Entry()
        self.view = Gtk.TextView()
        self.password = Gtk.Entry()
        self.password.set_visibility(False)
        self.button = Gtk.Button(label="Send")
        for widget in (self.entry, self.view, self.password, self.button):
            box.pack_start(widget, widget is self.view, True, 0)
        self.window.add(box)
        self.window.connect("destroy", Gtk.main_quit)
        self.window.show_all()
        self.window.present()
        self.fields = {"entry": self.entry, "view": self.view, "password": self.password, "button": self.button}
        GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, self.on_input)
        GLib.idle_add(self.announce)

    def announce(self):
        print("ready %d" % os.getpid(), flush=True)
        return False

    def reply(self, text):
        print(text, flush=True)

    def on_input(self, fd, condition):
        line = sys.stdin.readline()
        if not line:
            Gtk.main_quit()
            return False
        try:
            self.handle(line.rstrip("\n"))
        except Exception as error:  # noqa: BLE001 - every failure is answered
            self.reply("error %s" % error)
        return True

    def handle(self, line):
        command, _, rest = line.partition(" ")
        if command == "focus":
            widget = self.fields[rest]
            self.window.present()
            widget.grab_focus()
            self.reply("ok")
        elif command == "set":
            name, _, value = rest.partition(" ")
            text = json.loads(value)
            widget = self.fields[name]
            if isinstance(widget, Gtk.TextView):
                widget.get_buffer().set_text(text)
            else:
                widget.set_text(text)
            self.reply("ok")
        elif command == "select":
            name, start, end = rest.split(" ")
            widget = self.fields[name]
            start, end = int(start), int(end)
            if isinstance(widget, Gtk.TextView):
                buffer = widget.get_buffer()
                buffer.select_range(buffer.get_iter_at_offset(end), buffer.get_iter_at_offset(start))
            else:
                widget.select_region(start, end)
            self.reply("ok")
        elif command == "text":
            widget = self.fields[rest]
            if isinstance(widget, Gtk.TextView):
                buffer = widget.get_buffer()
                text = buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
            else:
                text = widget.get_text()
            self.reply("ok " + json.dumps(text))
        elif command == "stall":
            self.reply("ok")
            time.sleep(float(rest))
        else:
            self.reply("error unknown command")


if __name__ == "__main__":
    Host()
    Gtk.main()
