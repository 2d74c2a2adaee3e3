#!/usr/bin/env bash
# Starts the PC/SC test bed: a private pcscd with the two vpcd readers "Tarvik Token 00 00" and
# "Tarvik Token 00 01" (TCP ports 0x8C7B and 0x8C7C of localhost). It runs in its own mount namespace
# with the state directory over /run/pcscd, so its socket is <dir>/pcscd.comm and a pcscd started by
# anyone else is left alone. Does nothing when this test bed already runs.
#
#   scripts/testbed/start.sh            state directory: $TARVIK_TESTBED_DIR or /tmp/tarvik-testbed
#
# Clients (the tool, tests, pcsc_scan) then need:  export PCSCLITE_CSOCK_NAME=<dir>/pcscd.comm
set -euo pipefail
# shellcheck source=scripts/testbed/common.sh
source "$(dirname "$0")/common.sh"

if testbed_running; then
    echo "testbed: already running (pcscd pid $(cat "$TESTBED_DIR/pcscd.pid.testbed"))"
    echo "export PCSCLITE_CSOCK_NAME=$TESTBED_SOCKET"
    exit 0
fi
command -v pcscd >/dev/null || testbed_die "pcscd is not installed (Debian package pcscd)"
[ -f /usr/lib/pcsc/drivers/serial/libifdvpcd.so ] ||
    testbed_die "the vpcd driver is not installed (Debian package vsmartcard-vpcd)"
testbed_need_bin tarvik-testbed-wait

# The readers' ports belong to whichever pcscd listens there; another one would take our tokens.
if command -v ss >/dev/null; then
    for port in $TESTBED_PORT_BASE $((TESTBED_PORT_BASE + 1)); do
        if ss -Hltn "sport = :$port" | grep -q .; then
            testbed_die "port $port is already in use (another test bed or vpcd reader?)"
        fi
    done
fi

mkdir -p "$TESTBED_DIR/reader.conf.d"
rm -f "$TESTBED_SOCKET" "$TESTBED_DIR/pcscd.pid" "$TESTBED_DIR"/token-*.pid
cat >"$TESTBED_DIR/reader.conf.d/tarvik-token" <<CONF
FRIENDLYNAME "Tarvik Token"
DEVICENAME   /dev/null:0x8C7B
LIBPATH      /usr/lib/pcsc/drivers/serial/libifdvpcd.so
CONF

testbed_as_root mkdir -p /run/pcscd
# The shell records its own pid and then becomes pcscd, so the recorded pid is pcscd's (also under sudo).
rm -f "$TESTBED_DIR/pcscd.pid.testbed"
testbed_as_root setsid unshare -m sh -c \
    'echo $$ >"$1/pcscd.pid.testbed" && mount --bind "$1" /run/pcscd &&
     exec pcscd --foreground --config "$1/reader.conf.d"' \
    sh "$TESTBED_DIR" </dev/null >"$TESTBED_DIR/pcscd.log" 2>&1 &

if ! "$TESTBED_BIN/tarvik-testbed-wait" readers 10000; then
    cat "$TESTBED_DIR/pcscd.log" >&2
    testbed_kill "$TESTBED_DIR/pcscd.pid.testbed" pcscd
    testbed_die "pcscd did not come up"
fi
echo "testbed: pcscd pid $(cat "$TESTBED_DIR/pcscd.pid.testbed"), readers \"Tarvik Token 00 00\" and \"Tarvik Token 00 01\""
echo "export PCSCLITE_CSOCK_NAME=$TESTBED_SOCKET"
