# oa_lv2_identity(target): gives a JUCE plug-in target's LV2 wrapper the identity that
# juce_add_plugin's LV2URI holds, in two places JUCE does not carry it:
# - the code: Debian's JUCE 7 defines JucePlugin_LV2URI as the product name wherever it
#   is still undefined when the plug-in client's settings are checked, which comes before
#   JUCE reads its own JuceLV2Defines.h. The manifest then names the plug-in <OA De-Click>,
#   not an IRI, and Debian's lilv refuses the whole bundle. So the URI is defined with the
#   plug-in's other JucePlugin_* values.
# - the shared library's name: JUCE names it after the product ("libOA De-Click.so",
#   written into the manifest as <libOA%20De-Click.so>); it takes the URI's last path
#   segment instead ("oa-declick.so"), a name without a space for hosts and scripts that
#   handle the bundle's files.
function(oa_lv2_identity target)
    get_target_property(uri ${target} JUCE_LV2URI)
    target_compile_definitions(${target} PUBLIC JucePlugin_LV2URI="${uri}")
    get_filename_component(name "${uri}" NAME)
    set_target_properties(${target}_LV2 PROPERTIES PREFIX "" OUTPUT_NAME "${name}")
endfunction()
