#!/usr/bin/env bash
# Renders the icon's PNGs from tarvik-usb-config.svg at the sizes the desktop's icon theme asks for. Run it
# after changing the drawing and commit the PNGs with it; the build installs them as they are.
set -euo pipefail
cd "$(dirname "$0")"
# shellcheck source-path=SCRIPTDIR source=../../../../scripts/deps.sh
source ../../../../scripts/deps.sh
tarvik_install_packages librsvg2-bin
for size in 16 32 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" tarvik-usb-config.svg --output "tarvik-usb-config-$size.png"
done
