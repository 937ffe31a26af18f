"""A real toolkit as the CLIPBOARD owner: GTK 3 holds the UTF-8 text of FILE.

    python3 gtk_owner.py FILE

Prints "ready" once GTK owns the clipboard, and serves it until killed.
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    with open(sys.argv[1], "rb") as f:
        text = f.read().decode("utf-8")
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    clipboard.set_text(text, -1)

    def ready():
        print("ready", flush=True)
        return False

    GLib.idle_add(ready)
    Gtk.main()


main()
