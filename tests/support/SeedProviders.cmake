# The tests' seed-provider libraries (support/SeedProviderLib.cpp), one shared object per variant in
# <build>/seed-providers/. Tests get their paths through TARVIK_SEED_PROVIDER_DIR.
include_guard(GLOBAL)
set(TARVIK_SEED_PROVIDER_DIR ${CMAKE_BINARY_DIR}/seed-providers)
set(_tarvik_provider_variants good nogetseed failing overlong empty)
set(_tarvik_provider_number 1)
foreach(variant ${_tarvik_provider_variants})
    add_library(seed_provider_${variant} MODULE ${PROJECT_SOURCE_DIR}/tests/support/SeedProviderLib.cpp)
    target_include_directories(seed_provider_${variant} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
    target_compile_definitions(seed_provider_${variant} PRIVATE TARVIK_PROVIDER_VARIANT=${_tarvik_provider_number})
    target_link_libraries(seed_provider_${variant} PRIVATE tarvik_warnings)
    set_target_properties(seed_provider_${variant} PROPERTIES PREFIX "" OUTPUT_NAME ${variant}
        LIBRARY_OUTPUT_DIRECTORY ${TARVIK_SEED_PROVIDER_DIR} CXX_VISIBILITY_PRESET hidden)
    list(APPEND TARVIK_SEED_PROVIDERS seed_provider_${variant})
    math(EXPR _tarvik_provider_number "${_tarvik_provider_number} + 1")
endforeach()
