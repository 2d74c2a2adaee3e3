#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz with clang (AddressSanitizer + UndefinedBehaviorSanitizer) in
# their own build folder and runs each one for a while.
#
#   scripts/fuzz.sh [seconds] [harness...]
#
# seconds: how long each harness runs (default $TARVIK_FUZZ_SECONDS, else 15). Harnesses: the names given to
# tarvik_add_fuzzer (default: all). A long run of one harness: scripts/fuzz.sh 1800 base32
# Environment: TARVIK_FUZZ_BUILD_DIR (default build-fuzz), TARVIK_FUZZ_ARGS (more libFuzzer options, for
# example "-jobs=2 -workers=2"), TARVIK_FUZZ_BUILD_ONLY=1 (build the harnesses and run none).
# Inputs found that widen the coverage are kept in <build>/corpus/<name>/; a crashing input is written to
# <build>/artifacts/<name>/ and the script fails. Seeds come from tests/fuzz/corpus/<name>/, a dictionary
# from tests/fuzz/<name>.dict when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${TARVIK_FUZZ_SECONDS:-15}
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
    seconds=$1
    shift
fi
build=${TARVIK_FUZZ_BUILD_DIR:-build-fuzz}

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    # Compiles that use the precompiled headers are cached only with this sloppiness.
    [[ ${CCACHE_SLOPPINESS:-} == *pch_defines*time_macros* ]] ||
        export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros
fi
jobs=2
[ "$(nproc 2>/dev/null || echo 2)" -lt 2 ] && jobs=1

echo ">> fuzz build in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTARVIK_BUILD_FUZZ=ON -DTARVIK_BUILD_TESTS=OFF -DTARVIK_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs" --target tarvik_fuzzers
[ "${TARVIK_FUZZ_BUILD_ONLY:-0}" = 1 ] && exit 0

if [ $# -gt 0 ]; then
    names=("$@")
else
    mapfile -t names < <(grep -v '^$' "$build/fuzz/fuzzers.txt")
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
# Qt and pcsclite keep a few allocations for the life of the process.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0}

for name in "${names[@]}"; do
    if [ ! -x "$build/fuzz/fuzz_$name" ]; then
        echo "no harness '$name' (known: $(tr '\n' ' ' <"$build/fuzz/fuzzers.txt"))" >&2
        exit 2
    fi
done

# One harness for its time; what it found is printed when it ends, so harnesses that run side by side do not
# mix their lines.
fuzz_one() {
    local name=$1
    local harness="$build/fuzz/fuzz_$name"
    local corpus="$build/corpus/$name"
    local artifacts="$build/artifacts/$name"
    mkdir -p "$corpus" "$artifacts"
    local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$artifacts/")
    [ -f "tests/fuzz/$name.dict" ] && args+=(-dict="tests/fuzz/$name.dict")
    local seeds=()
    [ -d "tests/fuzz/corpus/$name" ] && seeds=("tests/fuzz/corpus/$name")
    # shellcheck disable=SC2086
    if ! "$harness" "${args[@]}" ${TARVIK_FUZZ_ARGS:-} "$corpus" "${seeds[@]}" 2>"$build/fuzz_$name.log"; then
        tail -n 60 "$build/fuzz_$name.log" >&2
        echo "!! fuzz_$name failed; the input is in $artifacts/" >&2
        return 1
    fi
    local found
    found=$(grep -E '^stat::(number_of_executed_units|new_units_added)|^Done ' "$build/fuzz_$name.log" || true)
    printf '>> fuzz_%s for %ss\n%s\n' "$name" "$seconds" "$found"
}

# As many harnesses at once as there are build jobs: each still runs for its whole time.
failed=0
running=0
for name in "${names[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
    fuzz_one "$name" &
    running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
[ "$failed" -eq 0 ] || exit 1
echo ">> fuzzing passed"
