#!/usr/bin/env python3
"""The console ends as if closed when another X client destroys its window.

A window manager, or a tool such as "xdotool windowkill", may destroy the console's window from
another connection to the X server (XDestroyWindow); the console's own connection stays. The
console must then take the road of a window closed by the operator and exit with status 0,
leaving what a close leaves: the polling ended, the port released, the settings and the log
written.

Each case runs the real Drivant executable on an X server of its own (Xvfb with its own cookie),
in a working folder of its own with the sample configuration, its own settings store and runtime
folder, against the device simulator on a pseudo-terminal. It waits until the console polls the
device, ends the window one way and checks how the console ended. The first case closes the
window as a window manager's close button does (WM_DELETE_WINDOW) and is the reference for the
second, which destroys the window. The third destroys it while the laser runs: the console asks
first, as at a close, and when the operator chooses to stay it shows a new window and polls on.

usage: window_destroyed.py --build BUILD_DIR [--source SOURCE_DIR]
"""

import ctypes.util
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from consolerun import ConsoleRun, arguments  # noqa: E402
from xsession import (END_S, POLL, START_S, Results, Xvfb, close_window,  # noqa: E402
                      console_windows, on_window, top_level_windows, wait_until,
                      with_console_window)

# The screen of the check's X server: the size of the one that ./drivant.sh run starts.
SCREEN = "1920x1080x24"


def destroy_window(x, dpy, window):
    """As a window manager or "xdotool windowkill": the window destroyed from outside."""
    x.XDestroyWindow(dpy, window)


def start(args, root, server, sim_args=()):
    """The console against the simulator in a folder of its own, on the case's X server."""
    return ConsoleRun(args, root, ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "SESSION_MANAGER"),
                      {"DISPLAY": server.display, "XAUTHORITY": server.auth,
                       "QT_QPA_PLATFORM": "xcb"}, sim_args)


def read_settings(path):
    """The settings store as key -> value, the port's path left out (each run has its own)."""
    values = {}
    section = ""
    with open(path) as f:
        for line in f.read().splitlines():
            if line.startswith("[") and line.endswith("]"):
                section = line[1:-1]
            elif "=" in line:
                key, value = line.split("=", 1)
                values[section + "/" + key] = value
    values.pop("userSettings/comPort\\port", None)
    return values


def run_case(args, end_window):
    """Runs the console until it polls, ends its window with end_window and returns what the
    end left: the settings, the log lines' texts, the lock files of the port."""
    root = tempfile.mkdtemp(prefix="drivant-window-destroyed.")
    server = Xvfb(SCREEN, root)
    run = None
    try:
        run = start(args, root, server)
        wait_until("polling in " + run.simlog, START_S, run.polled)
        if os.path.isdir("/run/lock") and not os.path.exists(run.lock):
            raise AssertionError("no lock file %s for the open port" % run.lock)
        wait_until("console window on " + server.display, START_S,
                   lambda: run.polled() and with_console_window(server, end_window))
        ended_at = len(run.simulator_log())
        try:
            status = run.console.wait(END_S)
        except subprocess.TimeoutExpired:
            before = len(run.simulator_log())
            try:
                wait_until("polling", END_S,
                           lambda: POLL.search(run.simulator_log()[before:]) is not None)
                polling = "and still polls the device"
            except AssertionError:
                polling = "and polls no more"
            raise AssertionError("the console did not end within %d s %s" % (END_S, polling))
        if status != 0:
            raise AssertionError("the console ended with %s, not 0:\n%s" % (status, run.output()))
        # At most the request that was on its way when the window went.
        after = POLL.findall(run.simulator_log()[ended_at:])
        if len(after) > 1:
            raise AssertionError("polled on after the window had gone: %s" % after)
        return (read_settings(run.settings), run.log_texts(), os.path.exists(run.lock),
                run.output())
    finally:
        if run:
            run.close()
        server.close()
        shutil.rmtree(root, ignore_errors=True)


def stay_after_destroy(args):
    """The window destroyed while the laser runs: the console asks, as at a close, and the
    operator chooses to stay (closing the question counts as its "Cancel"). The console then
    shows a new window and polls on."""
    root = tempfile.mkdtemp(prefix="drivant-window-destroyed.")
    server = Xvfb(SCREEN, root)
    run = None
    try:
        # Bit 0x0002 of the laser's state register: the laser runs.
        run = start(args, root, server, sim_args=("--set", "0700=0002"))
        wait_until("polling in " + run.simlog, START_S, run.polled)
        wait_until("the laser's state read", START_S,
                   lambda: run.polled() and b"-> K0700:0002" in run.simulator_log())
        old = wait_until("console window on " + server.display, START_S,
                         lambda: console_windows(server))
        known = {window for window, _ in top_level_windows(server)}
        on_window(server, old[0], destroy_window)
        # The question's window has no title of its own.
        question = wait_until("question about the running laser", END_S, lambda: [
            window for window, name in top_level_windows(server)
            if run.alive() and window not in known and not name])
        on_window(server, question[0], close_window)
        wait_until("new console window", END_S, lambda: run.alive() and [
            window for window in console_windows(server) if window not in old])
        before = len(run.simulator_log())
        wait_until("polling after the new window", END_S,
                   lambda: POLL.search(run.simulator_log()[before:]) is not None)
        run.alive()
    finally:
        if run:
            run.close()
        server.close()
        shutil.rmtree(root, ignore_errors=True)


def check_end(name, ended, reference=None):
    settings, texts, lock_left, output = ended
    if "userSettings/lastSelectedDeviceId" not in settings:
        raise AssertionError("%s: the settings were not written: %s" % (name, settings))
    if reference is not None and settings != reference[0]:
        raise AssertionError("%s: the settings differ from those of a closed window:\n%s\n%s"
                             % (name, settings, reference[0]))
    if not any(b"Config is loaded successful!" in text for text in texts):
        raise AssertionError("%s: the log holds no loaded description" % name)
    if lock_left:
        raise AssertionError("%s: the port's lock file is left: the port was not closed" % name)
    # Qt's own notes about requests to the window that is no longer there are expected; a
    # sanitizer's report or a crash is not.
    for marker in ("ERROR: AddressSanitizer", "runtime error:", "LeakSanitizer", "Segmentation"):
        if marker in output:
            raise AssertionError("%s: the console wrote: %s" % (name, output))


def main():
    args = arguments()
    for tool in ("Xvfb", "xauth"):
        if not shutil.which(tool):
            print("window_destroyed: %s is missing" % tool, file=sys.stderr)
            return 2
    if not ctypes.util.find_library("X11"):
        print("window_destroyed: libX11 is missing", file=sys.stderr)
        return 2

    results = Results("window_destroyed")
    reference = None
    for name, end_window in (("window closed", close_window),
                             ("window destroyed by another client", destroy_window)):
        with results.case(name):
            ended = run_case(args, end_window)
            check_end(name, ended, reference)
            reference = reference or ended
    with results.case("window destroyed while the laser runs, the operator stays"):
        stay_after_destroy(args)
    return results.summary()


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
