#pragma once

#include "Source/PluginProcessor.h"
#include "Source/ThoroughProcessor.h"

namespace oabench
{
// Sets the processor up as a host does: a stereo layout, the rate and block size, then
// prepareToPlay.
inline void prepareStereo (juce::AudioProcessor& p, double rate, int blockSize)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    p.setBusesLayout (layout);
    p.setRateAndBufferSizeDetails (rate, blockSize);
    p.prepareToPlay (rate, blockSize);
}
} // namespace oabench
