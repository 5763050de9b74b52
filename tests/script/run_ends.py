#!/usr/bin/env python3
"""./drivant.sh run leaves nothing behind, however the console ends.

Each case starts the demonstration in a session of its own (setsid), waits until the console
polls the device simulator (read requests in demo/devsim.log), ends the run one way and then
checks that no process of the session is left (the simulator, the virtual X server, the
script), that the script wrote no error of its own, and how the script ended. One more case
does the same with ./drivant.sh bench while it runs its first benchmark program.

The signal dispositions the cases rely on are set in every process the check starts, so that
it gives the same result however it was started (a background job of a script, for one, starts
with SIGINT and SIGQUIT ignored, and so would everything it starts).

It needs the built tree (the script's build step is then a no-op) and uses the source tree's
demo/ folder, so it must not run beside another demonstration. .ci/run runs it after the build.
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

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(SOURCE, "drivant.sh")
BUILD = os.environ.get("DRIVANT_BUILD_DIR", os.path.join(SOURCE, "build"))
DEMO = os.path.join(SOURCE, "demo")
SIMLOG = os.path.join(DEMO, "devsim.log")
TITLE = b"Orlek Drivant"

# Generous bounds: a loaded machine (every core busy) slows every step down many times.
START_S = 180  # the script's (no-op) build, the simulator, the X server, the first polls
END_S = 60  # from the end of the console to the end of the script

# What the shell writes about itself or about a job: "./drivant.sh: line 12: simpid: unbound
# variable", "...: 1234 Segmentation fault ...", a bare "Terminated", xvfb-run's own errors.
SCRIPT_ERROR = re.compile(
    r"drivant\.sh: |unbound variable|command not found|xvfb-run|"
    r"^\s*(Terminated|Killed|Segmentation fault|Aborted|Hangup|Interrupt)\b", re.M)
# A read request of the polling (the identification, J0702, comes first on its own).
POLL = re.compile(rb"  <- J(?!0702)[0-9A-F]{4}")
# The signals whose dispositions the cases test.
SIGNALS = (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP)


def wait_until(what, timeout, check):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("no %s within %d s" % (what, timeout))


def processes():
    """pid -> (command name, session id, process group) of every process."""
    found = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        found[int(name)] = (comm, int(fields[3]), int(fields[2]))
    return found


def of_session(sid):
    return {pid: p for pid, p in processes().items() if p[1] == sid or p[2] == sid}


def child_setup(ignored=()):
    """What a process the check starts does before it runs the program: no core files (a crash
    case must not leave one in the demonstration's folder), the default disposition of every
    signal the cases test, and SIG_IGN for the given ones."""

    def setup():
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        for number in SIGNALS:
            signal.signal(number, signal.SIG_IGN if number in ignored else signal.SIG_DFL)

    return setup


def environment_of(pid):
    """The environment a process started with."""
    with open("/proc/%d/environ" % pid, "rb") as f:
        return dict(item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item)


class Xvfb:
    """An X server of the test's own, for the run with a display."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten",
             "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, preexec_fn=child_setup())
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

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(END_S)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                ("pad", ctypes.c_long * 12)]


