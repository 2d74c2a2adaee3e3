# The tests' seed-provider libraries (support/SeedProviderLib.cpp), one shared object per variant in
# <build>/seed-providers/. Include it from each test folder that uses them: it sets TARVIK_SEED_PROVIDER_DIR
# (for the tests' compile definitions) and TARVIK_SEED_PROVIDERS (the targets, for add_dependencies), and
# defines the targets once.
set(TARVIK_SEED_PROVIDER_DIR ${CMAKE_BINARY_DIR}/seed-providers)
set(TARVIK_SEED_PROVIDERS)
set(_tarvik_provider_number 1)
foreach(variant good nogetseed failing overlong empty crashing hanging exiting)
    list(APPEND TARVIK_SEED_PROVIDERS seed_provider_${variant})
    if(NOT TARGET seed_provider_${variant})
        add_library(seed_provider_${variant} MODULE ${PROJECT_SOURCE_DIR}/tests/support/SeedProviderLib.cpp)
        target_include_directories(seed_provider_${variant} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
        target_compile_definitions(seed_provider_${variant} PRIVATE TARVIK_PROVIDER_VARIANT=${_tarvik_provider_number})
        target_link_libraries(seed_provider_${variant} PRIVATE tarvik_warnings)
        set_target_properties(seed_provider_${variant} PROPERTIES PREFIX "" OUTPUT_NAME ${variant}
            LIBRARY_OUTPUT_DIRECTORY ${TARVIK_SEED_PROVIDER_DIR} CXX_VISIBILITY_PRESET hidden)
    endif()
    math(EXPR _tarvik_provider_number "${_tarvik_provider_number} + 1")
endforeach()
