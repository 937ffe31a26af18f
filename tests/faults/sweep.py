#!/usr/bin/env python3
"""Fails each system call that clipdump makes, one at a time, and checks the
promises after every run.

For each way a text comes (X11 in one value, X11 through INCR, Wayland ext
and wlr, Wayland into the memory file and with no memory file, no server
at all) and each way it goes
(a pipe, a regular file), one clean run, traced, gives every system call the
tool makes and how often. Then each call fails, through strace's fault
injection, at each of its occurrences (of one made more than 20 times: the
first 5, the last 5 and 10 between; every one with --every), with each errno
of ERRNOS that it can return, and each call that may block takes a SIGALRM
that the tool's own timer did not send. A preloaded shim (fault_shim.cpp)
fails each allocation in turn, and shortens each read, write, send, receive
and splice once. After each run:

  - status 0 or 255; 255 only with the message and its LF on standard
    error, and nothing on standard output; 0 with standard error empty;
  - standard output the whole text, or nothing, or, only where a call on
    standard output failed for good, a start of the text, with no output
    call after the one that failed;
  - the whole text (or 255, where the dynamic loader's own call was hit)
    where the failure is one that a retry mends (EINTR, EAGAIN, a short
    call) or that a call the tool can do without makes (OPTIONAL); the
    whole text alone after the signal;
  - no death by a signal, and an end within the run's bounds.

Run by the test command through CTest (label faults); alone:

    python3 tests/faults/sweep.py --build build [--every] [--jobs N]

It prints one line per broken point, with the command that shows it again,
and ends with a line such as
"faults: 4630 points (33 calls x their errnos) in 7 ways, into a pipe and a
file, 0 broken, 26 s on 8 workers".
"""

import argparse
import concurrent.futures
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

MESSAGE = b"Can't Open Clipboard.\n"

# What each call can really return, as the tool meets it: EINTR where it may
# block (not the sockets' sends and receives, which libxcb and libwayland
# make only on non-blocking sockets); EAGAIN for reads, writes, sends,
# receives and splices; ENOMEM where the kernel allocates; EMFILE and ENFILE
# where a descriptor is made; EIO for reads and writes; ENOSPC, EFBIG and
# EPIPE on the output; ECONNRESET and EPIPE on sockets; ENOSYS, EPERM and
# EINVAL where a filter or an older kernel refuses the call.
ERRNOS = {
    "read": ["EINTR", "EAGAIN", "EIO", "ECONNRESET"],
    "pread64": ["EINTR", "EAGAIN", "EIO", "ENOMEM"],
    "recvmsg": ["EAGAIN", "ECONNRESET", "ENOMEM"],
    "recvfrom": ["EAGAIN", "ECONNRESET"],
    "poll": ["EINTR", "ENOMEM", "EINVAL"],
    "connect": ["EINTR", "EAGAIN", "ECONNREFUSED", "EPERM"],
    "write": ["EINTR", "EAGAIN", "EIO", "ENOSPC", "EFBIG", "EPIPE"],
    "writev": ["EAGAIN", "EPIPE", "ECONNRESET"],
    "sendmsg": ["EAGAIN", "EPIPE", "ECONNRESET", "ENOMEM"],
    "splice": ["EINTR", "EAGAIN", "EIO", "ENOSPC", "EPIPE", "ENOSYS", "EPERM", "EINVAL"],
    "vmsplice": ["EINTR", "EAGAIN", "ENOMEM", "EPIPE", "ENOSYS", "EPERM", "EINVAL"],
    "sendfile": ["EINTR", "EAGAIN", "EIO", "ENOSPC", "EFBIG", "EPIPE", "ENOSYS", "EPERM", "EINVAL"],
    "copy_file_range": ["EINTR", "EIO", "ENOSPC", "EFBIG", "EXDEV", "ENOSYS", "EPERM", "EINVAL"],
    "mmap": ["ENOMEM", "EPERM", "EINVAL"],
    "munmap": ["EINVAL"],
    "mprotect": ["ENOMEM", "EACCES"],
    "memfd_create": ["ENOMEM", "EMFILE", "ENFILE", "ENOSYS", "EPERM", "EINVAL"],
    "ftruncate": ["EINTR", "EFBIG", "EPERM", "EINVAL"],
    "fallocate": ["EINTR", "ENOSPC", "EOPNOTSUPP", "ENOSYS", "EPERM"],
    "madvise": ["ENOMEM", "EINVAL", "EPERM"],
    "socket": ["ENOMEM", "EMFILE", "ENFILE", "EPERM"],
    "pipe2": ["EMFILE", "ENFILE", "ENOMEM"],
    "openat": ["EINTR", "ENOMEM", "EMFILE", "ENFILE", "EACCES"],
    "fcntl": ["EMFILE", "EPERM", "EINVAL"],
    "dup2": ["EINTR", "EBUSY"],
    "setitimer": ["EINVAL", "EPERM", "ENOSYS"],
    "rt_sigaction": ["EINVAL", "EPERM"],
    "rt_sigprocmask": ["EINVAL", "EPERM"],
    "setsockopt": ["ENOMEM", "EPERM", "EINVAL"],
    "shutdown": ["ENOTCONN", "EPERM"],
    "newfstatat": ["EACCES", "ENOMEM", "EPERM"],
    "prlimit64": ["EPERM", "ENOSYS"],
    "getrandom": ["EINTR", "ENOSYS", "EPERM"],
    "uname": ["EPERM"],
    "access": ["EACCES", "EPERM"],
    "prctl": ["EINVAL", "EPERM"],
    "ioctl": ["EINVAL", "ENOTTY"],
}

