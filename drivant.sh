#!/usr/bin/env bash
# Drivant's own set-up, build, run and test commands (see README.md).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# A script's background commands start with Ctrl+C and Ctrl+\ ignored, and a shell can neither
# catch nor restore a signal that was ignored when it started: the script would then never see
# a SIGINT sent to it, and every process it starts would ignore it too. It starts over with
# their usual meaning instead, so that such a signal ends what it started, as it does when the
# script is started from a terminal.
if [ -z "${DRIVANT_SIGNALS_RESET:-}" ]; then
    case $(trap -p INT QUIT) in
        *"''"*)
            if env --default-signal=INT,QUIT true 2>/dev/null; then
                export DRIVANT_SIGNALS_RESET=1
                exec env --default-signal=INT,QUIT "$here/${BASH_SOURCE[0]##*/}" "$@"
            fi
            ;;
    esac
fi
unset DRIVANT_SIGNALS_RESET

build_dir="${DRIVANT_BUILD_DIR:-$here/build}"
jobs=$(nproc 2>/dev/null || echo 2)

# python3 and libx11-6 run the checks that ./drivant.sh run and a closed window end what they
# started (.ci/run, the suite); xdotool lets the first also check the end of ./drivant.sh bench.
base_packages=(build-essential cmake ninja-build qtbase5-dev libqt5serialport5-dev qttools5-dev
               xvfb xauth python3 libx11-6 xdotool)
sanitizer_packages=(clang libclang-rt-14-dev)

say() { printf '==> %s\n' "$*"; }

# --- processes a command starts -----------------------------------------------------------
# The simulator, a virtual X server, the console, the benchmark driver and the fuzz targets
# are started in the background and kept here; every way out of the script (its end, a
# failure, Ctrl+C, SIGTERM, SIGHUP) ends those still running and waits for them, so that a
# run leaves nothing behind and touches no other process.
helpers=()       # process ids, in the order started
helper_groups=() # process groups (one per fuzz target), ended as a whole
scratch=         # a temporary folder of the run
main_targets=()  # what a caught signal is passed on to while the script waits for it
pass_on=         # the signal passed on (empty: the one caught)
caught=          # the first INT, TERM, HUP or QUIT that reached the script
interrupted=     # set by every caught signal, so that the wait it cut short goes on
stopping=        # set once the clean-up has begun: a signal then only counts
watched=         # a helper whose end is told while the main process runs (the simulator)
demo_lock=       # the descriptor of demo/run.lock while a demonstration runs (lock_demo)
keep_demo_lock=  # set while a helper is started that holds it too (the simulator)

# Starts a command in the background. A shell's background commands ignore Ctrl+C and Ctrl+\;
# these get their usual meaning back, as in a command typed at the terminal.
start_helper() {
    (
        trap - INT QUIT
        # The demonstration's lock is the script's own (lock_demo): a browser that the console
        # opens and that stays open after the run must not keep the next run out.
        if [ -n "${demo_lock:-}" ] && [ -z "$keep_demo_lock" ]; then exec {demo_lock}>&-; fi
        exec "$@"
    ) &
    helpers+=("$!")
}

# Starts a service of the run (the virtual X server, the simulator) in a process group of its
# own: Ctrl+C in the terminal reaches the script's group, the console among it, but not these,
# which the script ends itself once the console has. (An X server that ended with the console's
# Ctrl+C would break the console's connection before it has closed its port and ended by the
# signal.)
start_service() {
    set -m
    start_helper "$@" < /dev/null
    set +m
}

