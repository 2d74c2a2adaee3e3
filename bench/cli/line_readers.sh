#!/usr/bin/env bash
# The production line on many readers at once: "tarvik-config line --reader all --verify" from a seed file on
# a test bed of its own with sixteen readers (another folder and port base, so the suite's test bed or one
# already running is left alone). For 1, 2, 4, 8 and 16 readers, a token in each, tokens at commandLatencyMs
# 20 and again at 0, it prints tokens per minute from the moment the line is ready with every token present
# (its "Burning profile" note) to its last log line (the median of RUNS), and the tool's CPU time per token
# over the same span.
#
#   bench/cli/line_readers.sh [RUNS]     default 3
#
#   TARVIK_BENCH_READERS="1 8", TARVIK_BENCH_LATENCIES="20" measure those alone
#
#   TARVIK_BENCH_BUILD_DIR as for bench/cli/run.sh (an existing build dir with tarvik-config, tarvik-token,
#   tarvik-testbed-wait and libKorrin.so is used as it is)
set -euo pipefail
runs=${1:-3}
# shellcheck source=bench/common.sh
source "$(dirname "$0")/../common.sh"
if [ ! -x "$build/bin/tarvik-config" ]; then
    bench_build tarvik-config tarvik-token tarvik-testbed-wait Korrin
fi
scripts=$bench_repo/scripts/testbed
work=$(mktemp -d)
export TARVIK_BIN_DIR=$build/bin
export TARVIK_TESTBED_DIR=$work/testbed
export TARVIK_TESTBED_PORT_BASE=$((0x8C7B + 112))
export TARVIK_TESTBED_READERS=16
cleanup() {
    for r in $(seq 0 15); do "$scripts/pull.sh" "$r" >/dev/null 2>&1 || true; done
    "$scripts/stop.sh" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
"$scripts/start.sh" >/dev/null
export PCSCLITE_CSOCK_NAME=$TARVIK_TESTBED_DIR/pcscd.comm

# A fresh token's key, as the build's test bed gives it.
key=$work/key
sed -n 's/^TARVIK_DEFAULT_CUSTOMER_KEY:STRING=//p' "$build/CMakeCache.txt" >"$key"
seeds=$work/seeds.txt
: >"$seeds"
for i in $(seq 0 15); do
    printf 'TVK-BENCH-%02d %s\r\n' "$i" "$(python3 -c "import base64;print(base64.b32encode(b'bench-seed-$i').decode().rstrip('='))")" >>"$seeds"
done

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# The CPU time of every thread of a process so far, in microseconds.
cpu_us() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d", s / 1000 }'; }

# One run: N tokens at LATENCY ms; prints "<ms> <CPU us>".
one_run() {
    local n=$1 latency=$2 log=$work/line.log err=$work/line.err
    rm -f "$log" "$err"
    for r in $(seq 0 $((n - 1))); do
        printf '{"serial":"TVK-BENCH-%02d","commandLatencyMs":%d,"clockFixedAt":%d}\n' "$r" "$latency" \
            "$(date +%s)" >"$work/token-$r.json"
        "$scripts/insert.sh" "$r" "$work/token-$r.json" >/dev/null
    done
    "$build/bin/tarvik-config" line --reader all --key-file "$key" --seed-file "$seeds" --verify --yes \
        --log "$log" >/dev/null 2>"$err" &
    local pid=$! start="" lines=0 startCpu
    while [ -z "$start" ]; do
        grep -q "Burning profile" "$err" 2>/dev/null && start=$(now_ms)
        kill -0 "$pid" 2>/dev/null || { wait "$pid"; echo "the line ended ($?) at $lines of $n lines:" >&2; cat "$err" "$log" >&2; return 1; }
        sleep 0.005
    done
    # The tool's CPU time from here on is the burns', not its start-up's.
    startCpu=$(cpu_us "$pid")
    while [ "$lines" -lt "$n" ]; do
        lines=$(grep -c $'\r' "$log" 2>/dev/null || true)
        lines=${lines:-0}
        kill -0 "$pid" 2>/dev/null || { wait "$pid"; echo "the line ended ($?) at $lines of $n lines:" >&2; cat "$err" "$log" >&2; return 1; }
        sleep 0.005
    done
    local end
    end=$(now_ms)
    local ticks
    ticks=$(($(cpu_us "$pid") - startCpu))
    kill -INT "$pid"
    wait "$pid" || true
    grep -c ' fail' "$log" >/dev/null && { echo "a token failed:" >&2; cat "$log" >&2; return 1; }
    for r in $(seq 0 $((n - 1))); do "$scripts/pull.sh" "$r" >/dev/null; done
    echo "$((end - start)) $ticks"
}

echo ">> build $build, $(nproc) cores, median of $runs runs"
printf '%-10s %-8s %12s %14s %16s\n' latency readers "ms" "tokens/min" "CPU ms/token"
for latency in ${TARVIK_BENCH_LATENCIES:-20 0}; do
    base=""
    for n in ${TARVIK_BENCH_READERS:-1 2 4 8 16}; do
        results=()
        for _ in $(seq 1 "$runs"); do results+=("$(one_run "$n" "$latency")"); done
        median=$(printf '%s\n' "${results[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
        ms=${median% *}
        cpu=${median#* }
        rate=$(awk -v n="$n" -v ms="$ms" 'BEGIN { printf "%.1f", n * 60000 / (ms > 0 ? ms : 1) }')
        [ -z "$base" ] && base=$rate
        printf '%-10s %-8s %12s %14s %16s  (%.2fx one reader)\n' "${latency}ms" "$n" "$ms" "$rate" \
            "$(awk -v c="$cpu" -v n="$n" 'BEGIN { printf "%.1f", c / n / 1000 }')" "$(awk -v a="$rate" -v b="$base" 'BEGIN { print a / b }')"
    done
done