# The calls that may block, which a SIGALRM not of the tool's own timer may
# land in.
BLOCKING = {"read", "recvmsg", "recvfrom", "poll", "connect", "write", "writev", "sendmsg", "splice",
            "vmsplice", "sendfile", "copy_file_range", "pread64"}

# Failures that the tool retries, and that must change nothing.
RETRIED = {"EINTR", "EAGAIN"}

# Calls that the tool can do without, whose failure must change nothing:
# the memory file (the heap serves), the fast ways out (the plain way
# serves), memory made ahead or given back, the count of what a pipe
# holds, the watchdog's timer and handler, the limits read, the signals
# set, and the look for a compositor's bridge.
OPTIONAL = {"memfd_create", "fallocate", "madvise", "setitimer", "rt_sigaction", "rt_sigprocmask",
            "prlimit64", "readlinkat", "ioctl"}
# The fast ways out, and their refusals, which the plain way serves.
FAST_WAYS = {"splice", "vmsplice", "sendfile", "copy_file_range"}
REFUSALS = {"ENOSYS", "EPERM", "EINVAL", "EXDEV", "EOPNOTSUPP"}

# The calls that write standard output, and which of their arguments is the
# descriptor written.
OUTPUT_CALLS = {"write": 0, "writev": 0, "splice": 2, "vmsplice": 0, "sendfile": 0, "copy_file_range": 2}
# The read of the held copy, once the clipboard is closed, which ends the
# output where it fails for good, as a failed write does.
COPY_READ = "pread64"

# The calls that the way out makes or sees, which a file as standard
# output changes: all the others are the same into a pipe.
OUTPUT_SIDE = set(OUTPUT_CALLS) | {COPY_READ, "newfstatat", "fcntl", "fallocate", "madvise", "munmap",
                                   "close", "poll"}

# 10 s for the owner's first answer, 3 s for a stall, the watchdog's 0.25 s,
# and a second for strace and a loaded machine.
RUN_BOUND = 10 + 3 + 0.25 + 1.0

TEXT_BYTES = 3 << 20

# The address space of a way that limits it: room for the text many times.
ADDRESS_SPACE = 16 << 30

TIMES = []  # each point's time, where --slowest asks for them


