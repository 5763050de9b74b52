#!/usr/bin/env python3
"""Prints the benchmark results of a results folder (./drivant.sh bench) as Markdown tables.

Every figure stands beside its reference measured in the same runs (the same process for the
function benchmarks, the same seconds for the whole-process runs), and the ratio to it is the
main figure: a busy machine moves program and reference alike. Targets are ratios too.
"""

import json
import os
import re
import statistics
import subprocess
import sys
from datetime import date

# Targets, each a ratio to the reference measured beside the figure: (at least, at most).
TARGETS = {
    "polls": (0.6, None),          # polls/s at delay 0, to refclient
    "idle": (None, 1.2),           # CPU share at the default delay, to refwindow
    "memory": (None, 1.0),         # resident memory after 600 s, to refwindow
    "panel": (None, 1.5),          # panel rebuilt and painted, to the bare forms
    "startup": (None, 1.5),        # process start to window mapped, to refwindow
    "settings_line": (None, 1.0),  # time per line, 100,000-line file to the 1000-line file
    "replaced_line": (None, 1.0),  # time per line given way, 100,000 lines to 1000 lines
    "not_replaced": (None, 2.0),   # a command behind 100,000 lines of another register, to 1000
}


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


def function_runs(folder):
    """The QBENCHMARK results of the runs of bench_window in the folder, a dictionary per run:
    functions-<n>.txt, one run each, or else functions.txt as ./drivant.sh bench writes it."""
    names = sorted(n for n in os.listdir(folder) if re.match(r"functions-\d+\.txt$", n))
    if not names and os.path.exists(os.path.join(folder, "functions.txt")):
        names = ["functions.txt"]
    runs = [functions(os.path.join(folder, n)) for n in names]
    return [r for r in runs if r]


def functions(path):
    """QBENCHMARK results: name (function, or function:row) -> milliseconds per iteration."""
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
            # Qt Test writes figures of 1000 and more with thousands separators ("1,542").
            # A figure timed by the benchmark itself reads "nsecs" alone.
            m = re.match(r"\s+([0-9.,]+) (msecs per iteration|nsecs)\b", line)
            if m and name:
                value = float(m.group(1).replace(",", ""))
                results[name] = value / 1e6 if m.group(2) == "nsecs" else value
                name = None
    return results


def verdict(ratio, target):
    low, high = TARGETS[target]
    if ratio is None:
        return "not measured"
    if low is not None:
        return ("met" if ratio >= low else "**missed**") + " (>= x%.2f)" % low
    return ("met" if ratio <= high else "**missed**") + " (<= x%.2f)" % high


def spread(entry, key, fmt="%.3g"):
    """'median (min-max)' of a summary entry."""
    if "median_" + key not in entry:
        return "-"
    low, high = entry["range_" + key]
    return (fmt + " (" + fmt + "-" + fmt + ")") % (entry["median_" + key], low, high)


def loads(result):
    values = [v for pair in result.get("load_average_before_after", []) for v in pair]
    return "%.1f-%.1f" % (min(values), max(values)) if values else "?"


FORMATS = {"polls_per_s": "%.0f", "cpu_ms_per_poll": "%.3f", "cpu_share_percent": "%.2f"}


def print_side_by_side(result, what, key, target=None, ref_for_target=None, fmt=None):
    summary = result["summary"]
    print("%s: median of %d runs x %g s (load average %s)"
          % (what, len(result["runs"]), result["seconds"], loads(result)))
    print()
    print("| subject | %s | x refclient | x refwindow | target |" % key)
    print("|---|---|---|---|---|")
    for name in summary:
        entry = summary[name]
        ratios = [spread(entry, "ratio_%s_to_%s" % (key, ref), "%.2f")
                  for ref in ("refclient", "refwindow")]
        ratio = entry.get("median_ratio_%s_to_%s" % (key, ref_for_target))
        print("| %s | %s | %s | %s | %s |"
              % (name, spread(entry, key, fmt or FORMATS[key]), ratios[0], ratios[1],
                 verdict(ratio, target) if target and name in ("shown", "hidden") else ""))
    print()


