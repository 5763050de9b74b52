#!/usr/bin/env python3
"""./drivant.sh run leaves nothing behind, however the console ends.

Each case starts the demonstration in a session of its own (setsid), waits until the console
polls the device simulator (read requests in demo/devsim.log), ends the run one way and then
checks that no process of the session is left (the simulator, the virtual X server, the
script), that the script wrote no error of its own, and how the script ended. One more case
does the same with ./drivant.sh bench while it runs its first benchmark program.

Then what the demonstration meets beside it: a second run in the same clone is refused at once
and names the first, which polls on; a browser that the console opened from its Help menu and
that stays open after the run does not keep the next run out; the simulator killed under the console is told once; a
signal while the script builds (run and build, each in a build folder of the case's own, so
that there is something to build) ends CMake, Ninja and the compilers with the script; a
display that does not answer is named, with the way out, before anything is built or started.

The signal dispositions the cases rely on are set in every process the check starts, so that
it gives the same result however it was started (a background job of a script, for one, starts
with SIGINT and SIGQUIT ignored, and so would everything it starts).

It needs the built tree (the script's build step is then a no-op) and uses the source tree's
demo/ folder, so it must not run beside another demonstration. .ci/run runs it after the build.
Given words, it runs only the cases whose names hold one of them.
"""

import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import (END_S, POLL, START_S, Results, Xvfb, close_window,  # noqa: E402
                      wait_until, with_console_window)

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(SOURCE, "drivant.sh")
BUILD = os.environ.get("DRIVANT_BUILD_DIR", os.path.join(SOURCE, "build"))
DEMO = os.path.join(SOURCE, "demo")
SIMLOG = os.path.join(DEMO, "devsim.log")
# The screen of the display that the case with one gives the script.
SCREEN = "1280x800x24"
# What the shell writes about itself or about a job: "./drivant.sh: line 12: simpid: unbound
# variable", "...: 1234 Segmentation fault ...", a bare "Terminated", xvfb-run's own errors.
SCRIPT_ERROR = re.compile(
    r"drivant\.sh: |unbound variable|command not found|xvfb-run|"
    r"^\s*(Terminated|Killed|Segmentation fault|Aborted|Hangup|Interrupt)\b", re.M)
# The signals whose dispositions the cases test.
SIGNALS = (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP)


def processes():
    """pid -> (command name, session id, process group) of every process that has not ended: a
    zombie (ended, and not yet reaped by the process that inherited it, init) runs nothing."""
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
        if fields[0] == "Z":
            continue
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


class Run:
    """One ./drivant.sh command (run, unless another is given) in a session of its own, started
    with the given signals ignored and the others at their defaults."""

    def __init__(self, display=None, runtime=None, command="run", ignored=(),
                 fresh_build=False, path_first=None):
        self.tmp = tempfile.mkdtemp(prefix="drivant-run-ends.")
        env = dict(os.environ)
        if path_first:
            env["PATH"] = path_first + os.pathsep + env.get("PATH", "")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM",
                     "XDG_RUNTIME_DIR", "DRIVANT_BUILD_DIR"):
            env.pop(name, None)
        if display:
            env["DISPLAY"] = display
        if runtime:
            env["XDG_RUNTIME_DIR"] = runtime
        if fresh_build:
            # An empty build folder: the script's build step has all to build.
            env["DRIVANT_BUILD_DIR"] = os.path.join(self.tmp, "build")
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
        self.display = display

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

    def port_lock(self):
        """Qt's lock file of the simulator's pseudo-terminal ("/dev/pts/3" -> "LCK..pts_3"),
        there while the console has its port open."""
        with open(os.path.join(DEMO, "devsim.pty")) as f:
            pty = f.read().strip()
        return os.path.join("/run/lock", "LCK.." + re.sub(r"^/dev/", "", pty).replace("/", "_"))

    def check_ended(self, status, allowed=()):
        """The script ended with the status, left no process (but those allowed) and wrote no
        error of its own."""
        got = self.wait_end()
        left = {pid: p for pid, p in of_session(self.sid).items() if pid not in allowed}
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


