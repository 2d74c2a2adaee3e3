#!/bin/sh
# Writes help2man's include file for tarvik-config: the hand-written sections of tarvik-config.h2m, then a
# "COMMANDS IN DETAIL" section made from every command's own --help, so the manual page says what the help
# says. Usage: command-options.sh TARVIK-CONFIG HAND-WRITTEN.h2m OUTPUT.h2m
set -eu
tool=$1
here=$(dirname "$0")
helps=$(mktemp -d)
trap 'rm -rf "$helps"' EXIT
# The commands as the overall help lists them ("key change" is one), each help in a file named by its rank.
"$tool" --help | awk '/^Commands:$/ { listed = 1; next } listed && /^$/ { exit }
                      listed { sub(/^  /, ""); sub(/  .*/, ""); print }' >"$helps/commands"
rank=10
while IFS= read -r command; do
    # shellcheck disable=SC2086 # a two-word command is two arguments
    "$tool" $command --help >"$helps/$rank.help"
    rank=$((rank + 1))
done <"$helps/commands"
{
    cat "$2"
    echo "[COMMANDS IN DETAIL]"
    awk -f "$here/command-options.awk" pass=1 "$helps"/*.help pass=2 "$helps"/*.help
} >"$3.tmp"
mv "$3.tmp" "$3"
