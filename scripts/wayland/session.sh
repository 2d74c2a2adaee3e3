#!/usr/bin/env bash
# Runs a program on a headless Wayland desktop and exits with its status: sway (headless back end, pixman
# renderer), pipewire, and the screenshot portal (xdg-desktop-portal with the -wlr back end for Screenshot,
# which writes its pictures with grim, and the -gtk back end for Access; XDG_CURRENT_DESKTOP=sway:gnome lets
# the portal use both) on a session bus of its own.
#
#   scripts/wayland/session.sh [--size WxH] [--manual-portal] [--copy FILE]... -- PROGRAM [ARG...]
#
#   --size WxH       the screen's size (default 1280x800)
#   --manual-portal  the portal is not started on demand: the program starts it ($TARVIK_PORTAL_COMMAND) and
#                    stops it itself, so that it can also run with no portal on the bus
#   --copy FILE      a file the program needs, copied beside it (a library it loads, its settings)
#
# The program runs in $HOME and finds WAYLAND_DISPLAY, SWAYSOCK, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR,
# HOME, QT_QPA_PLATFORM=wayland and TARVIK_PORTAL_COMMAND (how to start the portal) in its environment; the
# rest of its environment is this script's. Its standard output is this script's. A program that ends on
# the known abort of Qt 6.4's Wayland plugin (see below) runs once more.
#
# Sway refuses to run as root. Run as root, the whole session runs as the user nobody, in private mount and
# process namespaces: a /tmp of its own (the -wlr back end always writes /tmp/out.png) and nothing left
# running afterwards. The program, the files and an LSAN_OPTIONS suppressions file are copied into a folder
# that user can read, since a checkout may sit under a folder only root can enter. Run as another user, the
# session runs as that user.
set -euo pipefail

session_user=nobody
session_group=nogroup

die() {
    echo "wayland/session.sh: $*" >&2
    exit 2
}

