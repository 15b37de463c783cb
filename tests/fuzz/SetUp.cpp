#include "FuzzChecks.h"

#include "support/TempHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace oafuzz
{
void setUpProcess()
{
    // Both live until the process ends: the fuzzer never returns from its loop.
    static oatest::TempHome home;
    static juce::ScopedJuceInitialiser_GUI juce;
}
} // namespace oafuzz