def sample_text(size):
    """Printable lines, none alike for long, so that a misplaced piece shows."""
    out = bytearray()
    line = 0
    while len(out) < size:
        out += b"%08d the quick brown fox jumps over the lazy dog %d\n" % (line, line * 7919 % 10007)
        line += 1
    return bytes(out[:size])


class Way:
    """A way a text comes: the environment that names its server, the text
    its owner holds, whether the memory file is refused, and whether the
    address space is limited (so that a long text goes into the memory file
    rather than a block of its own)."""

    def __init__(self, name, kind, env, text, refuse_memfd=False, limit_address_space=False):
        self.name = name
        self.kind = kind  # x11, wayland, none
        self.env = env
        self.text = text
        self.refuse_memfd = refuse_memfd
        self.limit_address_space = limit_address_space


class Worker:
    """The servers and owners of one worker, which no other run disturbs."""

    def __init__(self, args, number):
        self.args = args
        self.folder = tempfile.mkdtemp(prefix="clipdump-faults-%d-" % number)
        self.processes = []
        self.fixtures = []
        self.ways = {}

    def fixture(self, script, name, *extra):
        folder = os.path.join(self.folder, name)
        subprocess.run(["sh", os.path.join(self.args.e2e_source, script), "start", folder] + list(extra),
                       check=True, stdout=subprocess.DEVNULL)
        self.fixtures.append((script, folder))
        return folder

    def owner(self, argv, env):
        process = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   restore_signals=False)
        self.processes.append(process)
        line = process.stdout.readline()
        if not line.startswith(b"ready"):
            raise RuntimeError("owner did not start: %s" % argv)

    def start(self, text):
        base = {"PATH": "/usr/bin:/bin"}
        text_file = os.path.join(self.folder, "text")
        with open(text_file, "wb") as f:
            f.write(text)
        e2e = self.args.e2e_build
        displays = {}
        for name, mode in (("x11-value", "text"), ("x11-incr", "incr")):
            folder = self.fixture("xvfb_fixture.sh", name)
            display = open(os.path.join(folder, "display")).read().strip()
            displays[name] = display
            env = dict(base, DISPLAY=display)
            argv = [os.path.join(e2e, "clipdump_test_owner"), mode, text_file]
            if mode == "incr":
                argv.append(str(1 << 20))
            self.owner(argv, env)
            self.ways[name] = Way(name, "x11", env, text)
        for protocol in ("ext", "wlr"):
            folder = self.fixture("compositor_fixture.sh", "wayland-" + protocol, "test-" + protocol,
                                  os.path.join(e2e, "clipdump_test_compositor"))
            runtime = open(os.path.join(folder, "runtime_dir")).read().strip()
            socket = open(os.path.join(folder, "wayland_display")).read().strip()
            env = dict(base, XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY=socket)
            self.owner([os.path.join(e2e, "clipdump_wayland_owner"), "text", text_file],
                       dict(env, CLIPDUMP_OWNER_PROTOCOL=protocol))
            self.ways["wayland-" + protocol] = Way("wayland-" + protocol, "wayland", env, text)
            if protocol == "ext" and not self.args.sanitized:
                # The sanitizers' runtime needs the address space unlimited.
                self.ways["wayland-file"] = Way("wayland-file", "wayland", env, text, limit_address_space=True)
                self.ways["wayland-heap"] = Way("wayland-heap", "wayland", env, text, refuse_memfd=True,
                                                limit_address_space=True)
            if protocol == "ext":
                # With an X display beside it, as on a desktop: the look for
                # the compositor's bridge (its process, the pipe, /proc) is
                # made, and finds an application's offer.
                self.ways["wayland-display"] = Way("wayland-display", "wayland",
                                                   dict(env, DISPLAY=displays["x11-value"]), text)
        self.ways["none"] = Way("none", "none", dict(base, DISPLAY=":65000", WAYLAND_DISPLAY="/nonexistent"),
                                text)
        self.listed = self.listing()

    def runtime_folders(self):
        return sorted({way.env["XDG_RUNTIME_DIR"] for way in self.ways.values() if "XDG_RUNTIME_DIR" in way.env})

    def listing(self):
        return {folder: sorted(os.listdir(folder)) for folder in self.runtime_folders()}

    def left_as_it_was(self, args):
        """What the runs left behind: a clipboard whose owner no longer
        gives its text whole, a file in a compositor's runtime folder."""
        wrong = []
        for way in self.ways.values():
            if way.kind == "none":
                continue
            status, out, err, _ = run(args, self, way, "pipe", os.path.join(self.folder, "after.log"))
            if (status, out, err) != (0, way.text, b""):
                wrong.append("BROKEN %s: after the runs, the clipboard no longer gives its text whole "
                             "(status %s, %d bytes)" % (way.name, status, len(out)))
        if self.listing() != self.listed:
            wrong.append("BROKEN: the runs left files in a runtime folder: %s, before: %s" %
                         (self.listing(), self.listed))
        return wrong

    def stop(self):
        for process in self.processes:
            process.kill()
            process.wait()
        for script, folder in reversed(self.fixtures):
            subprocess.run(["sh", os.path.join(self.args.e2e_source, script), "stop", folder],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.folder, ignore_errors=True)


