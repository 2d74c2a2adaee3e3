#!/usr/bin/env bash
# Runs tarvik_line_bench against the PC/SC test bed: "tarvik-config line --generate --verify" per token (the
# median of RUNS), beside the same line burning from a seed file (no journal) and the burn's device calls made
# directly through libKorrin.so, and the journal's own look-ups and commits timed alone in a journal in the working
# folder (run it from the folder whose disk is to be measured).
#
#   bench/cli/line.sh [RUNS]             default 50
#
#   TARVIK_BENCH_BUILD_DIR, TARVIK_TESTBED_DIR as for bench/cli/run.sh
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/../common.sh"
bench_build tarvik_line_bench tarvik-config tarvik-token tarvik-testbed-wait
bench_testbed
echo ">> test bed $TESTBED_DIR, build $build, $(nproc) cores"
"$build/bin/tarvik_line_bench" "$@"
