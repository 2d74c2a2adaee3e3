# Release builds are hardened as Debian hardens its packages: checked string and memory functions, stack
# canaries, and a relocation table that is read-only once the program has started (full RELRO with every
# symbol bound at start, -z now). Sanitizer and debug builds are left as they are: the sanitizers bring their
# own checks, and _FORTIFY_SOURCE needs an optimised build.
set(_tarvik_release_types Release RelWithDebInfo MinSizeRel)
if(CMAKE_BUILD_TYPE IN_LIST _tarvik_release_types AND NOT TARVIK_SANITIZE)
    # -U first: a compiler that already defines it would otherwise warn about the redefinition.
    add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
    add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
