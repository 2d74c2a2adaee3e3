#!/usr/bin/env bash
# QR import speed for a 1920x1080 and a 3840x2160 screen holding one code: the tool's time from the button
# press to the seed in the box (from the screenshot file, and the whole "QR from screen"), beside zbarimg
# decoding the same PNG as a whole process. Median of 20 runs each, on a private Xvfb of each size.
#
#   bench/qr/qr.sh [RUNS]
#   TARVIK_BENCH_BUILD_DIR   build folder (default build-bench: Release with benchmarks; configured and built
#                            here as needed)
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/../common.sh"
runs=${1:-20}
bench_build tarvik_qr_bench

export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
echo ">> $(nproc) cores; zbarimg $(zbarimg --version 2>/dev/null || echo '?')"
for size in 1920x1080 3840x2160; do
    displayfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.05; done
    if [ ! -s "$displayfile" ]; then
        kill "$xvfb" 2>/dev/null || true
        echo "qr.sh: Xvfb did not start" >&2
        exit 1
    fi
    status=0
    DISPLAY=:$(head -1 "$displayfile") "$build/bin/tarvik_qr_bench" "$runs" || status=$?
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    rm -f "$displayfile"
    [ "$status" -eq 0 ] || exit "$status"
done
echo "goal: the tool at most as long as zbarimg"
