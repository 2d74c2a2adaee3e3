#!/usr/bin/env bash
# tarvik-config's bash completion, asked as the shell asks it (COMP_WORDS, COMP_CWORD, COMPREPLY) and
# answering from the tool built here: commands, the two-word commands, each command's own options, and the
# values of options and arguments (files, choices, nothing for what only the user knows).
set -uo pipefail
# shellcheck source=packaging/bash-completion/tarvik-config
source "$TARVIK_SOURCE_DIR/packaging/bash-completion/tarvik-config"
tool=$TARVIK_BIN_DIR/tarvik-config
failures=0

# check WORD... gives EXPECTED...: the words after the program's name, the last one being completed.
check() {
    local -a words=()
    while [[ $1 != gives ]]; do
        words+=("$1")
        shift
    done
    shift
    COMP_WORDS=("$tool" "${words[@]}")
    COMP_CWORD=${#words[@]}
    COMPREPLY=()
    _tarvik_config
    local got want
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
    if [[ $got != "$want" ]]; then
        echo "FAIL: tarvik-config ${words[*]}<TAB> gave [${got% }], expected [${want% }]"
        failures=$((failures + 1))
    fi
}

files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
cd "$files" || exit 1
touch records.txt records-2.txt seeds.txt
mkdir qr

complete -p tarvik-config | grep -q -- '-F _tarvik_config' || {
    echo "FAIL: the completion is not registered for tarvik-config"
    failures=$((failures + 1))
}

# Commands: a command named by two words is offered once by its first.
check pro gives provision
check k gives key keypad
check d gives display-off
check key '' gives change reset
check key r gives reset
check nosuch -- gives
check --v gives --version

# Each command's own options, and the second name of an option with two.
check info --re gives --reader
check readers --re gives
check provision --pskc- gives --pskc-key-file --pskc-password-file
check provision --f gives --force
check key change --new gives --new-key-file --new-key-env
check keypad on --j gives --json

# Values: a file where the help names a path, a file or an image; the choices of "yes|no" and "on|off";
# nothing for a number; "--option=value" as bash splits it.
check line --seed-file se gives seeds.txt
check line --seed-file = se gives seeds.txt
check provision --qr '' gives qr records-2.txt records.txt seeds.txt
check provision --enter '' gives yes no
check provision --profile '' gives
check keypad o gives on off
check provision --algorithm '' gives SHA1 SHA256 keep
check line --algorithm S gives SHA1 SHA256
check config --digits '' gives 4 5 6 7 8 9 10 keep
check pool import --digits 1 gives 10
check provision --step '' gives 30 60 keep
check pool import --step '' gives 30 60
check display-off '' gives 15 30 60 120
check display-off 1 gives 15 120
check info --ser gives --serial
check line --ser gives
check info --reader '' gives
check bulk rec gives records-2.txt records.txt
check bulk --time now rec gives records-2.txt records.txt
check bulk records.txt rec gives

((failures == 0)) && echo "tarvik-config completion: all passed"
exit $((failures > 0))
