#!/usr/bin/env python3
"""Whole-process measurements of the Drivant executable against the device simulator.

Each run gets a private working folder (a copy of the sample configuration), a private
settings store (XDG_CONFIG_HOME) and its own Xvfb display, so the operator's own settings are
never touched. Subcommands:

  polling  polls per second and CPU milliseconds per poll, commands delay 0
  startup  process start to the main window mapped on the display, beside a bare Qt window
  idle     CPU share and resident memory while polling at the default commands delay
  soak     faults every few seconds; after each hang-up the connect button is found in the
           window and clicked, as an operator would; fails as soon as a hang-up is not
           reconnected or polling stops, and at the end for every fault that was not followed
           by an identification (where one is due) and a poll

The polling and idle runs measure four processes side by side over the same seconds, each with
a device simulator of its own: Drivant with its console shown (--debug), Drivant with its
console hidden (as operators start it), and two references doing the same traffic (a read
request, its reply, the commands delay): refclient, a bare termios client, and refwindow, a
bare Qt window that shows each request and reply in a label (bench/refclient.cpp,
bench/refwindow.cpp). Drivant's figures are given beside them as ratios, per run, so that a
busy machine moves the reference along with the program.

Results are printed as JSON lines (one per run, then a summary) and, with --out, written to a
file as well.

Every process a run starts is ended before the driver exits, whichever way it exits: at the end,
on an exception, on Ctrl+C, SIGTERM or SIGHUP (after which the driver ends by that signal).
"""

import argparse
import ctypes
import ctypes.util
import contextlib
import json
import os
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree
from datetime import datetime

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
TICKS = os.sysconf("SC_CLK_TCK")
TITLE = "Orlek Drivant"
REFWINDOW_TITLE = "refwindow"
DEFAULT_DELAY_MS = 150


def subjects(before=None):
    """The processes measured side by side: name -> (program, console shown, build folder; None
    for the build measured). With a second build, its Drivant runs beside the first."""
    chosen = {"shown": ("drivant", True, None), "hidden": ("drivant", False, None)}
    if before:
        chosen["before-shown"] = ("drivant", True, before)
        chosen["before-hidden"] = ("drivant", False, before)
    chosen["refclient"] = ("refclient", None, None)
    chosen["refwindow"] = ("refwindow", None, None)
    return chosen


def log(text):
    print("   " + text, file=sys.stderr, flush=True)


# ----------------------------------------------------------------------------------------------
# Processes and /proc


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the whole line; fields[0] here is field 3.
    return int(fields[11]) + int(fields[12])


def load_average():
    """The 1-minute load average of the machine."""
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


# ----------------------------------------------------------------------------------------------
# Signals and the processes started


class Interrupted(BaseException):
    """Raised where the driver is when a signal asks it to end, so that every finally on the
    way out stops what it started (like KeyboardInterrupt, not caught by except Exception)."""

    def __init__(self, signum):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


caught = None  # the first signal that asked the driver to end
held = 0  # above 0 while a signal must wait (a process started and not yet recorded, a clean-up)
pending = False  # a signal came while held
stopping = False  # the last clean-up runs: signals are only recorded


def on_signal(signum, frame):
    global caught, pending
    if caught is not None:
        return
    caught = signum
    if held or stopping:
        pending = True
    else:
        raise Interrupted(signum)


@contextlib.contextmanager
def signals_held():
    global held, pending
    held += 1
    try:
        yield
    finally:
        held -= 1
    if pending and not held and not stopping:
        pending = False
        raise Interrupted(caught)


started = []  # every process started, so that the last clean-up finds each one


def spawn(args, **kwargs):
    with signals_held():
        proc = subprocess.Popen(args, **kwargs)
        started.append(proc)
    return proc


def stop_all():
    """Stops every process started and still running, the last started first."""
    global stopping
    stopping = True
    for proc in reversed(started):
        stop(proc)
    started.clear()


def alive(proc):
    return proc.poll() is None


def stop(proc, timeout=5):
    if proc is None or not alive(proc):
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class Xvfb:
    """A private X server; its display number comes back through -displayfd."""

    def __init__(self, screen="1280x800x24"):
        read_end, write_end = os.pipe()
        try:
            self.proc = spawn(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen,
                 "-nolisten", "tcp"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        finally:
            os.close(write_end)
        try:
            number = b""
            deadline = time.monotonic() + 60
            while not number.endswith(b"\n"):
                ready = select.select([read_end], [], [], max(0, deadline - time.monotonic()))
                chunk = os.read(read_end, 16) if ready[0] else b""
                if not chunk:
                    stop(self.proc)
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        finally:
            os.close(read_end)
        self.display = ":" + number.decode().strip()

    def close(self):
        stop(self.proc)


class SessionBus:
    """A private D-Bus session bus, through which the accessibility bus is found: the console's
    widgets, as Qt offers them to screen readers (AT-SPI), are how the soak finds its connect
    button. The bus daemon, and the accessibility services it starts on demand, run in a
    process group of their own, which ends whole."""

    def __init__(self, display):
        read_end, write_end = os.pipe()
        env = dict(os.environ, DISPLAY=display)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        try:
            self.proc = spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                               "--print-address=%d" % write_end], pass_fds=(write_end,),
                              env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
        finally:
            os.close(write_end)
        try:
            address = b""
            deadline = time.monotonic() + 30
            while not address.endswith(b"\n"):
                ready = select.select([read_end], [], [], max(0, deadline - time.monotonic()))
                chunk = os.read(read_end, 256) if ready[0] else b""
                if not chunk:
                    self.close()
                    raise RuntimeError("dbus-daemon did not start")
                address += chunk
        finally:
            os.close(read_end)
        self.address = address.decode().strip()

    def close(self):
        for signum in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(self.proc.pid, signum)
            except ProcessLookupError:
                break
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                try:
                    os.killpg(self.proc.pid, 0)
                except ProcessLookupError:
                    break
                self.proc.poll()
                time.sleep(0.05)
        stop(self.proc)


