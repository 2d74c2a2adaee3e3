#!/usr/bin/env bash
# Checks the #include "..." lines of every file under src/ against the layers: a file may include a header
# of its own floor or a lower one, and only from a folder whose library its own library links (directly or
# through another). Prints each include that breaks this as
#   path:line: <folder> may not include <header> (<why>)
# and exits 1 when there is one.
#
#   scripts/check-layers.sh [source folder]     (default: the repository's src/)
set -euo pipefail

# ---- The layers: the only place they are written down (docs/ARCHITECTURE.md shows the same table). ----
# Floors, lowest first; the folders of one floor stand side by side.
FLOORS=(
    "common"
    "settings"
    "device device/pollers"
    "seed log config qr bulk journal"
    "operations"
    "production"
    "gui"
    "app cli"
)
# The library each folder is compiled into (src/CMakeLists.txt and the folders' CMakeLists.txt).
declare -A LIBRARY_OF_FOLDER=(
    [common]=tarvik_common [settings]=tarvik_settings [device]=tarvik_device [device/pollers]=tarvik_device
    [seed]=tarvik_seed [log]=tarvik_log [config]=tarvik_config [qr]=tarvik_qr [bulk]=tarvik_bulk
    [journal]=tarvik_journal [operations]=tarvik_operations [production]=tarvik_production
    [gui]=tarvik_widgets [app]=tarvik_gui
    [cli]=tarvik_cli
)
declare -A LIBRARY_OF_FILE=(
    [seed/provider/ProviderWire.h]=tarvik_provider_wire
    [seed/provider/ProviderWire.cpp]=tarvik_provider_wire
    [seed/provider/ProviderHostMain.cpp]=tarvik_provider_wire
    [cli/KeySource.h]=tarvik_cli_text [cli/KeySource.cpp]=tarvik_cli_text
    [cli/OtpAuthUri.h]=tarvik_cli_text [cli/OtpAuthUri.cpp]=tarvik_cli_text
)
# What each library's target_link_libraries names (src/*/CMakeLists.txt); tarvik_core gathers every
# widget-free folder below the front ends.
declare -A LINKS=(
    [tarvik_provider_wire]=""
    [tarvik_common]=""
    [tarvik_settings]="tarvik_common"
    [tarvik_device]="tarvik_settings"
    [tarvik_seed]="tarvik_device tarvik_provider_wire"
    [tarvik_log]="tarvik_device"
    [tarvik_config]="tarvik_device"
    [tarvik_qr]="tarvik_seed"
    [tarvik_bulk]="tarvik_seed"
    [tarvik_journal]="tarvik_seed"
    [tarvik_operations]="tarvik_bulk tarvik_config tarvik_log tarvik_seed"
    [tarvik_production]="tarvik_operations tarvik_journal"
    [tarvik_core]="tarvik_operations"
    [tarvik_widgets]=""
    [tarvik_gui]="tarvik_core tarvik_widgets tarvik_production tarvik_qr"
    [tarvik_cli_text]="tarvik_core"
    [tarvik_cli]="tarvik_cli_text tarvik_core tarvik_qr tarvik_journal tarvik_production"
)

src=$(cd "${1:-"$(dirname "$0")/../src"}" && pwd)

declare -A FLOOR_OF
for floor in "${!FLOORS[@]}"; do
    for folder in ${FLOORS[floor]}; do
        FLOOR_OF[$folder]=$floor
    done
done

# Every library a library reaches through its links, itself included (" a b c ").
declare -A REACHES
for library in "${!LINKS[@]}"; do
    REACHES[$library]=" $library ${LINKS[$library]} "
done
grew=1
while ((grew)); do
    grew=0
    for library in "${!REACHES[@]}"; do
        for linked in ${REACHES[$library]}; do
            for further in ${LINKS[$linked]}; do
                if [[ ${REACHES[$library]} != *" $further "* ]]; then
                    REACHES[$library]+="$further "
                    grew=1
                fi
            done
        done
    done
done

# Sets folder to the folder of a path below src/: device/pollers stands apart from device; any other folder
# is the first part of the path. Empty for a path outside the folders of the table. (No subshells: the
# check runs once per include.)
folder_of() {
    local top=${1%%/*}
    folder=
    if [[ $1 == device/pollers/* ]]; then
        folder=device/pollers
    elif [[ $1 == */* && -n ${FLOOR_OF[$top]:-} ]]; then
        folder=$top
    fi
}

violations=0
checked=0
report() {
    echo "src/$1:$2: $3 may not include $4 ($5)"
    violations=$((violations + 1))
}

while IFS=: read -r file line text; do
    checked=$((checked + 1))
    path=${file#"$src"/}
    header=${text#*\"}
    header=${header%%\"*}
    folder_of "$path"
    own_folder=$folder
    if [ -z "$own_folder" ]; then
        [[ $path == */* ]] && own_folder=${path%/*} || own_folder=src
        report "$path" "$line" "$own_folder" "$header" "this folder is on no floor: add it to the table"
        continue
    fi
    # A name that is only found beside the including file is read from there.
    target=$header
    folder_of "$header"
    if [ -z "$folder" ] && [ -e "${file%/*}/$header" ]; then
        target=${path%/*}/$header
        [[ $target == */../* ]] && target=$(realpath -m --relative-to="$src" "$src/$target")
        folder_of "$target"
    fi
    header_folder=$folder
    if [ -z "$header_folder" ]; then
        report "$path" "$line" "$own_folder" "$header" "not a header of a folder of src/"
        continue
    fi
    own_library=${LIBRARY_OF_FILE[$path]:-${LIBRARY_OF_FOLDER[$own_folder]}}
    header_library=${LIBRARY_OF_FILE[$target]:-${LIBRARY_OF_FOLDER[$header_folder]}}
    if ((FLOOR_OF[$header_folder] > FLOOR_OF[$own_folder])); then
        report "$path" "$line" "$own_folder" "$header" "$header_folder is a higher floor than $own_folder"
    elif [[ ${REACHES[$own_library]} != *" $header_library "* ]]; then
        report "$path" "$line" "$own_folder" "$header" "$own_library does not link $header_library"
    fi
done < <(grep -rnE --include='*.h' --include='*.cpp' --include='*.h.in' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$src" | sort -t: -k1,1 -k2,2n)

if ((violations > 0)); then
    echo "$violations of $checked includes break the layers (the table at the top of scripts/check-layers.sh)" >&2
    exit 1
fi
echo "layers: all $checked includes of $src keep to their floors and links"
