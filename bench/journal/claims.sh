#!/usr/bin/env bash
# Claims per second with 8 stations at once (threads with a connection each) on one journal in a private
# PostgreSQL 15 cluster started here (a Unix socket in a temporary folder, fsync on as in production, run as
# nobody when root) and removed on exit; then one station alone, whose time per claim is what a claim adds to
# each token's burn. The same for an SQLite journal in a temporary folder, for comparison.
#
#   bench/journal/claims.sh [CLAIMS_PER_STATION]     default 500
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/../common.sh"
per=${1:-500}
pg=/usr/lib/postgresql/15/bin
bench_build tarvik_journal_claim_bench

work=$(mktemp -d /tmp/tarvik-claims-XXXXXX)
as_owner=()
user=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
    chown nobody:nogroup "$work"
    as_owner=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    user=nobody
fi
cleanup() {
    "${as_owner[@]}" "$pg/pg_ctl" -D "$work/data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
"${as_owner[@]}" "$pg/initdb" -D "$work/data" -A trust -U "$user" -E UTF8 >/dev/null
"${as_owner[@]}" "$pg/pg_ctl" -D "$work/data" -l "$work/server.log" -w \
    -o "-c listen_addresses='' -k $work -c max_connections=100" start >/dev/null
me=$(id -un)
if [ "$me" != "$user" ]; then
    psql -XAtq -d "postgresql:///postgres?host=$work&user=$user" -c "CREATE ROLE \"$me\" LOGIN"
fi
psql -XAtq -d "postgresql:///postgres?host=$work&user=$user" -c "CREATE DATABASE tarvik OWNER \"$me\""
uri="postgresql:///tarvik?host=$work"

echo ">> PostgreSQL $("$pg/postgres" --version | awk '{print $3}'), $(nproc) cores, build $build"
"$build/bin/tarvik_journal_claim_bench" "$uri" 8 "$per"
"$build/bin/tarvik_journal_claim_bench" "$uri" 1 "$per"
echo ">> SQLite in $work (one file, every commit synced)"
"$build/bin/tarvik_journal_claim_bench" "$work/journal.sqlite" 8 "$per"
"$build/bin/tarvik_journal_claim_bench" "$work/journal.sqlite" 1 "$per"