def strace_command(args, way, log, trace, injections, shim=None):
    command = [args.strace, "-f", "-qq", "-o", log]
    # The shim for the tool alone, not for strace.
    if shim is not None:
        command += ["-E", "LD_PRELOAD=" + args.shim, "-E", "CLIPDUMP_SHIM=" + shim]
    if trace:
        # Only the calls traced stop the tool; but a signal is injected only
        # where every call stops it.
        if not any(":signal=" in injection for injection in injections):
            command.append("--seccomp-bpf")
        command += ["-e", "trace=" + ",".join(sorted(trace))]
    if way.refuse_memfd:
        injections = injections + ["memfd_create:error=ENOSYS"]
    for injection in injections:
        command += ["-e", "inject=" + injection]
    return command + ["--", args.tool]


def run(args, worker, way, output, log, trace=None, injections=(), shim=None):
    """One run: its status, its standard output and error, and its time.
    With `shim`, a setting of the preloaded fault shim, and no strace but
    where a way refuses the memory file."""
    out_file = os.path.join(worker.folder, "out") if output == "file" else None
    if shim is None or way.refuse_memfd:
        command = strace_command(args, way, log, trace, list(injections), shim)
    else:
        command = [args.tool]
    started = time.monotonic()
    out_target = open(out_file, "wb") if out_file else subprocess.PIPE
    try:
        env = dict(way.env, ASAN_OPTIONS="detect_leaks=0") if args.sanitized else dict(way.env)
        if shim is not None and command[0] == args.tool:
            env.update(LD_PRELOAD=args.shim, CLIPDUMP_SHIM=shim)
        limit = (lambda: resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))
                 if way.limit_address_space else None)
        result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=out_target,
                                stderr=subprocess.PIPE, timeout=30, preexec_fn=limit)
        status, out, err = result.returncode, result.stdout, result.stderr
    except subprocess.TimeoutExpired as timeout:
        status, out, err = "hung", timeout.stdout or b"", timeout.stderr or b""
    finally:
        if out_file:
            out_target.close()
    seconds = time.monotonic() - started
    if out_file:
        with open(out_file, "rb") as f:
            out = f.read()
        os.unlink(out_file)
    return status, out, err, seconds


LINE = re.compile(r"^\d+\s+(\w+)\((.*)$")


def traced_calls(log):
    """Each call of a strace log, in order: its name, its arguments and
    what follows them, and the whole line."""
    with open(log) as f:
        for line in f:
            match = LINE.match(line)
            if match:
                yield match.group(1), match.group(2), line


def calls_made(log):
    """Each call of the tool's own and how often it made it, from a full
    trace: the dynamic loader's calls before main are not the tool's."""
    counts = {}
    before_main = {}
    in_main = False
    for call, arguments, _ in traced_calls(log):
        if not in_main and call == "fcntl" and arguments.startswith("0, F_GETFD"):
            in_main = True
            before_main = dict(counts)
        counts[call] = counts.get(call, 0) + 1
    return counts, before_main