def check_lock_gone(lock):
    if os.path.isdir("/run/lock") and os.path.exists(lock):
        raise AssertionError("the port's lock file %s is left" % lock)


def terminal_key(number):
    def case(run):
        """Ctrl+C (SIGINT) or Ctrl+\\ (SIGQUIT) in a terminal: the signal to the whole process
        group. The console ends by it and lets its port go, and the script ends by it too (the
        status a shell shows is 128 and the signal's number either way)."""
        run.wait_polling()
        lock = run.port_lock()
        os.killpg(run.sid, number)
        run.check_ended(-number)
        check_lock_gone(lock)
    return case


def script_signalled(run, number):
    """The signal to the script alone, once the console polls: the console is gone by the end
    of the script, which ends by the signal, and its port's lock with it."""
    run.wait_polling()
    console = run.console()
    lock = run.port_lock()
    os.kill(run.sid, number)
    run.check_ended(-number)
    if os.path.exists("/proc/%d" % console):
        raise AssertionError("the console is still there")
    check_lock_gone(lock)


def script_terminated(run):
    """SIGTERM to the script alone: it passes it on to the console and ends by it after it."""
    script_signalled(run, signal.SIGTERM)


def script_quit(run):
    """SIGQUIT to the script alone: as SIGTERM, the console ends by it after letting its port
    go, and the script after it."""
    script_signalled(run, signal.SIGQUIT)


def script_interrupted_when_started_ignoring(run):
    """Started as a script's background job is, with SIGINT and SIGQUIT ignored: a SIGINT to
    the script alone still ends the console, and the script ends by it after it."""
    script_signalled(run, signal.SIGINT)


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


def second_run_refused(run):
    """A second ./drivant.sh run in the same clone while the first polls: it is refused at once
    (before its build step) with a message that names the first run's script, starts nothing,
    and the first polls on with the same console, to its usual end."""
    run.wait_polling()
    console = run.console()
    second = Run()
    try:
        second.check_ended(1)
        said = second.stdout() + second.stderr()
        if "another demonstration runs" not in said or str(run.sid) not in said:
            raise AssertionError("the second run did not name the first (process %d):\n%s"
                                 % (run.sid, said))
        if "device simulator on" in said:
            raise AssertionError("the second run started a simulator:\n" + said)
    finally:
        second.close()
    if run.console() != console:
        raise AssertionError("the first run's console is not the one it started")
    with open(SIMLOG, "rb") as f:
        f.seek(0, os.SEEK_END)
        after = f.tell()

    def polled_again():
        run.running()
        with open(SIMLOG, "rb") as f:
            f.seek(after)
            return POLL.search(f.read()) is not None

    wait_until("the first run's polling after the second was refused", END_S, polled_again)
    os.kill(run.sid, signal.SIGTERM)
    run.check_ended(-signal.SIGTERM)


# A stand-in for the browser or file manager that the console opens through xdg-open: it notes
# its process id and what it was asked to open, and stays open.
STAND_IN = """#!/bin/sh
printf '%%s %%s\\n' "$$" "$*" >> '%s'
exec sleep 600
"""


def xdotool(server, *args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True,
                          env=dict(os.environ, DISPLAY=server.display), timeout=END_S).stdout


def open_logs_folder(run, server):
    """Help > Open logs folder in the console's window, as an operator's mouse and keys do it:
    a click on the first menu of the menu bar, then Left to the last menu (Help), Up to its last
    entry and Return."""
    console = run.console()
    window = wait_until("the console's window on " + server.display, START_S,
                        lambda: run.running() and xdotool(server, "search", "--onlyvisible",
                                                          "--pid", console, "--name",
                                                          "Orlek Drivant").split())[0]
    shown = set(xdotool(server, "search", "--onlyvisible", "--pid", console, ".").split())
    xdotool(server, "mousemove", "--window", window, 15, 10, "click", 1)
    wait_until("the first menu open", END_S, lambda: set(xdotool(
        server, "search", "--onlyvisible", "--pid", console, ".").split()) - shown)
    xdotool(server, "key", "Left", "Up", "Return")