# True while the process is a child of this script (running, or ended and not yet reaped):
# an id that the system has handed to another process since is never signalled.
is_child() {
    local stat
    { read -r stat < "/proc/$1/stat"; } 2>/dev/null || return 1
    stat=${stat##*) }
    stat=${stat#* }
    [ "${stat%% *}" = "$$" ]
}

# True while any helper or helper group is there.
helpers_left() {
    local p
    for p in "${helper_groups[@]}"; do kill -0 -- "-$p" 2>/dev/null && return 0; done
    for p in "${helpers[@]}"; do is_child "$p" && return 0; done
    return 1
}

# Sends a signal to every helper and helper group still there.
signal_helpers() {
    local p
    for p in "${helper_groups[@]}"; do kill -s "$1" -- "-$p" 2>/dev/null || true; done
    for p in "${helpers[@]}"; do
        if is_child "$p"; then kill -s "$1" "$p" 2>/dev/null || true; fi
    done
}

# Ends the helpers (SIGTERM, and SIGKILL for any still there after ten seconds) and reaps them.
stop_helpers() {
    local i
    if [ ${#helpers[@]} -eq 0 ] && [ ${#helper_groups[@]} -eq 0 ]; then return 0; fi
    signal_helpers TERM
    for ((i = 0; i < 100; i++)); do
        helpers_left || break
        sleep 0.1
    done
    signal_helpers KILL
    if [ ${#helpers[@]} -gt 0 ]; then wait "${helpers[@]}" 2>/dev/null || true; fi
    helpers=()
    helper_groups=()
}

# Every process of a build step carries this mark in its environment (empty: no build step
# yet). Ninja runs each compiler in a process group of its own and passes a signal on to it, so
# a compiler may still run for a moment after CMake and Ninja have gone; the mark finds it.
build_mark=

# The processes of this script's session that carry the build step's mark, one id a line. A
# program that starts a session of its own (a compiler cache's server) is not the build's to end.
build_processes() {
    [ -n "$build_mark" ] || return 0
    local f p own
    own=$(session_of "$$")
    for f in $(grep -lsxzF -e "$build_mark" /proc/[0-9]*/environ); do
        p=${f#/proc/}
        p=${p%/environ}
        if [ "$(session_of "$p")" = "$own" ]; then printf '%s\n' "$p"; fi
    done
    return 0
}

# The session of a process (empty once it has gone).
session_of() {
    local stat _
    { read -r stat < "/proc/$1/stat"; } 2>/dev/null || return 0
    stat=${stat##*) }
    # After the name: state, parent, process group, session.
    read -r _ _ _ stat _ <<< "$stat"
    printf '%s' "$stat"
}

# Waits until nothing that a build step started runs any more: a signal has been passed on to
# all of it, and what does not end by it within ten seconds is ended (SIGTERM, then SIGKILL ten
# seconds later).
wait_build_end() {
    local i pids
    [ -n "$build_mark" ] || return 0
    for ((i = 0; i < 300; i++)); do
        pids=$(build_processes)
        [ -n "$pids" ] || return 0
        if [ "$i" -eq 100 ]; then
            # shellcheck disable=SC2086
            kill -s TERM $pids 2>/dev/null || true
        elif [ "$i" -eq 200 ]; then
            # shellcheck disable=SC2086
            kill -s KILL $pids 2>/dev/null || true
        fi
        sleep 0.1
    done
    say "what the build started still runs after 30 s: $(echo $pids)"
}

clean_up() {
    stopping=1
    stop_helpers
    wait_build_end
    if [ -n "$scratch" ]; then rm -rf "$scratch"; fi
    scratch=
}

# A signal to the script is a request to end the run the way that signal ends its main process:
# it is passed on to the process the script waits for (the console, the benchmark driver, the
# fuzz targets), and the script ends once that process has. Before there is one, or once it
# has ended, the script cleans up and ends by the signal at once.
on_signal() {
    caught=${caught:-$1}
    interrupted=1
    if [ -n "$stopping" ]; then return 0; fi
    if [ ${#main_targets[@]} -eq 0 ]; then end_by_signal "$1"; fi
    kill -s "${pass_on:-$1}" -- "${main_targets[@]}" 2>/dev/null || true
}

# Ends the script by the signal, after the helpers, so that whoever started it (a shell, a
# loop) sees it interrupted as it would any other program.
end_by_signal() {
    clean_up
    trap - EXIT "$1"
    if [ "$1" = QUIT ] && command -v python3 >/dev/null; then
        # Bash ignores SIGQUIT whatever its trap says, so a program in its place ends this
        # process by it (without the core file of the signal's default action).
        exec python3 -c 'import os, resource, signal
resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
signal.signal(signal.SIGQUIT, signal.SIG_DFL)
os.kill(os.getpid(), signal.SIGQUIT)'
    fi
    kill -s "$1" "$$"
    exit $((128 + $(kill -l "$1")))
}

watch_signals() {
    trap clean_up EXIT
    trap 'on_signal INT' INT
    trap 'on_signal TERM' TERM
    trap 'on_signal HUP' HUP
    trap 'on_signal QUIT' QUIT
}

# Waits for the given processes; a caught signal is passed on to main_targets meanwhile. Gives
# the exit status of the last one.
wait_main() {
    local status ended
    while :; do
        interrupted=
        # A crash is the console's own to report (its exit status); the shell's notice is not.
        if [ -n "$watched" ]; then
            ended=
            wait -n -p ended "$@" "$watched" 2>/dev/null && status=0 || status=$?
            if [ -z "$interrupted" ] && [ "${ended:-}" = "$watched" ]; then
                watched=
                say "the device simulator has ended ($(how_ended "$status")): the console has" \
                    "no device now; close it and start ./drivant.sh run again for a new one"
                continue
            fi
        else
            wait "$@" 2>/dev/null && status=0 || status=$?
        fi
        [ -n "$interrupted" ] || break
    done
    main_targets=()
    return "$status"
}

# "exit status N", or the signal that ended a process, from its exit status.
how_ended() {
    if [ "$1" -gt 128 ] && kill -l "$(($1 - 128))" >/dev/null 2>&1; then
        printf 'ended by SIG%s' "$(kill -l "$(($1 - 128))")"
    else
        printf 'exit status %s' "$1"
    fi
}

# Runs a command as the run's main process and gives its exit status.
run_main() {
    start_helper "$@"
    main_targets=("$!")
    wait_main "$!"
}

# Runs a command as the run's main process in a process group of its own, which a caught signal
# reaches whole and which ends whole: for a wrapper such as tests/isolated.sh or a pipeline,
# whose shell would end by a signal and leave the program it started running.
run_main_group() {
    local group status=0
    # A group of its own is not the terminal's foreground group: reading the terminal would stop
    # it (SIGTTIN), so its input is empty instead.
    set -m
    start_helper "$@" < /dev/null
    set +m
    group=$!
    helper_groups+=("$group")
    main_targets=("-$group")
    wait_main "$group" || status=$?
    # A group that has ended whole is forgotten: its number may be another's by the end of the
    # run (a build step comes before a demonstration that may last for hours).
    if ! kill -0 -- "-$group" 2>/dev/null; then
        local kept=() p
        for p in "${helper_groups[@]}"; do [ "$p" = "$group" ] || kept+=("$p"); done
        helper_groups=("${kept[@]}")
    fi
    return "$status"
}

# Ends the script once its main process has ended with the given status: the helpers are
# stopped, and the script exits with that status, or by the caught signal that ended it.
finish() {
    clean_up
    if [ -n "$caught" ] && [ "$1" -eq $((128 + $(kill -l "$caught"))) ]; then
        end_by_signal "$caught"
    fi
    exit "$1"
}

# A step of a longer command: a failure or an interruption ends the script there.
run_step() {
    local status=0
    run_main "$@" || status=$?
    if [ "$status" -ne 0 ]; then finish "$status"; fi
}

# The same, with the step in a process group of its own (run_main_group).
run_group_step() {
    local status=0
    run_main_group "$@" || status=$?
    if [ "$status" -ne 0 ]; then finish "$status"; fi
}

# Installs the Debian packages that are missing; nothing when all are there.
install_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" \
            || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -q
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Configures a build folder with Ninja, or with the generator it was first configured with (a
# plain "cmake -S . -B build" chooses Unix Makefiles), which CMake does not let change.
configure() {
    local dir=$1; shift
    local generator=(-G Ninja)
    if grep -qs '^CMAKE_GENERATOR:' "$dir/CMakeCache.txt"; then generator=(); fi
    run_group_step env "$build_mark" bash -c 'exec "$@" >/dev/null' cmake cmake -S "$here" \
        -B "$dir" "${generator[@]}" "$@"
}

# Configures and builds the given targets, or all of them. Both steps run in a process group of
# their own, which a signal to the script reaches whole: CMake, Ninja (which passes it on to the
# compilers it runs, each in a group of its own) or Make and its compilers end with the script
# instead of building on beside the next run, and the script ends only once all of them have
# (build_mark).
configure_and_build() {
    local dir=$1; shift
    local targets=()
    while [ "${1:-}" = --target ]; do targets+=(--target "$2"); shift 2; done
    build_mark="DRIVANT_BUILD_STEP=$$.$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
    watch_signals
    configure "$dir" "$@"
    run_group_step env "$build_mark" cmake --build "$dir" -j "$jobs" "${targets[@]}"
}

cmd_setup() { install_packages "${base_packages[@]}"; }

cmd_build() {
    cmd_setup
    configure_and_build "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
}

cmd_test() {
    cmd_build
    cd "$build_dir"
    run_group_step ctest --output-on-failure -j "$jobs" "$@"
}

# Builds and runs the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
cmd_asan() {
    cmd_setup
    install_packages "${sanitizer_packages[@]}"
    local dir="$here/build-asan"
    configure_and_build "$dir" -DCMAKE_BUILD_TYPE=Debug -DDRIVANT_SANITIZE=ON
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
    export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    cd "$dir"
    run_group_step ctest --output-on-failure -j "$jobs" "$@"
}

# Benchmarks (BENCHMARKS.md): the window's costly functions (QBENCHMARK) and whole-process
# figures of the real executable against the device simulator under Xvfb, each beside the
# references measured in the same run. "bench idle" is the idle runs instead (about 25 minutes).
# Results go to the build folder's bench-results/.
cmd_bench() {
    cmd_build
    install_packages python3 libx11-6 xdotool
    local out="$build_dir/bench-results" runner="$here/bench/wholeprocess.py"
    mkdir -p "$out"
    if [ "${1:-}" = idle ]; then
        say "idle at the default commands delay, side by side with the references (5 runs of 60 s)"
        run_step python3 "$runner" idle --runs 5 --seconds 60 --build "$build_dir" \
            --out "$out/idle.json"
        say "resident memory while polling for 600 s"
        run_step python3 "$runner" idle --runs 1 --seconds 600 --warmup 5 --sample 60 \
            --build "$build_dir" --out "$out/idle-memory.json"
    else
        say "functions (median of 5 runs each)"
        # tee -i: a Ctrl+C passed on to the group ends the benchmark, whose last lines still
        # reach the file.
        run_group_step bash -c 'set -o pipefail; "$@" | tee -i "$0"' "$out/functions.txt" \
            "$here/tests/isolated.sh" "$build_dir/bench/bench_window" -median 5
        say "polling at a commands delay of 0, side by side with the references (5 runs of 10 s)"
        run_step python3 "$runner" polling --runs 5 --seconds 10 --build "$build_dir" \
            --out "$out/polling.json"
        say "start-up (7 runs)"
        run_step python3 "$runner" startup --runs 7 --build "$build_dir" \
            --out "$out/startup.json"
    fi
    python3 "$here/bench/report.py" "$out" | tee "$out/report.md"
}

# The soak run: the real executable for 30 minutes (or the given seconds) against the simulator
# injecting a fault every few seconds; after every hang-up the connect button is found in the
# window (through the accessibility interface that Qt offers to screen readers, on a private
# D-Bus session bus) and clicked. Fails as soon as a hang-up is not reconnected or the polling
# stops, and at the end for every fault not followed by an identification (where one is due) and
# a poll; figures from the simulator's record and RSS samples. The report is written either way.
cmd_soak() {
    cmd_build
    install_packages python3 libx11-6 xdotool dbus-daemon at-spi2-core libatspi2.0-0
    local out="$build_dir/bench-results" status=0
    mkdir -p "$out"
    rm -f "$out/soak.json"
    run_main python3 "$here/bench/wholeprocess.py" soak --seconds "${1:-1800}" \
        --build "$build_dir" --keep "$out/soak-run" --out "$out/soak.json" || status=$?
    if [ -z "$caught" ] && [ -f "$out/soak.json" ]; then
        python3 "$here/bench/report.py" "$out" | tee "$out/report.md"
    fi
    if [ "$status" -ne 0 ]; then say "the soak failed (exit status $status): see above"; fi
    finish "$status"
}

# The randomized dialogue test for the given seconds (default 600): random seeds one after another
# against the window and the device simulator, each failure printed with its seed, steps and the
# record of the line. DRIVANT_DIALOGUE_SEED instead replays one seed.
cmd_dialogue() {
    cmd_setup
    configure_and_build "$build_dir" --target tst_randomdialogue -DCMAKE_BUILD_TYPE=RelWithDebInfo
    local seconds="${1:-600}"
    if [ -z "${DRIVANT_DIALOGUE_SEED:-}" ]; then
        say "random seeds for $seconds s"
        export DRIVANT_DIALOGUE_SECONDS="$seconds"
    else
        say "seed $DRIVANT_DIALOGUE_SEED"
    fi
    local status=0
    run_main_group "$here/tests/isolated.sh" "$build_dir/tests/mainwindow/tst_randomdialogue" \
        || status=$?
    finish "$status"
}

# Fuzzing with libFuzzer (clang): builds build-fuzz/ and runs every target for the given
# seconds (default 600), two at a time, each on a copy of its committed seed corpus and with its
# dictionary (tests/fuzz/<target>.dict) when it has one. The summary gives each target's counts
# of the inputs that reached what the target is for.
cmd_fuzz() {
    cmd_setup
    install_packages "${sanitizer_packages[@]}"
    local dir="$here/build-fuzz" seconds="${1:-600}"
    CC=clang CXX=clang++ configure_and_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DDRIVANT_FUZZ=ON
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
    export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    run_target() {
        local t=$1 work="$dir/fuzz-runs/$1"
        mkdir -p "$work/corpus" "$work/artifacts"
        cp -n "$here/tests/fuzz/corpus/$t/"* "$work/corpus/" 2>/dev/null || true
        local status=0 dict=()
        [ -f "$here/tests/fuzz/$t.dict" ] && dict=(-dict="$here/tests/fuzz/$t.dict")
        # A finding ends the run with a failure, which must not end this function (set -e).
        # An input that takes more than two minutes is one (-timeout): the targets' own waits
        # for the window allow 30 s each, for a busy machine, and a reset makes three of them.
        "$here/tests/isolated.sh" "$dir/tests/fuzz/fuzz_$t" -max_total_time="$seconds" \
            -timeout=120 -rss_limit_mb=4096 -print_final_stats=1 "${dict[@]}" \
            -artifact_prefix="$work/artifacts/" "$work/corpus" > "$work/log.txt" 2>&1 \
            || status=$?
        local counts
        counts=$(grep -h '^count:' "$work/log.txt" | sed 's/^count:/   /' || true)
        # One write per target: the two targets of a pair end at the same time.
        printf '%s\n' "fuzz_$t: exit $status, $(grep -h 'stat::number_of_executed_units' \
            "$work/log.txt"), $(ls "$work/artifacts" | wc -l) finding(s) in $work/artifacts${counts:+
$counts}"
    }
    local targets=(reply config settingsfile checkboxfile) i t pids
    for ((i = 0; i < ${#targets[@]}; i += 2)); do
        say "fuzzing ${targets[*]:i:2} for $seconds s"
        # Each target in a process group of its own, so that it ends whole (the target, the
        # wrapper that isolates it and the subshell that reports on it). A signal to the script
        # is passed on to them as Ctrl+C: libFuzzer stops, and each still prints its summary.
        pids=()
        main_targets=()
        set -m
        for t in "${targets[@]:i:2}"; do
            run_target "$t" &
            helper_groups+=("$!")
            pids+=("$!")
            main_targets+=("-$!")
        done
        set +m
        pass_on=INT
        wait_main "${pids[@]}" || true
        pass_on=
        # What a target may leave (a symbolizer it started) goes with its group.
        stop_helpers
        if [ -n "$caught" ]; then end_by_signal "$caught"; fi
    done
}

# Makes the run's temporary folder, once; the clean-up removes it.
make_scratch() {
    if [ -z "$scratch" ]; then scratch=$(mktemp -d "${TMPDIR:-/tmp}/drivant-run.XXXXXX"); fi
}

# Starts a virtual X server of the run's own and points DISPLAY and XAUTHORITY at it: the
# server picks a free display itself (-displayfd) and only this run holds its cookie.
start_x_server() {
    local log=$1 cookie number='' i
    make_scratch
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    # The server reads every cookie in the file at start; the one for the display it picks is
    # added for the console once the number is known.
    : > "$scratch/auth"
    xauth -q -f "$scratch/auth" add :0 . "$cookie"
    start_service Xvfb -displayfd 3 -auth "$scratch/auth" -nolisten tcp \
        -screen 0 1920x1080x24 3> "$scratch/display" > "$log" 2>&1
    local xpid=$!
    for ((i = 0; i < 600; i++)); do
        number=$(cat "$scratch/display")
        case $number in *[0-9]) break ;; esac
        if ! is_child "$xpid"; then break; fi
        sleep 0.1
    done
    case $number in
        *[0-9]) ;;
        *) say "the virtual X server did not start (its output: $log)"; return 1 ;;
    esac
    xauth -q -f "$scratch/auth" add ":$number" . "$cookie"
    export DISPLAY=":$number" XAUTHORITY="$scratch/auth"
}

# One demonstration at a time in a clone: demo/ holds one settings store, one log folder and one
# simulator record, which a second run would share (its console would open the other's
# simulator, and its end would break the other). The lock is the kernel's (flock) on
# demo/run.lock, which also names the script that holds it. The script holds it, and so does
# the simulator, which the script ends with the run: it goes with the last of them, so that a
# run that was killed leaves no lock behind, while a simulator that it left running still keeps
# a new run out of demo/. Nothing else the script starts holds it: not the console, nor what the
# console opens (a browser, a file manager), which may well stay open after the run.
lock_demo() {
    local lock="$1/run.lock" holder pids=() f p
    mkdir -p "$1"
    exec {demo_lock}>>"$lock"
    if flock -n "$demo_lock"; then
        printf '%s\n' "$$" > "$lock"
        return 0
    fi
    holder=$(cat "$lock" 2>/dev/null || true)
    if [[ $holder =~ ^[0-9]+$ ]] && kill -0 "$holder" 2>/dev/null; then
        say "another demonstration runs in this clone: ./drivant.sh run, process $holder," \
            "uses $1; end it first (close its window, or Ctrl+C where it was started)"
    else
        for f in /proc/[0-9]*/fd/*; do
            if [ "$f" -ef "$lock" ]; then
                p=${f#/proc/}
                p=${p%%/*}
                [ "$p" = "$$" ] || pids+=("$p ($(cat "/proc/$p/comm" 2>/dev/null))")
            fi
        done
        say "$1 is in use: the demonstration ${holder:+of process $holder }has ended, but" \
            "what it started still runs: ${pids[*]:-(not found)}; end that first"
    fi
    exit 1
}

# A display that is set but does not answer (an ssh session without its forwarding, sudo from a
# desktop without its cookie) would end the console at its start with Qt's abort; it is named
# instead, with the way to the virtual X server. Asked with libX11 through python3 (both are
# among the packages above), for at most 20 s (a display on another host may not answer at all).
check_display() {
    [ -n "${DISPLAY:-}" ] || return 0
    case ${QT_QPA_PLATFORM:-xcb} in xcb*) ;; *) return 0 ;; esac
    if timeout --foreground 20 python3 -c 'import ctypes, ctypes.util, sys
x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
sys.exit(0 if x.XOpenDisplay(None) else 1)' 2>/dev/null; then
        return 0
    fi
    say "the display DISPLAY=$DISPLAY does not answer (no X server there, or none that lets" \
        "this user in: XAUTHORITY=${XAUTHORITY:-unset})"
    say "unset DISPLAY to run the console on a virtual X server of its own:" \
        "env -u DISPLAY ./drivant.sh run"
    exit 1
}

# Demonstration: the console against the device simulator, in a working folder of its own with
# the sample configuration and its own user settings (the operator's own are never touched).
# The simulator and the virtual X server end with the console, and the script exits with the
# console's exit status.
cmd_run() {
    local demo="$here/demo"
    lock_demo "$demo"
    # Only what the demonstration needs: the console and the simulator.
    cmd_setup
    check_display
    configure_and_build "$build_dir" --target Drivant --target devsim \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo
    # Without a runtime folder Qt warns on every start and makes one of its own in /tmp.
    if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
        make_scratch
        mkdir -m 0700 "$scratch/runtime"
        export XDG_RUNTIME_DIR="$scratch/runtime"
    fi
    mkdir -p "$demo/config/OrlekElectronics"
    cp "$here/examples/TKRconfig.xml" "$demo/TKRconfig.xml"
    cp -r "$here/examples/devices" "$demo/" 2>/dev/null || true
    local sim="$build_dir/tools/devsim/devsim"
    local ptyfile="$demo/devsim.pty"
    rm -f "$ptyfile"
    if [ -x "$sim" ]; then
        keep_demo_lock=1
        start_service "$sim" --config "$demo/TKRconfig.xml" --pty-file "$ptyfile" \
            --log "$demo/devsim.log"
        keep_demo_lock=
        local simpid=$! i
        for ((i = 0; i < 300; i++)); do
            [ -s "$ptyfile" ] && break
            if ! is_child "$simpid"; then break; fi
            sleep 0.1
        done
        if [ ! -s "$ptyfile" ]; then
            say "the device simulator did not start"
            finish 1
        fi
        local pty
        pty=$(cat "$ptyfile")
        say "device simulator on $pty (its record: $demo/devsim.log)"
        printf '[userSettings]\ncomPort\\port=%s\ncomPort\\autoConnect=true\n' "$pty" \
            > "$demo/config/OrlekElectronics/Drivant.conf"
    fi
    say "log file: $demo/logs/"
    cd "$demo"
    export XDG_CONFIG_HOME="$demo/config"
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        start_x_server "$demo/xvfb.log" || finish 1
        say "no display: running on a virtual X server ($DISPLAY); follow the dialogue in" \
            "$demo/logs/ (Ctrl+C ends)"
    fi
    local status=0
    # Its end is told once, while the console runs on (it reports the lost port on its own).
    if [ -n "${simpid:-}" ]; then watched=$simpid; fi
    run_main "$build_dir/Drivant" --debug "$@" || status=$?
    if [ "$status" -ne 0 ]; then say "the console ended with exit status $status"; fi
    finish "$status"
}

usage() {
    cat <<USAGE
usage: ./drivant.sh <command>
  run     install what is missing, build, start the console against the device simulator
  test    install what is missing, build, run the whole test suite
  build   install what is missing and build
  setup   install the missing Debian packages only
  asan    build and run the suite under AddressSanitizer and UndefinedBehaviorSanitizer
  bench   benchmarks (see BENCHMARKS.md); "bench idle" for the idle runs
  soak    thirty minutes against the simulator injecting faults (or: soak SECONDS); fails
          unless the console survives every fault (reconnected after hang-ups by its button)
  dialogue  ten minutes of the randomized dialogue test with random seeds (or: dialogue SECONDS)
  fuzz    libFuzzer runs of every fuzz target (or: fuzz SECONDS each)
USAGE
}

case "${1:-}" in
    run) shift; cmd_run "$@" ;;
    test) shift; cmd_test "$@" ;;
    build) shift; cmd_build "$@" ;;
    setup) shift; cmd_setup "$@" ;;
    asan) shift; cmd_asan "$@" ;;
    bench) shift; cmd_bench "$@" ;;
    soak) shift; cmd_soak "$@" ;;
    dialogue) shift; cmd_dialogue "$@" ;;
    fuzz) shift; cmd_fuzz "$@" ;;
    *) usage; exit 2 ;;
esac