class NotPolling(RuntimeError):
    """A program of a run did not start polling (on this shared machine, for instance, when a
    pseudo-terminal's number is still locked by another session's program)."""


class Rig:
    """A working folder, the device simulator and the program (Drivant or one of the references)
    on an X display of its own."""

    def __init__(self, build, delay=None, faults=None, debug=True, link=False, keep=None,
                 program="drivant", accessible=False, screen="1280x800x24"):
        self.build = build
        self.program = program
        self.dir = tempfile.mkdtemp(prefix="drivant-bench.")
        self.keep = keep
        shutil.copy(os.path.join(SOURCE, "examples", "TKRconfig.xml"), self.dir)
        devices = os.path.join(SOURCE, "examples", "devices")
        if os.path.isdir(devices):
            shutil.copytree(devices, os.path.join(self.dir, "devices"))
        self.simlog = os.path.join(self.dir, "devsim.log")
        self.ptyfile = os.path.join(self.dir, "devsim.pty")
        self.link = os.path.join(self.dir, "port") if link else None
        self.delay = delay
        self.faults = faults
        self.debug = debug
        self.sim = None
        self.app = None
        self.x = None
        self.screen = screen
        self.accessible = accessible
        self.bus = None

    def start_sim(self):
        args = [os.path.join(self.build, "tools", "devsim", "devsim"), "--config",
                os.path.join(self.dir, "TKRconfig.xml"), "--pty-file", self.ptyfile, "--log",
                self.simlog]
        # Steady readings, so that the figures of one commit compare with another's: a noisy
        # reading would add a repaint of its control at every poll, and more of them the more
        # controls the sample has.
        args += ["--no-noise"]
        if self.faults:
            args += ["--faults", str(self.faults)]
        if self.link:
            args += ["--link", self.link]
        with open(os.path.join(self.dir, "devsim.err"), "w") as err:
            self.sim = spawn(args, stdout=subprocess.DEVNULL, stderr=err)
        deadline = time.time() + 10
        while not (os.path.exists(self.ptyfile) and os.path.getsize(self.ptyfile) > 0):
            if time.time() > deadline:
                raise RuntimeError("the device simulator did not start")
            time.sleep(0.02)
        with open(self.ptyfile) as f:
            return f.read().strip()

    def write_settings(self, port):
        folder = os.path.join(self.dir, "config", "OrlekElectronics")
        os.makedirs(folder, exist_ok=True)
        lines = ["[userSettings]", "comPort\\port=%s" % port, "comPort\\autoConnect=true"]
        if self.delay is not None:
            lines.append("comPort\\commandsDelay=%d" % self.delay)
        with open(os.path.join(folder, "Drivant.conf"), "w") as f:
            f.write("\n".join(lines) + "\n")

    def env(self):
        env = dict(os.environ)
        env["XDG_CONFIG_HOME"] = os.path.join(self.dir, "config")
        env["DISPLAY"] = self.x.display
        env.pop("WAYLAND_DISPLAY", None)
        env["QT_QPA_PLATFORM"] = "xcb"
        if self.bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
            # Qt offers its widgets to assistive tools only when one is running; there is none.
            env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        return env

    def start(self):
        if self.program != "refclient":
            self.x = Xvfb(self.screen)
        if self.accessible:
            self.bus = SessionBus(self.x.display)
        slave = self.start_sim()
        self.port = self.link or slave
        self.write_settings(self.port)
        self.start_app()

    def device_codes(self):
        """The register codes of the model the simulator serves (the first Device)."""
        root = ElementTree.parse(os.path.join(self.dir, "TKRconfig.xml")).getroot()
        return [c.get("code") for c in root.find(".//Device").iter("Command")]

    def start_app(self):
        if self.program == "drivant":
            args = [os.path.join(self.build, "Drivant")] + (["--debug"] if self.debug else [])
        else:
            delay = DEFAULT_DELAY_MS if self.delay is None else self.delay
            args = [os.path.join(self.build, "bench", self.program), self.port,
                    str(delay)] + self.device_codes()
        env = self.env() if self.x else dict(os.environ)
        with open(os.path.join(self.dir, "drivant.err"), "w") as err:
            self.app = spawn(args, cwd=self.dir, env=env, stdout=subprocess.DEVNULL, stderr=err)
        return self.app

    def sim_requests(self):
        """Read requests the simulator has received so far."""
        count = 0
        try:
            with open(self.simlog, "rb") as f:
                for line in f:
                    if b"  <- J" in line:
                        count += 1
        except FileNotFoundError:
            pass
        return count

    def wait_polling(self, timeout=20):
        """Until the panel is loaded and polled: a read of a register other than 0702."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                with open(self.simlog, "rb") as f:
                    data = f.read()
                if re.search(rb"  <- J(?!0702)[0-9A-F]{4}", data):
                    return True
            except FileNotFoundError:
                pass
            if not alive(self.app):
                raise NotPolling("%s ended%s" % (self.program, self.last_words()))
            time.sleep(0.05)
        raise NotPolling("%s: no polling within %d s%s" % (self.program, timeout,
                                                           self.last_words()))

    def last_words(self):
        """The end of the program's error output and of the simulator's record."""
        words = ""
        for name in ("drivant.err", "devsim.log"):
            try:
                with open(os.path.join(self.dir, name), errors="replace") as f:
                    words += "; %s: %s" % (name, " | ".join(f.read().splitlines()[-4:]))
            except OSError:
                pass
        return words

    def close(self):
        # A signal meanwhile takes effect once all is stopped and the folder kept or removed.
        with signals_held():
            stop(self.app)
            stop(self.sim)
            if self.bus:
                self.bus.close()
            if self.x:
                self.x.close()
            if self.keep:
                shutil.rmtree(self.keep, ignore_errors=True)
                # As they are: the link to the simulator's line leads nowhere once it has ended.
                shutil.copytree(self.dir, self.keep, symlinks=True)
            shutil.rmtree(self.dir, ignore_errors=True)


# ----------------------------------------------------------------------------------------------
# X: waiting for the window to be mapped


class XWatcher:
    """Reports when a top-level window whose name starts with the title is mapped."""

    SubstructureNotifyMask = 1 << 19
    MapNotify = 19

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                      ctypes.POINTER(ctypes.c_char_p)]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = self.x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open the display " + display)
        root = self.x.XDefaultRootWindow(self.dpy)
        self.x.XSelectInput(self.dpy, root, self.SubstructureNotifyMask)
        self.x.XFlush(self.dpy)

    def wait_mapped(self, timeout, title=TITLE):
        event = (ctypes.c_long * 24)()
        fd = self.x.XConnectionNumber(self.dpy)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, event)
                if ctypes.c_int.from_buffer(event).value != self.MapNotify:
                    continue
                stamp = time.monotonic()
                window = ctypes.c_ulong.from_buffer(event, 40).value
                name = ctypes.c_char_p()
                if self.x.XFetchName(self.dpy, window, ctypes.byref(name)) and name.value:
                    if name.value.decode(errors="replace").startswith(title):
                        return stamp
            select.select([fd], [], [], 0.05)
        return None

    def close(self):
        self.x.XCloseDisplay(self.dpy)


# ----------------------------------------------------------------------------------------------
# Measurements


def median(values):
    return statistics.median(values) if values else None


def side_by_side(build, chosen, delay, seconds, warmup, sample=None):
    """Runs every subject with a simulator of its own, lets them poll for the warm-up, then
    measures all of them over the same seconds. Returns name -> figures."""
    rigs = {}
    curves = {name: [] for name in chosen}
    try:
        for name, (program, shown, other) in chosen.items():
            rigs[name] = Rig(other or build, delay=delay, debug=bool(shown), program=program)
        for rig in rigs.values():
            rig.start()
        for rig in rigs.values():
            rig.wait_polling()
        time.sleep(warmup)
        first = {name: (time.monotonic(), cpu_ticks(rig.app.pid), rig.sim_requests())
                 for name, rig in rigs.items()}
        t0 = time.monotonic()
        next_sample = t0
        while True:
            now = time.monotonic()
            if sample and now >= next_sample:
                for name in curves:
                    curves[name].append((round(now - t0), rss_kb(rigs[name].app.pid)))
                next_sample += sample
            if now - t0 >= seconds:
                break
            for rig in rigs.values():
                if not alive(rig.app):
                    raise RuntimeError("%s ended" % rig.program)
            wake = next_sample if sample else t0 + seconds
            time.sleep(min(1.0, max(0.0, wake - time.monotonic())))
        last = {name: (time.monotonic(), cpu_ticks(rig.app.pid), rig.sim_requests())
                for name, rig in rigs.items()}
        if sample:
            for name in curves:
                curves[name].append((round(time.monotonic() - t0), rss_kb(rigs[name].app.pid)))
    finally:
        for rig in rigs.values():
            rig.close()
    figures = {}
    for name in rigs:
        (t_0, c_0, n_0), (t_1, c_1, n_1) = first[name], last[name]
        cpu_ms = (c_1 - c_0) * 1000.0 / TICKS
        polls = n_1 - n_0
        figures[name] = {"polls_per_s": round(polls / (t_1 - t_0), 2),
                         "cpu_ms_per_poll": round(cpu_ms / polls, 4) if polls else None,
                         "cpu_share_percent": round(100.0 * cpu_ms / 1000.0 / (t_1 - t_0), 3)}
        if name in curves and sample:
            figures[name]["rss_kb_curve"] = curves[name]
    return figures


REFERENCES = ("refclient", "refwindow")


def ratio_key(key, ref):
    return "ratio_%s_to_%s" % (key, ref)


def add_ratios(figures, chosen, keys):
    """Each Drivant figure divided by the same figure of each reference measured beside it."""
    for name, (program, _, _) in chosen.items():
        if program != "drivant":
            continue
        for key in keys:
            for ref in REFERENCES:
                a, b = figures[name][key], figures[ref][key]
                figures[name][ratio_key(key, ref)] = round(a / b, 3) if a and b else None


def summarise(runs, chosen, keys, ratio_keys):
    """Median and range of every figure (and ratio) of every subject over the runs."""
    summary = {}
    for name in chosen:
        entry = {}
        for key in keys + [ratio_key(k, ref) for k in ratio_keys for ref in REFERENCES]:
            values = [run[name][key] for run in runs if run[name].get(key) is not None]
            if values:
                entry["median_" + key] = median(values)
                entry["range_" + key] = [min(values), max(values)]
        summary[name] = entry
    return summary


def run_side_by_side(measure, build, before, delay, seconds, runs, warmup, keys, sample=None):
    chosen = subjects(before)
    results = []
    loads = []
    for i in range(runs):
        load_before = load_average()
        for attempt in range(3):
            try:
                figures = side_by_side(build, chosen, delay, seconds, warmup, sample)
                break
            except NotPolling as e:
                if attempt == 2:
                    raise
                log("%s run %d: %s; the run starts again" % (measure, i + 1, e))
        loads.append([load_before, load_average()])
        add_ratios(figures, chosen, keys)
        log("%s run %d (load %.1f, then %.1f): %s" % (measure, i + 1, loads[-1][0], loads[-1][1],
                                                     json.dumps({n: {k: v for k, v in f.items()
                                                                     if k != "rss_kb_curve"}
                                                                 for n, f in figures.items()})))
        results.append(figures)
    return {"measure": measure, "commands_delay_ms": delay, "seconds": seconds,
            "warmup_s": warmup, "ratios_of": keys, "before_build": before, "runs": results,
            "load_average_before_after": loads,
            "summary": summarise(results, chosen, ["polls_per_s", "cpu_ms_per_poll",
                                                   "cpu_share_percent"], keys)}


def run_polling(build, before, seconds, runs):
    # The console reaches its 1000-line cap within the first second.
    return run_side_by_side("polling", build, before, 0, seconds, runs, 2,
                            ["polls_per_s", "cpu_ms_per_poll"])


def time_to_map(build, program):
    """Milliseconds from the process start until its window is mapped, each program on an X
    display of its own with a device simulator on its port."""
    rig = Rig(build, debug=False, program=program)
    try:
        rig.x = Xvfb()
        rig.port = rig.start_sim()
        rig.write_settings(rig.port)
        watcher = XWatcher(rig.x.display)
        t0 = time.monotonic()
        rig.start_app()
        mapped = watcher.wait_mapped(20, TITLE if program == "drivant" else REFWINDOW_TITLE)
        watcher.close()
        if mapped is None:
            raise RuntimeError("the window of %s was not shown" % program)
        return round((mapped - t0) * 1000.0, 1)
    finally:
        rig.close()


def run_startup(build, runs):
    """Drivant's start-up beside refwindow's, both in every run, in turns (which one goes first
    alternates), so that both see the same machine."""
    # One start of each, not counted, so that neither is measured from a cold file cache.
    for program in ("drivant", "refwindow"):
        time_to_map(build, program)
    results = []
    loads = []
    for i in range(runs):
        order = ("drivant", "refwindow") if i % 2 == 0 else ("refwindow", "drivant")
        load_before = load_average()
        figures = {program: time_to_map(build, program) for program in order}
        loads.append([load_before, load_average()])
        figures["ratio_to_refwindow"] = round(figures["drivant"] / figures["refwindow"], 3)
        log("start-up run %d (load %.1f): Drivant %.1f ms, refwindow %.1f ms, ratio %.2f"
            % (i + 1, load_before, figures["drivant"], figures["refwindow"],
               figures["ratio_to_refwindow"]))
        results.append(figures)
    summary = {}
    for key in ("drivant", "refwindow", "ratio_to_refwindow"):
        values = [run[key] for run in results]
        summary["median_" + key] = median(values)
        summary["range_" + key] = [min(values), max(values)]
    return {"measure": "startup", "runs": results, "load_average_before_after": loads,
            "summary": summary}


def run_idle(build, before, seconds, runs, warmup, sample):
    # At the default delay the console reaches its 1000-line cap after about 75 s; the default
    # warm-up measures it there, where each new line also drops the oldest.
    return run_side_by_side("idle", build, before, DEFAULT_DELAY_MS, seconds, runs, warmup,
                            ["cpu_share_percent", "cpu_ms_per_poll"], sample)


# --- soak ---------------------------------------------------------------------------------------

STAMP = re.compile(rb"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})  (.*)$")


def read_simlog(path):
    """(seconds since epoch, text) of every line of the simulator's record."""
    lines = []
    with open(path, "rb") as f:
        for raw in f:
            m = STAMP.match(raw.rstrip(b"\n"))
            if m:
                t = datetime.strptime(m.group(1).decode(), "%Y-%m-%d %H:%M:%S.%f").timestamp()
                lines.append((t, m.group(2).decode(errors="replace")))
    return lines