def occurrences(first, last, every):
    """Of occurrences first..last: all, or of more than 20, the first 5, the
    last 5 and 10 between."""
    count = last - first + 1
    if every or count <= 20:
        return list(range(first, last + 1))
    chosen = set(range(first, first + 5)) | set(range(last - 4, last + 1))
    step = (count - 10) / 11
    chosen |= {first + 5 + round(step * (i + 1)) for i in range(10)}
    return sorted(chosen)


def output_fd_of(call, arguments):
    index = OUTPUT_CALLS.get(call)
    if index is None:
        return None
    parts = arguments.split(", ")
    return parts[index] if index < len(parts) else None


def read_injected(log):
    """Where the injected failure landed (standard output, standard error,
    the held copy, or None for elsewhere), and whether any output call
    followed it on standard output."""
    landed = None
    injected = False
    output_after = False
    output_seen = False
    for call, arguments, line in traced_calls(log):
        fd = output_fd_of(call, arguments)
        if not injected:
            output_seen = output_seen or fd == "1"
            if "(INJECTED)" in line:
                injected = True
                if fd in ("1", "2"):
                    landed = "out" if fd == "1" else "err"
                elif call == COPY_READ and output_seen:
                    landed = "copy"
        elif fd == "1":
            output_after = True
    return landed, output_after


def judge(way, point, status, out, err, seconds, landed, output_after):
    """What broke, or "" where the promises held."""
    call, fault = point
    retried = fault in RETRIED or fault == "SIGALRM"
    text = way.text
    if status == "hung":
        return "hung past 30 s"
    if isinstance(status, int) and status < 0:
        return "killed by signal %d" % -status
    if status not in (0, 255):
        return "status %s" % status
    if seconds > RUN_BOUND:
        return "took %.2f s" % seconds
    if status == 255:
        # Only a message whose own write failed for good may be missing.
        if err != MESSAGE and not (landed == "err" and not retried and MESSAGE.startswith(err)):
            return "255 with standard error %r" % err[:80]
        if out:
            return "255 with %d bytes out" % len(out)
        outcome = "refused"
    else:
        if err:
            return "0 with standard error %r" % err[:80]
        if out == text:
            outcome = "whole"
        elif not out:
            outcome = "nothing"
        elif text.startswith(out):
            outcome = "start"
        else:
            return "%d bytes that are no start of the text" % len(out)
    if way.kind == "none":
        return "" if outcome == "refused" else "not refused where nothing is reachable: " + outcome
    refused_fast_way = call in FAST_WAYS and fault in REFUSALS
    on_output = landed in ("out", "copy") and not retried and not refused_fast_way
    if outcome == "start":
        if not on_output:
            return "a start of the text (%d bytes) where no output failed for good" % len(out)
        if output_after:
            return "an output call after the one that failed"
        return ""
    if on_output and output_after:
        return "an output call after the one that failed"
    must_be_whole = retried or call in OPTIONAL or refused_fast_way
    if must_be_whole and outcome == "nothing":
        return "nothing, where the failure changes nothing"
    # A signal fails no call by itself: nothing but the whole text will do.
    # (An interrupted call may fail inside the dynamic loader, as it loads
    # libwayland, which is no clipboard reached: 255 is its due there.)
    if fault == "SIGALRM" and outcome != "whole":
        return "%s, where a signal not of the tool's own timer came" % outcome
    return ""


