# oa_lv2_identity(target): gives a JUCE plug-in target's LV2 wrapper the identity that
# juce_add_plugin's LV2URI holds, in the two places JUCE does not carry it on Debian:
# - the code: Debian's JUCE 7 defines JucePlugin_LV2URI as the product name ("OA
#   De-Click", not an IRI) wherever it is still undefined when the plug-in client's
#   settings are checked, which comes before JUCE reads its own JuceLV2Defines.h; so the
#   URI is defined with the plug-in's other JucePlugin_* values;
# - the shared library's name: JUCE names it after the product, whose space reaches the
#   manifest as the binary's address; it takes the URI's last path segment instead
#   ("oa-declick.so").
# Debian's lilv refuses a bundle with either fault.
function(oa_lv2_identity target)
    get_target_property(uri ${target} JUCE_LV2URI)
    target_compile_definitions(${target} PUBLIC JucePlugin_LV2URI="${uri}")
    get_filename_component(name "${uri}" NAME)
    set_target_properties(${target}_LV2 PROPERTIES PREFIX "" OUTPUT_NAME "${name}")
endfunction()
