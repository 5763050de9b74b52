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
second, which destroys the window.

usage: window_destroyed.py --build BUILD_DIR [--source SOURCE_DIR]
"""

import argparse
import ctypes
import ctypes.util
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# Generous bounds: a loaded machine (every core busy) slows every step down many times.
START_S = 180  # the X server, the simulator, the console's start and its first polls
END_S = 60  # from the window's end to the console's exit

TITLE = b"Orlek Drivant"
# A read request of the polling (the identification, J0702, comes first on its own).
POLL = re.compile(rb"  <- J(?!0702)[0-9A-F]{4}")


def wait_until(what, timeout, check):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("no %s within %d s" % (what, timeout))


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                ("pad", ctypes.c_long * 12)]


def xlib():
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                             ctypes.POINTER(ctypes.c_uint)]
    x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(ClientMessage)]
    x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x


def with_console_window(server, action):
    """Calls action(x, display, window) on the console's top-level window, from a connection of
    the test's own. True once done; False while there is no such window yet."""
    x = xlib()
    os.environ["XAUTHORITY"] = server.auth
    dpy = x.XOpenDisplay(server.display.encode())
    if not dpy:
        raise AssertionError("cannot open the display " + server.display)
    try:
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        x.XQueryTree(dpy, x.XDefaultRootWindow(dpy), ctypes.byref(root), ctypes.byref(parent),
                     ctypes.byref(children), ctypes.byref(count))
        windows = [children[i] for i in range(count.value)]
        if children:
            x.XFree(children)
        for window in windows:
            name = ctypes.c_char_p()
            if x.XFetchName(dpy, window, ctypes.byref(name)) and name.value \
                    and name.value.startswith(TITLE):
                action(x, dpy, window)
                x.XSync(dpy, False)
                return True
        return False
    finally:
        x.XCloseDisplay(dpy)


def close_window(x, dpy, window):
    """As a window manager's close button: WM_DELETE_WINDOW."""
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.window = window
    event.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", False)
    event.format = 32
    event.data[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", False)
    x.XSendEvent(dpy, window, False, 0, ctypes.byref(event))


def destroy_window(x, dpy, window):
    """As a window manager or "xdotool windowkill": the window destroyed from outside."""
    x.XDestroyWindow(dpy, window)


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(END_S)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Xvfb:
    """An X server of the case's own: it picks a free display itself, and only the case holds
    its cookie."""

    def __init__(self, folder):
        self.auth = os.path.join(folder, "xauth")
        cookie = os.urandom(16).hex()
        open(self.auth, "w").close()
        # The server reads every cookie in the file at start; the one for the display it picks
        # is added for the clients once the number is known.
        subprocess.run(["xauth", "-q", "-f", self.auth, "add", ":0", ".", cookie], check=True)
        read_end, write_end = os.pipe()
        self.log = open(os.path.join(folder, "xvfb.log"), "w")
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-auth", self.auth, "-nolisten", "tcp",
             "-screen", "0", "1920x1080x24"], pass_fds=(write_end,),
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        os.close(write_end)
        number = b""
        try:
            while not number.endswith(b"\n"):
                if not select.select([read_end], [], [], START_S)[0]:
                    raise AssertionError("Xvfb did not start")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise AssertionError("Xvfb did not start")
                number += chunk
        except BaseException:
            self.close()
            raise
        finally:
            os.close(read_end)
        self.display = ":" + number.decode().strip()
        subprocess.run(["xauth", "-q", "-f", self.auth, "add", self.display, ".", cookie],
                       check=True)

    def close(self):
        stop(self.proc)
        self.log.close()


