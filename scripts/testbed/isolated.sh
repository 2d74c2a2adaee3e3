#!/usr/bin/env bash
# Runs one integration test with a test bed of its own, so that integration tests run side by side:
#
#   scripts/testbed/isolated.sh [--testbed] PROGRAM [ARGS...]
#
# --testbed starts a private pcscd with its readers in a fresh state directory (TARVIK_TESTBED_DIR and
# PCSCLITE_CSOCK_NAME point the program at it) and stops it afterwards. The readers listen on fixed localhost
# ports, so as root the program runs in a network namespace of its own, where no other test's test bed (nor
# this machine's own pcscd) can take them. Elsewhere the test bed takes ports of its own from the program's
# name (TARVIK_TESTBED_PORT_BASE), which keeps apart all but tests that open ports of their own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

testbed=0
if [ "${1:-}" = --testbed ]; then
    testbed=1
    shift
fi
[ $# -ge 1 ] || {
    echo "usage: isolated.sh [--testbed] PROGRAM [ARGS...]" >&2
    exit 2
}

if [ -z "${TARVIK_ISOLATED:-}" ] && [ "$(id -u)" -eq 0 ] && command -v ip >/dev/null &&
    unshare -n true 2>/dev/null; then
    flags=()
    [ "$testbed" -eq 1 ] && flags=(--testbed)
    TARVIK_ISOLATED=netns exec unshare -n "$0" "${flags[@]}" "$@"
fi
if [ "${TARVIK_ISOLATED:-}" = netns ]; then
    ip link set lo up
elif [ -z "${TARVIK_TESTBED_PORT_BASE:-}" ]; then
    # 128 bases of 16 ports each above the default test bed's, chosen by the program's name.
    sum=$(basename "$1" | cksum | cut -d' ' -f1)
    export TARVIK_TESTBED_PORT_BASE=$((0x8C7B + 16 * (1 + sum % 128)))
fi
export TARVIK_ISOLATED=${TARVIK_ISOLATED:-ports}

if [ "$testbed" -eq 0 ]; then
    exec "$@"
fi

TARVIK_TESTBED_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tarvik-testbed.XXXXXX")
export TARVIK_TESTBED_DIR PCSCLITE_CSOCK_NAME=$TARVIK_TESTBED_DIR/pcscd.comm
# shellcheck disable=SC2317 # run by the trap
cleanup() {
    "$here/stop.sh" >/dev/null 2>&1 || true
    rm -rf "$TARVIK_TESTBED_DIR"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
"$here/start.sh" >/dev/null
status=0
"$@" || status=$?
exit "$status"
