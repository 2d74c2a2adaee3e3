#!/usr/bin/env bash
# bench/window/run.sh burn-soak; see there.
#   bench/window/burn-soak.sh [COUNT]
exec "$(dirname "$0")/run.sh" burn-soak "$@"
