#!/usr/bin/env bash
# Builds the Debian package in build-release/ (the release build run.sh uses; TARVIK_PACKAGE_BUILD_DIR
# chooses another folder) and checks it: lintian finds no error and no missing hardening; the executables,
# their manual pages, the bash completion, the desktop entry, the icons, the copyright file and the changelog
# are inside; no device library; pcscd and the libraries in Depends; qt6-wayland and xdg-desktop-portal in
# Recommends; and an install into a scratch root, where the installed executables answer --version and a
# settings file that an earlier version left in /usr/bin moves to root's folder. Prints the package's path.
# A first build can use ccache through the environment (CMAKE_CXX_COMPILER_LAUNCHER=ccache).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh
tarvik_install_packages "${TARVIK_PACKAGE_PACKAGES[@]}"

build=${TARVIK_PACKAGE_BUILD_DIR:-$PWD/build-release}
# TARVIK_WERROR=ON (the test command): warnings fail the build.
# TARVIK_PACKAGE_UNIT_TESTS=1 (the test command): the unit tests are built in this same release build, the one
# the package ships, and run before the package is made.
unit_tests=${TARVIK_PACKAGE_UNIT_TESTS:-0}
tests_option=OFF
[ "$unit_tests" = 1 ] && tests_option=ON
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVIK_BUILD_TESTS="$tests_option" \
    -DTARVIK_WERROR="${TARVIK_WERROR:-OFF}" \
    -DTARVIK_TESTS_EXCLUDE_FROM_ALL=ON -DTARVIK_BUILD_BENCH=OFF -DTARVIK_MAN_PAGES=ON >/dev/null
cmake --build "$build" -j "$(tarvik_jobs)"
if [ "$unit_tests" = 1 ]; then
    # Each unit test's executable bears its name; the tests that are scripts have none to build.
    mapfile -t unit_targets < <(cd "$build" && ctest -N -L unit | sed -n 's/^ *Test *#[0-9]*: *//p' |
        grep -Fxf <(ninja -C "$build" -t targets all | sed -n 's/: .*//p'))
    cmake --build "$build" -j "$(tarvik_jobs)" --target "${unit_targets[@]}"
    (cd "$build" && ctest --output-on-failure -L unit -j "$(tarvik_jobs)") >&2
fi
rm -f "$build"/tarvik-usb-config_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/tarvik-usb-config_*_"$(dpkg --print-architecture)".deb)

fail() {
    echo "package.sh: $*" >&2
    exit 1
}

# lintian: any error fails (exit status 2), as does any hardening tag (lintian reports those as warnings and,
# with -I, as information). Warnings and information are shown.
status=0
lintian_out=$(lintian -I --fail-on error --tag-display-limit=0 "$deb" 2>&1) || status=$?
[ -z "$lintian_out" ] || printf '%s\n' "$lintian_out" >&2
[ "$status" -ne 1 ] || fail "lintian could not check $deb"
[ "$status" -eq 0 ] || fail "lintian reports errors on $deb"
! grep -q ' hardening-' <<<"$lintian_out" || fail "lintian reports missing hardening in $deb"

paths=(/usr/bin/tarvik-usb-config /usr/bin/tarvik-config /usr/bin/tarvik-seed-provider-host
    /usr/share/man/man1/tarvik-usb-config.1.gz /usr/share/man/man1/tarvik-config.1.gz
    /usr/share/man/man1/tarvik-seed-provider-host.1.gz
    /usr/share/bash-completion/completions/tarvik-config
    /usr/share/applications/tarvik-usb-config.desktop
    /usr/share/icons/hicolor/scalable/apps/tarvik-usb-config.svg
    /usr/share/doc/tarvik-usb-config/copyright /usr/share/doc/tarvik-usb-config/changelog.gz)
for size in 16 32 48 64 128 256; do
    paths+=("/usr/share/icons/hicolor/${size}x${size}/apps/tarvik-usb-config.png")
done
contents=$(dpkg-deb -c "$deb")
! grep -qi korrin <<<"$contents" || fail "the stand-in device library must not be packaged"
depends=$(dpkg-deb -f "$deb" Depends)
for dep in pcscd libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libqt6sql6 libqt6sql6-sqlite libqt6sql6-psql libpcsclite1 libzbar0 libssl3; do
    grep -qw "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
for rec in qt6-wayland xdg-desktop-portal; do
    grep -qw "$rec" <<<"$recommends" || fail "Recommends lacks $rec: $recommends"
done

# Unpacked and registered by dpkg in an empty root (its dependencies are this machine's, not the root's). The
# maintainer script runs outside a chroot and finds the scratch root in DPKG_ROOT.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/var/lib/dpkg/info" "$scratch/var/lib/dpkg/updates" "$scratch/usr/bin"
touch "$scratch/var/lib/dpkg/status"
printf '[CONFIG]\r\nCUSTOMER_KEY=0123456789ABCDEF0123456789ABCDEF\r\n' >"$scratch/usr/bin/TarvikCfg.ini"
dpkg --root="$scratch" --force-depends --force-script-chrootless -i "$deb" >/dev/null 2>&1 ||
    fail "dpkg could not install $deb into a scratch root"
dpkg --root="$scratch" -s tarvik-usb-config | grep -q '^Status: install ok installed' || fail "not installed"
listed=$(dpkg --root="$scratch" -L tarvik-usb-config)
for path in "${paths[@]}"; do
    grep -qx "$path" <<<"$listed" || fail "dpkg -L does not list $path"
    [ -f "$scratch$path" ] || fail "$path was not installed"
done
"$scratch/usr/bin/tarvik-config" --version >/dev/null || fail "the installed tarvik-config does not start"
env -u DISPLAY -u WAYLAND_DISPLAY "$scratch/usr/bin/tarvik-usb-config" --version >/dev/null ||
    fail "the installed tarvik-usb-config does not answer --version without a display"
moved=$scratch/root/.config/tarvik-usb-config/TarvikCfg.ini
if [ -e "$scratch/usr/bin/TarvikCfg.ini" ] || ! grep -q 0123456789ABCDEF "$moved"; then
    fail "the settings file in /usr/bin did not move to $moved"
fi
[ "$(stat -c %a "$(dirname "$moved")")" = 700 ] || fail "root's settings folder is not owner-only"
echo "$deb"
