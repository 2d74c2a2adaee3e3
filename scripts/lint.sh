#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy (bugprone, a few performance and concurrency checks) over
# every source file of src/ and emulator/, and fails on any finding (.clang-tidy makes every warning an
# error). Takes long on a 2-core machine, so the test command does not run it: run it before a commit.
#
#   scripts/lint.sh [build folder [file ...]]      (default: build-lint/, every file of src/ and emulator/)
#
# Files given are regular expressions on the sources' paths (src/settings/HexText.cpp, src/journal/).
#
# The folder is configured for the compile database clang-tidy reads: no precompiled headers (gcc's would be
# handed to clang) and no unity build (the database would name the unity files, not the sources). Only the
# files that moc generates are made, since the sources include them; nothing is compiled.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh
tarvik_install_packages "${TARVIK_LINT_PACKAGES[@]}"

root=$PWD
# Absolute: the moc step below runs from inside the folder.
build=$(realpath -m "${1:-$root/build-lint}")
shift || true
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON -DCMAKE_UNITY_BUILD=OFF \
    -DTARVIK_BUILD_TESTS=OFF -DTARVIK_BUILD_BENCH=OFF -DTARVIK_BUILD_FUZZ=OFF -DTARVIK_MAN_PAGES=OFF >/dev/null

# moc's files: the step each library's *_autogen target runs, alone. The targets themselves first wait for the
# libraries their library links to be compiled, which clang-tidy does not need.
while IFS= read -r -d '' info; do
    (cd "$(dirname "$info")/../.." && cmake -E cmake_autogen "$info" Debug)
done < <(find "$build" -path '*_autogen.dir/AutogenInfo.json' -print0)

# run-clang-tidy colours its output; a log file gets it plain.
strip_colour() {
    if [ -t 1 ]; then cat; else sed 's/\x1b\[[0-9;]*m//g'; fi
}
tidy=$(command -v run-clang-tidy || command -v run-clang-tidy-14)
# The files are chosen by a regular expression on their path: the folder's own characters stand for themselves.
root_pattern=$(printf '%s' "$root" | sed 's/[][\\.*^$+?(){}|]/\\&/g')
files=("$@")
[ ${#files[@]} -gt 0 ] || files=("^$root_pattern/(src|emulator)/")
echo ">> clang-tidy over ${files[*]} ($(tarvik_jobs) at a time)"
"$tidy" -p "$build" -j "$(tarvik_jobs)" -quiet "${files[@]}" | strip_colour
echo ">> clang-tidy: no finding"
