#!/usr/bin/env bash
# Installs what the tests need, then:
#  1. builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (clang), warnings as errors, and
#     runs every test (unit, gui, integration); a sanitizer report fails its test;
#  2. builds the libFuzzer harnesses (clang, ASan + UBSan) and runs each briefly (scripts/fuzz.sh);
#  3. builds again with ThreadSanitizer (clang) and runs the tests labelled "threads" (workers, locks, the log);
#  4. builds the Debian package with gcc, warnings as errors, and checks it (scripts/package.sh: lintian finds
#     no error, the install works).
# The sanitizer builds use clang: it compiles this code's tests about three times as fast as gcc. The builds of
# 2, 3 and 4 run at the lowest priority while the tests of 1 run, which spend most of their time waiting on
# tokens and processes; the fuzz harnesses run beside the ThreadSanitizer tests. Integration tests start their own private PC/SC test bed (pcscd + virtual tokens).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh
# Each stage's line carries the minutes and seconds since the start, so a slow stage shows.
stage() {
    printf '>> [%d:%02d] %s\n' $((SECONDS / 60)) $((SECONDS % 60)) "$*"
}
tarvik_install_packages "${TARVIK_TEST_PACKAGES[@]}" "${TARVIK_PACKAGE_PACKAGES[@]}"
jobs=$(tarvik_jobs)

# The test bed's readers listen on fixed localhost ports. As root, the tests run in a private network namespace,
# so those ports cannot clash with a pcscd this machine runs itself or with another test run.
run_ctest() {
    local dir=$1
    shift
    if [ "$(id -u)" -eq 0 ] && command -v ip >/dev/null && unshare -n true 2>/dev/null; then
        unshare -n sh -c 'ip link set lo up && cd "$0" && exec ctest "$@"' "$dir" "$@"
    else
        (cd "$dir" && ctest "$@")
    fi
}

# The sanitizer builds compile each library's files together in a few unity files: fewer, larger compiles.
configure() {
    cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVIK_WERROR=ON -DTARVIK_BUILD_BENCH=OFF \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_UNITY_BUILD=ON \
        -DTARVIK_SANITIZE="$2" >/dev/null
}

stage "layers: no include climbs a floor or reaches a folder its own does not link"
scripts/check-layers.sh
stage "formatting (clang-format) and the shell scripts (shellcheck)"
find src tests emulator bench \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run -Werror
find scripts docs packaging bench tests -name '*.sh' -print0 | xargs -0 shellcheck -S warning

stage "AddressSanitizer + UndefinedBehaviorSanitizer build"
configure build-asan address,undefined
cmake --build build-asan -j "$jobs"

# The other builds, one after another at the lowest priority, while the ASan tests run. Only the tests that run
# under ThreadSanitizer are built there (each test's target bears its name), with the test bed's programs.
configure build-tsan thread
mapfile -t thread_tests < <(cd build-tsan && ctest -N -L threads | sed -n 's/^ *Test *#[0-9]*: *//p' |
    grep -v '^testbed_')
background_log=$PWD/build-background.log
(
    set -e
    # Only this subshell and what it starts: the tests keep their priority.
    renice -n 19 -p "$BASHPID" >/dev/null
    cmake --build build-tsan -j "$jobs" --target "${thread_tests[@]}" tarvik-token tarvik-testbed-wait Korrin
    TARVIK_FUZZ_BUILD_ONLY=1 scripts/fuzz.sh
    TARVIK_WERROR=ON scripts/package.sh
) >"$background_log" 2>&1 </dev/null &
background=$!

stage "AddressSanitizer + UndefinedBehaviorSanitizer: every test"
asan_status=0
run_ctest build-asan --output-on-failure -j "$jobs" || asan_status=$?

stage "the ThreadSanitizer, fuzz and release builds, and the package"
background_status=0
wait "$background" || background_status=$?
if [ "$background_status" -ne 0 ]; then
    tail -n 80 "$background_log" >&2
    echo "!! a build in the background failed (the whole output: $background_log)" >&2
fi
[ "$asan_status" -eq 0 ] && [ "$background_status" -eq 0 ] || exit 1
grep -E '^(>>|[0-9]+% tests passed|/.*\.deb$)' "$background_log" || true

stage "ThreadSanitizer: the tests of workers and locks; beside them, a short run of each fuzz harness"
fuzz_log=$PWD/build-fuzz.log
TARVIK_FUZZ_SECONDS=${TARVIK_FUZZ_SECONDS:-10} nice -n 19 scripts/fuzz.sh >"$fuzz_log" 2>&1 </dev/null &
fuzz=$!
tsan_status=0
run_ctest build-tsan --output-on-failure -L threads -j "$jobs" || tsan_status=$?
fuzz_status=0
wait "$fuzz" || fuzz_status=$?
cat "$fuzz_log"
[ "$tsan_status" -eq 0 ] && [ "$fuzz_status" -eq 0 ] || exit 1

stage "all tests passed"
