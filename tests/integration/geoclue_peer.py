#!/usr/bin/python3
"""A scripted GeoClue 2 service on the session bus it is given (DBUS_SESSION_BUS_ADDRESS), for the
location tests: one client, which answers Start with one position, or refuses.

    geoclue_peer.py serve <latitude> <longitude>
    geoclue_peer.py refuse

It prints "ready" once it owns the name, then one line for each thing a client does to it:
"desktop <id>", "accuracy <level>", "start", "stop".
"""
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.GeoClue2.Manager">
    <method name="GetClient"><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.GeoClue2.Client">
    <method name="Start"/>
    <method name="Stop"/>
    <property name="DesktopId" type="s" access="readwrite"/>
    <property name="RequestedAccuracyLevel" type="u" access="readwrite"/>
    <signal name="LocationUpdated"><arg type="o"/><arg type="o"/></signal>
  </interface>
  <interface name="org.freedesktop.GeoClue2.Location">
    <property name="Latitude" type="d" access="read"/>
    <property name="Longitude" type="d" access="read"/>
  </interface>
</node>
"""
CLIENT = "/org/freedesktop/GeoClue2/Client/1"
LOCATION = "/org/freedesktop/GeoClue2/Location/1"


def main():
    mode = sys.argv[1]
    position = (float(sys.argv[2]), float(sys.argv[3])) if mode == "serve" else (0.0, 0.0)
    info = Gio.DBusNodeInfo.new_for_xml(XML)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def say(text):
        print(text, flush=True)

    def manager_call(connection, sender, path, interface, method, parameters, invocation):
        invocation.return_value(GLib.Variant("(o)", (CLIENT,)))

    def client_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "Start":
            say("start")
            if mode == "refuse":
                invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied", "not allowed")
                return
            invocation.return_value(None)
            connection.emit_signal(sender, CLIENT, interface, "LocationUpdated", GLib.Variant("(oo)", ("/", LOCATION)))
        else:
            say("stop")
            invocation.return_value(None)

    def client_set(connection, sender, path, interface, name, value):
        say(("desktop %s" if name == "DesktopId" else "accuracy %s") % value.unpack())
        return True

    def location_get(connection, sender, path, interface, name):
        return GLib.Variant("d", position[0] if name == "Latitude" else position[1])

    bus.register_object(CLIENT.rsplit("/", 2)[0] + "/Manager", info.interfaces[0], manager_call, None, None)
    bus.register_object(CLIENT, info.interfaces[1], client_call, None, client_set)
    bus.register_object(LOCATION, info.interfaces[2], None, location_get, None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, "org.freedesktop.GeoClue2", Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: say("ready"), lambda *_: loop.quit())
    GLib.io_add_watch(0, GLib.IO_HUP, lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
