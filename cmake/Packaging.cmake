# The Debian package: `cpack -G DEB` in a build folder gives tarvik-usb-config_<version>_<arch>.deb with
# what `cmake --install` installs (the window, tarvik-config, the desktop entry and the icon). The stand-in
# device library of the test bed has no install rule, so it never reaches the package: the operator installs
# the maker's libKorrin.so (see README, "Install").
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvik-usb-config)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Configuration tool for Tarvik TOTP hardware tokens")
set(CPACK_PACKAGE_DESCRIPTION
    "Configures Tarvik tokens (multi-profile TOTP tokens that show themselves as PC/SC readers): seeds, \
profile settings, titles, access key, display and keypad, bulk files and a production line. \
tarvik-usb-config is the window; tarvik-config runs the same operations from the command line. \
Needs the token maker's device library libKorrin.so, which is not part of this package.")
set(CPACK_PACKAGE_CONTACT "Tarvik USB Config maintainers <tarvik-usb-config@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the executables link, as dpkg-shlibdeps finds them, plus the PC/SC service: the tool lists
# readers and the device library reaches the token through it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pcscd")

find_program(TARVIK_DPKG dpkg)
if(TARVIK_DPKG)
    execute_process(COMMAND ${TARVIK_DPKG} --print-architecture OUTPUT_VARIABLE _tarvik_deb_arch
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
else()
    set(_tarvik_deb_arch amd64)
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${_tarvik_deb_arch})
set(CPACK_DEBIAN_FILE_NAME "${CPACK_PACKAGE_NAME}_${CPACK_PACKAGE_VERSION}_${_tarvik_deb_arch}.deb")

include(CPack)
