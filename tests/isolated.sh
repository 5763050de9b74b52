#!/usr/bin/env bash
# Runs one test program in a fresh working directory with its own user-settings store, so that
# no test reads or writes the real home, the source tree or another test's files.
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/drivant-test.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/work" "$root/home" "$root/config" "$root/data" "$root/cache"
mkdir -m 0700 "$root/runtime"
export HOME="$root/home"
export XDG_CONFIG_HOME="$root/config"
export XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache"
export XDG_RUNTIME_DIR="$root/runtime"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export DRIVANT_TEST_ROOT="$root"
cd "$root/work" || exit 1
"$@"
