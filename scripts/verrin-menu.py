#!/usr/bin/python3
"""Shows the running demo launcher's status menu over the session bus and can
choose one of its commands: the menu without a panel.

Usage: scripts/verrin-menu.py [--build DIR] [--choose LABEL]

The bus is the one `make run` wrote to DIR/demo/bus-address (its private bus,
or the desktop's), else $DBUS_SESSION_BUS_ADDRESS. LABEL is matched without
regard to case, and a unique beginning is enough: "pause", "start", "full".
"""

import argparse
import os
import sys
import time

import dbus

ITEM_PREFIX = "org.kde.StatusNotifierItem-"
ITEM_PATH = "/org/ayatana/NotificationItem/messages_verrin"
MENU = "com.canonical.dbusmenu"
PROPERTIES = "org.freedesktop.DBus.Properties"


def bus_address(build):
    path = os.path.join(build, "demo", "bus-address")
    if os.path.exists(path):
        with open(path) as file:
            return file.read().strip()
    return os.environ.get("DBUS_SESSION_BUS_ADDRESS", "")


def launcher_items(bus, demo_bundle):
    """The launchers' items on the bus, the demo's own first."""
    driver = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
    found = []
    for name in driver.ListNames(dbus_interface="org.freedesktop.DBus"):
        if not name.startswith(ITEM_PREFIX):
            continue
        try:
            item = bus.get_object(name, ITEM_PATH, introspect=False)
            if item.Get("org.kde.StatusNotifierItem", "Id", dbus_interface=PROPERTIES) != "messages-verrin":
                continue
            pid = int(driver.GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus"))
            executable = os.path.realpath(f"/proc/{pid}/exe")
        except (dbus.DBusException, OSError):
            continue
        found.append((not executable.startswith(demo_bundle), str(name)))
    return [name for _, name in sorted(found)]


def shown(label):
    """The label as a menu shows it: "__" is a literal underscore, a lone "_" marks the access key."""
    return label.replace("__", "\0").replace("_", "").replace("\0", "_")


def entries(bus, name):
    menu = bus.get_object(name, "/MenuBar", introspect=False)
    _, (_, _, children) = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU)
    return menu, [(int(ident), dict(props)) for ident, props, _ in children]


def show(name, items):
    print(f"Messages Verrin ({name})")
    for ident, props in items:
        if props.get("type") == "separator":
            print("  " + "\u2500" * 30)
        elif props.get("enabled", True):
            print(f"  > {shown(props.get('label', ''))}")
        else:
            print(f"    {shown(props.get('label', ''))}")


def normalised(text):
    return shown(text).rstrip("\u2026.").strip().casefold()


def choose(menu, items, wanted):
    commands = [(i, p) for i, p in items if p.get("type") != "separator" and p.get("enabled", True)]
    exact = [c for c in commands if normalised(c[1].get("label", "")) == normalised(wanted)]
    matches = exact or [c for c in commands if normalised(c[1].get("label", "")).startswith(normalised(wanted))]
    if len(matches) != 1:
        labels = ", ".join(shown(p.get("label", "")) for _, p in commands)
        sys.exit(f"verrin-menu: {'no' if not matches else 'more than one'} command matches {wanted!r}; "
                 f"the commands are: {labels}")
    ident, props = matches[0]
    menu.Event(ident, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0), dbus_interface=MENU)
    print(f"Chose {shown(props.get('label', ''))}.\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--choose", metavar="LABEL")
    options = parser.parse_args()
    address = bus_address(options.build)
    if not address:
        sys.exit("verrin-menu: no session bus; start the launcher with `make run` first")
    try:
        bus = dbus.bus.BusConnection(address)
    except dbus.DBusException:
        sys.exit(f"verrin-menu: cannot reach the bus at {address}; is `make run` still running?")
    demo_bundle = os.path.realpath(os.path.join(options.build, "demo", "Messages Verrin.app"))
    names = launcher_items(bus, demo_bundle)
    if not names:
        sys.exit("verrin-menu: no Messages Verrin status item on the bus; is `make run` running?")
    menu, items = entries(bus, names[0])
    if options.choose:
        choose(menu, items, options.choose)
        # The command runs on the launcher's next loop turn; give it that turn.
        time.sleep(0.3)
        menu, items = entries(bus, names[0])
    show(names[0], items)


main()
