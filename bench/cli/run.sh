#!/usr/bin/env bash
# Runs tarvik_cli_bench against the PC/SC test bed: "tarvik-config provision --verify" as a whole process
# (median of RUNS), beside the same device calls made directly through libKorrin.so.
#
#   bench/cli/run.sh [RUNS]              default 20
#
#   TARVIK_BENCH_BUILD_DIR   build folder (default build-bench: Release with tests and benchmarks; configured
#                            and built here as needed)
#   TARVIK_TESTBED_DIR       the test bed's state folder (default /tmp/tarvik-testbed); a test bed already
#                            running there is used and left running, otherwise one is started and stopped
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/../common.sh"
bench_build tarvik_cli_bench tarvik-config tarvik-token tarvik-testbed-wait
bench_testbed
echo ">> test bed $TESTBED_DIR, build $build, $(nproc) cores"
"$build/bin/tarvik_cli_bench" "$@"
