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
# shellcheck source=bench/common.sh
source "$(dirname "$0")/../common.sh"
mode=${1:-}
case "$mode" in
soak | idle | latency | burn | burn-soak | kill) ;;
*)
    echo "usage: $0 soak [CYCLES] | idle [SECONDS] [BASELINE] | latency [COUNT] | burn [COUNT] |" \
        "burn-soak [COUNT] | kill [ROUNDS]" >&2
    exit 2
    ;;
esac
bench_build tarvik_window_bench tarvik-token tarvik-testbed-wait
bench_testbed
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
echo ">> $mode: test bed $TESTBED_DIR, Qt platform $QT_QPA_PLATFORM, $(nproc) cores"
"$build/bin/tarvik_window_bench" "$@"
