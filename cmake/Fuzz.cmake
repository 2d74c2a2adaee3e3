# libFuzzer harnesses (tests/fuzz/): clang only. The whole project is compiled with fuzzer coverage and
# AddressSanitizer + UndefinedBehaviorSanitizer, so a fault in the code under test crashes the harness.
if(TARVIK_BUILD_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "TARVIK_BUILD_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)")
    endif()
    if(NOT TARVIK_SANITIZE)
        set(TARVIK_SANITIZE "address,undefined")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