def device_back(simlog):
    """True when the simulator's record shows it back on a line after its last hang-up."""
    with open(simlog, "rb") as f:
        data = f.read()
    hangup = data.rfind(b"== fault: hang-up")
    return hangup < 0 or data.find(b"== on ", hangup) >= 0


class AtspiRect(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int)]


def atspi():
    """libatspi (the AT-SPI client library that screen readers use), through ctypes."""
    lib = ctypes.CDLL(ctypes.util.find_library("atspi") or "libatspi.so.0")
    glib = ctypes.CDLL(ctypes.util.find_library("glib-2.0") or "libglib-2.0.so.0")
    p = ctypes.c_void_p
    for name, restype, argtypes in (
            ("atspi_init", ctypes.c_int, []),
            ("atspi_get_desktop", p, [ctypes.c_int]),
            ("atspi_accessible_get_child_count", ctypes.c_int, [p, p]),
            ("atspi_accessible_get_child_at_index", p, [p, ctypes.c_int, p]),
            ("atspi_accessible_get_name", p, [p, p]),
            ("atspi_accessible_get_role_name", p, [p, p]),
            ("atspi_accessible_get_process_id", ctypes.c_uint, [p, p]),
            ("atspi_accessible_get_component_iface", p, [p]),
            ("atspi_component_get_extents", ctypes.POINTER(AtspiRect), [p, ctypes.c_int, p])):
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    glib.g_free.argtypes = [p]
    return lib, glib


