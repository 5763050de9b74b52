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
            m = re.match(r"RESULT : \w+::(\w+)\(\):", line)
            if m:
                name = m.group(1)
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
        print("| polling, commands delay 0, console shown, log on (median of %d x %g s) | "
              "%s polls/s, %.3f CPU ms per poll | >= 2708 polls/s |"
              % (len(poll["runs"]), poll["seconds"], poll["median_polls_per_s"],
                 poll["median_cpu_ms_per_poll"]))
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
    if "consoleLineAtCap" in fn:
        print("| one console line with 1000 lines shown (QBENCHMARK) | %.4f ms | |"
              % fn["consoleLineAtCap"])
    if "logLine" in fn:
        print("| one log line (QBENCHMARK) | %.4f ms | |" % fn["logLine"])
    idle = load(folder, "idle.json")
    if idle:
        curve = idle["rss_kb_curve"]
        print("| idle: CPU share polling at the default delay (%d s, %.1f polls/s) | %.2f %% of a "
              "core | < 1 %% |" % (idle["seconds"], idle["polls_per_s"], idle["cpu_share_percent"]))
        print("| idle: resident memory at start / after %d s | %.1f MB / %.1f MB | < 80 MB, "
              "not growing |" % (idle["seconds"], curve[0][1] / 1024.0, curve[-1][1] / 1024.0))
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
