#!/usr/bin/env bash
# bench/window/run.sh latency; see there.
#   bench/window/latency.sh [COUNT]
exec "$(dirname "$0")/run.sh" latency "$@"