# Roles under which Qt offers a push button: "check box" for a checkable one (the connect button
# is checked while the port is closed).
BUTTON_ROLES = ("push button", "toggle button", "check box")


def find_button(pid, name):
    """Where the button with the given text is on the screen, in the windows of the process:
    {"x", "y", "width", "height"}, or {"error": why}. Asked from the accessibility tree, as a
    screen reader sees the window, so that it is the button itself wherever the layout has put
    it."""
    lib, glib = atspi()

    def text(pointer):
        if not pointer:
            return ""
        value = ctypes.cast(pointer, ctypes.c_char_p).value.decode(errors="replace")
        glib.g_free(pointer)
        return value

    def children(node):
        for i in range(max(0, lib.atspi_accessible_get_child_count(node, None))):
            child = lib.atspi_accessible_get_child_at_index(node, i, None)
            if child:
                yield child

    if lib.atspi_init() not in (0, 1):
        return {"error": "no accessibility bus"}
    apps = [app for app in children(lib.atspi_get_desktop(0))
            if lib.atspi_accessible_get_process_id(app, None) == pid]
    if not apps:
        return {"error": "process %d is not on the accessibility bus" % pid}
    queue = list(apps)
    seen = 0
    hidden = 0
    while queue and seen < 20000:
        node = queue.pop(0)
        seen += 1
        if text(lib.atspi_accessible_get_name(node, None)) == name \
                and text(lib.atspi_accessible_get_role_name(node, None)) in BUTTON_ROLES:
            component = lib.atspi_accessible_get_component_iface(node)
            rect = lib.atspi_component_get_extents(component, 0, None) if component else None
            # A hidden widget has no size (Qt offers it all the same).
            if rect and rect.contents.width > 0 and rect.contents.height > 0:
                r = rect.contents
                return {"x": r.x, "y": r.y, "width": r.width, "height": r.height}
            hidden += 1
        queue.extend(children(node))
    return {"error": "no button %r among the %d objects of the window (%d hidden)"
                     % (name, seen, hidden)}


