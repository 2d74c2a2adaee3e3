# Sourced by the bench scripts.
#   bench_build TARGET...   builds the targets in $build: TARVIK_BENCH_BUILD_DIR, default build-bench (Release
#                           with tests and benchmarks), configured here when new
#   bench_testbed           the PC/SC test bed (TARVIK_TESTBED_DIR, default /tmp/tarvik-testbed) with reader 0
#                           empty: one already running is used and left running, otherwise one is started and
#                           stopped on exit; reader 0 is left empty on exit, as it was found
# shellcheck shell=bash
bench_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TARVIK_BENCH_BUILD_DIR:-$bench_repo/build-bench}
[[ $build = /* ]] || build=$bench_repo/$build

bench_build() {
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$bench_repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVIK_BUILD_TESTS=ON \
            -DTARVIK_BUILD_BENCH=ON >/dev/null
    fi
    cmake --build "$build" -j 2 --target "$@" >/dev/null
}

bench_testbed() {
    export TARVIK_BIN_DIR=$build/bin
    bench_testbed_scripts=$bench_repo/scripts/testbed
    bench_stop_testbed=no
    if ! "$bench_testbed_scripts/start.sh" | grep -q "already running"; then
        bench_stop_testbed=yes
    fi
    # shellcheck source=scripts/testbed/common.sh
    source "$bench_testbed_scripts/common.sh"
    if testbed_alive "$TESTBED_DIR/token-0.pid" tarvik-token; then
        # Someone else's token: leave it where it is.
        testbed_die "reader 0 of the test bed in $TESTBED_DIR holds a token; pull it out first (scripts/testbed/pull.sh 0)"
    fi
    trap bench_testbed_cleanup EXIT
    export TARVIK_TESTBED_DIR=$TESTBED_DIR
}

bench_testbed_cleanup() {
    if testbed_alive "$TESTBED_DIR/token-0.pid" tarvik-token; then
        "$bench_testbed_scripts/pull.sh" 0 >/dev/null || true
    fi
    if [ "$bench_stop_testbed" = yes ]; then "$bench_testbed_scripts/stop.sh" >/dev/null || true; fi
}
