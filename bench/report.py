#!/usr/bin/env python3
"""Prints the benchmark results of a results folder (./drivant.sh bench) as Markdown tables."""

import json
import os
import re
import subprocess
import sys
from datetime import date


def machine():
    cpu = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    qt = "unknown"
    try:
        qt = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libqt5core5a"],
                            capture_output=True, text=True).stdout.strip() or qt
    except OSError:
        pass
    return {"nproc": os.cpu_count(), "cpu": cpu, "qt": qt,
            "load": open("/proc/loadavg").read().split()[:3]}


def load(folder, name):
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


def functions(folder):
    """QBENCHMARK results: name -> milliseconds per iteration."""
    path = os.path.join(folder, "functions.txt")
    results = {}
    if not os.path.exists(path):
        return results
    name = None
    with open(path) as f:
        for line in f:
            m = re.match(r"RESULT : \w+::(\w+)\(\):(?:\"(.*)\":)?", line)
            if m:
                name = m.group(1) + (":" + m.group(2) if m.group(2) else "")
                continue
            m = re.match(r"\s+([0-9.]+) msecs per iteration", line)
            if m and name:
                results[name] = float(m.group(1))
                name = None
    return results


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "build/bench-results"
    m = machine()
    print("Machine: %s cores (`nproc`), %s, Qt %s; load average %s at the time of the report; %s"
          % (m["nproc"], m["cpu"], m["qt"], " ".join(m["load"]), date.today().isoformat()))
    print()
    print("| measure | result | target |")
    print("|---|---|---|")
    poll = load(folder, "polling.json")
    if poll:
        for name, label in (("shown", "console shown"), ("hidden", "console hidden")):
            k = poll["summary"][name]
            print("| polling, commands delay 0, %s, log on (median of %d x %g s) | %s polls/s, "
                  "%.3f CPU ms per poll; x%.2f of refwindow, x%.2f of refclient | >= 2708 polls/s |"
                  % (label, len(poll["runs"]), poll["seconds"], k["median_polls_per_s"],
                     k["median_cpu_ms_per_poll"], k["median_ratio_to_refwindow"],
                     k["median_ratio_to_refclient"]))
        for ref in ("refwindow", "refclient"):
            k = poll["summary"][ref]
            print("| polling reference %s, the same runs | %s polls/s, %.3f CPU ms per poll | |"
                  % (ref, k["median_polls_per_s"], k["median_cpu_ms_per_poll"]))
    fn = functions(folder)
    if "panelBuild16" in fn:
        print("| panel build, 16 controls, identification answer to panel painted (QBENCHMARK, "
              "median of 5) | %.1f ms | < 100 ms |" % fn["panelBuild16"])
    start = load(folder, "startup.json")
    if start:
        print("| start-up, process start to window mapped (median of %d) | %.0f ms | < 400 ms |"
              % (len(start["runs_ms"]), start["median_ms"]))
    if "windowConstruction" in fn:
        print("| window built and shown in-process (QBENCHMARK) | %.1f ms | |"
              % fn["windowConstruction"])
    for row in ("shown", "hidden"):
        if "consolePollAtCap:" + row in fn:
            print("| one poll's two console lines at the 1000-line cap, console %s, painted "
                  "(QBENCHMARK) | %.4f ms | |" % (row, fn["consolePollAtCap:" + row]))
    if "logLine" in fn:
        print("| one log line (QBENCHMARK) | %.4f ms | |" % fn["logLine"])
    idle = load(folder, "idle.json")
    if idle:
        for name, label in (("hidden", "console hidden"), ("shown", "console shown")):
            k = idle["summary"][name]
            print("| idle: CPU share polling at the default delay, %s (median of %d x %d s, after "
                  "%d s) | %.2f %% of a core; x%.2f of refwindow, x%.2f of refclient | < 1 %% |"
                  % (label, len(idle["runs"]), idle["seconds"], idle["warmup_s"],
                     k["median_cpu_share_percent"], k["median_ratio_to_refwindow"],
                     k["median_ratio_to_refclient"]))
        for ref in ("refwindow", "refclient"):
            print("| idle reference %s, the same runs | %.2f %% of a core | |"
                  % (ref, idle["summary"][ref]["median_cpu_share_percent"]))
    memory = load(folder, "idle-memory.json")
    if memory:
        for name in ("shown", "hidden"):
            curve = memory["runs"][0][name]["rss_kb_curve"]
            print("| idle: resident memory, console %s, at start / after %d s | %.1f MB / %.1f MB "
                  "| < 80 MB, not growing |" % (name, memory["seconds"], curve[0][1] / 1024.0,
                                                curve[-1][1] / 1024.0))
    soak = load(folder, "soak.json")
    if soak:
        curve = soak["rss_kb_curve"]
        print()
        print("Soak: %d s, a fault every %d s, %d faults, program alive at the end: %s, %d clicks "
              "on the connect button; RSS %.1f MB after the first sample, %.1f MB at the end."
              % (soak["seconds"], soak["fault_every_s"], soak["faults"], soak["survived"],
                 soak["connect_clicks"], curve[0][1] / 1024.0, curve[-1][1] / 1024.0))
        print()
        print("| fault | count | re-identified | polled again | identified after (median / max)"
              " | polled after the device answers (median / max) |")
        print("|---|---|---|---|---|---|")
        for kind, k in sorted(soak["by_kind"].items()):
            def pair(a, b):
                return "-" if a is None else "%.2f s / %.2f s" % (a, b)
            print("| %s | %d | %d | %d | %s | %s |"
                  % (kind, k["count"], k["reidentified"], k["polled_again"],
                     pair(k["median_identified_s"], k["max_identified_s"]),
                     pair(k["median_polled_s"], k["max_polled_s"])))


if __name__ == "__main__":
    main()
