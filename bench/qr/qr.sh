#!/usr/bin/env bash
# "QR from screen" on a 1920x1080 and a 3840x2160 screen holding one code, on X11 (a private Xvfb of each
# size: the grab decoded in memory) and on Wayland (headless sway of each size with the screenshot portal,
# scripts/wayland/session.sh: the portal's picture read and its file removed), beside zbarimg decoding the
# same picture as a whole process. Median of 20 runs each, after one run that is not counted (it starts the
# portal on Wayland).
#
#   bench/qr/qr.sh [RUNS]
#   TARVIK_BENCH_BUILD_DIR   build folder (default build-bench: Release with benchmarks; configured and built
#                            here as needed)
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/../common.sh"
runs=${1:-20}
bench_build tarvik_qr_bench

echo ">> $(nproc) cores; zbarimg $(zbarimg --version 2>/dev/null || echo '?')"
for size in 1920x1080 3840x2160; do
    echo ">> X11 (Xvfb)"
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
    DISPLAY=:$(head -1 "$displayfile") QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)} \
        "$build/bin/tarvik_qr_bench" "$runs" || status=$?
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    rm -f "$displayfile"
    [ "$status" -eq 0 ] || exit "$status"

    echo ">> Wayland (headless sway, screenshot portal)"
    "$bench_repo/scripts/wayland/session.sh" --size "$size" -- "$build/bin/tarvik_qr_bench" "$runs"
done
echo "goals: X11 at most 0.6 x zbarimg, Wayland at most 1.5 x zbarimg"
