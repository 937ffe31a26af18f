# An X server or a Wayland compositor that misbehaves on purpose, for the
# end-to-end tests of the limits on every wait.
#
#   hostile_server.py MODE DIR
#
# Listens on a socket of its own, writes its address to DIR/address and
# prints "ready": for an X11 mode, a DISPLAY (":N", on the abstract socket
# that libxcb tries first); for a Wayland mode, a WAYLAND_DISPLAY (a
# socket's path in DIR). Serves until it is killed. MODE:
#   x11-silent        accepts connections and never answers
#   x11-setup-stalls  sends the setup's header, announcing a long body, and
#                     then nothing
#   x11-late-setup    completes the setup 5 s late
#   x11-refuse        refuses the connection with a reason, as a server
#                     that wants authorization does
#   x11-reply-stalls  completes the setup, then answers the first request
#                     with a reply header announcing 4,000 more bytes that
#                     never come
#   x11-backlog       accepts no one: its listen backlog is full, so that
#                     connect() itself waits
#   wayland-silent    accepts connections and never answers
#   wayland-backlog   as x11-backlog
#   wayland-late-accept  as wayland-backlog for 2.5 s, then accepts every
#                     connection and never answers
#   wayland-flood     answers the first requests with wl_registry.global
#                     events without end, from a send buffer of 16 MiB,
#                     and never with the round trip's done
import os
import socket
import struct
import sys
import time

mode, folder = sys.argv[1], sys.argv[2]
x11 = mode.startswith("x11-")


def listen():
    """The listening socket and the address to print."""
    if not x11:
        path = os.path.join(folder, "hostile-wayland")
        if os.path.exists(path):
            os.unlink(path)
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(path)
        return server, path
    for number in range(4000, 5000):
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            server.bind("\0/tmp/.X11-unix/X%d" % number)
            return server, ":%d" % number
        except OSError:
            server.close()
    sys.exit("no free display number")


def fill_backlog(server):
    """Connections that are never accepted, until the next would wait."""
    held = []
    address = server.getsockname()
    while True:
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        client.setblocking(False)
        try:
            client.connect(address)
        except BlockingIOError:
            return held
        held.append(client)


def registry_globals():
    """Many wl_registry.global events for the registry, the client's
    first new object (2): name, interface, version."""
    events = b""
    for name in range(1, 1025):
        interface = b"wl_output\0"
        body = struct.pack("<II", name, len(interface)) + interface + b"\0" * (-len(interface) % 4)
        body += struct.pack("<I", 4)
        events += struct.pack("<II", 2, (8 + len(body)) << 16) + body
    return events


def flood(client):
    try:
        client.setsockopt(socket.SOL_SOCKET, 32, 16 << 20)  # SO_SNDBUFFORCE, as root
    except OSError:
        client.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 16 << 20)
    client.recv(4096)  # get_registry and sync
    events = registry_globals()
    try:
        while True:
            client.sendall(events)
    except OSError:
        pass  # the client has given up


def setup_reply():
    """A complete, successful setup: one screen, no vendor, no formats."""
    body = struct.pack("<IIIIHHBBBBBBBBI", 0, 0x00200000, 0x001FFFFF, 256, 0, 0xFFFF, 1, 0, 0, 0, 32, 32, 8, 255, 0)
    body += struct.pack("<IIIIIHHHHHHIBBBB", 0x100, 0x20, 0xFFFFFF, 0, 0, 320, 240, 80, 60, 1, 1, 0x21, 0, 0, 24, 0)
    return struct.pack("<BBHHH", 1, 0, 11, 0, len(body) // 4) + body


def serve(client):
    client.recv(4096)  # the setup request
    if mode == "x11-setup-stalls":
        client.sendall(struct.pack("<BBHHH", 1, 0, 11, 0, 1000))
    elif mode == "x11-late-setup":
        time.sleep(5)
        try:
            client.sendall(setup_reply())
        except OSError:
            pass  # the client has given up
    elif mode == "x11-refuse":
        reason = b"Authorization required, but no authorization protocol specified\n"
        padded = reason + b"\0" * (-len(reason) % 4)
        client.sendall(struct.pack("<BBHHH", 0, len(reason), 11, 0, len(padded) // 4) + padded)
    elif mode == "x11-reply-stalls":
        client.sendall(setup_reply())
        client.recv(4096)  # the first requests
        try:
            client.sendall(struct.pack("<BBHI", 1, 0, 1, 1000) + b"\0" * 24)
        except OSError:
            pass  # the client has given up


server, address = listen()
if mode.endswith("-backlog") or mode == "wayland-late-accept":
    server.listen(0)
    held = fill_backlog(server)
else:
    server.listen(16)
with open(os.path.join(folder, "address"), "w") as file:
    file.write(address + "\n")
print("ready", flush=True)
if mode == "wayland-late-accept":
    time.sleep(2.5)
clients = []
while True:
    if mode.endswith("-backlog"):
        time.sleep(3600)
        continue
    client, _ = server.accept()
    clients.append(client)  # held open, never closed
    if x11 and mode != "x11-silent":
        serve(client)
    elif mode == "wayland-flood":
        flood(client)
