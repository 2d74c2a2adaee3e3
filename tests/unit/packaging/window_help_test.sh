#!/usr/bin/env bash
# The window's --help and --version answer where there is no display: the X11 platform is asked for and no
# display is set, so reaching the window's application object would end the process with an error.
set -euo pipefail
bin=$TARVIK_BIN_DIR/tarvik-usb-config
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

for option in --help -h; do
    help=$("$bin" "$option") || fail "$option ended with status $?"
    [[ $(head -n 1 <<<"$help") == "Usage: tarvik-usb-config [options]" ]] ||
        fail "$option: the usage line names the program as people type it: $(head -n 1 <<<"$help")"
    grep -q -- '-v, --version' <<<"$help" || fail "$option does not list --version"
done
for option in --version -v; do
    version=$("$bin" "$option") || fail "$option ended with status $?"
    [[ $version == "tarvik-usb-config $TARVIK_VERSION" ]] || fail "$option printed \"$version\""
done
# Qt's own options beside them are the window's, not errors.
"$bin" -platform offscreen --version >/dev/null || fail "--version after -platform ended with status $?"

((failures == 0)) && echo "window --help and --version: all passed"
exit $((failures > 0))