def plan(args, worker):
    """The points of every way and output, from their clean runs."""
    points = []
    failures = []
    for way in worker.ways.values():
        for output in ("pipe", "file"):
            log = os.path.join(worker.folder, "clean.log")
            status, out, err, seconds = run(args, worker, way, output, log)
            expected = (255, b"", MESSAGE) if way.kind == "none" else (0, way.text, b"")
            if (status, out, err) != expected:
                failures.append("%s %s: the clean run failed: status %s, %d bytes out, err %r" %
                                (way.name, output, status, len(out), err[:80]))
                continue
            counts, before_main = calls_made(log)
            for call, count in sorted(counts.items()):
                # Into a file, the calls that a way out makes.
                if output == "file" and call not in OUTPUT_SIDE:
                    continue
                faults = list(ERRNOS.get(call, []))
                if call in BLOCKING:
                    faults.append("SIGALRM")
                if way.refuse_memfd and call == "memfd_create":
                    continue
                first = before_main.get(call, 0) + 1
                if first > count:
                    continue
                for when in occurrences(first, count, args.every):
                    for fault in faults:
                        points.append((way.name, output, call, fault, when))
    return points, failures


def shim_plan(args, worker):
    """The shim's points: each allocation failed, each read, write, send,
    receive and splice shortened, from a clean run's counts."""
    points = []
    for way in worker.ways.values():
        if way.kind == "none":
            continue
        for output in ("pipe", "file"):
            counts_file = os.path.join(worker.folder, "counts")
            status, out, err, _ = run(args, worker, way, output, os.path.join(worker.folder, "clean.log"),
                                      shim="count=" + counts_file)
            if (status, out, err) != (0, way.text, b"") or not os.path.exists(counts_file):
                continue
            with open(counts_file) as f:
                counts = {kind: int(count) for kind, count in (line.split() for line in f)}
            os.unlink(counts_file)
            for kind, count in sorted(counts.items()):
                if output == "file" and kind not in ("write", "splice", "sendfile", "copy_file_range", "pread"):
                    continue
                for when in occurrences(1, count, args.every) if count else []:
                    fault = "ENOMEM" if kind == "malloc" else "short"
                    points.append((way.name, output, "shim:" + kind, fault, when))
    return points


def injection_of(call, fault, when):
    if fault == "SIGALRM":
        return "%s:signal=SIGALRM:when=%d" % (call, when)
    return "%s:error=%s:when=%d" % (call, fault, when)


