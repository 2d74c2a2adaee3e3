#!/usr/bin/env bash
# bench/window/run.sh soak; see there.
#   bench/window/soak.sh [CYCLES]
exec "$(dirname "$0")/run.sh" soak "$@"
