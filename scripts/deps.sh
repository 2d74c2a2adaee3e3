# shellcheck shell=bash
# Sourced by run.sh, test.sh and package.sh: installs what the project needs from Debian 12's packages.
# Runs apt through sudo when not root; does nothing when everything is already there.
# Also sets what their builds share.

TARVIK_RUN_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libgl-dev
    libqt6sql6-sqlite libqt6sql6-psql
    libpcsclite-dev pcscd vsmartcard-vpcd pcsc-tools
    libssl-dev
    libzbar-dev
    dpkg-dev file
    fonts-dejavu-core
    xvfb xauth x11-utils imagemagick
    xdotool
)
# package.sh: the manual pages are made with help2man, the package is checked with lintian.
# shellcheck disable=SC2034 # used by the scripts that source this one
TARVIK_PACKAGE_PACKAGES=(
    "${TARVIK_RUN_PACKAGES[@]}"
    help2man lintian
)
# shellcheck disable=SC2034
TARVIK_TEST_PACKAGES=(
    "${TARVIK_RUN_PACKAGES[@]}"
    libgtest-dev libgmock-dev libbenchmark-dev libxcb1-dev
    oathtool openssl iproute2
    # The shared journal's tests start a private PostgreSQL cluster of their own.
    postgresql-15 postgresql-client-15
    qrencode zbar-tools zint
    clang libclang-rt-14-dev
    # The test command checks the formatting of the C++ and the shell scripts.
    clang-format shellcheck
    python3-pskc pskctool
    xclip
    # A headless Wayland desktop for the window's tests on Wayland (scripts/wayland/session.sh): the
    # compositor, its background and screenshot tools, a virtual keyboard, pipewire, the session bus, the
    # screenshot portal with its wlroots and GTK back ends, and Qt's Wayland platform.
    sway swaybg grim wtype pipewire dbus-daemon dbus-bin
    xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk
    qt6-wayland
)

# lint.sh: clang-tidy over the sources.
# shellcheck disable=SC2034
TARVIK_LINT_PACKAGES=(
    "${TARVIK_RUN_PACKAGES[@]}"
    clang-tidy
)

# A build that runs its compiler through ccache (CMAKE_CXX_COMPILER_LAUNCHER=ccache in the environment) has its
# compiles that use the precompiled headers cached only with this sloppiness.
[[ ${CCACHE_SLOPPINESS:-} == *pch_defines*time_macros* ]] ||
    export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros

tarvik_as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

tarvik_install_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo ">> installing: ${missing[*]}"
    tarvik_as_root apt-get update -qq
    tarvik_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

tarvik_jobs() {
    local n
    n=$(nproc 2>/dev/null || echo 2)
    [ "$n" -gt 2 ] && n=2
    echo "$n"
}
