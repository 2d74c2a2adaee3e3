#!/usr/bin/env bash
# Prints the line that points PC/SC clients at the test bed:   eval "$(scripts/testbed/env.sh)"
set -euo pipefail
# shellcheck source=scripts/testbed/common.sh
source "$(dirname "$0")/common.sh"
echo "export PCSCLITE_CSOCK_NAME=$TESTBED_SOCKET"
