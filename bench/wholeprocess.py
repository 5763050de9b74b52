#!/usr/bin/env python3
"""Whole-process measurements of the Drivant executable against the device simulator.

Each run gets a private working folder (a copy of the sample configuration), a private
settings store (XDG_CONFIG_HOME) and its own Xvfb display, so the operator's own settings are
never touched. Subcommands:

  polling  polls per second and CPU milliseconds per poll, commands delay 0, console shown
  startup  process start to the main window mapped on the display
  idle     CPU share and resident memory while polling at the default commands delay
  soak     faults every few seconds; reconnects after hang-ups like an operator would

Results are printed as JSON lines (one per run, then a summary) and, with --out, written to a
file as well.
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from datetime import datetime

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
TICKS = os.sysconf("SC_CLK_TCK")
TITLE = "Orlek Drivant"


def log(text):
    print("   " + text, file=sys.stderr, flush=True)


# ----------------------------------------------------------------------------------------------
# Processes and /proc


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the whole line; fields[0] here is field 3.
    return int(fields[11]) + int(fields[12])


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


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

    def __init__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def close(self):
        stop(self.proc)


class Rig:
    """A working folder, the device simulator and the program on an X display."""

    def __init__(self, build, delay=None, faults=None, debug=True, link=False, keep=None):
        self.build = build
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

    def start_sim(self):
        args = [os.path.join(self.build, "tools", "devsim", "devsim"), "--config",
                os.path.join(self.dir, "TKRconfig.xml"), "--pty-file", self.ptyfile, "--log",
                self.simlog]
        if self.faults:
            args += ["--faults", str(self.faults)]
        if self.link:
            args += ["--link", self.link]
        self.sim = subprocess.Popen(args, stdout=subprocess.DEVNULL,
                                    stderr=open(os.path.join(self.dir, "devsim.err"), "w"))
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
        return env

    def start(self):
        self.x = Xvfb()
        slave = self.start_sim()
        self.write_settings(self.link or slave)
        self.start_app()

    def start_app(self):
        args = [os.path.join(self.build, "Drivant")] + (["--debug"] if self.debug else [])
        self.app = subprocess.Popen(args, cwd=self.dir, env=self.env(),
                                    stdout=subprocess.DEVNULL,
                                    stderr=open(os.path.join(self.dir, "drivant.err"), "w"))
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
                raise RuntimeError("Drivant ended")
            time.sleep(0.05)
        raise RuntimeError("no polling within %d s" % timeout)

    def close(self):
        stop(self.app)
        stop(self.sim)
        if self.x:
            self.x.close()
        if self.keep:
            shutil.rmtree(self.keep, ignore_errors=True)
            shutil.copytree(self.dir, self.keep)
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

    def wait_mapped(self, timeout):
        import select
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
                    if name.value.decode(errors="replace").startswith(TITLE):
                        return stamp
            select.select([fd], [], [], 0.05)
        return None

    def close(self):
        self.x.XCloseDisplay(self.dpy)


# ----------------------------------------------------------------------------------------------
# Measurements


def median(values):
    return statistics.median(values) if values else None


def run_polling(build, seconds, runs):
    results = []
    for i in range(runs):
        rig = Rig(build, delay=0)
        try:
            rig.start()
            rig.wait_polling()
            # The console reaches its 1000-line cap within the first second.
            time.sleep(2)
            pid = rig.app.pid
            t0, c0, n0 = time.monotonic(), cpu_ticks(pid), rig.sim_requests()
            time.sleep(seconds)
            t1, c1, n1 = time.monotonic(), cpu_ticks(pid), rig.sim_requests()
            polls = n1 - n0
            cpu_ms = (c1 - c0) * 1000.0 / TICKS
            result = {"run": i + 1, "polls_per_s": round(polls / (t1 - t0), 1),
                      "cpu_ms_per_poll": round(cpu_ms / polls, 4) if polls else None,
                      "cpu_share": round(cpu_ms / 1000.0 / (t1 - t0), 3)}
            log("polling run %d: %s" % (i + 1, result))
            results.append(result)
        finally:
            rig.close()
    return {"measure": "polling", "seconds": seconds, "runs": results,
            "median_polls_per_s": median([r["polls_per_s"] for r in results]),
            "median_cpu_ms_per_poll": median([r["cpu_ms_per_poll"] for r in results
                                              if r["cpu_ms_per_poll"] is not None])}


def run_startup(build, runs):
    results = []
    for i in range(runs):
        rig = Rig(build, debug=False)
        try:
            rig.x = Xvfb()
            slave = rig.start_sim()
            rig.write_settings(slave)
            watcher = XWatcher(rig.x.display)
            t0 = time.monotonic()
            rig.start_app()
            mapped = watcher.wait_mapped(20)
            watcher.close()
            if mapped is None:
                raise RuntimeError("the window was not shown")
            ms = round((mapped - t0) * 1000.0, 1)
            log("start-up run %d: %.1f ms" % (i + 1, ms))
            results.append(ms)
        finally:
            rig.close()
    return {"measure": "startup", "runs_ms": results, "median_ms": median(results)}


def run_idle(build, seconds, sample, console):
    rig = Rig(build, debug=console)
    curve = []
    try:
        rig.start()
        rig.wait_polling()
        time.sleep(5)
        pid = rig.app.pid
        t0, c0 = time.monotonic(), cpu_ticks(pid)
        n0 = rig.sim_requests()
        next_sample = t0
        while True:
            now = time.monotonic()
            if now >= next_sample:
                curve.append((round(now - t0), rss_kb(pid)))
                next_sample += sample
            if now - t0 >= seconds:
                break
            if not alive(rig.app):
                raise RuntimeError("Drivant ended")
            time.sleep(min(1.0, max(0.0, next_sample - time.monotonic())))
        t1, c1, n1 = time.monotonic(), cpu_ticks(pid), rig.sim_requests()
        curve.append((round(t1 - t0), rss_kb(pid)))
    finally:
        rig.close()
    cpu_ms = (c1 - c0) * 1000.0 / TICKS
    return {"measure": "idle", "console_shown": console, "seconds": round(t1 - t0), "polls_per_s": round((n1 - n0) / (t1 - t0), 2),
            "cpu_share_percent": round(100.0 * cpu_ms / 1000.0 / (t1 - t0), 3),
            "rss_kb_curve": curve}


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


def click_connect(display, env, where):
    """Clicks the connect button the way an operator would."""
    xenv = dict(env)
    xenv["DISPLAY"] = display
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", TITLE], env=xenv,
                         capture_output=True, text=True).stdout.split()
    if not out:
        return False
    subprocess.run(["xdotool", "mousemove", "--window", out[0], str(where[0]), str(where[1]),
                    "click", "1"], env=xenv, capture_output=True)
    return True


def run_soak(build, seconds, fault_every, sample, keep, where):
    rig = Rig(build, faults=fault_every, link=True, keep=keep)
    rss = []
    clicks = 0
    deaths = 0
    try:
        rig.start()
        rig.wait_polling()
        pid = rig.app.pid
        t0 = time.monotonic()
        next_sample = t0
        applog_dir = os.path.join(rig.dir, "logs")
        seen_close = 0
        while time.monotonic() - t0 < seconds:
            now = time.monotonic()
            if not alive(rig.app):
                deaths += 1
                raise RuntimeError("Drivant ended during the soak (exit %s)" % rig.app.returncode)
            if now >= next_sample:
                rss.append((round(now - t0), rss_kb(pid)))
                next_sample += sample
            # After a hang-up the program closes the port and waits for the operator: once the
            # device is back (the link points at a live slave again), click "connect".
            closes, opens = 0, 0
            for name in os.listdir(applog_dir):
                with open(os.path.join(applog_dir, name), "rb") as f:
                    text = f.read()
                closes += text.count(b" is close!")
                opens += text.count(b" is open!")
            if closes > seen_close and opens <= closes:
                # Only once the simulator has announced its new line: until then the link may
                # name a pseudo-terminal that another program holds now.
                if device_back(rig.simlog):
                    time.sleep(0.3)
                    click_connect(rig.x.display, os.environ, where)
                    clicks += 1
                    time.sleep(0.7)
                    continue
            elif opens > closes:
                seen_close = closes
            time.sleep(0.2)
        rss.append((round(time.monotonic() - t0), rss_kb(pid)))
        end = time.time()
        survived = alive(rig.app)
        stop(rig.app)
        stop(rig.sim)
        events = read_simlog(rig.simlog)
    finally:
        rig.close()
    return analyse_soak(events, rss, clicks, survived, seconds, fault_every, end)


def analyse_soak(events, rss, clicks, survived, seconds, fault_every, end):
    faults = []
    for i, (t, text) in enumerate(events):
        if not text.startswith("== fault: "):
            continue
        # The last seconds leave no time to see the program recover.
        if t > end - 10:
            continue
        kind = text[len("== fault: "):]
        kind = re.sub(r"silent for \d+ ms", "silence", kind)
        ident = poll = None
        resumed = t
        m = re.match(r"== fault: silent for (\d+) ms", text)
        if m:
            resumed = t + int(m.group(1)) / 1000.0
        for t2, text2 in events[i + 1:]:
            if text2.startswith("== fault: "):
                break
            if text2.startswith("== on "):
                resumed = t2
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
        faults.append({"kind": kind, "at": t, "device_answers": resumed,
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
    return {"measure": "soak", "seconds": seconds, "fault_every_s": fault_every,
            "survived": survived, "connect_clicks": clicks, "faults": len(faults),
            "by_kind": summary, "rss_kb_curve": rss,
            "unanswered": [f for f in faults if f["polled_after_answering_s"] is None]}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("what", choices=["polling", "startup", "idle", "soak"])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seconds", type=float)
    parser.add_argument("--console-hidden", action="store_true",
                        help="idle: start without --debug, the console hidden as operators have it")
    parser.add_argument("--sample", type=float, default=10.0, help="RSS sample interval")
    parser.add_argument("--faults", type=int, default=4, help="soak: seconds between faults")
    parser.add_argument("--connect-at", default="1066,45",
                        help="soak: where the connect button is in the window (x,y); the "
                             "sample model's panel puts it there")
    parser.add_argument("--keep", help="soak: copy the working folder here at the end")
    parser.add_argument("--out", help="also write the result (JSON) to this file")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    if args.what == "polling":
        result = run_polling(args.build, args.seconds or 10, args.runs)
    elif args.what == "startup":
        result = run_startup(args.build, args.runs)
    elif args.what == "idle":
        result = run_idle(args.build, args.seconds or 600, args.sample, not args.console_hidden)
    else:
        where = [int(v) for v in args.connect_at.split(",")]
        result = run_soak(args.build, args.seconds or 1800, args.faults, args.sample, args.keep,
                          where)
    result["date"] = datetime.now().isoformat(timespec="seconds")
    text = json.dumps(result)
    print(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text + "\n")
    if result["measure"] == "soak" and (not result["survived"] or result["unanswered"]):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
