#!/usr/bin/env bash
# Installs what the tests need, then:
#  1. builds everything with AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors, and runs
#     every test (unit, gui, integration); a sanitizer report fails its test;
#  2. builds again with ThreadSanitizer and runs the tests labelled "threads" (workers, locks, the log).
# Integration tests start their own private PC/SC test bed (pcscd + virtual tokens).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh
tarvik_install_packages "${TARVIK_TEST_PACKAGES[@]}"
jobs=$(tarvik_jobs)

configure() {
    cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVIK_WERROR=ON -DTARVIK_BUILD_BENCH=OFF \
        -DTARVIK_SANITIZE="$2" >/dev/null
}

echo ">> AddressSanitizer + UndefinedBehaviorSanitizer build"
configure build-asan address,undefined
cmake --build build-asan -j "$jobs"
(cd build-asan && ctest --output-on-failure -j "$jobs")

echo ">> ThreadSanitizer build"
configure build-tsan thread
cmake --build build-tsan -j "$jobs"
(cd build-tsan && ctest --output-on-failure -L threads)

echo ">> all tests passed"
