#!/usr/bin/env bash
# Runs tarvik_provision_bench against the PC/SC test bed: "provision profile" on the real window, click to log
# row, beside the same device calls made directly through libKorrin.so.
#
#   bench/provision/run.sh [RUNS]        default 50
#
#   TARVIK_BENCH_BUILD_DIR   build folder (default build-bench: Release with tests and benchmarks; configured
#                            and built here as needed)
#   TARVIK_TESTBED_DIR       the test bed's state folder (default /tmp/tarvik-testbed); a test bed already
#                            running there is used and left running, otherwise one is started and stopped
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/../common.sh"
bench_build tarvik_provision_bench tarvik-token tarvik-testbed-wait
bench_testbed
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
echo ">> test bed $TESTBED_DIR, build $build, Qt platform $QT_QPA_PLATFORM, $(nproc) cores"
"$build/bin/tarvik_provision_bench" "$@"
