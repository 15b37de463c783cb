# JUCE's modules, compiled once for everything that is built: the kit, the products'
# shared processor code and their plug-in wrappers, the tests, the tools and the
# benchmarks.
#
#   oa_juce_code  the static library holding the modules' compiled code
#   oa_juce       what everything links: that library, JUCE's configuration
#                 (OA_JUCE_CONFIG), the modules' include folders (as system headers) and
#                 definitions; never the modules' sources, so nothing that links it
#                 compiles a JUCE module again
#
# Nothing in it names a product. The two things JUCE's modules take from a plug-in's
# identity at compile time, the application name accessibility gives a window and the
# Standalone app's JACK client name, read the name of the product running in the process
# at run time instead (cmake/juce/ProductName.h).

add_library(oa_juce_code STATIC "${CMAKE_CURRENT_LIST_DIR}/juce/ProductName.cpp")
target_link_libraries(oa_juce_code
    PRIVATE
        juce::juce_audio_utils
        juce::juce_gui_extra
        juce::juce_audio_processors
    PUBLIC
        juce::juce_recommended_config_flags)
target_compile_definitions(oa_juce_code PUBLIC ${OA_JUCE_CONFIG})
target_include_directories(oa_juce_code PUBLIC "${CMAKE_CURRENT_LIST_DIR}/juce")
set_target_properties(oa_juce_code PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN TRUE)
oa_silence_juce_headers(oa_juce_code)

# JucePlugin_Name, for JUCE's own sources only (oa_juce passes no JucePlugin_ definition on).
target_compile_definitions(oa_juce_code PRIVATE "JucePlugin_Name=::oa::juceProductName()")
target_compile_options(oa_juce_code PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX,OBJCXX>:-include;${CMAKE_CURRENT_LIST_DIR}/juce/ProductName.h>")

# Debian's JUCE takes PNG and JPEG from the system: JUCE links them to its own targets
# (the plug-ins), which come before this library on the link line; link them after it.
if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries(oa_juce_code PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

# Debian's JUCE carries no bundled FLAC: use the system library there.
if(NOT OA_JUCE_DIR AND UNIX AND NOT APPLE)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(OA_FLAC REQUIRED IMPORTED_TARGET flac)
    target_compile_definitions(oa_juce_code PUBLIC JUCE_INCLUDE_FLAC_CODE=0)
    target_link_libraries(oa_juce_code PUBLIC PkgConfig::OA_FLAC)
endif()

add_library(oa_juce INTERFACE)
target_link_libraries(oa_juce INTERFACE oa_juce_code)
target_include_directories(oa_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:oa_juce_code,INCLUDE_DIRECTORIES>)
target_compile_definitions(oa_juce INTERFACE
    $<FILTER:$<TARGET_PROPERTY:oa_juce_code,COMPILE_DEFINITIONS>,EXCLUDE,^JucePlugin_>)

# oa_use_juce_library(target): makes a target made by juce_add_plugin take JUCE's modules
# from oa_juce. JUCE links the plug-in's shared code with its plug-in client module, whose
# dependencies carry the sources of every module it needs (JUCE 8; JUCE 7 links only the
# client's own helper source): they are replaced by a target with the client module's
# include folder and definition alone.
if(NOT TARGET oa_juce_plugin_client)
    add_library(oa_juce_plugin_client INTERFACE)
    get_target_property(oa_client_module_path juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    target_include_directories(oa_juce_plugin_client SYSTEM INTERFACE "${oa_client_module_path}")
    target_compile_definitions(oa_juce_plugin_client INTERFACE JUCE_MODULE_AVAILABLE_juce_audio_plugin_client=1)
    target_link_libraries(oa_juce_plugin_client INTERFACE oa_juce)
endif()

function(oa_use_juce_library target)
    foreach(property IN ITEMS LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(libraries ${target} ${property})
        if(libraries)
            list(TRANSFORM libraries REPLACE "^juce::juce_audio_plugin_client$" oa_juce_plugin_client)
            list(TRANSFORM libraries REPLACE "^\\$<LINK_ONLY:juce::juce_audio_plugin_client>$"
                                             "$<LINK_ONLY:oa_juce_plugin_client>")
            set_property(TARGET ${target} PROPERTY ${property} "${libraries}")
        endif()
    endforeach()
    target_link_libraries(${target} PRIVATE oa_juce)
endfunction()
