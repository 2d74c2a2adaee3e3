#!/usr/bin/env bash
# The README's pictures of the main window at start-up, from the release build (scripts/run.sh's):
#   docs/main-window-scale2.png    on an X server (Xvfb) at QT_SCALE_FACTOR=2, as on a HiDPI laptop
#   docs/main-window-wayland.png   natively on a Wayland desktop (headless sway, scripts/wayland/session.sh),
#                                  taken by the desktop itself (grim)
# The window runs from a scratch folder with the stand-in device library beside it and no PC/SC service; on
# the X server it is started first and its first-run question answered with the token's default key
# (xdotool), which makes the settings file the Wayland run uses.
#
#   docs/screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
# shellcheck source=scripts/deps.sh
source scripts/deps.sh
tarvik_install_packages "${TARVIK_TEST_PACKAGES[@]}"

build=$repo/build-release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVIK_BUILD_TESTS=OFF -DTARVIK_BUILD_BENCH=OFF \
    >/dev/null
cmake --build "$build" -j "$(tarvik_jobs)" --target tarvik-usb-config Korrin >/dev/null

scratch=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT
cp "$build/bin/tarvik-usb-config" "$build/bin/libKorrin.so" "$scratch/"
# No PC/SC service: the reader list stays empty, and no pcscd of this machine is woken.
export PCSCLITE_CSOCK_NAME=$scratch/no-pcscd-here.comm
title="Tarvik USB Config tool 0.2"

# --- X server, scale factor 2 -------------------------------------------------------------------------------
displayfile=$scratch/display
Xvfb -displayfd 3 -screen 0 2000x1800x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.05; done
[ -s "$displayfile" ] || { echo "screenshots.sh: Xvfb did not start" >&2; exit 1; }
(
    DISPLAY=:$(head -1 "$displayfile")
    export DISPLAY QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2
    export XDG_RUNTIME_DIR=$scratch
    cd "$scratch"
    ./tarvik-usb-config &
    tool=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name "^(Access key|$title)$" | head -1)
    if [ "$(xdotool getwindowname "$window")" = "Access key" ]; then
        xdotool windowfocus --sync "$window"
        xdotool type "$(sed -n 's/^set(TARVIK_DEFAULT_CUSTOMER_KEY "\([0-9A-F]*\)".*/\1/p' "$repo/CMakeLists.txt")"
        xdotool key Return
        window=$(timeout 20 xdotool search --sync --onlyvisible --name "^$title$" | head -1)
    fi
    sleep 1
    import -window "$window" "$repo/docs/main-window-scale2.png"
    kill "$tool"
    wait "$tool" || true
)
echo ">> $repo/docs/main-window-scale2.png"
[ -f "$scratch/TarvikCfg.ini" ] || { echo "screenshots.sh: no settings file was made" >&2; exit 1; }

# --- Wayland ------------------------------------------------------------------------------------------------
# Runs inside the session: the window, then the desktop's picture of it on standard output.
cat >"$scratch/shoot.sh" <<'EOF'
#!/bin/sh
set -eu
here=$(dirname "$0")
# The window's folder is not the session user's own, so it counts as installed and keeps its settings in
# that user's folder.
mkdir -p -m 700 "$HOME/.config/tarvik-usb-config"
cp "$here/TarvikCfg.ini" "$HOME/.config/tarvik-usb-config/"
"$here/tarvik-usb-config" >/dev/null 2>&1 &
tool=$!
geometry=
for _ in $(seq 200); do
    geometry=$(swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("name") == sys.argv[1] and node.get("pid"):
        r = node["rect"]
        print("%d,%d %dx%d" % (r["x"], r["y"], r["width"], r["height"]))
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))' "$1")
    [ -n "$geometry" ] && break
    sleep 0.05
done
[ -n "$geometry" ] || { echo "shoot.sh: the window did not show" >&2; exit 1; }
sleep 1
grim -g "$geometry" -
kill "$tool"
EOF
chmod 755 "$scratch/shoot.sh"
chmod 644 "$scratch/TarvikCfg.ini"
scripts/wayland/session.sh --size 1024x860 --copy "$scratch/tarvik-usb-config" \
    --copy "$scratch/libKorrin.so" --copy "$scratch/TarvikCfg.ini" -- "$scratch/shoot.sh" "$title" \
    >"$repo/docs/main-window-wayland.png"
echo ">> $repo/docs/main-window-wayland.png"