class SoakFailed(RuntimeError):
    """The soak saw the program not recover from a fault."""


class SimRecord:
    """Follows the simulator's record as it grows: when the program last polled (a read request
    of a register other than 0702), and the last fault."""

    POLL_LINE = re.compile(rb"  <- J(?!0702)[0-9A-F]{4}")

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.rest = b""
        self.last_poll = time.monotonic()
        self.last_fault = "none"

    def read(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except FileNotFoundError:
            return
        self.offset += len(data)
        lines = (self.rest + data).split(b"\n")
        self.rest = lines.pop()
        for line in lines:
            if self.POLL_LINE.search(line):
                self.last_poll = time.monotonic()
            elif b"== fault: " in line:
                self.last_fault = line.decode(errors="replace")


class AppLog:
    """Counts the program's own words that its port opened and closed, in its log files."""

    def __init__(self, folder):
        self.folder = folder
        self.offsets = {}
        self.opens = 0
        self.closes = 0

    def read(self):
        try:
            names = sorted(os.listdir(self.folder))
        except FileNotFoundError:
            return
        for name in names:
            path = os.path.join(self.folder, name)
            with open(path, "rb") as f:
                f.seek(self.offsets.get(name, 0))
                data = f.read()
            # Only whole lines count: the rest is read again with the next turn.
            end = data.rfind(b"\n") + 1
            self.offsets[name] = self.offsets.get(name, 0) + end
            self.opens += data[:end].count(b" is open!")
            self.closes += data[:end].count(b" is close!")

    def port_open(self):
        return self.opens > self.closes


def click_at(display, box):
    """A click of the first mouse button at the middle of the box, as an operator's: the
    pointer moved there, a moment's pause, the click, and the pointer moved off again."""
    env = dict(os.environ, DISPLAY=display)
    x, y = box["x"] + box["width"] // 2, box["y"] + box["height"] // 2
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "sleep", "0.2", "click",
                    "1", "sleep", "0.2", "mousemove", "0", "0"], env=env, capture_output=True,
                   timeout=30)
    return x, y


