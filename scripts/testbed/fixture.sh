#!/usr/bin/env bash
# The test suite's set-up and clean-up of the test bed (CTest fixture "testbed").
#
#   scripts/testbed/fixture.sh start   starts the test bed unless it runs already; empties its readers
#   scripts/testbed/fixture.sh stop    stops the test bed only when "start" started it
#
# A test bed that was running before the tests (a demo, another run) is reused and left running.
set -euo pipefail
# shellcheck source=scripts/testbed/common.sh
source "$(dirname "$0")/common.sh"
here=$(dirname "$0")
marker=$TESTBED_DIR/started-by-fixture

case "${1:-}" in
start)
    if testbed_running; then
        echo "testbed: reusing the running test bed in $TESTBED_DIR"
        rm -f "$marker"
        # Tests own the readers while they run.
        for slot in $(seq 0 $(($(testbed_readers) - 1))); do
            if testbed_alive "$TESTBED_DIR/token-$slot.pid" tarvik-token; then
                "$here/pull.sh" "$slot"
            fi
        done
    else
        "$here/start.sh"
        touch "$marker"
    fi
    ;;
stop)
    if [ -f "$marker" ]; then
        "$here/stop.sh"
        rm -f "$marker"
    else
        for slot in $(seq 0 $(($(testbed_readers) - 1))); do
            if testbed_alive "$TESTBED_DIR/token-$slot.pid" tarvik-token; then
                "$here/pull.sh" "$slot"
            fi
        done
        echo "testbed: left running (it was running before the tests)"
    fi
    ;;
*)
    testbed_die "usage: fixture.sh start|stop"
    ;;
esac
