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
        xvfb-run -a -s "-screen 0 1280x800x24" "$build_dir/Drivant" --debug "$@"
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
USAGE
}

case "${1:-}" in
    run) shift; cmd_run "$@" ;;
    test) shift; cmd_test "$@" ;;
    build) shift; cmd_build "$@" ;;
    setup) shift; cmd_setup "$@" ;;
    asan) shift; cmd_asan "$@" ;;
    *) usage; exit 2 ;;
esac
