# Sourced by the test bed commands. Everything of one test bed lives in one state directory:
#   pcscd.comm       the private pcscd's socket (clients: PCSCLITE_CSOCK_NAME=<dir>/pcscd.comm)
#   pcscd.pid/.log   the pcscd this test bed started, and its output
#   reader.conf.d/   its reader configuration (two vpcd readers)
#   token-N.pid/.log the virtual token in reader N (0 or 1)

TESTBED_DIR=${TARVIK_TESTBED_DIR:-/tmp/tarvik-testbed}
TESTBED_SOCKET=$TESTBED_DIR/pcscd.comm
TESTBED_REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
TESTBED_BIN=${TARVIK_BIN_DIR:-$TESTBED_REPO/build/bin}
TESTBED_PORT_BASE=$((0x8C7B))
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

testbed_reader_name() {
    printf 'Tarvik Token 00 %02d' "$1"
}

testbed_check_slot() {
    case "$1" in
    0 | 1) ;;
    *) testbed_die "reader must be 0 or 1, not '$1'" ;;
    esac
}

testbed_need_bin() {
    [ -x "$TESTBED_BIN/$1" ] || testbed_die "$TESTBED_BIN/$1 not found; build the project or set TARVIK_BIN_DIR"
}

# Ends a process that this test bed started (by its recorded pid) and waits until it is gone.
testbed_kill() {
    local pidfile=$1 name=$2 pid i
    if testbed_alive "$pidfile" "$name"; then
        pid=$(cat "$pidfile")
        testbed_as_root kill -TERM "$pid" 2>/dev/null || true
        for i in $(seq 1 100); do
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
