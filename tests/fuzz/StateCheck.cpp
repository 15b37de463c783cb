// setStateInformation on fuzzed bytes.
#include "FuzzChecks.h"

#include "Source/PluginProcessor.h"

#include <cmath>

namespace oafuzz
{
void stateBlob (const std::uint8_t* data, std::size_t size)
{
    TamselAudioProcessor restored;
    restored.setStateInformation (data, (int) size);

    for (auto* parameter : restored.getParameters())
    {
        const float v = parameter->getValue();
        require (std::isfinite (v) && v >= 0.0f && v <= 1.0f, "a parameter left its range: " + parameter->getName (64).toStdString());
    }

    // Whatever was accepted, the state saved now restores to the same state.
    juce::MemoryBlock saved;
    restored.getStateInformation (saved);
    TamselAudioProcessor again;
    again.setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock savedAgain;
    again.getStateInformation (savedAgain);

    require (savedAgain == saved, "save, restore and save again gave a different blob");
    for (int i = 0; i < restored.getParameters().size(); ++i)
        require (restored.getParameters()[i]->getValue() == again.getParameters()[i]->getValue(), "a parameter did not round-trip");
    require (restored.ioDark() == again.ioDark(), "the theme did not round-trip");
}
} // namespace oafuzz