# --- Inside the session: the desktop, then the program ------------------------------------------------------
if [ "${1:-}" = --inner ]; then
    shift
    dir=$TARVIK_SESSION_DIR
    log=$dir/log
    pids=()
    # shellcheck disable=SC2317 # runs from the trap
    finish() {
        local pid
        for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
        for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    }
    trap finish EXIT
    session_failed() {
        echo "wayland/session.sh: $*" >&2
        tail -n 20 "$log"/*.log >&2 || true
        exit 2
    }

    export XDG_CURRENT_DESKTOP=sway:gnome XDG_SESSION_TYPE=wayland
    export WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1
    # No accessibility bus in this session; GTK would wait for one.
    export NO_AT_BRIDGE=1 GTK_USE_PORTAL=0
    unset DISPLAY WAYLAND_DISPLAY SWAYSOCK

    sway -c "$dir/sway.conf" >"$log/sway.log" 2>&1 &
    pids+=($!)
    socket=
    for _ in $(seq 200); do
        socket=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -type s -name 'wayland-*' -printf '%f\n' | head -n 1)
        sway_ipc=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -type s -name 'sway-ipc.*.sock' | head -n 1)
        [ -n "$socket" ] && [ -n "$sway_ipc" ] && break
        kill -0 "${pids[0]}" 2>/dev/null || session_failed "sway exited"
        sleep 0.05
    done
    if [ -z "$socket" ] || [ -z "$sway_ipc" ]; then session_failed "sway did not start"; fi
    export WAYLAND_DISPLAY=$socket SWAYSOCK=$sway_ipc
    for _ in $(seq 100); do
        swaymsg -t get_outputs >/dev/null 2>&1 && break
        sleep 0.05
    done
    dbus-update-activation-environment WAYLAND_DISPLAY SWAYSOCK XDG_CURRENT_DESKTOP XDG_SESSION_TYPE \
        XDG_RUNTIME_DIR HOME NO_AT_BRIDGE GTK_USE_PORTAL
    pipewire >"$log/pipewire.log" 2>&1 &
    pids+=($!)
    # The portal's wlroots back end connects to pipewire as it starts.
    for _ in $(seq 200); do
        [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break
        sleep 0.05
    done
    [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] || session_failed "pipewire did not start"
    # A headless desktop has no keyboard, so no window would ever get the keyboard focus: a virtual keyboard
    # that types nothing stands in for one for the session's life.
    wtype -s 86400000 -k Shift_L >"$log/wtype.log" 2>&1 &
    pids+=($!)

    TARVIK_PORTAL_COMMAND=$(sed -n 's/^Exec=//p' /usr/share/dbus-1/services/org.freedesktop.portal.Desktop.service)
    export TARVIK_PORTAL_COMMAND QT_QPA_PLATFORM=wayland
    # The session user's own folder: what the program writes into its working directory has a place.
    cd "$HOME"
    # Its standard error is also kept, to tell the abort below from any other.
    exec 3>&1
    run_program() {
        set +e
        "$@" 2>&1 1>&3 3>&- | tee "$log/program.err" >&2 3>&-
        status=${PIPESTATUS[0]}
        set -e
    }
    run_program "$@"
    # Qt 6.4's Wayland plugin (Debian 12's) can abort when a window hides just as the compositor's answer for
    # its last frame passes between the plugin's two threads: it destroys that answer twice (fixed in later
    # Qt). A program that ends on exactly that abort runs once more; any other failure, or the same abort
    # again, is its result.
    if [ "$status" -eq 134 ] && grep -q "wl_proxy_unref: Assertion .proxy->refcount > 0. failed" "$log/program.err"; then
        echo "wayland/session.sh: Qt's Wayland plugin aborted on its frame-callback race; running the program once more" >&2
        run_program "$@"
    fi
    exit "$status"
fi

# --- As root: private namespaces, and a /tmp of the session's own -------------------------------------------
# The session's folder keeps its path: it is made in the real /tmp, covered with a fresh tmpfs that holds a
# folder of the same name, and that tmpfs then becomes /tmp. So the files are copied in while the real /tmp
# (where a build or a test bed may live) is still in sight.
# Where namespaces are not allowed (a container's seccomp policy), the session shares this machine's /tmp.
namespaces=yes
if [ "$(id -u)" -eq 0 ] && [ "${1:-}" != --in-namespace ] &&
    ! unshare --mount --pid --fork --mount-proc --propagation private true 2>/dev/null; then
    namespaces=no
fi
if [ "$(id -u)" -eq 0 ] && [ "$namespaces" = yes ] && [ "${1:-}" != --in-namespace ]; then
    private=$(mktemp -d "/tmp/tarvik-wayland.XXXXXX")
    status=0
    unshare --mount --pid --fork --mount-proc --propagation private "$0" --in-namespace "$private" "$@" ||
        status=$?
    rmdir "$private" 2>/dev/null || true
    exit "$status"
fi
if [ "${1:-}" = --in-namespace ]; then
    dir=$2
    shift 2
    mount -t tmpfs -o mode=1777,size=1g tmpfs "$dir"
    stage=$dir/$(basename "$dir")
    mkdir "$stage"
    run_as=(setpriv --reuid="$session_user" --regid="$session_group" --clear-groups)
else
    dir=$(mktemp -d "/tmp/tarvik-wayland.XXXXXX")
    trap 'rm -rf "$dir"' EXIT
    stage=$dir
    run_as=()
    if [ "$(id -u)" -eq 0 ]; then
        run_as=(setpriv --reuid="$session_user" --regid="$session_group" --clear-groups)
    fi
fi

size=1280x800
manual_portal=no
copies=()
while [ $# -gt 0 ]; do
    case $1 in
    --size) size=$2; shift 2 ;;
    --manual-portal) manual_portal=yes; shift ;;
    --copy) copies+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) die "unknown option $1" ;;
    esac
done
[ $# -ge 1 ] || die "no program given"
[[ $size =~ ^[0-9]+x[0-9]+$ ]] || die "--size takes WxH"
for tool in sway swaymsg swaybg grim wtype pipewire dbus-run-session dbus-update-activation-environment; do
    command -v "$tool" >/dev/null || die "$tool is missing (scripts/deps.sh installs it)"
done

chmod 755 "$stage"
mkdir -p "$stage/bin" "$stage/home" "$stage/run" "$stage/log" "$stage/dbus-services"
chmod 700 "$stage/run"
program=$dir/bin/$(basename "$1")
cp "$1" "$stage/bin/"
shift
cp "$0" "$stage/session.sh"
for file in "${copies[@]}"; do cp "$file" "$stage/bin/"; done
# LeakSanitizer reads its suppressions as the session's user.
if [[ ${LSAN_OPTIONS:-} =~ suppressions=([^:]*) ]]; then
    cp "${BASH_REMATCH[1]}" "$stage/lsan.supp"
    LSAN_OPTIONS=${LSAN_OPTIONS/${BASH_REMATCH[1]}/$dir/lsan.supp}
fi

# The session bus starts the portal's back ends on demand, and the portal itself unless --manual-portal. Not
# the document portal: it needs FUSE, which an unprivileged user in a container does not have.
for service in /usr/share/dbus-1/services/*.service; do
    case $(basename "$service") in
    org.freedesktop.portal.Documents.service) continue ;;
    org.freedesktop.portal.Desktop.service) [ "$manual_portal" = yes ] && continue ;;
    esac
    cp "$service" "$stage/dbus-services/"
done
cat >"$stage/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$dir/run</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$dir/dbus-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
cat >"$stage/sway.conf" <<EOF
output HEADLESS-1 resolution $size position 0 0 bg #3a5f8a solid_color
xwayland disable
default_border none
default_floating_border none
EOF
if [ ${#run_as[@]} -gt 0 ]; then
    chown -R "$session_user:$session_group" "$stage/home" "$stage/run" "$stage/log"
fi

if [ "$stage" != "$dir" ]; then
    mount --bind "$dir" /tmp
fi

status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u SWAYSOCK -u DBUS_SESSION_BUS_ADDRESS -u TMPDIR \
    HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/home/.config" \
    XDG_DATA_HOME="$dir/home/.local/share" XDG_CACHE_HOME="$dir/home/.cache" \
    LSAN_OPTIONS="${LSAN_OPTIONS:-}" TARVIK_SESSION_DIR="$dir" \
    "${run_as[@]}" dbus-run-session --config-file="$dir/bus.conf" -- \
    "$dir/session.sh" --inner "$program" "$@" || status=$?
if [ "$status" -ne 0 ] && [ -s "$dir/log/sway.log" ]; then
    echo "wayland/session.sh: the program ended with status $status; the end of sway's log:" >&2
    tail -n 10 "$dir/log/sway.log" >&2
fi
exit "$status"
