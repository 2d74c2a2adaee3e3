#!/usr/bin/env bash
# Runs tarvik_window_bench against the PC/SC test bed: the real main window connected to reader 0 with a
# virtual token in it.
#
#   bench/window/run.sh soak [CYCLES]       300 pulls and insertions; threads, descriptors, memory, serial
#   bench/window/run.sh idle [SECONDS] [BASELINE]
#                                           CPU of pcscd alone with the token in (30 s), then of the tool and
#                                           pcscd over 60 s idle with the token connected
#   bench/window/run.sh latency [COUNT]     50 insertions: median and p95 from pcscd's report of the card to
#                                           the serial number shown
#   bench/window/run.sh burn [COUNT]        20 tokens with "write seed" armed: plug-in to success row
#   bench/window/run.sh burn-soak [COUNT]   500 tokens burned back to back: log lines against counters,
#                                           threads, descriptors, memory
#   bench/window/run.sh kill [ROUNDS]       the tool killed (SIGKILL) in the middle of a burn, 5 times: the
#                                           log file holds whole lines only
#
#   TARVIK_BENCH_BUILD_DIR   build folder (default build-bench: Release with tests and benchmarks; configured
#                            and built here as needed)
#   TARVIK_TESTBED_DIR       the test bed's state folder (default /tmp/tarvik-testbed); a test bed already
#                            running there is used and left running, otherwise one is started and stopped
#   QT_QPA_PLATFORM          default offscreen; xcb with a DISPLAY shows the window
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
mode=${1:-}
case "$mode" in
soak | idle | latency | burn | burn-soak | kill) ;;
*)
    echo "usage: $0 soak [CYCLES] | idle [SECONDS] [BASELINE] | latency [COUNT] | burn [COUNT] |" \
        "burn-soak [COUNT] | kill [ROUNDS]" >&2
    exit 2
    ;;
esac
build=${TARVIK_BENCH_BUILD_DIR:-$repo/build-bench}
[[ $build = /* ]] || build=$repo/$build

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVIK_BUILD_TESTS=ON \
        -DTARVIK_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" -j 2 --target tarvik_window_bench tarvik-token tarvik-testbed-wait >/dev/null

export TARVIK_BIN_DIR=$build/bin
testbed=$repo/scripts/testbed
stop_testbed=no
if ! "$testbed/start.sh" | grep -q "already running"; then
    stop_testbed=yes
fi
# shellcheck source=scripts/testbed/common.sh
source "$testbed/common.sh"
if testbed_alive "$TESTBED_DIR/token-0.pid" tarvik-token; then
    # Someone else's token: leave it where it is.
    testbed_die "reader 0 of the test bed in $TESTBED_DIR holds a token; pull it out first (scripts/testbed/pull.sh 0)"
fi
cleanup() {
    # Reader 0 is left as it was found: empty.
    if testbed_alive "$TESTBED_DIR/token-0.pid" tarvik-token; then "$testbed/pull.sh" 0 >/dev/null || true; fi
    if [ "$stop_testbed" = yes ]; then "$testbed/stop.sh" >/dev/null || true; fi
}
trap cleanup EXIT

export TARVIK_TESTBED_DIR=$TESTBED_DIR
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
echo ">> $mode: test bed $TESTBED_DIR, Qt platform $QT_QPA_PLATFORM, $(nproc) cores"
"$build/bin/tarvik_window_bench" "$@"
