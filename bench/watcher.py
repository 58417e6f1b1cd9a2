#!/usr/bin/python3
"""A stand-in status-notifier watcher for the footprint measurement.

Owns org.kde.StatusNotifierWatcher on the session bus it is given (by
DBUS_SESSION_BUS_ADDRESS), accepts registrations, and reads each item once
the way a panel does (GetAll on the item, then the whole menu layout), so the
item has a host and has been read before the quiet minute is measured.

Writes "ready" to standard output once it owns the name, and one line per
registration, "<sender> <service> <read-result>", to the file in argv[1].
"""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
PROPERTIES = "org.freedesktop.DBus.Properties"


class Watcher(dbus.service.Object):
    def __init__(self, bus, log_path):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.bus = bus
        self.log_path = log_path
        self.items = []

    def log(self, text):
        with open(self.log_path, "a") as out:
            out.write(text + "\n")

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        name, path = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
        self.items.append(name + path)
        self.StatusNotifierItemRegistered(name + path)
        GLib.idle_add(self.read_item, sender, name, path)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    def read_item(self, sender, name, path):
        result = "read"
        try:
            item = self.bus.get_object(name, path, introspect=False)
            props = item.GetAll(ITEM, dbus_interface=PROPERTIES, timeout=5)
            menu_path = props.get("Menu")
            if menu_path:
                menu = self.bus.get_object(name, menu_path, introspect=False)
                menu.GetLayout(0, -1, dbus.Array([], signature="s"),
                               dbus_interface="com.canonical.dbusmenu", timeout=5)
        except dbus.DBusException as error:
            result = "read-failed:" + error.get_dbus_name()
        self.log(f"{sender} {name}{path} {result}")
        return False

    def watcher_properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        props = self.watcher_properties()
        if interface != WATCHER or name not in props:
            raise dbus.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")
        return props[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.watcher_properties() if interface == WATCHER else {}


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus, sys.argv[1])
    name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
    watcher.StatusNotifierHostRegistered()
    print("ready", flush=True)
    loop = GLib.MainLoop()
    try:
        loop.run()
    except KeyboardInterrupt:
        pass
    del name


main()
