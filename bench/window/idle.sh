#!/usr/bin/env bash
# bench/window/run.sh idle; see there.
#   bench/window/idle.sh [SECONDS] [BASELINE]
exec "$(dirname "$0")/run.sh" idle "$@"
