#!/usr/bin/env bash
# Start-up time and memory of the tool, beside a bare Qt dialog, on a private virtual display (Xvfb).
# For each program: one warm-up run (not counted), then RUNS runs, each timed from just before the program is
# started until its main window is mapped on the X server; its peak resident memory (VmHWM) is read after the
# window has been shown for a second. Prints the median and range of both.
#
#   bench/startup/startup.sh [BUILD_DIR]      BUILD_DIR: default build-release (built when missing)
#   TARVIK_STARTUP_RUNS=N                     runs per program (default 10)
#
# The tool runs against the PC/SC test bed (started here unless it runs already; TARVIK_TESTBED_DIR), with the
# settings file beside the executable (created with the default key when missing, so no first-run question).
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build-release}
[[ $build = /* ]] || build=$repo/$build
runs=${TARVIK_STARTUP_RUNS:-10}
title="Tarvik USB Config tool 0.2"

if [ ! -x "$build/bin/tarvik-usb-config" ]; then
    echo ">> building the tool (Release) in $build"
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVIK_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j 2 --target tarvik-usb-config Korrin tarvik-token tarvik-testbed-wait >/dev/null
# The measuring programs build on their own, whatever the tool's build has switched on.
tools=$build/bench-startup
cmake -S "$repo/bench/startup" -B "$tools" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$tools" -j 2 >/dev/null
[ -x "$tools/bin/tarvik_map_timer" ] || { echo "startup.sh: tarvik_map_timer needs libxcb1-dev" >&2; exit 1; }

settings=$build/bin/TarvikCfg.ini
if [ ! -e "$settings" ]; then
    (umask 077 && printf '[CONFIG]\r\nCUSTOMER_KEY=%s\r\n' 0123456789ABCDEF0123456789ABCDEF >"$settings")
    echo ">> created $settings with a stored key"
fi

cleanup=()
on_exit() {
    local step
    for step in "${cleanup[@]}"; do eval "$step" || true; done
}
trap on_exit EXIT

export TARVIK_BIN_DIR=$build/bin
if ! "$repo/scripts/testbed/start.sh" | grep -q "already running"; then
    cleanup+=("'$repo/scripts/testbed/stop.sh' >/dev/null")
fi
eval "$("$repo/scripts/testbed/env.sh")"

# Xvfb picks a free display number itself and writes it to the descriptor.
displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
xvfb=$!
cleanup=("kill $xvfb 2>/dev/null" "rm -f '$displayfile'" "${cleanup[@]}")
for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.05; done
[ -s "$displayfile" ] || { echo "startup.sh: Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(head -1 "$displayfile")
export DISPLAY
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}

# The tool writes its log file into the working directory.
work=$(mktemp -d)
cleanup+=("rm -rf '$work'")
cd "$work"

# measure LABEL TITLE PROGRAM: prints the summary line of RUNS timed runs.
measure() {
    local label=$1 name=$2 program=$3 line ms=() kib=()
    "$tools/bin/tarvik_map_timer" "$name" "$program" >/dev/null
    for _ in $(seq "$runs"); do
        line=$("$tools/bin/tarvik_map_timer" "$name" "$program")
        ms+=("$(sed 's/.*map_ms=\([0-9.]*\).*/\1/' <<<"$line")")
        kib+=("$(sed 's/.*hwm_kib=\([0-9]*\).*/\1/' <<<"$line")")
    done
    printf '%s\n' "${ms[@]}" | sort -g | awk -v label="$label" -v runs="$runs" '
        { v[NR] = $1 }
        END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
              printf "%-26s start to window shown: median %7.1f ms  (min %.1f, max %.1f; %d runs)\n",
                     label, m, v[1], v[NR], runs }'
    printf '%s\n' "${kib[@]}" | sort -g | awk -v label="$label" '
        { v[NR] = $1 / 1024 }
        END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
              printf "%-26s peak resident memory:  median %7.1f MiB (min %.1f, max %.1f)\n", label, m, v[1], v[NR] }'
}

echo ">> display $DISPLAY, PC/SC test bed $PCSCLITE_CSOCK_NAME"
measure "tarvik-usb-config" "$title" "$build/bin/tarvik-usb-config"
measure "bare Qt 6 dialog" "Bare Qt dialog" "$tools/bin/bare_qt_dialog"
echo "goal for the tool: median <= 150 ms, peak <= 60 MiB"