def browser_left_open(run, server, _runtime):
    """A browser opened from the console's Help menu (a stand-in: an xdg-open on PATH that
    stays open) and left open after the demonstration has ended holds none of its lock: the next
    ./drivant.sh run is not refused, it polls."""
    marker = os.path.join(run.stand_in_dir, "opened")
    run.wait_polling()
    open_logs_folder(run, server)

    def opened_now():
        try:
            with open(marker) as f:
                return f.read().strip()
        except FileNotFoundError:
            return ""

    opened = wait_until("the stand-in browser started by the console", END_S, opened_now)
    stand_in = int(opened.split()[0])
    if not opened.split()[-1].endswith("/demo/logs/"):
        raise AssertionError("the console opened %r, not the logs folder" % opened)
    try:
        os.kill(run.sid, signal.SIGTERM)
        run.check_ended(-signal.SIGTERM, allowed={stand_in})
        if not os.path.exists("/proc/%d" % stand_in):
            raise AssertionError("the stand-in browser ended with the demonstration")
        second = Run()
        try:
            second.wait_polling()
            os.kill(second.sid, signal.SIGTERM)
            second.check_ended(-signal.SIGTERM)
        finally:
            second.close()
    finally:
        try:
            os.kill(stand_in, signal.SIGKILL)
        except OSError:
            pass


def simulator_killed(run):
    """The simulator killed while the console runs: the script says so, once, and the console
    runs on until it is ended."""
    run.wait_polling()
    sims = [pid for pid, (comm, _, _) in of_session(run.sid).items() if comm == "devsim"]
    if len(sims) != 1:
        raise AssertionError("simulators of the run: %s" % sims)
    os.kill(sims[0], signal.SIGKILL)
    told = "the device simulator has ended"
    wait_until("a word that the simulator has ended", END_S,
               lambda: run.running() and told in run.stdout())
    console = run.console()
    os.kill(console, signal.SIGTERM)
    run.check_ended(128 + signal.SIGTERM)
    if run.stdout().count(told) != 1:
        raise AssertionError("told %d times:\n%s" % (run.stdout().count(told), run.stdout()))


# What builds: CMake, Ninja or Make, and what they run.
BUILDERS = {"cmake", "ninja", "make", "gmake"}
COMPILERS = {"cc1plus", "cc1", "c++", "g++", "gcc", "as", "ld", "collect2", "ccache", "moc", "uic",
             "rcc"}


def signalled_while_building(number):
    def case(run):
        """The signal to the script while its build step compiles: the build ends with the
        script, which ends by the signal; nothing of the build is left."""
        names = wait_until("a compiler of the build step in the run's session", START_S,
                           lambda: run.running() and set(run.names()) & COMPILERS
                           and set(run.names()) & BUILDERS and run.names())
        os.kill(run.sid, number)
        run.check_ended(-number)
        if "device simulator on" in run.stdout():
            raise AssertionError("the run went on past its build step (building: %s)" % names)
    return case


def free_display():
    """A display number that no X server holds."""
    for number in range(173, 400):
        if not os.path.exists("/tmp/.X11-unix/X%d" % number) \
                and not os.path.exists("/tmp/.X%d-lock" % number):
            return ":%d" % number
    raise AssertionError("no free display number")


def dead_display(run):
    """DISPLAY set to a display that does not answer: the script names it and the way out
    (unset DISPLAY) and ends with status 1, in place of the console's abort (134); it builds
    and starts nothing."""
    run.check_ended(1)
    said = run.stdout() + run.stderr()
    if run.display not in said or "unset DISPLAY" not in said:
        raise AssertionError("the dead display %s was not named with the way out:\n%s"
                             % (run.display, said))
    if "device simulator on" in said:
        raise AssertionError("the run started its simulator:\n" + said)


