#!/usr/bin/env bash
# Inserts a virtual token into a reader of the test bed and waits until pcsc-lite sees the card.
# The token keeps its state in STATE_FILE (JSON; created with a fresh token's state when missing).
#
#   scripts/testbed/insert.sh READER STATE_FILE      READER: 0 ("Tarvik Token 00 00"), 1 ("... 00 01"),
#                                                    2 ("Tarvik Token 1 00 00"), ... up to the test bed's
set -euo pipefail
# shellcheck source=scripts/testbed/common.sh
source "$(dirname "$0")/common.sh"

[ $# -eq 2 ] || testbed_die "usage: insert.sh READER(0..) STATE_FILE"
slot=$1
testbed_check_slot "$slot"
state=$(realpath -m "$2")
testbed_running || testbed_die "the test bed is not running; start it with scripts/testbed/start.sh"
testbed_need_bin tarvik-token
testbed_need_bin tarvik-testbed-wait
if testbed_alive "$TESTBED_DIR/token-$slot.pid" tarvik-token; then
    testbed_die "reader $slot already holds a token; pull it out first"
fi

reader=$(testbed_reader_name "$slot")
setsid "$TESTBED_BIN/tarvik-token" --port $((TESTBED_PORT_BASE + slot)) --state "$state" \
    </dev/null >"$TESTBED_DIR/token-$slot.log" 2>&1 &
echo $! >"$TESTBED_DIR/token-$slot.pid"

if ! "$TESTBED_BIN/tarvik-testbed-wait" present "$reader" 10000; then
    cat "$TESTBED_DIR/token-$slot.log" >&2
    testbed_kill "$TESTBED_DIR/token-$slot.pid" tarvik-token
    testbed_die "the token did not appear in \"$reader\""
fi
echo "testbed: token inserted into \"$reader\" (state $state)"