def run_point(args, worker, point, number):
    way_name, output, call, fault, when = point
    way = worker.ways[way_name]
    log = os.path.join(worker.folder, "point-%d.log" % number)
    if call.startswith("shim:"):
        kind = call[5:]
        shim = "malloc=%d" % when if kind == "malloc" else "short=%s:%d" % (kind, when)
        status, out, err, seconds = run(args, worker, way, output, log, shim=shim)
        # A shortened call moves its bytes all the same: the text comes whole.
        broken = judge(way, (call, "SIGALRM" if fault == "short" else fault), status, out, err, seconds, None,
                       False)
        if os.path.exists(log):
            os.unlink(log)
        if not broken:
            return ""
        return "BROKEN %s into a %s: %s %s at occurrence %d: %s\n    again: env -i %s LD_PRELOAD=%s " \
            "CLIPDUMP_SHIM=%s %s%s" % (way_name, output, kind, fault, when, broken,
                                       " ".join("%s=%s" % item for item in sorted(way.env.items())), args.shim,
                                       shim, args.tool, " > FILE" if output == "file" else "")
    trace = {call} | set(OUTPUT_CALLS)
    status, out, err, seconds = run(args, worker, way, output, log, trace, [injection_of(call, fault, when)])
    landed, output_after = read_injected(log)
    broken = judge(way, (call, fault), status, out, err, seconds, landed, output_after)
    os.unlink(log)
    if args.slowest:
        TIMES.append((seconds, point))
    if not broken:
        return ""
    again = " ".join("%s=%s" % item for item in sorted(way.env.items()))
    command = " ".join(strace_command(args, way, "/dev/stderr", trace, [injection_of(call, fault, when)]))
    return "BROKEN %s into a %s: %s %s at occurrence %d: %s\n    again: env -i %s %s%s" % (
        way_name, output, call, fault, when, broken, again, command, " > FILE" if output == "file" else "")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the build folder (the dev or asan preset's)")
    parser.add_argument("--jobs", type=int, default=min(8, len(os.sched_getaffinity(0))),
                        help="runs side by side, each on servers of its own (default: the cores, 8 at most)")
    parser.add_argument("--every", action="store_true", help="every occurrence of every call")
    parser.add_argument("--bytes", type=int, default=TEXT_BYTES, help="the text's size")
    parser.add_argument("--calls", default="", help="only these calls (comma-separated)")
    parser.add_argument("--slowest", type=int, default=0, help="list the N slowest points")
    parser.add_argument("--ways", default="", help="only these ways (comma-separated)")
    args = parser.parse_args()
    args.tool = os.path.abspath(os.path.join(args.build, "clipdump"))
    args.e2e_build = os.path.abspath(os.path.join(args.build, "tests", "e2e"))
    args.e2e_source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e")
    args.strace = shutil.which("strace")
    args.shim = os.path.join(args.build, "tests", "faults", "libclipdump_fault_shim.so")
    # Under AddressSanitizer: its runtime's own mappings, whose failure
    # stops the sanitizer itself, are left out, and LeakSanitizer, which
    # cannot run under a tracer, is off.
    args.sanitized = subprocess.run(["grep", "-q", "__asan_init", args.tool]).returncode == 0
    if args.sanitized:
        for call in ("mmap", "munmap", "mprotect", "madvise"):
            ERRNOS.pop(call, None)
    # The shim takes the C library's allocator, which the sanitizers'
    # runtime takes too.
    if args.sanitized or not os.path.exists(args.shim):
        args.shim = None
    if args.strace is None:
        print("faults: strace is not installed")
        return 1
    probe = subprocess.run([args.strace, "-qq", "-o", "/dev/null", "/bin/true"], stderr=subprocess.PIPE)
    if probe.returncode != 0:
        line = "faults: NOT TESTED: strace cannot trace here (%s)" % probe.stderr.decode().strip()[:120]
        print(line)
        note(args, line)
        return 0
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)  # inherited by the owners, as a real owner's would be
    started = time.monotonic()
    text = sample_text(args.bytes)
    jobs = max(1, args.jobs)
    workers = [Worker(args, n) for n in range(jobs)]
    try:
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            list(pool.map(lambda worker: worker.start(text), workers))
        points, broken = plan(args, workers[0])
        if args.shim:
            points += shim_plan(args, workers[0])
        if args.calls:
            points = [p for p in points if p[2] in args.calls.split(",")]
        if args.ways:
            points = [p for p in points if p[0] in args.ways.split(",")]
        calls = {point[2] for point in points}
        ways = {point[0] for point in points}
        # A worker's servers serve one run at a time: each worker takes
        # every jobs-th point, in a thread of its own.
        def work(number):
            return [run_point(args, workers[number], point, n)
                    for n, point in enumerate(points) if n % jobs == number]

        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            for results in pool.map(work, range(jobs)):
                broken += [line for line in results if line]
        for worker in workers:
            broken += worker.left_as_it_was(args)
    finally:
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            list(pool.map(Worker.stop, workers))
    for line in broken:
        print(line)
    for seconds, point in sorted(TIMES, reverse=True)[:args.slowest]:
        print("%.2f s: %s" % (seconds, point))
    line = "faults: %d points (%d calls x their errnos) in %d ways, into a pipe and a file, %d broken, " \
        "%.0f s on %d workers" % (
        len(points), len(calls), len(ways), len(broken), time.monotonic() - started, jobs)
    print(line)
    note(args, line)
    return 1 if broken else 0


def note(args, line):
    """The closing line, for the test command's summary, where
    CLIPDUMP_FAULTS_DIR names a folder: in a file named for the build."""
    folder = os.environ.get("CLIPDUMP_FAULTS_DIR")
    if folder:
        with open(os.path.join(folder, os.path.basename(os.path.abspath(args.build))), "w") as f:
            f.write(line + "\n")


if __name__ == "__main__":
    sys.exit(main())
