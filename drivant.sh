#!/usr/bin/env bash
# Drivant's own set-up, build, run and test commands (see README.md).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build_dir="${DRIVANT_BUILD_DIR:-$here/build}"
jobs=$(nproc 2>/dev/null || echo 2)

base_packages=(build-essential cmake ninja-build qtbase5-dev libqt5serialport5-dev qttools5-dev
               xvfb xauth)
sanitizer_packages=(clang libclang-rt-14-dev)

say() { printf '==> %s\n' "$*"; }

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

configure_and_build() {
    local dir=$1; shift
    cmake -S "$here" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

cmd_setup() { install_packages "${base_packages[@]}"; }

cmd_build() {
    cmd_setup
    configure_and_build "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
}

cmd_test() {
    cmd_build
    cd "$build_dir"
    ctest --output-on-failure -j "$jobs" "$@"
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
    ctest --output-on-failure -j "$jobs" "$@"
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
        python3 "$runner" idle --runs 5 --seconds 60 --build "$build_dir" --out "$out/idle.json"
        say "resident memory while polling for 600 s"
        python3 "$runner" idle --runs 1 --seconds 600 --warmup 5 --sample 60 --build "$build_dir" \
            --out "$out/idle-memory.json"
    else
        say "functions (median of 5 runs each)"
        "$here/tests/isolated.sh" "$build_dir/bench/bench_window" -median 5 | tee "$out/functions.txt"
        say "polling at a commands delay of 0, side by side with the references (5 runs of 10 s)"
        python3 "$runner" polling --runs 5 --seconds 10 --build "$build_dir" --out "$out/polling.json"
        say "start-up (7 runs)"
        python3 "$runner" startup --runs 7 --build "$build_dir" --out "$out/startup.json"
    fi
    python3 "$here/bench/report.py" "$out" | tee "$out/report.md"
}

# The soak run: the real executable for 30 minutes (or the given seconds) against the simulator
# injecting a fault every few seconds, reconnected after every hang-up with a click on the
# connect button; figures from the simulator's record and RSS samples.
cmd_soak() {
    cmd_build
    install_packages python3 libx11-6 xdotool
    local out="$build_dir/bench-results"
    mkdir -p "$out"
    python3 "$here/bench/wholeprocess.py" soak --seconds "${1:-1800}" --build "$build_dir" \
        --keep "$out/soak-run" --out "$out/soak.json"
    python3 "$here/bench/report.py" "$out" | tee "$out/report.md"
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
        "$here/tests/isolated.sh" "$dir/tests/fuzz/fuzz_$t" -max_total_time="$seconds" \
            -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 "${dict[@]}" \
            -artifact_prefix="$work/artifacts/" "$work/corpus" > "$work/log.txt" 2>&1 \
            || status=$?
        local counts
        counts=$(grep -h '^count:' "$work/log.txt" | sed 's/^count:/   /' || true)
        # One write per target: the two targets of a pair end at the same time.
        printf '%s\n' "fuzz_$t: exit $status, $(grep -h 'stat::number_of_executed_units' \
            "$work/log.txt"), $(ls "$work/artifacts" | wc -l) finding(s) in $work/artifacts${counts:+
$counts}"
    }
    local targets=(reply config settingsfile checkboxfile) i
    for ((i = 0; i < ${#targets[@]}; i += 2)); do
        say "fuzzing ${targets[*]:i:2} for $seconds s"
        run_target "${targets[i]}" &
        [ -n "${targets[i+1]:-}" ] && run_target "${targets[i+1]}" &
        wait
    done
}

# Demonstration: the console against the device simulator, in a working folder of its own with
# the sample configuration and its own user settings (the operator's own are never touched).
cmd_run() {
    cmd_build
    local demo="$here/demo"
    mkdir -p "$demo/config/OrlekElectronics"
    cp "$here/examples/TKRconfig.xml" "$demo/TKRconfig.xml"
    cp -r "$here/examples/devices" "$demo/" 2>/dev/null || true
    local sim="$build_dir/tools/devsim/devsim"
    local ptyfile="$demo/devsim.pty"
    rm -f "$ptyfile"
    if [ -x "$sim" ]; then
        "$sim" --config "$demo/TKRconfig.xml" --pty-file "$ptyfile" --log "$demo/devsim.log" &
        local simpid=$!
        trap 'kill $simpid 2>/dev/null || true' EXIT
        for _ in $(seq 100); do [ -s "$ptyfile" ] && break; sleep 0.1; done
        local pty
        pty=$(cat "$ptyfile")
        say "device simulator on $pty (its record: $demo/devsim.log)"
        printf '[userSettings]\ncomPort\\port=%s\ncomPort\\autoConnect=true\n' "$pty" \
            > "$demo/config/OrlekElectronics/Drivant.conf"
    fi
    say "log file: $demo/logs/"
    cd "$demo"
    export XDG_CONFIG_HOME="$demo/config"
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
        "$build_dir/Drivant" --debug "$@"
    else
        say "no display: running under Xvfb; follow the dialogue in $demo/logs/ (Ctrl+C ends)"
        xvfb-run -a -s "-screen 0 1920x1080x24" "$build_dir/Drivant" --debug "$@"
    fi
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
  soak    thirty minutes against the simulator injecting faults (or: soak SECONDS)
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
    fuzz) shift; cmd_fuzz "$@" ;;
    *) usage; exit 2 ;;
esac
