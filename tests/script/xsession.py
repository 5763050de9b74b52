"""What the checks in this folder share: the bounds of their waits, how the console's polling
and its window are told, how the results of their cases are told, an X server of a check's own, and requests to that server's windows
from a connection of the check's own (through libX11, loaded with ctypes).

The checks run as scripts (python3 tests/script/<name>.py, from the source tree or by CTest)
and import this module from their own folder. The run of the built console by a check itself,
against the device simulator, is in consolerun.py.
"""

import contextlib
import ctypes
import ctypes.util
import functools
import os
import re
import select
import subprocess
import time

# Generous bounds: a loaded machine (every core busy) slows every step down many times.
# START_S: from a start to the console's first polls (the script's build, a no-op in the built
# tree, the X server, the simulator, the console's start); END_S: from an end (of the console,
# of its window, of a process asked to stop) to the end of what it ends.
START_S = 180
END_S = 60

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


class Results:
    """What a check's cases come to: a line for each as it ends ("PASS: name" or "FAIL: name:
    why"), and the sums at the end."""

    def __init__(self, check):
        self.check = check
        self.passed = self.failed = 0

    @contextlib.contextmanager
    def case(self, name):
        """The block of one case: it passes unless an AssertionError ends it."""
        try:
            yield
        except AssertionError as e:
            print("FAIL: %s: %s" % (name, e), flush=True)
            self.failed += 1
        else:
            print("PASS: %s" % name, flush=True)
            self.passed += 1

    def summary(self):
        """Prints the sums and returns the check's exit status: 1 if a case failed."""
        print("%s: %d passed, %d failed" % (self.check, self.passed, self.failed))
        return 1 if self.failed else 0


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(END_S)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Xvfb:
    """An X server of a check's own: it picks a free display itself. Given a folder, the server
    logs there and only the check holds its cookie (auth names the file); without one it takes
    every local client (auth is None) and its output is dropped. preexec_fn, if given, runs in
    the server's process before it starts, as for subprocess.Popen."""

    def __init__(self, screen, folder=None, preexec_fn=None):
        self.auth = None
        self.log = None
        cookie = None
        if folder:
            self.auth = os.path.join(folder, "xauth")
            cookie = os.urandom(16).hex()
            open(self.auth, "w").close()
            # The server reads every cookie in the file at start; the one for the display it
            # picks is added for the clients once the number is known.
            subprocess.run(["xauth", "-q", "-f", self.auth, "add", ":0", ".", cookie],
                           check=True)
            self.log = open(os.path.join(folder, "xvfb.log"), "w")
        read_end, write_end = os.pipe()
        command = ["Xvfb", "-displayfd", str(write_end)]
        if self.auth:
            command += ["-auth", self.auth]
        command += ["-nolisten", "tcp", "-screen", "0", screen]
        output = self.log or subprocess.DEVNULL
        self.proc = subprocess.Popen(command, pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                                     stdout=output, stderr=output, preexec_fn=preexec_fn)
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
        if cookie:
            subprocess.run(["xauth", "-q", "-f", self.auth, "add", self.display, ".", cookie],
                           check=True)

    def close(self):
        stop(self.proc)
        if self.log:
            self.log.close()


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                ("pad", ctypes.c_long * 12)]


class XErrorEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p),
                ("resourceid", ctypes.c_ulong), ("serial", ctypes.c_ulong),
                ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte),
                ("minor_code", ctypes.c_ubyte)]


ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(XErrorEvent))
# (error code, request code, resource) of every error the server has reported to the check.
# libX11's own handler would end the whole check at the first one, leaving the console, the
# simulator and the X server running; a window that goes between the listing of the windows
# and a request about it (the console makes and ends windows of its own) is no fault.
x_errors = []


@ERROR_HANDLER
def note_x_error(dpy, event):
    x_errors.append((event.contents.error_code, event.contents.request_code,
                     event.contents.resourceid))
    return 0


@functools.lru_cache(maxsize=None)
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
    x.XSetErrorHandler.restype = ctypes.c_void_p
    x.XSetErrorHandler.argtypes = [ERROR_HANDLER]
    x.XSetErrorHandler(note_x_error)
    return x


@contextlib.contextmanager
def connection(server):
    """(libX11, display) of a connection of the check's own to the server, with its cookie if
    it has one."""
    x = xlib()
    if server.auth:
        os.environ["XAUTHORITY"] = server.auth
    dpy = x.XOpenDisplay(server.display.encode())
    if not dpy:
        raise AssertionError("cannot open the display " + server.display)
    try:
        yield x, dpy
    finally:
        x.XCloseDisplay(dpy)


def top_level_windows(server):
    """(id, name) of every top-level window on the server."""
    with connection(server) as (x, dpy):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        x.XQueryTree(dpy, x.XDefaultRootWindow(dpy), ctypes.byref(root), ctypes.byref(parent),
                     ctypes.byref(children), ctypes.byref(count))
        windows = [children[i] for i in range(count.value)]
        if children:
            x.XFree(children)
        found = []
        for window in windows:
            name = ctypes.c_char_p()
            errors = len(x_errors)
            fetched = x.XFetchName(dpy, window, ctypes.byref(name))
            if len(x_errors) == errors:  # else the window has gone since the listing
                found.append((window, name.value if fetched and name.value else b""))
        return found


def on_window(server, window, action):
    """Calls action(x, display, window) and waits until the server has handled it."""
    with connection(server) as (x, dpy):
        errors = len(x_errors)
        action(x, dpy, window)
        x.XSync(dpy, False)
        if len(x_errors) > errors:
            raise AssertionError("the X server refused a request about the window 0x%x "
                                 "(error %d, request %d)" % ((window,) + x_errors[-1][:2]))


def console_windows(server):
    return [window for window, name in top_level_windows(server) if name.startswith(TITLE)]


def with_console_window(server, action):
    """Calls action(x, display, window) on the console's top-level window. True once done;
    False while there is no such window yet."""
    windows = console_windows(server)
    if not windows:
        return False
    on_window(server, windows[0], action)
    return True


def close_window(x, dpy, window):
    """As a window manager's close button: WM_DELETE_WINDOW."""
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.window = window
    event.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", False)
    event.format = 32
    event.data[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", False)
    x.XSendEvent(dpy, window, False, 0, ctypes.byref(event))
