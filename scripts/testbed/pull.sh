#!/usr/bin/env bash
# Pulls the virtual token out of a reader of the test bed and waits until pcsc-lite sees it gone.
#
#   scripts/testbed/pull.sh READER          READER: 0 to the test bed's readers - 1
set -euo pipefail
# shellcheck source=scripts/testbed/common.sh
source "$(dirname "$0")/common.sh"

[ $# -eq 1 ] || testbed_die "usage: pull.sh READER(0..)"
slot=$1
testbed_check_slot "$slot"
reader=$(testbed_reader_name "$slot")
testbed_kill "$TESTBED_DIR/token-$slot.pid" tarvik-token
if testbed_running; then
    testbed_need_bin tarvik-testbed-wait
    "$TESTBED_BIN/tarvik-testbed-wait" absent "$reader" 10000 || testbed_die "\"$reader\" still shows a card"
fi
echo "testbed: token pulled out of \"$reader\""
