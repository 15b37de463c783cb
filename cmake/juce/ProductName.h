#pragma once

// The name of the product running in this process, for the two places where JUCE's own
// modules ask for a plug-in's name at compile time (JucePlugin_Name): the application
// name accessibility gives a window, and the Standalone app's JACK client name. JUCE's
// modules are compiled once for every product (oa_juce), so the name is set at run time,
// by each product's plug-in entry point, before anything asks for it.
namespace oa
{
// The name set last; "JUCE Application" (JUCE's own fallback) until a product sets one.
const char* juceProductName() noexcept;
// Sets the name; the text must outlive every later call of juceProductName.
void setJuceProductName (const char* name) noexcept;
} // namespace oa
