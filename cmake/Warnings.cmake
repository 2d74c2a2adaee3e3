# Applied to every target of the project through tarvik_warnings().
add_library(tarvik_warnings INTERFACE)
target_compile_options(tarvik_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual)
if(TARVIK_WERROR)
    target_compile_options(tarvik_warnings INTERFACE -Werror)
endif()