# How long a step of the recovery may take before the soak fails (generous: a busy machine).
FIND_S = 20      # from the port's close to the connect button found in the window
OPEN_S = 10      # from a click to the program's word that the port is open
STALL_S = 30     # without a poll while the port is open (faults every few seconds at most
                 # silence the device for 3 s, and the program re-identifies within a second)
BACK_S = 30      # from a hang-up to the simulator back on its line
RECOVER_S = 20   # from the program's first request once the device can answer again (after a
                 # hang-up: the reconnect) to its identification and a poll: a reconnect loads
                 # the description and builds the panel again, seconds on a busy machine


def simulator_ended(rig):
    """Why the soak cannot go on when the device simulator has ended, or None while it runs."""
    if rig.sim is None or alive(rig.sim):
        return None
    code = rig.sim.returncode
    how = "by %s" % signal.Signals(-code).name if code < 0 else "with exit status %d" % code
    said = ""
    try:
        with open(os.path.join(rig.dir, "devsim.err"), errors="replace") as f:
            lines = f.read().splitlines()
        if lines:
            said = "; its last words: " + lines[-1]
    except OSError:
        pass
    return "the device simulator ended during the soak (%s): the console had no device from " \
           "then on%s" % (how, said)


def reconnect(rig, applog, counts):
    """After a hang-up has closed the port: finds the connect button ("Disconnected") in the
    window and clicks it, until the program says that the port is open (three clicks at most)."""
    env = dict(os.environ, DISPLAY=rig.x.display, DBUS_SESSION_BUS_ADDRESS=rig.bus.address)
    for attempt in range(3):
        deadline = time.monotonic() + FIND_S
        while True:
            ended = simulator_ended(rig)
            if ended:
                raise SoakFailed(ended)
            try:
                found = json.loads(subprocess.run(
                    [sys.executable, os.path.abspath(__file__), "find-button", str(rig.app.pid),
                     "Disconnected"], env=env, capture_output=True, text=True,
                    timeout=FIND_S).stdout or '{"error": "no answer"}')
            except subprocess.TimeoutExpired:
                # A look-up that hangs is one that found nothing: the soak fails with its report.
                found = {"error": "the look-up did not answer within %d s" % FIND_S}
            if "error" not in found:
                break
            if time.monotonic() > deadline:
                raise SoakFailed("no connect button reading \"Disconnected\" in the window %d s "
                                 "after the port closed: %s" % (FIND_S, found["error"]))
            time.sleep(0.5)
        width, height = (int(v) for v in rig.screen.split("x")[:2])
        if not (0 <= found["x"] + found["width"] // 2 < width
                and 0 <= found["y"] + found["height"] // 2 < height):
            raise SoakFailed("the connect button lies off the %dx%d screen: %s"
                             % (width, height, found))
        where = click_at(rig.x.display, found)
        counts["clicks"] += 1
        deadline = time.monotonic() + OPEN_S
        opens = applog.opens
        while time.monotonic() < deadline:
            applog.read()
            if applog.opens > opens:
                counts["reconnected"] += 1
                return
            time.sleep(0.1)
        ended = simulator_ended(rig)
        if ended:
            raise SoakFailed(ended)
        log("a click on the connect button at %s (%s) did not open the port" % (where, found))
    raise SoakFailed("three clicks on the connect button did not open the port again")


def run_soak(build, seconds, fault_every, sample, keep):
    rig = Rig(build, faults=fault_every, link=True, keep=keep, accessible=True,
              screen="1920x1080x24")
    rss = []
    counts = {"clicks": 0, "reconnected": 0, "hangups_closed": 0}
    failure = None
    survived = False
    events = []
    t0 = None
    try:
        try:
            rig.start()
            rig.wait_polling()
            pid = rig.app.pid
            t0 = time.monotonic()
            next_sample = t0
            applog = AppLog(os.path.join(rig.dir, "logs"))
            record = SimRecord(rig.simlog)
            closed_at = None
            # A hang-up at the end is still seen through: the run ends with the port open.
            while time.monotonic() - t0 < seconds or not applog.port_open():
                now = time.monotonic()
                if not alive(rig.app):
                    raise SoakFailed("Drivant ended during the soak (exit %s)"
                                     % rig.app.returncode)
                ended = simulator_ended(rig)
                if ended:
                    raise SoakFailed(ended)
                if now >= next_sample:
                    rss.append((round(now - t0), rss_kb(pid)))
                    next_sample += sample
                applog.read()
                record.read()
                if applog.port_open():
                    closed_at = None
                    if now - record.last_poll > STALL_S:
                        raise SoakFailed("nothing polled for %d s with the port open; the last "
                                         "fault: %s" % (STALL_S, record.last_fault))
                else:
                    # A hang-up has closed the port: the program waits for the operator. Once
                    # the device is back (until then the link may name a pseudo-terminal that
                    # another program holds now), the connect button is clicked.
                    if closed_at is None:
                        closed_at = now
                        counts["hangups_closed"] += 1
                    if device_back(rig.simlog):
                        time.sleep(0.3)
                        reconnect(rig, applog, counts)
                        record.last_poll = time.monotonic()
                        continue
                    if now - closed_at > BACK_S:
                        raise SoakFailed("the simulator was not back %d s after the port closed"
                                         % BACK_S)
                time.sleep(0.2)
            rss.append((round(time.monotonic() - t0), rss_kb(pid)))
            survived = alive(rig.app)
        except SoakFailed as e:
            failure = str(e)
            survived = alive(rig.app) if rig.app else False
            log("soak stopped: " + failure)
        ran = 0 if t0 is None else time.monotonic() - t0
        stop(rig.app)
        stop(rig.sim)
        if os.path.exists(rig.simlog):
            events = read_simlog(rig.simlog)
    finally:
        rig.close()
    result = analyse_soak(events, rss, survived, seconds, fault_every)
    if failure is None and not events:
        failure = "no record of the simulator"
    result.update(counts)
    result["failure"] = failure
    result["ran_s"] = round(ran)
    return result


def analyse_soak(events, rss, alive_at_end, seconds, fault_every):
    """Every fault of the simulator's record and what followed it: the device's identification
    answer (where one is due: all but a reply in pieces, which is still a reply) and then a read
    request of the polling, within RECOVER_S of the program's first request once the device
    could answer again (after a hang-up, the reconnect). A fault followed by both is one
    survived, whatever other faults came meanwhile: the schedule of faults does not wait for a
    reconnect on a busy machine. Only a later hang-up ends the wait early (the reconnect after
    it says nothing of this fault): such a fault is counted as interrupted, not as lost. A fault
    whose wait outlasts the record is not judged."""
    faults = []
    interrupted = 0
    last = events[-1][0] if events else 0
    for i, (t, text) in enumerate(events):
        if not text.startswith("== fault: "):
            continue
        kind = text[len("== fault: "):]
        kind = re.sub(r"silent for \d+ ms", "silence", kind)
        # When the device can answer again: after a silence, its end; after a hang-up, the
        # simulator back on its line.
        answers = t
        m = re.match(r"== fault: silent for (\d+) ms", text)
        if m:
            answers = t + int(m.group(1)) / 1000.0
        later = events[i + 1:]
        if kind.startswith("hang-up"):
            back = next((t2 for t2, text2 in later if text2.startswith("== on ")), None)
            answers = back if back is not None else float("inf")
        # The program's first request from then on: the reconnect after a hang-up (also when
        # other faults came before it), at once otherwise.
        resumed = next((t2 for t2, text2 in later if t2 >= answers and text2.startswith("<- ")),
                       None)
        ident = poll = None
        cut = None
        if resumed is not None:
            for t2, text2 in later:
                if t2 < resumed:
                    continue
                if t2 > resumed + RECOVER_S:
                    break
                if t2 > resumed and text2.startswith("== fault: hang-up"):
                    cut = t2
                    break
                if ident is None and text2.startswith("-> K0702:"):
                    ident = t2
                elif ident is not None and re.match(r"<- J(?!0702)[0-9A-F]{4}", text2):
                    poll = t2
                    break
                elif ident is None and kind.startswith("next reply in three pieces") and \
                        re.match(r"<- J(?!0702)[0-9A-F]{4}", text2) and t2 > t + 0.3:
                    # A reply in pieces is still a reply: the dialogue goes on without a new
                    # identification.
                    poll = t2
                    break
        if poll is None:
            if cut is not None:
                interrupted += 1
                continue
            if resumed is None or resumed + RECOVER_S > last:
                continue
        faults.append({"kind": kind, "at": t, "device_answers": answers,
                       "resumed_s": None if resumed is None else round(resumed - t, 3),
                       "identified_s": None if ident is None else round(ident - t, 3),
                       "polled_after_answering_s": None if poll is None
                       else round(poll - max(resumed, t), 3)})
    kinds = {}
    for f in faults:
        k = kinds.setdefault(f["kind"], {"count": 0, "reidentified": 0, "polled_again": 0,
                                         "identified_s": [], "polled_s": []})
        k["count"] += 1
        if f["identified_s"] is not None:
            k["reidentified"] += 1
            k["identified_s"].append(f["identified_s"])
        if f["polled_after_answering_s"] is not None:
            k["polled_again"] += 1
            k["polled_s"].append(f["polled_after_answering_s"])
    summary = {}
    for name, k in kinds.items():
        summary[name] = {
            "count": k["count"], "reidentified": k["reidentified"],
            "polled_again": k["polled_again"],
            "median_identified_s": median(k["identified_s"]),
            "max_identified_s": max(k["identified_s"]) if k["identified_s"] else None,
            "median_polled_s": median(k["polled_s"]),
            "max_polled_s": max(k["polled_s"]) if k["polled_s"] else None}
    not_survived = [f for f in faults if f["polled_after_answering_s"] is None]
    return {"measure": "soak", "seconds": seconds, "fault_every_s": fault_every,
            "alive_at_end": alive_at_end, "faults": len(faults),
            "faults_survived": len(faults) - len(not_survived),
            "faults_interrupted_by_a_hang_up": interrupted, "by_kind": summary,
            "rss_kb_curve": rss, "not_survived": not_survived}


def main():
    if sys.argv[1:2] == ["find-button"]:
        # Internal: a fresh accessibility client for each look at the window (run_soak).
        print(json.dumps(find_button(int(sys.argv[2]), sys.argv[3])))
        return 0
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, on_signal)
    status = 1
    try:
        status = run(parse_args())
    except Interrupted as e:
        log("interrupted by %s: the processes of the run are stopped" % e)
    finally:
        stop_all()
    if caught is None:
        return status
    # Ends by the signal, as any program that it ends: a shell or loop that started the driver
    # sees it interrupted.
    signal.signal(caught, signal.SIG_DFL)
    os.kill(os.getpid(), caught)
    return 128 + caught


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("what", choices=["polling", "startup", "idle", "soak"])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--before", help="polling, idle: a second build folder whose Drivant "
                        "runs beside the first (e.g. the branch point)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seconds", type=float)
    parser.add_argument("--warmup", type=float, default=90.0,
                        help="idle: seconds of polling before the measurement")
    parser.add_argument("--sample", type=float, help="RSS sample interval (idle: none by "
                        "default; soak: 10 s)")
    parser.add_argument("--faults", type=int, default=4, help="soak: seconds between faults")
    parser.add_argument("--keep", help="soak: copy the working folder here at the end")
    parser.add_argument("--out", help="also write the result (JSON) to this file")
    args = parser.parse_args()
    return args