def close_window(display):
    """Asks the console's window to close, as a window manager's close button does
    (WM_DELETE_WINDOW). True once sent; False while there is no such window yet."""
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
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x.XOpenDisplay(display.encode())
    if not dpy:
        raise AssertionError("cannot open the display " + display)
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
                event = ClientMessage()
                event.type = 33  # ClientMessage
                event.window = window
                event.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", False)
                event.format = 32
                event.data[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", False)
                x.XSendEvent(dpy, window, False, 0, ctypes.byref(event))
                x.XFlush(dpy)
                return True
        return False
    finally:
        x.XCloseDisplay(dpy)


class Run:
    """One ./drivant.sh command (run, unless another is given) in a session of its own, started
    with the given signals ignored and the others at their defaults."""

    def __init__(self, display=None, runtime=None, command="run", ignored=()):
        self.tmp = tempfile.mkdtemp(prefix="drivant-run-ends.")
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM",
                     "XDG_RUNTIME_DIR"):
            env.pop(name, None)
        if display:
            env["DISPLAY"] = display
        if runtime:
            env["XDG_RUNTIME_DIR"] = runtime
        # The script's own temporary files go here, to be found if left behind.
        env["TMPDIR"] = self.tmp
        self.log_start = os.path.getsize(SIMLOG) if os.path.exists(SIMLOG) else 0
        self.out = open(os.path.join(self.tmp, "stdout"), "w+")
        self.err = open(os.path.join(self.tmp, "stderr"), "w+")
        self.proc = subprocess.Popen([SCRIPT, command], cwd=SOURCE, env=env,
                                     stdin=subprocess.DEVNULL, stdout=self.out,
                                     stderr=self.err, start_new_session=True,
                                     preexec_fn=child_setup(ignored))
        self.sid = self.proc.pid

    def stderr(self):
        self.err.seek(0)
        return self.err.read()

    def stdout(self):
        self.out.seek(0)
        return self.out.read()

    def running(self):
        if self.proc.poll() is not None:
            raise AssertionError("the script ended early (%s):\n%s%s" % (
                self.proc.returncode, self.stdout(), self.stderr()))
        return True

    def polled(self):
        self.running()
        try:
            with open(SIMLOG, "rb") as f:
                f.seek(self.log_start)
                return POLL.search(f.read()) is not None
        except FileNotFoundError:
            return False

    def wait_polling(self):
        wait_until("polling in %s" % SIMLOG, START_S, self.polled)

    def console(self):
        """The pid of the run's Drivant."""
        console = os.path.realpath(os.path.join(BUILD, "Drivant"))
        for pid, (comm, _, _) in of_session(self.sid).items():
            try:
                if os.path.realpath("/proc/%d/exe" % pid) == console:
                    return pid
            except OSError:
                pass
        raise AssertionError("no Drivant in the run's session")

    def names(self):
        return sorted(comm for comm, _, _ in of_session(self.sid).values())

    def wait_end(self):
        try:
            return self.proc.wait(END_S)
        except subprocess.TimeoutExpired:
            raise AssertionError("the script did not end; left: %s" % self.names())

    def check_ended(self, status):
        """The script ended with the status, left no process and wrote no error of its own."""
        got = self.wait_end()
        left = of_session(self.sid)
        if left:
            raise AssertionError("left running: %s" % sorted(
                "%s (%d)" % (comm, pid) for pid, (comm, _, _) in left.items()))
        for line in self.stderr().splitlines():
            if SCRIPT_ERROR.search(line) or "XDG_RUNTIME_DIR" in line:
                raise AssertionError("the script wrote: " + line)
        if got != status:
            raise AssertionError("the script ended with %s, not %s\n%s%s" % (
                got, status, self.stdout(), self.stderr()))
        # Qt makes a runtime folder "runtime-<user>" there when it is given none.
        leftovers = [name for name in os.listdir(self.tmp)
                     if name.startswith(("drivant-run.", "runtime-"))]
        if leftovers:
            raise AssertionError("temporary files left: %s" % leftovers)

    def close(self):
        # Whatever a failed case left: only this run's own processes.
        for pid in of_session(self.sid):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        if self.proc.poll() is None:
            self.proc.wait()
        try:
            wait_until("end of what the run left", END_S, lambda: not of_session(self.sid))
        except AssertionError as e:
            print("   " + str(e), flush=True)
        self.out.close()
        self.err.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


def console_terminated(run):
    """The console killed with SIGTERM: the script exits with its status, 143. Started with no
    runtime folder, the console had a private one of the script's, removed at the end."""
    run.wait_polling()
    console = run.console()
    runtime = environment_of(console).get(b"XDG_RUNTIME_DIR", b"").decode()
    if not runtime.startswith(os.path.join(run.tmp, "drivant-run.")) \
            or os.stat(runtime).st_mode & 0o777 != 0o700:
        raise AssertionError("the console's runtime folder is %r" % runtime)
    os.kill(console, signal.SIGTERM)
    run.check_ended(128 + signal.SIGTERM)


def console_crashed(run):
    """The console crashing (SIGSEGV): the script exits with 139 and adds no shell notice."""
    run.wait_polling()
    os.kill(run.console(), signal.SIGSEGV)
    run.check_ended(128 + signal.SIGSEGV)


def ctrl_c(run):
    """Ctrl+C in a terminal: SIGINT to the whole process group. The console ends by it, and so
    does the script (the status a shell shows is 130 either way)."""
    run.wait_polling()
    os.killpg(run.sid, signal.SIGINT)
    run.check_ended(-signal.SIGINT)


