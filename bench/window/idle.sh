#!/usr/bin/env bash
# bench/window/run.sh idle; see there.
#   bench/window/idle.sh [SECONDS]
exec "$(dirname "$0")/run.sh" idle "$@"
