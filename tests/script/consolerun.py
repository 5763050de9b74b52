"""The built console run by a check itself against the device simulator, in a folder of its own:
what signal_ends.py and window_destroyed.py share (their arguments and their run of the
console). The checks import this module from their own folder.
"""

import argparse
import os
import re
import shutil
import subprocess

from xsession import POLL, START_S, stop, wait_until


def arguments():
    """The check's --build and --source folders, made absolute (the source tree is by default
    the one this file is in)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source",
                        default=os.path.dirname(os.path.dirname(os.path.dirname(
                            os.path.abspath(__file__)))))
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    args.source = os.path.abspath(args.source)
    return args


class ConsoleRun:
    """The console against the simulator in a folder of its own (root): the sample
    configuration in its working folder, its own settings store (the simulator's port, connected
    at start), runtime folder and home. The console's environment is this one without the names
    in dropped, with those of its own folders and the entries of extra_env; preexec_fn, if
    given, runs in the console's process before it starts, as for subprocess.Popen."""

    def __init__(self, args, root, dropped, extra_env, sim_args=(), preexec_fn=None):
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
        self.console = None
        self.console_out = None
        self.sim = subprocess.Popen(
            [os.path.join(args.build, "tools", "devsim", "devsim"), "--config",
             os.path.join(self.work, "TKRconfig.xml"), "--pty-file", ptyfile, "--log",
             self.simlog, *sim_args], stdin=subprocess.DEVNULL, stdout=self.sim_out,
            stderr=subprocess.STDOUT)
        try:
            wait_until("pseudo-terminal of the simulator", START_S,
                       lambda: self.sim.poll() is None and os.path.exists(ptyfile)
                       and os.path.getsize(ptyfile) > 0)
            with open(ptyfile) as f:
                self.pty = f.read().strip()
            with open(self.settings, "w") as f:
                f.write("[userSettings]\ncomPort\\port=%s\ncomPort\\autoConnect=true\n"
                        % self.pty)
            env = {name: value for name, value in os.environ.items() if name not in dropped}
            env.update(XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime,
                       HOME=os.path.join(root, "home"))
            env.update(extra_env)
            self.console_out = open(os.path.join(root, "console.out"), "w")
            self.console = subprocess.Popen(
                [os.path.join(args.build, "Drivant"), "--debug"], cwd=self.work, env=env,
                stdin=subprocess.DEVNULL, stdout=self.console_out, stderr=subprocess.STDOUT,
                preexec_fn=preexec_fn)
        except BaseException:
            self.close()
            raise
        # Qt's lock file of the port ("/dev/pts/3" -> "LCK..pts_3"), there while the port is
        # open; the simulator holds the pseudo-terminal all along, so no other port has the name.
        self.lock = os.path.join("/run/lock",
                                 "LCK.." + re.sub(r"^/dev/", "", self.pty).replace("/", "_"))

    def simulator_log(self):
        try:
            with open(self.simlog, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def alive(self):
        if self.console.poll() is not None:
            raise AssertionError("the console ended early (%s):\n%s" % (
                self.console.returncode, self.output()))
        return True

    def polled(self, since=0):
        """Whether the simulator's log holds a read request of the polling after its first
        since bytes (and the console still runs)."""
        return self.alive() and POLL.search(self.simulator_log()[since:]) is not None

    def output(self):
        self.console_out.flush()
        with open(os.path.join(self.root, "console.out"), errors="replace") as f:
            return f.read()

    def check_no_fault_report(self):
        """Raises when the console's output holds a sanitizer's report or a crash."""
        output = self.output()
        for marker in ("ERROR: AddressSanitizer", "runtime error:", "Segmentation"):
            if marker in output:
                raise AssertionError("the console wrote: %s" % output)

    def log_texts(self):
        """The texts of the lines in the console's logs (the time stamps left out), as bytes."""
        logs = os.path.join(self.work, "logs")
        texts = []
        for name in sorted(os.listdir(logs)):
            with open(os.path.join(logs, name), "rb") as f:
                texts += [line.split(b"] ", 1)[-1] for line in f.read().split(b"\r\n") if line]
        return texts

    def close(self):
        for proc in (self.console, self.sim):
            if proc:
                stop(proc)
        self.sim_out.close()
        if self.console_out:
            self.console_out.close()