def run(args):
    args.build = os.path.abspath(args.build)
    if args.before:
        args.before = os.path.abspath(args.before)
    if args.what == "polling":
        result = run_polling(args.build, args.before, args.seconds or 10, args.runs)
    elif args.what == "startup":
        result = run_startup(args.build, args.runs)
    elif args.what == "idle":
        result = run_idle(args.build, args.before, args.seconds or 60, args.runs, args.warmup,
                          args.sample)
    else:
        result = run_soak(args.build, args.seconds or 1800, args.faults, args.sample or 10.0,
                          args.keep)
    result["date"] = datetime.now().isoformat(timespec="seconds")
    text = json.dumps(result)
    print(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text + "\n")
    if result["measure"] == "soak":
        return soak_verdict(result)
    return 0


def soak_verdict(result):
    """Exit status of a soak: 1, with the reasons on the error output, unless the program lived
    to the end, every hang-up was reconnected and every fault was followed by an identification
    (where one is due) and a poll."""
    reasons = []
    if result["failure"]:
        reasons.append(result["failure"])
    if not result["alive_at_end"]:
        reasons.append("the program did not live to the end")
    if result["reconnected"] < result["hangups_closed"]:
        reasons.append("%d of %d hang-ups not reconnected"
                       % (result["hangups_closed"] - result["reconnected"],
                          result["hangups_closed"]))
    for f in result["not_survived"]:
        reasons.append("%s at %s: %s within %d s of %s" % (
            f["kind"], datetime.fromtimestamp(f["at"]).strftime("%H:%M:%S.%f")[:-3],
            "identified, then nothing polled" if f["identified_s"] is not None
            else "neither identified nor polled", RECOVER_S,
            "the reconnect" if f["kind"].startswith("hang-up") else "the first request after it"))
    if not reasons:
        log("soak: %d of %d faults survived, %d hang-ups reconnected by the connect button"
            % (result["faults_survived"], result["faults"], result["reconnected"]))
        return 0
    log("SOAK FAILED: %d of %d faults survived; %s"
        % (result["faults_survived"], result["faults"], "; ".join(reasons[:20])))
    return 1


if __name__ == "__main__":
    sys.exit(main())
