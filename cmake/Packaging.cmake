# The Debian package: `cpack -G DEB` in a build folder gives tarvik-usb-config_<version>_<arch>.deb with
# what `cmake --install` installs (both executables and the seed-provider helper, their manual pages, the bash completion, the desktop
# entry, the icons, and the copyright file and changelog that Debian asks for). The stand-in device library
# of the test bed has no install rule, so it never reaches the package: the operator installs the maker's
# libKorrin.so (see README, "Install").
include(GNUInstallDirs)

set(TARVIK_PACKAGE_MAINTAINER "Tarvik USB Config Maintainers <packages@tarvik.example.org>" CACHE STRING
    "The package's Maintainer field and the copyright file's contact: a name and a mail address")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvik-usb-config)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Configuration tool for Tarvik TOTP hardware tokens")
# Debian shows the description as it is written, so its lines are kept short.
set(CPACK_PACKAGE_DESCRIPTION
    "Configures Tarvik tokens, multi-profile TOTP tokens that show themselves as
PC/SC readers: seeds, profile settings, titles, the access key, display and
keypad, bulk files and a production line. tarvik-usb-config is the window;
tarvik-config runs the same operations from the command line.
Needs the token maker's device library libKorrin.so, which is not part of
this package.")
set(CPACK_PACKAGE_CONTACT "${TARVIK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARVIK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the executables link, as dpkg-shlibdeps finds them, plus the PC/SC service: the tool lists
# readers and the device library reaches the token through it; and Qt's SQLite driver, a plugin that
# dpkg-shlibdeps cannot see, in which tarvik-config keeps its journal of generated seeds, and its PostgreSQL
# driver for a journal several stations share.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pcscd, libqt6sql6-sqlite, libqt6sql6-psql")
# On a Wayland desktop the window runs natively through Qt's Wayland platform, and "QR from screen" asks the
# desktop's screenshot portal for the picture.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, xdg-desktop-portal")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

find_program(TARVIK_DPKG dpkg)
if(TARVIK_DPKG)
    execute_process(COMMAND ${TARVIK_DPKG} --print-architecture OUTPUT_VARIABLE _tarvik_deb_arch
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
else()
    set(_tarvik_deb_arch amd64)
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${_tarvik_deb_arch})
set(CPACK_DEBIAN_FILE_NAME "${CPACK_PACKAGE_NAME}_${CPACK_PACKAGE_VERSION}_${_tarvik_deb_arch}.deb")

# The changelog's newest entry is the version being built: bumping the version without an entry fails here.
set(_tarvik_changelog ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
file(STRINGS ${_tarvik_changelog} _tarvik_changelog_head LIMIT_COUNT 1)
if(NOT _tarvik_changelog_head MATCHES "^tarvik-usb-config \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/debian/changelog begins with \"${_tarvik_changelog_head}\"; "
                        "add an entry for version ${PROJECT_VERSION}")
endif()

# The copyright file (machine-readable, as Debian asks) and the changelog, gzipped as dpkg tools do.
set(_tarvik_doc_dir ${CMAKE_BINARY_DIR}/doc)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${_tarvik_doc_dir}/copyright @ONLY)
find_program(TARVIK_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${_tarvik_doc_dir}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${_tarvik_changelog} ${_tarvik_doc_dir}/changelog
    COMMAND ${TARVIK_GZIP} -9nf ${_tarvik_doc_dir}/changelog
    DEPENDS ${_tarvik_changelog}
    COMMENT "Debian changelog"
    VERBATIM)
add_custom_target(tarvik_changelog ALL DEPENDS ${_tarvik_doc_dir}/changelog.gz)
install(FILES ${_tarvik_doc_dir}/copyright ${_tarvik_doc_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})

install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME tarvik-usb-config)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/bash-completion/tarvik-config
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

include(CPack)