class Run:
    """The console against the simulator in a folder of its own, on the case's X server."""

    def __init__(self, args, root, server):
        self.root = root
        self.work = os.path.join(root, "work")
        config = os.path.join(root, "config")
        runtime = os.path.join(root, "runtime")
        os.makedirs(os.path.join(config, "OrlekElectronics"))
        os.makedirs(self.work)
        os.makedirs(os.path.join(root, "home"))
        os.mkdir(runtime, 0o700)
        shutil.copy(os.path.join(args.source, "examples", "TKRconfig.xml"), self.work)
        self.settings = os.path.join(config, "OrlekElectronics", "Drivant.conf")
        self.simlog = os.path.join(self.work, "devsim.log")
        ptyfile = os.path.join(self.work, "devsim.pty")
        self.sim_out = open(os.path.join(root, "devsim.out"), "w")
        self.sim = subprocess.Popen(
            [os.path.join(args.build, "tools", "devsim", "devsim"), "--config",
             os.path.join(self.work, "TKRconfig.xml"), "--pty-file", ptyfile, "--log",
             self.simlog], stdin=subprocess.DEVNULL, stdout=self.sim_out,
            stderr=subprocess.STDOUT)
        self.console = None
        self.console_out = None
        try:
            self.start_console(args, root, server, config, runtime, ptyfile)
        except BaseException:
            self.close()
            raise

    def start_console(self, args, root, server, config, runtime, ptyfile):
        wait_until("pseudo-terminal of the simulator", START_S,
                   lambda: self.sim.poll() is None and os.path.exists(ptyfile)
                   and os.path.getsize(ptyfile) > 0)
        with open(ptyfile) as f:
            self.pty = f.read().strip()
        with open(self.settings, "w") as f:
            f.write("[userSettings]\ncomPort\\port=%s\ncomPort\\autoConnect=true\n" % self.pty)
        env = {name: value for name, value in os.environ.items()
               if name not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "SESSION_MANAGER")}
        env.update(DISPLAY=server.display, XAUTHORITY=server.auth, XDG_CONFIG_HOME=config,
                   XDG_RUNTIME_DIR=runtime, HOME=os.path.join(root, "home"),
                   QT_QPA_PLATFORM="xcb")
        self.console_out = open(os.path.join(root, "console.out"), "w")
        self.console = subprocess.Popen(
            [os.path.join(args.build, "Drivant"), "--debug"], cwd=self.work, env=env,
            stdin=subprocess.DEVNULL, stdout=self.console_out, stderr=subprocess.STDOUT)

    def simulator_log(self):
        try:
            with open(self.simlog, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def polled(self):
        if self.console.poll() is not None:
            raise AssertionError("the console ended early (%s):\n%s" % (
                self.console.returncode, self.output()))
        return POLL.search(self.simulator_log()) is not None

    def output(self):
        self.console_out.flush()
        with open(os.path.join(self.root, "console.out"), errors="replace") as f:
            return f.read()

    def close(self):
        for proc in (self.console, self.sim):
            if proc:
                stop(proc)
        self.sim_out.close()
        if self.console_out:
            self.console_out.close()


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
    server = Xvfb(root)
    run = None
    try:
        run = Run(args, root, server)
        wait_until("polling in " + run.simlog, START_S, run.polled)
        # Qt's lock file of the port ("/dev/pts/3" -> "LCK..pts_3"), there while the port is
        # open; the simulator holds the pseudo-terminal all along, so no other port has the name.
        lock = os.path.join("/run/lock", "LCK.." + re.sub(r"^/dev/", "", run.pty).replace("/", "_"))
        if os.path.isdir("/run/lock") and not os.path.exists(lock):
            raise AssertionError("no lock file %s for the open port" % lock)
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
        logs = os.path.join(run.work, "logs")
        texts = []
        for name in sorted(os.listdir(logs)):
            with open(os.path.join(logs, name), "rb") as f:
                texts += [line.split(b"] ", 1)[-1] for line in f.read().split(b"\r\n") if line]
        return read_settings(run.settings), texts, os.path.exists(lock), run.output()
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
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source",
                        default=os.path.dirname(os.path.dirname(os.path.dirname(
                            os.path.abspath(__file__)))))
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    args.source = os.path.abspath(args.source)
    for tool in ("Xvfb", "xauth"):
        if not shutil.which(tool):
            print("window_destroyed: %s is missing" % tool, file=sys.stderr)
            return 2
    if not ctypes.util.find_library("X11"):
        print("window_destroyed: libX11 is missing", file=sys.stderr)
        return 2

    passed = failed = 0
    reference = None
    for name, end_window in (("window closed", close_window),
                             ("window destroyed by another client", destroy_window)):
        try:
            ended = run_case(args, end_window)
            check_end(name, ended, reference)
            reference = reference or ended
            print("PASS: %s" % name, flush=True)
            passed += 1
        except AssertionError as e:
            print("FAIL: %s: %s" % (name, e), flush=True)
            failed += 1
    print("window_destroyed: %d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
