#!/usr/bin/python3
"""A GTK 3 window with the text fields text delivery reads over AT-SPI: an entry, a text view, a
password entry and a button. Driven over stdin, one command a line; each command answers one line
on stdout ("ok ..." or "error ...").

    focus <entry|view|password|button>
    set <field> <JSON string>          the field's whole text
    select <field> <start> <end>       a selection in characters (start = end: the caret)
    text <field>                       answers "ok <JSON string>"
    stall <seconds>                    blocks the main loop (a host that does not answer)
    own <JSON {type: base64 data}>     takes the CLIPBOARD with these targets (in this order)
    slow <type> <seconds>              answers that target of the clipboard this late
    clipboard                          answers "ok <JSON string>": the clipboard's text
    ignore-paste <0|1>                 the entry drops pastes (a field that ignores Ctrl+V)
    send-clears <0|1>                  Return in the entry empties it (a chat's input)
    caret <entry|view>                 answers "ok <offset>": the caret in characters
    changes                            answers "ok <JSON [[ns, text], ...]>": every change of the
                                       entry since the last "changes", stamped on CLOCK_MONOTONIC
                                       in nanoseconds (time.monotonic_ns()) as GTK reported it
    paint <rrggbb>                     fills the whole window with one colour; answers
                                       "ok <width> <height>" (the window's size) once it was drawn

It prints "ready <pid>" once its window is shown. An argument names the program (its window class).
"""
import base64
import json
import os
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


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
        self.owned = {}
        self.slow = {}
        self.ignore_paste = False
        self.entry.connect("paste-clipboard", self.on_paste)
        self.send_clears = False
        self.entry.connect("activate", self.on_activate)
        self.changes = []
        self.entry.connect("changed", self.on_entry_changed)
        self.window.connect("selection-get", self.on_selection_get)
        self.window.connect("selection-clear-event", self.on_selection_clear)
        GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, self.on_input)
        GLib.idle_add(self.announce)

    def on_paste(self, entry):
        if self.ignore_paste:
            entry.stop_emission_by_name("paste-clipboard")

    def on_activate(self, entry):
        if self.send_clears:
            entry.set_text("")

    def on_entry_changed(self, entry):
        self.changes.append([time.monotonic_ns(), entry.get_text()])

    def on_selection_get(self, widget, selection_data, info, time_):
        target = selection_data.get_target().name()
        if target in self.slow:
            time.sleep(self.slow[target])
        if target in self.owned:
            selection_data.set(selection_data.get_target(), 8, self.owned[target])

    def on_selection_clear(self, widget, event):
        self.owned = {}
        return False

    def announce(self):
        print("ready %d" % os.getpid(), flush=True)
        return False

    def painted(self):
        # A round trip: the server has drawn the frame before anyone hears of it.
        self.window.get_display().sync()
        width, height = self.window.get_size()
        self.reply("ok %d %d" % (width, height))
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
        elif command == "own":
            contents = json.loads(rest)
            clipboard = Gdk.Atom.intern("CLIPBOARD", False)
            Gtk.selection_clear_targets(self.window, clipboard)
            self.owned = {}
            for target, data in contents.items():
                self.owned[target] = base64.b64decode(data)
                Gtk.selection_add_target(self.window, clipboard, Gdk.Atom.intern(target, False), 0)
            if not Gtk.selection_owner_set(self.window, clipboard, Gtk.get_current_event_time()):
                self.reply("error not owner")
                return
            self.reply("ok")
        elif command == "slow":
            target, seconds = rest.split(" ")
            self.slow[target] = float(seconds)
            self.reply("ok")
        elif command == "clipboard":
            text = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()
            self.reply("ok " + json.dumps(text))
        elif command == "ignore-paste":
            self.ignore_paste = rest == "1"
            self.reply("ok")
        elif command == "send-clears":
            self.send_clears = rest == "1"
            self.reply("ok")
        elif command == "caret":
            widget = self.fields[rest]
            if isinstance(widget, Gtk.TextView):
                buffer = widget.get_buffer()
                self.reply("ok %d" % buffer.get_iter_at_mark(buffer.get_insert()).get_offset())
            else:
                self.reply("ok %d" % widget.get_position())
        elif command == "changes":
            changes, self.changes = self.changes, []
            self.reply("ok " + json.dumps(changes))
        elif command == "paint":
            # A plain box over the whole window, in the colour (CSS: no cairo needed here).
            css = Gtk.CssProvider()
            css.load_from_data(("* { background-color: #%s; background-image: none; }" % rest).encode())
            area = Gtk.Box()
            for widget in (self.window, area):
                widget.get_style_context().add_provider(css, Gtk.STYLE_PROVIDER_PRIORITY_USER)
            self.window.remove(self.window.get_child())
            self.window.add(area)
            area.show()
            clock = self.window.get_frame_clock()
            handler = []

            def painted(frame_clock):
                frame_clock.disconnect(handler[0])
                # Answered once the frame has gone to the X server.
                GLib.idle_add(self.painted)

            handler.append(clock.connect("after-paint", painted))
            self.window.queue_draw()
            self.window.present()
        elif command == "stall":
            self.reply("ok")
            time.sleep(float(rest))
        else:
            self.reply("error unknown command")


if __name__ == "__main__":
    if len(sys.argv) > 1:
        GLib.set_prgname(sys.argv[1])
        Gdk.set_program_class(sys.argv[1])
    Host()
    Gtk.main()
