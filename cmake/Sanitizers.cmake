# Instrumented builds for CI, applied to every target configured after this file is
# included (JUCE's modules too, so that ThreadSanitizer sees every access):
#   OA_SANITIZE=address,undefined   AddressSanitizer and UndefinedBehaviorSanitizer
#   OA_SANITIZE=thread              ThreadSanitizer
#   OA_FUZZ=ON                      libFuzzer coverage (clang only) and the fuzz targets
# The checks stay recoverable so that a suppression entry can let a known report from
# JUCE's own code pass; tools/run-sanitizers.sh sets halt_on_error=1, so every other
# report stops the program at once.
set(OA_SANITIZE "" CACHE STRING "Sanitizers for the whole build: address,undefined or thread (empty: none)")
option(OA_FUZZ "Build the libFuzzer targets (clang; combine with OA_SANITIZE=address,undefined)" OFF)

if(OA_SANITIZE)
    add_compile_options(-fsanitize=${OA_SANITIZE} -fno-omit-frame-pointer -g1)
    add_link_options(-fsanitize=${OA_SANITIZE})
endif()

if(OA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "OA_FUZZ needs clang (libFuzzer is part of clang)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
