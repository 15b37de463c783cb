// A product's plug-in entry point: the one source file of its JUCE plug-in target, which
// the build compiles once per product with OA_PRODUCT_HEADER and OA_PRODUCT_PROCESSOR set
// to the product's processor (cmake/Products.cmake).
#include OA_PRODUCT_HEADER

#include "ProductName.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    oa::setJuceProductName (JucePlugin_Name); // for JUCE's own modules (accessibility, JACK)
    return new OA_PRODUCT_PROCESSOR();
}
