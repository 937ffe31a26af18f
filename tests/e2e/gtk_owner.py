"""A real toolkit as the CLIPBOARD owner: GTK 3 holds the UTF-8 text of FILE.

    python3 gtk_owner.py FILE [focus]

Prints "ready" once GTK owns the clipboard, and serves it until killed.
With "focus", it first shows a window and takes the clipboard once that has
the keyboard focus, as a Wayland compositor requires of an owner (mutter
ignores a selection from any other client).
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

    def ready():
        print("ready", flush=True)
        return False

    if len(sys.argv) > 2 and sys.argv[2] == "focus":
        window = Gtk.Window(title="clipdump owner")
        owned = []

        def on_focus(*_):
            if not owned:
                owned.append(True)
                clipboard.set_text(text, -1)
                clipboard.store()
                GLib.idle_add(ready)
            return False

        window.connect("focus-in-event", on_focus)
        window.show_all()
    else:
        clipboard.set_text(text, -1)
        GLib.idle_add(ready)
    Gtk.main()


main()
