#!/usr/bin/env bash
# Builds the Debian package in build-release/ (the release build run.sh uses; TARVIK_PACKAGE_BUILD_DIR
# chooses another folder) and checks it: both executables, the desktop entry and the icon inside, no device
# library, pcscd and the libraries in Depends, and an install into a scratch root. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/deps.sh
source scripts/deps.sh
tarvik_install_packages "${TARVIK_RUN_PACKAGES[@]}"

build=${TARVIK_PACKAGE_BUILD_DIR:-$PWD/build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVIK_BUILD_TESTS=OFF -DTARVIK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(tarvik_jobs)"
rm -f "$build"/tarvik-usb-config_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/tarvik-usb-config_*_"$(dpkg --print-architecture)".deb)

fail() { echo "package.sh: $*" >&2; exit 1; }
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/tarvik-usb-config ./usr/bin/tarvik-config ./usr/share/applications/tarvik-usb-config.desktop \
    ./usr/share/icons/hicolor/64x64/apps/tarvik-usb-config.png; do
    grep -q " $path\$" <<<"$contents" || fail "$path is missing from $deb"
done
! grep -qi korrin <<<"$contents" || fail "the stand-in device library must not be packaged"
depends=$(dpkg-deb -f "$deb" Depends)
for dep in pcscd libqt6core6 libqt6gui6 libqt6widgets6 libpcsclite1 libzbar0 libssl3; do
    grep -qw "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

# Unpacked and registered by dpkg in an empty root (its dependencies are this machine's, not the root's).
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/var/lib/dpkg/info" "$scratch/var/lib/dpkg/updates"
touch "$scratch/var/lib/dpkg/status"
dpkg --root="$scratch" --force-depends --force-script-chrootless -i "$deb" >/dev/null 2>&1 ||
    fail "dpkg could not install $deb into a scratch root"
dpkg --root="$scratch" -s tarvik-usb-config | grep -q '^Status: install ok installed' || fail "not installed"
"$scratch/usr/bin/tarvik-config" --version >/dev/null || fail "the installed tarvik-config does not start"
echo "$deb"
