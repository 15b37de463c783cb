// setStateInformation on fuzzed bytes, in every product.
#include "FuzzChecks.h"

#include "Source/PluginProcessor.h"
#include "Source/ThoroughProcessor.h"

#include <cmath>
#include <memory>

namespace oafuzz
{
namespace
{
template <typename Processor>
void stateBlobOf (const std::uint8_t* data, std::size_t size)
{
    // A processor holds its engine's storage inside it (megabytes): made on the heap, as
    // hosts make it, not on the fuzzer's stack.
    const auto restoredOwner = std::make_unique<Processor>();
    auto& restored = *restoredOwner;
    const std::string product = restored.getName().toStdString() + ": ";
    restored.setStateInformation (data, (int) size);

    for (auto* parameter : restored.getParameters())
    {
        const float v = parameter->getValue();
        require (std::isfinite (v) && v >= 0.0f && v <= 1.0f, product + "a parameter left its range: " + parameter->getName (64).toStdString());
    }

    // Whatever was accepted, the state saved now restores to the same parameter values and
    // theme. The saved text itself may differ between the two saves: right after a restore
    // the state tree still holds the text it was given (such as value="0.02.5" for 0.02),
    // and JUCE writes the parameters' own values into it later, on its timer.
    juce::MemoryBlock saved;
    restored.getStateInformation (saved);
    const auto again = std::make_unique<Processor>();
    again->setStateInformation (saved.getData(), (int) saved.getSize());

    for (int i = 0; i < restored.getParameters().size(); ++i)
        require (restored.getParameters()[i]->getValue() == again->getParameters()[i]->getValue(), product + "a parameter did not round-trip");
    require (restored.ioDark() == again->ioDark(), product + "the theme did not round-trip");
}
} // namespace

void stateBlob (const std::uint8_t* data, std::size_t size)
{
    stateBlobOf<TamselAudioProcessor> (data, size);
    stateBlobOf<ThoroughAudioProcessor> (data, size);
}
} // namespace oafuzz
