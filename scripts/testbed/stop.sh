#!/usr/bin/env bash
# Stops the test bed: pulls out every virtual token, then ends the pcscd that start.sh started (by its
# recorded pid only).
#
#   scripts/testbed/stop.sh
set -euo pipefail
# shellcheck source=scripts/testbed/common.sh
source "$(dirname "$0")/common.sh"

for slot in $(seq 0 $(($(testbed_readers) - 1))); do
    testbed_kill "$TESTBED_DIR/token-$slot.pid" tarvik-token
done
if testbed_alive "$TESTBED_DIR/pcscd.pid.testbed" pcscd; then
    testbed_kill "$TESTBED_DIR/pcscd.pid.testbed" pcscd
    echo "testbed: stopped"
else
    rm -f "$TESTBED_DIR/pcscd.pid.testbed"
    echo "testbed: was not running"
fi
rm -f "$TESTBED_SOCKET" "$TESTBED_DIR/readers"
