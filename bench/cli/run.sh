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
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${TARVIK_BENCH_BUILD_DIR:-$repo/build-bench}
[[ $build = /* ]] || build=$repo/$build

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVIK_BUILD_TESTS=ON \
        -DTARVIK_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" -j 2 --target tarvik_cli_bench tarvik-config tarvik-token tarvik-testbed-wait >/dev/null

export TARVIK_BIN_DIR=$build/bin
testbed=$repo/scripts/testbed
stop_testbed=no
if ! "$testbed/start.sh" | grep -q "already running"; then
    stop_testbed=yes
fi
# shellcheck source=scripts/testbed/common.sh
source "$testbed/common.sh"
if testbed_alive "$TESTBED_DIR/token-0.pid" tarvik-token; then
    testbed_die "reader 0 of the test bed in $TESTBED_DIR holds a token; pull it out first (scripts/testbed/pull.sh 0)"
fi
cleanup() {
    if testbed_alive "$TESTBED_DIR/token-0.pid" tarvik-token; then "$testbed/pull.sh" 0 >/dev/null || true; fi
    if [ "$stop_testbed" = yes ]; then "$testbed/stop.sh" >/dev/null || true; fi
}
trap cleanup EXIT

export TARVIK_TESTBED_DIR=$TESTBED_DIR
eval "$("$testbed/env.sh")"
echo ">> test bed $TESTBED_DIR, build $build, $(nproc) cores"
"$build/bin/tarvik_cli_bench" "$@"
