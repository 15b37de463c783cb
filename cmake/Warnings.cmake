# Warnings are defects in our own code; JUCE's sources and headers are not ours.
set(OA_WARNING_FLAGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-dangling-pointer)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND OA_WARNING_FLAGS -Werror)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    list(REMOVE_ITEM OA_WARNING_FLAGS -Wno-dangling-pointer)
endif()

# Applies the warning flags to our own source files only (a JUCE plug-in target also
# compiles JUCE's module sources).
function(oa_warnings_on_sources)
    set_source_files_properties(${ARGN} DIRECTORY "${CMAKE_SOURCE_DIR}" PROPERTIES COMPILE_OPTIONS "${OA_WARNING_FLAGS}")
endfunction()

function(oa_warnings target)
    target_compile_options(${target} PRIVATE ${OA_WARNING_FLAGS})
endfunction()

# Marks JUCE's module folders as system headers for a target, so warnings from
# JUCE's own headers do not show up in our sources.
function(oa_silence_juce_headers target)
    get_target_property(juce_module_path juce::juce_core INTERFACE_JUCE_MODULE_PATH)
    target_include_directories(${target} SYSTEM PRIVATE "${juce_module_path}")
endfunction()
