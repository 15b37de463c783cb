#include "FuzzChecks.h"

#include "support/TempHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace oafuzz
{
void setUpProcess()
{
    // Both live until the process ends. JUCE is never shut down: the fuzzer ends the
    // process with exit(), whose destructors run in reverse order of construction, and
    // JUCE's shutdown would run after the destruction of the statics it creates later
    // (its list of objects to delete at shutdown among them).
    static oatest::TempHome home;
    static const auto* const initialiser = new juce::ScopedJuceInitialiser_GUI;
    juce::ignoreUnused (initialiser);
}
} // namespace oafuzz
