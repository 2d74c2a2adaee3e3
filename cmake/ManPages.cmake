# Manual pages for both executables, made by help2man from their own --help and --version, so they say what
# the help says; tarvik-config's also describes every command's options from that command's --help. They
# are gzipped and installed into man1. Built where help2man is found, except in sanitizer builds, which are
# never installed; TARVIK_MAN_PAGES=ON makes a missing help2man an error (scripts/package.sh sets it).
find_program(TARVIK_HELP2MAN help2man)
if(TARVIK_HELP2MAN AND NOT TARVIK_SANITIZE)
    set(_tarvik_man_default ON)
else()
    set(_tarvik_man_default OFF)
endif()
option(TARVIK_MAN_PAGES "Make the manual pages with help2man" ${_tarvik_man_default})
if(NOT TARVIK_MAN_PAGES)
    return()
endif()
if(NOT TARVIK_HELP2MAN)
    message(FATAL_ERROR "TARVIK_MAN_PAGES needs help2man (apt install help2man)")
endif()
find_program(TARVIK_GZIP gzip REQUIRED)
include(GNUInstallDirs)

set(_tarvik_man_dir ${CMAKE_BINARY_DIR}/man)
set(_tarvik_man_src ${PROJECT_SOURCE_DIR}/docs/man)
file(MAKE_DIRECTORY ${_tarvik_man_dir})

# tarvik_man_page(<executable target> <what it does, for the NAME line> <help2man include file>
#                 [DEPENDS files the include file is made from])
function(tarvik_man_page target name include)
    cmake_parse_arguments(M "" "" "DEPENDS" ${ARGN})
    set(page ${_tarvik_man_dir}/${target}.1)
    # SOURCE_DATE_EPOCH, when set, gives help2man the page's date, so the package builds reproducibly.
    add_custom_command(OUTPUT ${page}.gz
        COMMAND ${TARVIK_HELP2MAN} --no-info --section=1 --name=${name} --include=${include}
                --output=${page} $<TARGET_FILE:${target}>
        COMMAND ${TARVIK_GZIP} -9nf ${page}
        DEPENDS ${target} ${include} ${M_DEPENDS}
        COMMENT "Manual page of ${target}"
        VERBATIM)
    add_custom_target(${target}_man_page ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

tarvik_man_page(tarvik-usb-config "configure Tarvik TOTP hardware tokens in a window"
                ${_tarvik_man_src}/tarvik-usb-config.h2m)

set(_tarvik_cli_include ${_tarvik_man_dir}/tarvik-config.h2m)
add_custom_command(OUTPUT ${_tarvik_cli_include}
    COMMAND sh ${_tarvik_man_src}/command-options.sh $<TARGET_FILE:tarvik-config>
            ${_tarvik_man_src}/tarvik-config.h2m ${_tarvik_cli_include}
    DEPENDS tarvik-config ${_tarvik_man_src}/tarvik-config.h2m ${_tarvik_man_src}/command-options.sh
            ${_tarvik_man_src}/command-options.awk
    COMMENT "The commands' options for the manual page of tarvik-config"
    VERBATIM)
tarvik_man_page(tarvik-config "configure Tarvik TOTP hardware tokens from the command line"
                ${_tarvik_cli_include})

# The seed-provider helper has no --help to make a page from (its standard input and output are the tool's
# socket): its page is written by hand.
set(_tarvik_host_page ${_tarvik_man_dir}/tarvik-seed-provider-host.1)
configure_file(${_tarvik_man_src}/tarvik-seed-provider-host.1.in ${_tarvik_host_page} @ONLY)
add_custom_command(OUTPUT ${_tarvik_host_page}.gz
    COMMAND ${TARVIK_GZIP} -9nkf ${_tarvik_host_page}
    DEPENDS ${_tarvik_host_page}
    COMMENT "Manual page of tarvik-seed-provider-host"
    VERBATIM)
add_custom_target(tarvik-seed-provider-host_man_page ALL DEPENDS ${_tarvik_host_page}.gz)
install(FILES ${_tarvik_host_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
