# shellcheck shell=bash
# Sourced by the test bed commands. Everything of one test bed lives in one state directory:
#   pcscd.comm       the private pcscd's socket (clients: PCSCLITE_CSOCK_NAME=<dir>/pcscd.comm)
#   pcscd.pid/.log   the pcscd this test bed started, and its output
#   reader.conf.d/   its reader configuration (vpcd readers, two to an entry)
#   readers          how many readers it has
#   token-N.pid/.log the virtual token in reader N (0 to readers - 1)

TESTBED_DIR=${TARVIK_TESTBED_DIR:-/tmp/tarvik-testbed}
TESTBED_SOCKET=$TESTBED_DIR/pcscd.comm
TESTBED_REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
TESTBED_BIN=${TARVIK_BIN_DIR:-$TESTBED_REPO/build/bin}
# Reader N listens on port base + N. Another base lets a second test bed run beside the first.
# shellcheck disable=SC2034 # used by start.sh
TESTBED_PORT_BASE=$((${TARVIK_TESTBED_PORT_BASE:-0x8C7B}))
# pcsc-lite serves at most this many readers.
# shellcheck disable=SC2034 # used by start.sh
TESTBED_MAX_READERS=16
export PCSCLITE_CSOCK_NAME=$TESTBED_SOCKET

testbed_as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

testbed_die() {
    echo "testbed: $*" >&2
    exit 1
}

# True when the pid file names a live process with the expected name (a recycled pid is not ours).
testbed_alive() {
    local pidfile=$1 name=$2 pid
    [ -f "$pidfile" ] || return 1
    pid=$(cat "$pidfile")
    [ -n "$pid" ] && [ -r "/proc/$pid/comm" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$name" ] || return 1
    # A process that has ended but is not yet reaped by its parent counts as gone.
    [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" != "Z" ]
}

testbed_running() {
    testbed_alive "$TESTBED_DIR/pcscd.pid.testbed" pcscd && [ -S "$TESTBED_SOCKET" ]
}

# How many readers the running test bed has (start.sh records it); two before it runs.
testbed_readers() {
    if [ -f "$TESTBED_DIR/readers" ]; then cat "$TESTBED_DIR/readers"; else echo 2; fi
}

# Each vpcd entry of the reader configuration brings two slots, which pcsc-lite names after the entry's
# name: "<name> 00 00" and "<name> 00 01". The first entry keeps the name "Tarvik Token"; the others, which
# need names of their own, are "Tarvik Token 1", "Tarvik Token 2", ...
testbed_entry_name() {
    if [ "$1" -eq 0 ]; then echo "Tarvik Token"; else echo "Tarvik Token $1"; fi
}

testbed_reader_name() {
    printf '%s 00 %02d' "$(testbed_entry_name $(($1 / 2)))" $(($1 % 2))
}

testbed_check_slot() {
    local readers
    readers=$(testbed_readers)
    if ! [[ $1 =~ ^[0-9]+$ ]] || [ "$1" -ge "$readers" ]; then
        testbed_die "reader must be 0 to $((readers - 1)), not '$1'"
    fi
}

testbed_need_bin() {
    [ -x "$TESTBED_BIN/$1" ] || testbed_die "$TESTBED_BIN/$1 not found; build the project or set TARVIK_BIN_DIR"
}

# Ends a process that this test bed started (by its recorded pid) and waits until it is gone.
testbed_kill() {
    local pidfile=$1 name=$2 pid
    if testbed_alive "$pidfile" "$name"; then
        pid=$(cat "$pidfile")
        testbed_as_root kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 1 100); do
            testbed_alive "$pidfile" "$name" || break
            sleep 0.05
        done
        if testbed_alive "$pidfile" "$name"; then
            testbed_as_root kill -KILL "$pid" 2>/dev/null || true
            sleep 0.1
        fi
    fi
    rm -f "$pidfile"
}
