#!/usr/bin/env python3
"""The console ended by a signal lets its port go and ends by that signal.

Ctrl+C in a terminal (SIGINT), Ctrl+\\ (SIGQUIT), SIGTERM (the demonstration's own end, a
service manager) and SIGHUP (a logout, a closed terminal) end the console from outside. Each must close the port, so
that its lock file in /run/lock goes with it, write to the log that it was ended by the signal
(and what it left running), and then end by the same signal, so that the
caller sees how it ended; it leaves no core file (SIGQUIT's default action writes one). The question about a running laser is not asked: nobody is at the
window to answer it. A signal that the console was started with ignored (nohup) stays ignored.

A stop command that the operator has asked for just before the signal (the laser's and the TEC's
buttons clicked while both run) is the operator's last word: it still goes out, each after the
pause the device asks for, and nothing else does; the log says which stop commands went out and
that their result was not read, and no longer that those outputs were left running.

Each case runs the real Drivant executable on the offscreen platform, in a working folder of its
own with the sample configuration, its own settings store and runtime folder, against the
device simulator on a pseudo-terminal. It waits until the console polls the device, sends the
signal and checks how the console ended and what it left. The case with the clicks runs it on
an X server of its own instead (Xvfb with its own cookie), finds the two buttons by their colour
and clicks them through the XTEST extension (libXtst).

usage: signal_ends.py --build BUILD_DIR [--source SOURCE_DIR]
"""

import ctypes
import ctypes.util
import os
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from consolerun import ConsoleRun, arguments  # noqa: E402
from xsession import (END_S, START_S, ClientMessage, Results, Xvfb, connection,  # noqa: E402
                      console_windows, wait_until)

ENDING = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)

# The running bit (0x0002) of each output's state register, as the simulator's log shows it read.
STATE_READ = {"laser": b"-> K0700:0002", "TEC": b"-> K0A1A:0002"}
# Each output running, from the simulator's start.
RUNNING = {"laser": ("--set", "0700=0002"), "TEC": ("--set", "0A1A=0002")}
# The stop commands of the sample laser driver's buttons (offCommand 0010).
STOPS = {"laser": b"P0700 0010", "TEC": b"P0A1A 0010"}
# The screen of the X server: the size of the one that ./drivant.sh run starts.
SCREEN = "1920x1080x24"
# A running output's button is checked, and a checked button is drawn in this colour
# (mainwindow.ui), as the bytes of a pixel of a 24-bit screen read in the server's order (blue,
# green, red, pad).
CHECKED_BUTTON = b"\x34\x66\x00"


def start(args, root, sim_args=(), ignored=()):
    """The console against the simulator in a folder of its own, on the offscreen platform,
    with the ending signals in ignored ignored from its start."""

    def dispositions():
        # However the check was started (a background job ignores SIGINT): the dispositions
        # the case wants.
        for number in ENDING:
            signal.signal(number, signal.SIG_IGN if number in ignored else signal.SIG_DFL)
        # Where the system writes core files into the working folder, one would be seen.
        _, hard = resource.getrlimit(resource.RLIMIT_CORE)
        resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))

    return ConsoleRun(args, root, ("WAYLAND_DISPLAY", "DISPLAY", "SESSION_MANAGER"),
                      {"QT_QPA_PLATFORM": "offscreen"}, sim_args, preexec_fn=dispositions)


