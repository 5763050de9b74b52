#!/usr/bin/env python3
"""The console ended by a signal lets its port go and ends by that signal.

Ctrl+C in a terminal (SIGINT), Ctrl+\\ (SIGQUIT), SIGTERM (the demonstration's own end, a
service manager) and SIGHUP (a logout, a closed terminal) end the console from outside. Each must close the port, so
that its lock file in /run/lock goes with it, write to the log that it was ended by the signal
(and what it left running), and then end by the same signal, so that the
caller sees how it ended; it leaves no core file (SIGQUIT's default action writes one). The question about a running laser is not asked: nobody is at the
window to answer it. A signal that the console was started with ignored (nohup) stays ignored.

Each case runs the real Drivant executable on the offscreen platform, in a working folder of its
own with the sample configuration, its own settings store and runtime folder, against the
device simulator on a pseudo-terminal. It waits until the console polls the device, sends the
signal and checks how the console ended and what it left.

usage: signal_ends.py --build BUILD_DIR [--source SOURCE_DIR]
"""

import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from consolerun import ConsoleRun, arguments  # noqa: E402
from xsession import END_S, START_S, Results, wait_until  # noqa: E402

ENDING = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)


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
                       lambda: run.polled() and b"-> K0700:0002" in run.simulator_log())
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
        for marker in ("ERROR: AddressSanitizer", "runtime error:", "Segmentation"):
            if marker in run.output():
                raise AssertionError("the console wrote: %s" % run.output())
    finally:
        if run:
            run.close()
        shutil.rmtree(root, ignore_errors=True)


def main():
    args = arguments()

    results = Results("signal_ends")
    for number in ENDING:
        with results.case(signal.Signals(number).name):
            ended_by(args, number)
    with results.case("SIGTERM while the laser runs"):
        # Bit 0x0002 of the laser's state register: the laser runs.
        ended_by(args, signal.SIGTERM, sim_args=("--set", "0700=0002"), left_running="laser")
    with results.case("SIGHUP ignored from the start (nohup), then SIGTERM"):
        ended_by(args, signal.SIGTERM, ignored=(signal.SIGHUP,))
    return results.summary()


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
