"""Gives mutter's headless seat a keyboard, through mutter's own remote
desktop API on its session bus: one key pressed and released, in a session
that stays open, and so a keyboard that stays, until this is killed. A
window mapped from then on gets the keyboard focus.

    python3 mutter_keyboard.py

Prints "ready" once the key has been pressed.
"""
import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

SERVICE = "org.gnome.Mutter.RemoteDesktop"
LEFT_SHIFT = 42  # an evdev key code


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def call(path, interface, method, arguments=None, reply=None):
        return bus.call_sync(SERVICE, path, interface, method, arguments,
                             GLib.VariantType(reply) if reply else None,
                             Gio.DBusCallFlags.NONE, 10000, None)

    (session,) = call("/org/gnome/Mutter/RemoteDesktop", SERVICE, "CreateSession", reply="(o)").unpack()
    call(session, SERVICE + ".Session", "Start")
    for pressed in (True, False):
        call(session, SERVICE + ".Session", "NotifyKeyboardKeycode", GLib.Variant("(ub)", (LEFT_SHIFT, pressed)))
    print("ready", flush=True)
    GLib.MainLoop().run()


main()
