#!/usr/bin/env bash
# Starts the PC/SC test bed: a private pcscd with vpcd readers "Tarvik Token 00 00", "Tarvik Token 00 01",
# "Tarvik Token 1 00 00", "Tarvik Token 1 00 01", ... (reader N on TCP port 0x8C7B + N of localhost). It runs in its own mount
# namespace with the state directory over /run/pcscd, so its socket is <dir>/pcscd.comm and a pcscd started
# by anyone else is left alone. Does nothing when this test bed already runs.
#
#   scripts/testbed/start.sh            state directory: $TARVIK_TESTBED_DIR or /tmp/tarvik-testbed
#   TARVIK_TESTBED_READERS=N            N readers, 1 to 16 (default 2); vpcd brings them two at a time, so
#                                       an odd N gets one more
#   TARVIK_TESTBED_PORT_BASE=P          reader N on port P + N (default 0x8C7B)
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
asked=${TARVIK_TESTBED_READERS:-2}
if ! [[ $asked =~ ^[0-9]+$ ]] || [ "$asked" -lt 1 ] || [ "$asked" -gt "$TESTBED_MAX_READERS" ]; then
    testbed_die "TARVIK_TESTBED_READERS must be 1 to $TESTBED_MAX_READERS (pcsc-lite's limit), not '$asked'"
fi
entries=$(((asked + 1) / 2))
readers=$((entries * 2))

# The readers' ports belong to whichever pcscd listens there; another one would take our tokens.
if command -v ss >/dev/null; then
    for port in $(seq "$TESTBED_PORT_BASE" $((TESTBED_PORT_BASE + readers - 1))); do
        if ss -Hltn "sport = :$port" | grep -q .; then
            testbed_die "port $port is already in use (another test bed or vpcd reader?)"
        fi
    done
fi

mkdir -p "$TESTBED_DIR/reader.conf.d"
rm -f "$TESTBED_SOCKET" "$TESTBED_DIR/pcscd.pid" "$TESTBED_DIR"/token-*.pid
# vpcd keeps its two slots in one table per loaded copy of the driver, so a second entry on the same driver
# would take over the first one's slots: every entry after the first loads a copy of its own.
rm -rf "$TESTBED_DIR/drivers"
mkdir -p "$TESTBED_DIR/drivers"
for entry in $(seq 0 $((entries - 1))); do
    driver=/usr/lib/pcsc/drivers/serial/libifdvpcd.so
    if [ "$entry" -gt 0 ]; then
        cp "$driver" "$TESTBED_DIR/drivers/libifdvpcd-$entry.so"
        driver=$TESTBED_DIR/drivers/libifdvpcd-$entry.so
    fi
    printf 'FRIENDLYNAME "%s"\nDEVICENAME   /dev/null:0x%X\nLIBPATH      %s\n\n' "$(testbed_entry_name "$entry")" \
        $((TESTBED_PORT_BASE + 2 * entry)) "$driver"
done >"$TESTBED_DIR/reader.conf.d/tarvik-token"
echo "$readers" >"$TESTBED_DIR/readers"

testbed_as_root mkdir -p /run/pcscd
# The shell records its own pid and then becomes pcscd, so the recorded pid is pcscd's (also under sudo).
rm -f "$TESTBED_DIR/pcscd.pid.testbed"
testbed_as_root setsid unshare -m sh -c \
    'echo $$ >"$1/pcscd.pid.testbed" && mount --bind "$1" /run/pcscd &&
     exec pcscd --foreground --config "$1/reader.conf.d"' \
    sh "$TESTBED_DIR" </dev/null >"$TESTBED_DIR/pcscd.log" 2>&1 &

if ! "$TESTBED_BIN/tarvik-testbed-wait" readers "$readers" 10000; then
    cat "$TESTBED_DIR/pcscd.log" >&2
    testbed_kill "$TESTBED_DIR/pcscd.pid.testbed" pcscd
    testbed_die "pcscd did not come up"
fi
echo "testbed: pcscd pid $(cat "$TESTBED_DIR/pcscd.pid.testbed"), $readers readers \"$(testbed_reader_name 0)\" to \"$(testbed_reader_name $((readers - 1)))\""
echo "export PCSCLITE_CSOCK_NAME=$TESTBED_SOCKET"