def script_terminated(run):
    """SIGTERM to the script alone: it passes it on to the console and ends by it after it."""
    run.wait_polling()
    console = run.console()
    os.kill(run.sid, signal.SIGTERM)
    run.check_ended(-signal.SIGTERM)
    if os.path.exists("/proc/%d" % console):
        raise AssertionError("the console is still there")


def script_interrupted_when_started_ignoring(run):
    """Started as a script's background job is, with SIGINT and SIGQUIT ignored: a SIGINT to
    the script alone still ends the console, and the script ends by it after it."""
    run.wait_polling()
    console = run.console()
    os.kill(run.sid, signal.SIGINT)
    run.check_ended(-signal.SIGINT)
    if os.path.exists("/proc/%d" % console):
        raise AssertionError("the console is still there")


def bench_terminated(run):
    """SIGTERM to ./drivant.sh bench while its first benchmark program runs under
    tests/isolated.sh: the program ends by it at once, not at the end of its benchmarks (about
    a minute), and the script ends by it after it."""
    wait_until("bench_window in the run's session", START_S,
               lambda: run.running() and "bench_window" in run.names())
    os.kill(run.sid, signal.SIGTERM)
    run.check_ended(-signal.SIGTERM)
    if "Finished testing of" in run.stdout():
        raise AssertionError("the benchmarks ran to their end:\n" + run.stdout())


def window_closed(run, display, runtime):
    """With a display: no X server of the script's own; the console keeps the runtime folder
    it was given; the window closed, the script ends with the console's status 0."""
    run.wait_polling()
    if "Xvfb" in run.names():
        raise AssertionError("the script started an X server beside the display")
    given = environment_of(run.console()).get(b"XDG_RUNTIME_DIR", b"").decode()
    if given != runtime:
        raise AssertionError("the console's runtime folder is %r, not %r" % (given, runtime))
    wait_until("console window on " + display, START_S,
               lambda: run.running() and close_window(display))
    run.check_ended(0)


def main():
    if not os.access(os.path.join(BUILD, "Drivant"), os.X_OK):
        print("run_ends: build the tree first (./drivant.sh build)", file=sys.stderr)
        return 2
    # name, case, what the run needs: a display, a runtime folder, the script's command, the
    # signals it starts with ignored
    cases = [("console SIGTERM", console_terminated, {}),
             ("console crash", console_crashed, {}),
             ("Ctrl+C", ctrl_c, {}),
             ("script SIGTERM", script_terminated, {}),
             ("script SIGINT, started with SIGINT and SIGQUIT ignored",
              script_interrupted_when_started_ignoring,
              {"ignored": (signal.SIGINT, signal.SIGQUIT)}),
             ("window closed, with a display and a runtime folder", window_closed,
              {"display": True, "runtime": True})]
    bench = os.path.join(BUILD, "bench", "bench_window")
    # The benchmarks also need xdotool, which the script would otherwise install.
    if os.access(bench, os.X_OK) and shutil.which("xdotool"):
        cases.append(("bench SIGTERM during the benchmarks of functions", bench_terminated,
                      {"command": "bench"}))
    else:
        print("SKIP: bench SIGTERM (needs %s and xdotool)" % bench, flush=True)
    passed = failed = 0
    for name, case, needs in cases:
        x = Xvfb() if needs.get("display") else None
        runtime = tempfile.mkdtemp(prefix="drivant-run-ends-runtime.") \
            if needs.get("runtime") else None
        # The bench writes its figures to the build folder: an earlier run's are put back.
        figures = os.path.join(BUILD, "bench-results", "functions.txt")
        kept = None
        if needs.get("command") == "bench":
            kept = b""
            if os.path.exists(figures):
                with open(figures, "rb") as f:
                    kept = f.read()
        run = Run(x.display if x else None, runtime, needs.get("command", "run"),
                  needs.get("ignored", ()))
        try:
            if x:
                case(run, x.display, runtime)
            else:
                case(run)
            print("PASS: %s" % name, flush=True)
            passed += 1
        except AssertionError as e:
            print("FAIL: %s: %s" % (name, e), flush=True)
            failed += 1
        finally:
            run.close()
            if x:
                x.close()
            if runtime:
                shutil.rmtree(runtime, ignore_errors=True)
            if kept:
                with open(figures, "wb") as f:
                    f.write(kept)
            elif kept is not None and os.path.exists(figures):
                os.remove(figures)
    print("run_ends: %d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
