#!/usr/bin/env bash
# Installs what the tests need, then:
#  1. builds everything with AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors, and runs
#     every test (unit, gui, integration); a sanitizer report fails its test;
#     then builds the libFuzzer harnesses with clang and runs each briefly (scripts/fuzz.sh);
#  2. builds again with ThreadSanitizer and runs the tests labelled "threads" (workers, locks, the log);
#  3. builds the Debian package, runs the unit tests in that same release build, and checks the package
#     (scripts/package.sh: lintian finds no error, the install works).
# Integration tests start their own private PC/SC test bed (pcscd + virtual tokens).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh
# Each stage's line carries the minutes and seconds since the start, so a slow stage shows.
stage() {
    printf '>> [%d:%02d] %s\n' $((SECONDS / 60)) $((SECONDS % 60)) "$*"
}
tarvik_install_packages "${TARVIK_TEST_PACKAGES[@]}"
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
        -DCMAKE_UNITY_BUILD=ON -DTARVIK_SANITIZE="$2" >/dev/null
}

stage "layers: no include climbs a floor or reaches a folder its own does not link"
scripts/check-layers.sh
stage "formatting (clang-format) and the shell scripts (shellcheck)"
find src tests emulator bench \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run -Werror
find scripts docs packaging bench tests -name '*.sh' -print0 | xargs -0 shellcheck -S warning

stage "AddressSanitizer + UndefinedBehaviorSanitizer build"
configure build-asan address,undefined
cmake --build build-asan -j "$jobs"
stage "AddressSanitizer + UndefinedBehaviorSanitizer: every test"
run_ctest build-asan --output-on-failure -j "$jobs"

stage "fuzz harnesses, a short run of each (clang, ASan + UBSan)"
TARVIK_FUZZ_SECONDS=${TARVIK_FUZZ_SECONDS:-10} scripts/fuzz.sh

stage "ThreadSanitizer build"
configure build-tsan thread
# Only the tests that run under ThreadSanitizer are built (each test's target bears its name), with the test
# bed's programs.
mapfile -t thread_tests < <(cd build-tsan && ctest -N -L threads | sed -n 's/^ *Test *#[0-9]*: *//p' |
    grep -v '^testbed_')
cmake --build build-tsan -j "$jobs" --target "${thread_tests[@]}" tarvik-token tarvik-testbed-wait Korrin
stage "ThreadSanitizer: the tests of workers and locks"
run_ctest build-tsan --output-on-failure -L threads -j "$jobs"

stage "Debian package: release build and its unit tests, lintian and a scratch install"
TARVIK_PACKAGE_UNIT_TESTS=1 scripts/package.sh

stage "all tests passed"
