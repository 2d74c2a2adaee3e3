#!/usr/bin/env bash
# bench/window/run.sh burn; see there.
#   bench/window/burn.sh [COUNT]
exec "$(dirname "$0")/run.sh" burn "$@"
