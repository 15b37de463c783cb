# The family's products, each made the same way by oa_add_product:
#
#   oa_add_product(<target>
#       NAME <display name>   PLUGIN_CODE <4 characters>   BUNDLE_ID <id>
#       PROCESSOR <class>     HEADER <the class's header, from the repository root>
#       ENV <prefix of its variables in build/product.env>
#       [LV2_URI <its LV2 identity, under the maker's web address>]
#       FORMATS <JUCE plug-in formats>)
#
# Each product is JUCE's plug-in target <target> (its shared code holds nothing but the
# entry point that creates its processor, Source/PluginEntry.cpp) and a wrapper target per
# format (<target>_VST3, <target>_Standalone, ...). The processors, the panel and JUCE's
# modules are compiled once for all products (oa_plugin_code, oa_juce). What is the same
# for every product (maker, web address, manufacturer code, version, category) comes from
# the OA_COMPANY_* / OA_MANUFACTURER_CODE variables and the project's version.
#
# After the last product, oa_write_product_files() writes
#   build/product.env               <ENV>_PRODUCT_NAME, and per format <ENV>_STANDALONE or
#                                   <ENV>_<FORMAT>_BUNDLE (OA_VST3_BUNDLE), per product, for
#                                   the scripts in tools/
#   build/generated/ProductIdentity.h   products::<target>: name, plug-in code and bundle
#                                   id, for the code (the processors' names) and the tests

function(oa_add_product target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "NAME;PLUGIN_CODE;BUNDLE_ID;PROCESSOR;HEADER;ENV;LV2_URI" "FORMATS")
    foreach(required IN ITEMS NAME PLUGIN_CODE BUNDLE_ID PROCESSOR HEADER ENV FORMATS)
        if(NOT ARG_${required})
            message(FATAL_ERROR "oa_add_product(${target}): ${required} is missing")
        endif()
    endforeach()

    juce_add_plugin(${target}
        PRODUCT_NAME "${ARG_NAME}"
        COMPANY_NAME "${OA_COMPANY_NAME}"
        COMPANY_WEBSITE "${OA_COMPANY_WEBSITE}"
        BUNDLE_ID "${ARG_BUNDLE_ID}"
        PLUGIN_MANUFACTURER_CODE ${OA_MANUFACTURER_CODE}
        PLUGIN_CODE ${ARG_PLUGIN_CODE}
        VERSION ${PROJECT_VERSION}
        FORMATS ${ARG_FORMATS}
        LV2URI "${ARG_LV2_URI}"
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        VST3_CATEGORIES Fx
        COPY_PLUGIN_AFTER_BUILD FALSE)

    if(LV2 IN_LIST ARG_FORMATS)
        oa_lv2_identity(${target})
    endif()

    target_sources(${target} PRIVATE "${CMAKE_SOURCE_DIR}/Source/PluginEntry.cpp")
    target_compile_definitions(${target} PRIVATE
        OA_PRODUCT_HEADER="${ARG_HEADER}"
        OA_PRODUCT_PROCESSOR=${ARG_PROCESSOR})
    target_link_libraries(${target} PRIVATE oa_plugin_code)
    oa_use_juce_library(${target})

    # A host may load several of the family's plug-ins into one process: each exports its
    # entry points only, not the code it took from our static libraries (the engine).
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        foreach(format IN LISTS ARG_FORMATS)
            if(TARGET ${target}_${format})
                target_link_options(${target}_${format} PRIVATE "LINKER:--exclude-libs,ALL")
            endif()
        endforeach()
    endif()

    set_target_properties(${target} PROPERTIES OA_PRODUCT_NAME "${ARG_NAME}" OA_PRODUCT_ENV "${ARG_ENV}"
                                               OA_PLUGIN_CODE "${ARG_PLUGIN_CODE}" OA_BUNDLE_ID "${ARG_BUNDLE_ID}"
                                               OA_FORMATS "${ARG_FORMATS}")
    set_property(GLOBAL APPEND PROPERTY OA_PRODUCTS ${target})
endfunction()

# The path of a product's built artefact of one format (a generator expression).
function(oa_product_artefact out target format)
    set(${out} "$<TARGET_GENEX_EVAL:${target}_${format},$<TARGET_PROPERTY:${target}_${format},JUCE_PLUGIN_ARTEFACT_FILE>>" PARENT_SCOPE)
endfunction()

function(oa_write_product_files)
    get_property(products GLOBAL PROPERTY OA_PRODUCTS)
    set(env "")
    set(identities "")
    foreach(target IN LISTS products)
        get_target_property(name ${target} OA_PRODUCT_NAME)
        get_target_property(prefix ${target} OA_PRODUCT_ENV)
        get_target_property(code ${target} OA_PLUGIN_CODE)
        get_target_property(bundle_id ${target} OA_BUNDLE_ID)
        get_target_property(formats ${target} OA_FORMATS)
        string(APPEND env "${prefix}_PRODUCT_NAME=\"${name}\"\n")
        foreach(format IN LISTS formats)
            oa_product_artefact(artefact ${target} ${format})
            if(format STREQUAL "Standalone")
                string(APPEND env "${prefix}_STANDALONE=\"$<TARGET_FILE:${target}_Standalone>\"\n")
            else()
                string(TOUPPER "${format}" upper)
                string(APPEND env "${prefix}_${upper}_BUNDLE=\"${artefact}\"\n")
            endif()
        endforeach()
        string(APPEND identities
            "inline constexpr Identity ${target} { \"${name}\", \"${code}\", \"${bundle_id}\" };\n")
    endforeach()

    file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/product.env" CONTENT "${env}")

    string(CONCAT header "#pragma once\n\n"
               "// Written by CMake from the products declared in CMakeLists.txt (cmake/Products.cmake).\n"
               "namespace products\n{\n"
               "struct Identity\n{\n"
               "    const char* name;       // the display name hosts show\n"
               "    const char* pluginCode; // the four characters that identify it to hosts, with the maker's code\n"
               "    const char* bundleId;\n"
               "};\n\n"
               "inline constexpr const char* company = \"${OA_COMPANY_NAME}\";\n"
               "inline constexpr const char* website = \"${OA_COMPANY_WEBSITE}\";\n"
               "inline constexpr const char* manufacturerCode = \"${OA_MANUFACTURER_CODE}\";\n"
               "inline constexpr const char* version = \"${PROJECT_VERSION}\";\n\n"
               "${identities}"
               "} // namespace products\n")
    # Written only when it changes, so that a new configure does not rebuild its users.
    file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/ProductIdentity.h" CONTENT "${header}" @ONLY)
endfunction()
