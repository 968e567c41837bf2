#!/usr/bin/env python3
"""Start-up of the real program under Xvfb: the time from launch until the main
window is mapped, its peak memory, and whether the web engine started (it must
not: the browser window is not shown at start).

    bench/startup.py [path/to/linkgrab] [runs]

The map is seen as an X event on the root window, so nothing polls while the
program starts: a loop of xwininfo processes would itself take a core from
the program, and on a machine where starting a process is slow, add to the
figure. Needs Xvfb (package xvfb) and libX11."""

import ctypes
import ctypes.util
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class Display:
    """Just enough of Xlib to wait for a top-level window to be mapped."""

    def __init__(self, name):
        self.x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        self.display = self.x.XOpenDisplay(name.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {name}")
        self.x.XSelectInput(self.display, self.x.XDefaultRootWindow(self.display), SUBSTRUCTURE_NOTIFY_MASK)
        self.x.XFlush(self.display)

    def wait_for_map(self, title, since, timeout):
        """Seconds from `since` (time.monotonic()) until a window named `title`
        is mapped; None after `timeout` seconds."""
        event = (ctypes.c_long * 24)()  # XEvent is a union of 24 longs
        while time.monotonic() - since < timeout:
            if not self.x.XPending(self.display):
                select.select([self.x.XConnectionNumber(self.display)], [], [], 0.1)
                continue
            self.x.XNextEvent(self.display, event)
            # XMapEvent: int type, unsigned long serial, Bool send_event, Display *, Window event, Window window
            if event[0] & 0xFFFFFFFF == MAP_NOTIFY:
                name = ctypes.c_char_p()
                self.x.XFetchName(self.display, event[5], ctypes.byref(name))
                if name.value == title.encode():
                    return time.monotonic() - since
        return None


def descendants(pid):
    children = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            if parent == pid:
                children.append(int(entry))
    return children + [grandchild for child in children for grandchild in descendants(child)]


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/app/linkgrab")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    if not os.access(binary, os.X_OK):
        sys.exit(f"no program at {binary}")
    env = dict(os.environ, QT_QPA_PLATFORM="xcb")
    if os.getuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"  # the web engine refuses its sandbox as root

    workdir = tempfile.mkdtemp(prefix="linkgrab-startup-")
    read_end, write_end = os.pipe()
    # Xvfb picks a free display itself and writes its number once it accepts clients.
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        with os.fdopen(read_end) as number:
            env["DISPLAY"] = ":" + number.readline().strip()
        display = Display(env["DISPLAY"])
        total = 0
        engine_started = "no"
        for run in range(1, runs + 1):
            start = time.monotonic()
            program = subprocess.Popen([binary], cwd=workdir, env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                mapped = display.wait_for_map("Form1", start, 20)
                if mapped is None:
                    sys.exit(f"run {run}: the main window never appeared")
                ms = round(mapped * 1000)
                total += ms
                time.sleep(1)  # give a late start of the engine a chance to show
                engine = "no"
                for pid in descendants(program.pid):
                    with open(f"/proc/{pid}/comm") as comm:
                        if comm.read().startswith("QtWebEngine"):
                            engine = "yes"
                if engine == "yes":
                    engine_started = "yes"
                with open(f"/proc/{program.pid}/status") as status:
                    peak = next(line.split()[1] for line in status if line.startswith("VmHWM"))
                print(f"run {run}: main window viewable after {ms} ms; peak memory {peak} KiB; "
                      f"web engine processes: {engine}", flush=True)
            finally:
                program.kill()
                program.wait()
        print(f"mean: {total // runs} ms over {runs} runs; web engine started at start-up: {engine_started}")
    finally:
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
