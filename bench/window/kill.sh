#!/usr/bin/env bash
# bench/window/run.sh kill; see there.
#   bench/window/kill.sh [ROUNDS]
exec "$(dirname "$0")/run.sh" kill "$@"
