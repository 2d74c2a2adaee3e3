#!/usr/bin/env bash
# Runs tarvik_bulk_bench against the PC/SC test bed: a bulk import of 100 records through the real window,
# beside the same device calls made directly through libKorrin.so.
#
#   bench/bulk/run.sh [ROUNDS]     default 10
#
#   TARVIK_BENCH_BUILD_DIR   build folder (default build-bench: Release with tests and benchmarks; configured
#                            and built here as needed)
#   TARVIK_TESTBED_DIR       the test bed's state folder (default /tmp/tarvik-testbed); a test bed already
#                            running there is used and left running, otherwise one is started and stopped
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/../common.sh"
bench_build tarvik_bulk_bench tarvik-token
bench_testbed
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
echo ">> bulk: test bed $TESTBED_DIR, Qt platform $QT_QPA_PLATFORM, $(nproc) cores"
"$build/bin/tarvik_bulk_bench" "$@"
