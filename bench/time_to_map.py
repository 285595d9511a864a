#!/usr/bin/python3
"""Starts a program and measures how long its window takes to appear.

Usage: time_to_map.py WIDTHxHEIGHT PROGRAM [ARGS...]

Runs PROGRAM under /usr/bin/time -v on $DISPLAY, which must have no window
manager, and waits for the first top-level window of that size to be mapped.
Then lets it settle, ends it, and prints "<milliseconds to map> <peak RSS kB>
<CPU milliseconds>" (the CPU time, user and system, covers the settling too).
"""

import ctypes
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import time

MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
TIMEOUT = 20.0
SETTLE = 0.5  # seconds for the first paint after the window appears

xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
xlib.XFlush.argtypes = [ctypes.c_void_p]
xlib.XConnectionNumber.argtypes = [ctypes.c_void_p]
xlib.XPending.argtypes = [ctypes.c_void_p]
xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
xlib.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7


def size_of(display, window):
    root = ctypes.c_ulong()
    x, y = ctypes.c_int(), ctypes.c_int()
    width, height, border, depth = (ctypes.c_uint() for _ in range(4))
    if not xlib.XGetGeometry(display, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                             ctypes.byref(width), ctypes.byref(height), ctypes.byref(border),
                             ctypes.byref(depth)):
        return None
    return width.value, height.value


def wait_for_map(display, size, deadline):
    """Returns once a top-level window of `size` is mapped."""
    event = ctypes.create_string_buffer(192)  # sizeof(XEvent)
    fd = xlib.XConnectionNumber(display)
    while True:
        while xlib.XPending(display):
            xlib.XNextEvent(display, event)
            kind = int.from_bytes(event.raw[0:4], sys.byteorder)
            # XMapEvent: type, serial, send_event, display, event, window, override_redirect
            window = int.from_bytes(event.raw[40:48], sys.byteorder)
            override = int.from_bytes(event.raw[48:52], sys.byteorder)
            if kind == MAP_NOTIFY and not override and size_of(display, window) == size:
                return
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise SystemExit("the window did not appear")
        select.select([fd], [], [], remaining)


def children_of(pid):
    with open(f"/proc/{pid}/task/{pid}/children") as f:
        return [int(child) for child in f.read().split()]


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    size = tuple(int(n) for n in argv[1].split("x"))
    display = xlib.XOpenDisplay(None)
    if not display:
        raise SystemExit("cannot open the display")
    xlib.XSelectInput(display, xlib.XDefaultRootWindow(display), SUBSTRUCTURE_NOTIFY_MASK)
    xlib.XFlush(display)

    with tempfile.NamedTemporaryFile("r") as report:
        start = time.monotonic()
        timer = subprocess.Popen(["/usr/bin/time", "-v", "-o", report.name] + argv[2:],
                                 stdout=subprocess.DEVNULL)
        try:
            wait_for_map(display, size, start + TIMEOUT)
            elapsed = time.monotonic() - start
            time.sleep(SETTLE)
        finally:
            for child in children_of(timer.pid):
                os.kill(child, signal.SIGTERM)
            timer.wait()
        usage = report.read()
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", usage).group(1)
    cpu = sum(float(re.search(rf"{kind} time \(seconds\): ([\d.]+)", usage).group(1))
              for kind in ("User", "System"))
    print(f"{elapsed * 1000:.1f} {peak} {cpu * 1000:.0f}")


if __name__ == "__main__":
    main(sys.argv)
