#!/usr/bin/env bash
# Installs what the tool needs, builds it (release) and runs it.
# Without a real Tarvik token on this computer's PC/SC service, the tool runs against the test bed: a private
# pcscd with the readers "Tarvik Token 00 00" and "00 01" and a virtual token in the first one, served by the
# stand-in device library built beside the tool.
# Without a display it starts a virtual one (Xvfb) and saves a screenshot of the window.
#   TARVIK_RUN_SECONDS=N   stop the tool after N seconds (default: run until the window is closed)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
# shellcheck source=scripts/deps.sh
source scripts/deps.sh
tarvik_install_packages "${TARVIK_RUN_PACKAGES[@]}"

build=$repo/build-release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVIK_BUILD_TESTS=OFF -DTARVIK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(tarvik_jobs)"
export TARVIK_BIN_DIR=$build/bin

cleanup=()
on_exit() {
    local step
    for step in "${cleanup[@]}"; do eval "$step" || true; done
}
trap on_exit EXIT

# A real token shows up through this computer's own pcscd. Ask it only when it already runs: asking would
# otherwise start it, and it would take the test bed's reader ports.
real_token=no
testbed_pid=$(cat "${TARVIK_TESTBED_DIR:-/tmp/tarvik-testbed}/pcscd.pid.testbed" 2>/dev/null || true)
for pid in $(pgrep -x pcscd || true); do
    [ "$pid" = "$testbed_pid" ] && continue
    if [ -z "${PCSCLITE_CSOCK_NAME:-}" ] && timeout 3 pcsc_scan -r 2>/dev/null | grep -q "Tarvik"; then
        real_token=yes
    fi
    break
done
if [ "$real_token" = yes ]; then
    echo ">> a Tarvik reader is attached: using this computer's PC/SC service"
else
    echo ">> no Tarvik token found: starting the test bed with a virtual token in \"Tarvik Token 00 00\""
    # A test bed that was already running is left running; only what this script started is undone.
    if ! scripts/testbed/start.sh | grep -q "already running"; then
        cleanup+=("'$repo/scripts/testbed/stop.sh' >/dev/null")
    fi
    eval "$(scripts/testbed/env.sh)"
    state=${TARVIK_TESTBED_DIR:-/tmp/tarvik-testbed}/demo-token.json
    scripts/testbed/insert.sh 0 "$state"
    cleanup=("'$repo/scripts/testbed/pull.sh' 0 >/dev/null" "${cleanup[@]}")
fi

if [ -z "${DISPLAY:-}" ]; then
    echo ">> no display: starting a virtual display (Xvfb)"
    # Xvfb picks a free display number itself and writes it to the descriptor once it accepts clients.
    displayfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
    cleanup=("kill $! 2>/dev/null" "rm -f '$displayfile'" "${cleanup[@]}")
    for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.05; done
    [ -s "$displayfile" ] || { echo "run.sh: Xvfb did not start" >&2; exit 1; }
    DISPLAY=:$(head -1 "$displayfile")
    export DISPLAY
    echo ">> virtual display $DISPLAY"
    export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
    headless=yes
else
    headless=no
fi

# The tool keeps its settings file beside the executable and its log file in the working directory.
cd "$build/bin"
./tarvik-usb-config &
tool=$!
cleanup=("kill $tool 2>/dev/null" "${cleanup[@]}")

if [ "$headless" = yes ]; then
    shot=$repo/out/tarvik-usb-config.png
    mkdir -p "$(dirname "$shot")"
    # Nobody can type into a virtual display: on a first run, answer the access-key question with the
    # token's default key, as an operator with a new token would.
    window=$(timeout 10 xdotool search --sync --onlyvisible --name "^(Access key|Tarvik USB Config tool 0.2)$" | head -1)
    if [ "$(xdotool getwindowname "$window")" = "Access key" ]; then
        echo ">> first run: entering the token's default access key in the virtual display"
        xdotool windowfocus --sync "$window"
        xdotool type "$(sed -n 's/^set(TARVIK_DEFAULT_CUSTOMER_KEY "\([0-9A-F]*\)".*/\1/p' "$repo/CMakeLists.txt")"
        xdotool key Return
        window=$(timeout 10 xdotool search --sync --onlyvisible --name "^Tarvik USB Config tool 0.2$" | head -1)
    fi
    sleep 1
    import -window "$window" "$shot"
    echo ">> screenshot of the window: $shot"
fi

if [ -n "${TARVIK_RUN_SECONDS:-}" ]; then
    sleep "$TARVIK_RUN_SECONDS"
else
    wait "$tool" || true
fi