def window_closed(run, server, runtime):
    """With a display: no X server of the script's own; the console keeps the runtime folder
    it was given; the window closed, the script ends with the console's status 0."""
    run.wait_polling()
    if "Xvfb" in run.names():
        raise AssertionError("the script started an X server beside the display")
    given = environment_of(run.console()).get(b"XDG_RUNTIME_DIR", b"").decode()
    if given != runtime:
        raise AssertionError("the console's runtime folder is %r, not %r" % (given, runtime))
    wait_until("console window on " + server.display, START_S,
               lambda: run.running() and with_console_window(server, close_window))
    run.check_ended(0)


def main():
    if not os.access(os.path.join(BUILD, "Drivant"), os.X_OK):
        print("run_ends: build the tree first (./drivant.sh build)", file=sys.stderr)
        return 2
    # name, case, what the run needs: a display, a runtime folder, the script's command, the
    # signals it starts with ignored
    cases = [("console SIGTERM", console_terminated, {}),
             ("console crash", console_crashed, {}),
             ("Ctrl+C", terminal_key(signal.SIGINT), {}),
             ("Ctrl+\\", terminal_key(signal.SIGQUIT), {}),
             ("script SIGTERM", script_terminated, {}),
             ("script SIGQUIT", script_quit, {}),
             ("script SIGINT, started with SIGINT and SIGQUIT ignored",
              script_interrupted_when_started_ignoring,
              {"ignored": (signal.SIGINT, signal.SIGQUIT)}),
             ("window closed, with a display and a runtime folder", window_closed,
              {"display": True, "runtime": True}),
             ("a second run refused while the first runs", second_run_refused, {}),
             ("a browser opened from the Help menu and left open keeps no next run out",
              browser_left_open, {"display": True, "stand_in": True}),
             ("simulator killed under the console", simulator_killed, {}),
             ("run SIGTERM during its build step", signalled_while_building(signal.SIGTERM),
              {"fresh_build": True}),
             ("build SIGHUP during the build", signalled_while_building(signal.SIGHUP),
              {"command": "build", "fresh_build": True}),
             ("a display that does not answer", dead_display, {"display": "dead"})]
    bench = os.path.join(BUILD, "bench", "bench_window")
    # The benchmarks also need xdotool, which the script would otherwise install.
    if os.access(bench, os.X_OK) and shutil.which("xdotool"):
        cases.append(("bench SIGTERM during the benchmarks of functions", bench_terminated,
                      {"command": "bench"}))
    else:
        print("SKIP: bench SIGTERM (needs %s and xdotool)" % bench, flush=True)
    if sys.argv[1:]:
        cases = [c for c in cases if any(word in c[0] for word in sys.argv[1:])]
    results = Results("run_ends")
    for name, case, needs in cases:
        x = Xvfb(SCREEN, preexec_fn=child_setup()) if needs.get("display") is True else None
        display = x.display if x else free_display() if needs.get("display") else None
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
        stand_in_dir = None
        if needs.get("stand_in"):
            stand_in_dir = tempfile.mkdtemp(prefix="drivant-run-ends-browser.")
            with open(os.path.join(stand_in_dir, "xdg-open"), "w") as f:
                f.write(STAND_IN % os.path.join(stand_in_dir, "opened"))
            os.chmod(os.path.join(stand_in_dir, "xdg-open"), 0o755)
        run = Run(display, runtime, needs.get("command", "run"), needs.get("ignored", ()),
                  needs.get("fresh_build", False), stand_in_dir)
        run.stand_in_dir = stand_in_dir
        try:
            with results.case(name):
                if x:
                    case(run, x, runtime)
                else:
                    case(run)
        finally:
            run.close()
            if x:
                x.close()
            if runtime:
                shutil.rmtree(runtime, ignore_errors=True)
            if stand_in_dir:
                shutil.rmtree(stand_in_dir, ignore_errors=True)
            if kept:
                with open(figures, "wb") as f:
                    f.write(kept)
            elif kept is not None and os.path.exists(figures):
                os.remove(figures)
    return results.summary()


if __name__ == "__main__":
    sys.exit(main())