def ended_by(args, number, sim_args=(), left_running=None, ignored=()):
    """Starts the console, waits for its polling (and for the given state register's running
    bit read back), sends the signal and checks the end."""
    root = tempfile.mkdtemp(prefix="drivant-signal-ends.")
    run = None
    try:
        run = start(args, root, sim_args, ignored)
        wait_until("polling in " + run.simlog, START_S, run.polled)
        if left_running:
            wait_until("the %s's state read" % left_running, START_S,
                       lambda: run.polled() and STATE_READ[left_running] in run.simulator_log())
        if os.path.isdir("/run/lock") and not os.path.exists(run.lock):
            raise AssertionError("no lock file %s for the open port" % run.lock)
        for skipped in ignored:
            # Ignored from the start: nothing happens, and the console polls on.
            os.kill(run.console.pid, skipped)
            before = len(run.simulator_log())
            wait_until("polling after the ignored %s" % signal.Signals(skipped).name, END_S,
                       lambda: run.polled(before))
        os.kill(run.console.pid, number)
        try:
            status = run.console.wait(END_S)
        except subprocess.TimeoutExpired:
            raise AssertionError("the console did not end within %d s" % END_S)
        name = signal.Signals(number).name
        if status != -number:
            raise AssertionError("the console ended with %s, not by %s:\n%s"
                                 % (status, name, run.output()))
        if os.path.exists(run.lock):
            raise AssertionError("the port's lock file %s is left" % run.lock)
        cores = [name for name in os.listdir(run.work) if name.startswith("core")]
        if cores:
            raise AssertionError("the console left a core file: %s" % cores)
        texts = [text.decode(errors="replace") for text in run.log_texts()]
        ended = "Drivant was ended by %s." % name
        if not any(text.startswith(ended) for text in texts):
            raise AssertionError("the log does not say %r:\n%s" % (ended, "\n".join(texts[-8:])))
        line = [text for text in texts if text.startswith(ended)][-1]
        if left_running and ("The %s was left running." % left_running) not in line:
            raise AssertionError("the log does not say the %s was left running: %r"
                                 % (left_running, line))
        if not left_running and "left running" in line:
            raise AssertionError("the log says something was left running: %r" % line)
        if not any(text.endswith(" is close!\n") for text in texts):
            raise AssertionError("the log does not name the port's close")
        run.check_no_fault_report()
    finally:
        if run:
            run.close()
        shutil.rmtree(root, ignore_errors=True)


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def checked_buttons(server):
    """The middles (x, y) of the checked buttons on the screen, left to right: the areas of the
    checked buttons' colour at least 40 pixels wide and 12 high, and wider than high (the bars of
    the controls are high and narrow)."""
    with connection(server) as (x, dpy):
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        width, height = (int(n) for n in SCREEN.split("x")[:2])
        image = x.XGetImage(dpy, x.XDefaultRootWindow(dpy), 0, 0, width, height, 0xFFFFFFFF,
                            2)  # ZPixmap
        if not image:
            raise AssertionError("the screen could not be read")
        row = image.contents.bytes_per_line
        if image.contents.bits_per_pixel != 32:
            raise AssertionError("a screen of %d bits a pixel" % image.contents.bits_per_pixel)
        data = ctypes.string_at(image.contents.data, row * height)
        x.XFree(image.contents.data)
        x.XFree(image)
    # Runs of at least 20 pixels of the colour, by row: (row, first, end).
    runs = []
    for found in re.finditer(b"(?:" + re.escape(CHECKED_BUTTON) + b".){20,}", data, re.DOTALL):
        start = found.start()
        if start % 4 == 0:
            first = start % row // 4
            runs.append((start // row, first, first + (found.end() - start) // 4))
    # Runs of the rows one below the other that overlap make one area: [top, bottom, left, right].
    areas = []
    for y, first, end in runs:
        for area in areas:
            if area[1] == y - 1 and first < area[3] and end > area[2]:
                area[1], area[2], area[3] = y, min(area[2], first), max(area[3], end)
                break
        else:
            areas.append([y, y, first, end])
    buttons = [((left + right) // 2, (top + bottom) // 2) for top, bottom, left, right in areas
               if right - left >= 40 and bottom - top + 1 >= 12
               and right - left > bottom - top + 1]
    return sorted(buttons)


def xtest():
    library = ctypes.util.find_library("Xtst")
    if not library:
        raise AssertionError("no libXtst to click with")
    lib = ctypes.CDLL(library)
    lib.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                         ctypes.c_int, ctypes.c_ulong]
    lib.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                         ctypes.c_ulong]
    return lib


def click(x, tst, dpy, where):
    tst.XTestFakeMotionEvent(dpy, -1, where[0], where[1], 0)
    tst.XTestFakeButtonEvent(dpy, 1, True, 0)
    tst.XTestFakeButtonEvent(dpy, 1, False, 0)
    x.XSync(dpy, False)


def pinged(x, dpy, window, stamp):
    """Sends the window a _NET_WM_PING and waits for its answer on the root window: the console
    answers it as it handles its events, in the order they came, so that the clicks sent before
    it have reached the console's buttons (the root's StructureNotify events are selected)."""
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.window = window
    event.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", False)
    event.format = 32
    ping = x.XInternAtom(dpy, b"_NET_WM_PING", False)
    event.data[0] = ping
    event.data[1] = stamp
    event.data[2] = window
    x.XSendEvent(dpy, window, False, 0, ctypes.byref(event))
    x.XFlush(dpy)
    deadline = time.monotonic() + END_S
    answer = ClientMessage()
    while time.monotonic() < deadline:
        if not x.XPending(dpy):
            select.select([x.XConnectionNumber(dpy)], [], [], 0.1)
            continue
        x.XNextEvent(dpy, ctypes.byref(answer))
        if answer.type == 33 and answer.data[0] == ping and answer.data[1] == stamp:
            return
    raise AssertionError("the console did not answer a ping within %d s" % END_S)


def stops_clicked_then_ended(args):
    """Laser and TEC running; the laser's button clicked, the TEC's 50 ms later and SIGTERM
    0.3 s after that, while the TEC's stop command waits for the pause after the laser's: both
    stop commands reach the device, in that order, and nothing else after the signal; the log
    names them as gone out with their result not read, and nothing as left running."""
    root = tempfile.mkdtemp(prefix="drivant-signal-ends.")
    server = Xvfb(SCREEN, root)
    run = None
    try:
        tst = xtest()
        run = ConsoleRun(args, root, ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "SESSION_MANAGER"),
                         {"DISPLAY": server.display, "XAUTHORITY": server.auth,
                          "QT_QPA_PLATFORM": "xcb"}, RUNNING["laser"] + RUNNING["TEC"])
        wait_until("polling in " + run.simlog, START_S, run.polled)
        wait_until("both states read", START_S,
                   lambda: run.polled() and all(read in run.simulator_log()
                                                for read in STATE_READ.values()))
        buttons = wait_until("the two buttons shown as running", START_S,
                             lambda: run.alive() and len(checked_buttons(server)) == 2
                             and checked_buttons(server))
        window = wait_until("the console's window", START_S, lambda: console_windows(server))[0]
        with connection(server) as (x, dpy):
            x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
            x.XPending.argtypes = [ctypes.c_void_p]
            x.XConnectionNumber.argtypes = [ctypes.c_void_p]
            x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(ClientMessage)]
            x.XFlush.argtypes = [ctypes.c_void_p]
            # The answer goes to the root window for the clients that select StructureNotify
            # there (or SubstructureRedirect, a window manager's), and SubstructureNotify for
            # others that send it so.
            x.XSelectInput(dpy, x.XDefaultRootWindow(dpy), (1 << 17) | (1 << 19))
            click(x, tst, dpy, buttons[0])
            time.sleep(0.05)
            click(x, tst, dpy, buttons[1])
            clicked = time.monotonic()
            pinged(x, dpy, window, 1)
            # Twice: the clicks and the first answer may have been handled in the same turn.
            pinged(x, dpy, window, 2)
        wait_until("the laser's stop command", END_S,
                   lambda: run.alive() and STOPS["laser"] in run.simulator_log())
        time.sleep(max(0.0, clicked + 0.3 - time.monotonic()))
        before = len(run.simulator_log())
        os.kill(run.console.pid, signal.SIGTERM)
        try:
            status = run.console.wait(END_S)
        except subprocess.TimeoutExpired:
            raise AssertionError("the console did not end within %d s" % END_S)
        if status != -signal.SIGTERM:
            raise AssertionError("the console ended with %s, not by SIGTERM:\n%s"
                                 % (status, run.output()))
        if os.path.exists(run.lock):
            raise AssertionError("the port's lock file %s is left" % run.lock)
        log = run.simulator_log()
        received = [line.split(b"<- ", 1)[1] for line in log.splitlines() if b"<- " in line]
        for name in ("laser", "TEC"):
            if STOPS[name] not in received:
                raise AssertionError("the %s's stop command never reached the device:\n%s"
                                     % (name, log[-2000:].decode(errors="replace")))
        if received.index(STOPS["laser"]) > received.index(STOPS["TEC"]):
            raise AssertionError("the TEC's stop command went out before the laser's")
        # After the signal: the command on its way at the time, if any, then only stop commands.
        after = [line.split(b"<- ", 1)[1] for line in log[before:].splitlines() if b"<- " in line]
        if after and after[0] not in STOPS.values():
            after = after[1:]
        if any(line not in STOPS.values() for line in after):
            raise AssertionError("after the signal the device received %s" % after)
        texts = [text.decode(errors="replace") for text in run.log_texts()]
        ended = [text for text in texts if text.startswith("Drivant was ended by SIGTERM.")]
        if not ended:
            raise AssertionError("the log does not say it was ended by SIGTERM:\n%s"
                                 % "\n".join(texts[-8:]))
        both = ("The stop commands P0700 0010 and P0A1A 0010 went out; their result was not "
                "read.")
        # The laser's stop command went out at once, and a poll may have read its result before
        # the signal: then only the TEC's is named.
        tec = "The stop command P0A1A 0010 went out; its result was not read."
        laser_read = re.search(rb"<- P0700 0010.*<- J0700.*-> K0700", log, re.DOTALL)
        if both not in ended[-1] and not (laser_read and tec in ended[-1]):
            raise AssertionError("the log does not name the stop commands gone out: %r"
                                 % ended[-1])
        if "left running" in ended[-1]:
            raise AssertionError("the log says something was left running: %r" % ended[-1])
        run.check_no_fault_report()
    finally:
        if run:
            run.close()
        server.close()
        shutil.rmtree(root, ignore_errors=True)


def main():
    args = arguments()

    results = Results("signal_ends")
    for number in ENDING:
        with results.case(signal.Signals(number).name):
            ended_by(args, number)
    with results.case("SIGTERM while the laser runs"):
        # Bit 0x0002 of the laser's state register: the laser runs.
        ended_by(args, signal.SIGTERM, sim_args=RUNNING["laser"], left_running="laser")
    with results.case("SIGTERM while the TEC runs"):
        ended_by(args, signal.SIGTERM, sim_args=RUNNING["TEC"], left_running="TEC")
    with results.case("SIGTERM after the laser's and the TEC's buttons were clicked"):
        stops_clicked_then_ended(args)
    with results.case("SIGHUP ignored from the start (nohup), then SIGTERM"):
        ended_by(args, signal.SIGTERM, ignored=(signal.SIGHUP,))
    return results.summary()


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