def median_range(values, fmt="%.3g"):
    values = [v for v in values if v is not None]
    if not values:
        return None, "-"
    text = fmt % statistics.median(values)
    if len(values) > 1:
        text += (" (" + fmt + "-" + fmt + ")") % (min(values), max(values))
    return statistics.median(values), text


def ratio_row(runs, caption, figure, reference, target=None, scale=1.0):
    """Figure and reference of the same runs, and their ratio per run: medians and ranges."""
    pairs = [(run[figure] * scale, run[reference] * scale) for run in runs
             if figure in run and reference in run]
    if not pairs:
        return
    _, figures = median_range([a for a, _ in pairs], "%.4g")
    _, references = median_range([b for _, b in pairs], "%.4g")
    ratio, ratios = median_range([a / b for a, b in pairs], "%.2f")
    print("| %s | %s ms | %s ms | x%s | %s |"
          % (caption, figures, references, ratios, verdict(ratio, target) if target else ""))


PANEL_SIZES = (10, 100, 300)


def growth_row(runs):
    """How the panel build grows from 100 to 300 controls (x3 is linear), the window's beside
    the bare forms' of the same run, and the one divided by the other."""
    def growth(run, subject):
        small = run.get("panelBuildSizes:%s, 100 controls" % subject)
        large = run.get("panelBuildSizes:%s, 300 controls" % subject)
        return large / small if small and large else None
    pairs = [(growth(run, "window"), growth(run, "reference: bare forms")) for run in runs]
    pairs = [(a, b) for a, b in pairs if a is not None and b is not None]
    if not pairs:
        return
    _, window = median_range([a for a, _ in pairs], "%.2f")
    _, bare = median_range([b for _, b in pairs], "%.2f")
    _, ratio = median_range([a / b for a, b in pairs], "%.2f")
    print("| panel build from 100 to 300 controls: growth (x3 is linear) | x%s | bare forms x%s "
          "| x%s | |" % (window, bare, ratio))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "build/bench-results"
    m = machine()
    print("Machine: %s cores (`nproc`), %s, Qt %s; load average %s at the time of the report; %s"
          % (m["nproc"], m["cpu"], m["qt"], " ".join(m["load"]), date.today().isoformat()))
    print()

    runs = function_runs(folder)
    if runs:
        print("Functions (QBENCHMARK): medians over %d runs of bench_window (range), each figure "
              "beside its reference of the same run:" % len(runs))
        print()
        print("| measure | figure | reference, same process | ratio | target |")
        print("|---|---|---|---|---|")
        bare_console = "consolePollAtCap:reference: bare QPlainTextEdit"
        ratio_row(runs, "one poll's console lines at the cap, console shown",
                  "consolePollAtCap:shown", bare_console)
        ratio_row(runs, "the same, console hidden", "consolePollAtCap:hidden", bare_console)
        ratio_row(runs, "one log line", "logLine:consoleLogger", "logLine:reference: bare QFile")
        ratio_row(runs, "panel of 16 controls rebuilt and painted", "panelBuild16:window",
                  "panelBuild16:reference: bare forms", "panel")
        for controls in PANEL_SIZES:
            ratio_row(runs, "panel of %d controls rebuilt and painted" % controls,
                      "panelBuildSizes:window, %d controls" % controls,
                      "panelBuildSizes:reference: bare forms, %d controls" % controls)
        growth_row(runs)
        for run in runs:
            if "settingsFileLoad:100000 lines" in run:
                run["settings per line: 100000"] = run["settingsFileLoad:100000 lines"] / 100000
                run["settings per line: 1000"] = run["settingsFileLoad:reference: 1000 lines"] / 1000
        ratio_row(runs, "settings file of 100,000 lines loaded, per line (reference: per line of "
                  "the file of 1000)", "settings per line: 100000", "settings per line: 1000",
                  "settings_line")
        typed = "typedCommandAheadOfAFile:"
        for run in runs:
            if typed + "100000 lines of its register" in run:
                run["replaced per line: 100000"] = run[typed + "100000 lines of its register"] / 100000
                run["replaced per line: 1000"] = (
                    run[typed + "reference: 1000 lines of its register"] / 1000)
        ratio_row(runs, "typed command taking the place of 100,000 waiting lines, per line "
                  "(reference: per line of 1000)", "replaced per line: 100000",
                  "replaced per line: 1000", "replaced_line")
        ratio_row(runs, "typed command behind 100,000 lines of another register (reference: "
                  "behind 1000)", typed + "100000 lines of another register",
                  typed + "reference: 1000 lines of another register", "not_replaced")
        ratio_row(runs, "window built, shown, painted and taken down", "windowConstruction:window",
                  "windowConstruction:reference: the window's form alone")
        print()

    poll = load(folder, "polling.json")
    if poll:
        print_side_by_side(poll, "Polling at a commands delay of 0", "polls_per_s", "polls",
                           "refclient")
        print_side_by_side(poll, "The same runs", "cpu_ms_per_poll")

    start = load(folder, "startup.json")
    if start:
        k = start["summary"]
        print("Start-up, process start to window mapped, %d runs (load average %s): Drivant %s ms, "
              "refwindow %s ms, ratio %s: %s"
              % (len(start["runs"]), loads(start), spread(k, "drivant"), spread(k, "refwindow"),
                 spread(k, "ratio_to_refwindow", "%.2f"),
                 verdict(k["median_ratio_to_refwindow"], "startup")))
        print()

    idle = load(folder, "idle.json")
    if idle:
        print_side_by_side(idle, "Idle at the default delay, after %d s" % idle["warmup_s"],
                           "cpu_share_percent", "idle", "refwindow")
        print_side_by_side(idle, "The same runs", "cpu_ms_per_poll")
        print_side_by_side(idle, "The same runs", "polls_per_s", fmt="%.2f")

    memory = load(folder, "idle-memory.json")
    if memory:
        run = memory["runs"][0]
        print("Resident memory polling for %d s from %d s after the start (load average %s):"
              % (memory["seconds"], memory["warmup_s"], loads(memory)))
        print()
        print("| subject | MB at start | MB at end | curve (MB) | x refwindow at end | target |")
        print("|---|---|---|---|---|---|")
        ref_end = run["refwindow"]["rss_kb_curve"][-1][1]
        for name in run:
            curve = run[name].get("rss_kb_curve")
            if not curve:
                continue
            ratio = curve[-1][1] / ref_end
            print("| %s | %.1f | %.1f | %s | x%.2f | %s |"
                  % (name, curve[0][1] / 1024.0, curve[-1][1] / 1024.0,
                     ", ".join("%.1f" % (kb / 1024.0) for _, kb in curve), ratio,
                     verdict(ratio, "memory") if name in ("shown", "hidden") else ""))
        print()

    soak = load(folder, "soak.json")
    if soak:
        curve = soak["rss_kb_curve"]
        if soak.get("failure") or soak.get("not_survived") or not soak.get("alive_at_end"):
            print("**Soak FAILED**: %s; %d of %d faults not survived."
                  % (soak.get("failure") or "see the faults below",
                     len(soak.get("not_survived", [])), soak["faults"]))
            print()
        print("Soak: %d s (of %d), a fault every %d s: %d of %d faults survived (followed by an "
              "identification where one is due, and a poll, within 20 s of the program's first "
              "request once the device could answer: after a hang-up, the reconnect), %d more "
              "interrupted by a later hang-up; %d of %d hang-ups reconnected by a "
              "click on the connect button found in the window (%d clicks); program alive at the "
              "end: %s; RSS %s."
              % (soak["ran_s"], soak["seconds"], soak["fault_every_s"], soak["faults_survived"],
                 soak["faults"], soak.get("faults_interrupted_by_a_hang_up", 0),
                 soak["reconnected"], soak["hangups_closed"], soak["clicks"],
                 soak["alive_at_end"],
                 "%.1f MB after the first sample, %.1f MB at the end"
                 % (curve[0][1] / 1024.0, curve[-1][1] / 1024.0) if curve else "not sampled"))
        print()
        print("| fault | count | re-identified | polled again | identified after (median / max)"
              " | polled after the first request once the device answers (median / max) |")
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
