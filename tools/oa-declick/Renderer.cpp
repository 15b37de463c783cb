#include "Renderer.h"

#include "Source/PluginProcessor.h"

#include <algorithm>

namespace oadeclick
{
namespace
{
void setParameter (TamselAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.state.getParameter (id);
    jassert (parameter != nullptr);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Sets the layout and the parameters, then prepares. The gains are set before
// prepareToPlay, which starts them at their values instead of ramping from 0 dB.
void prepare (TamselAudioProcessor& processor, const RenderSettings& settings, double sampleRate, int numChannels)
{
    const auto channelSet = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);

    if (! processor.setBusesLayout (layout))
        throw RunError { "the processor refused a " + channelSet.getDescription().toStdString() + " layout" };

    setParameter (processor, "sensitivity", settings.sensitivity);
    setParameter (processor, "inGain", settings.inGainDb);
    setParameter (processor, "trim", settings.outGainDb);
    setParameter (processor, "listen", settings.listen ? 1.0f : 0.0f);
    setParameter (processor, "bypass", 0.0f);

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, settings.blockSize);
    processor.prepareToPlay (sampleRate, settings.blockSize);
}

// Appends the onsets of the clicks the engine counted since the last call.
void collectClicks (const tamsel::Declicker& engine, std::vector<long long>& onsets)
{
    for (auto k = (int) onsets.size(); k < engine.clickTotal; ++k)
    {
        const long long onset = engine.clickOnset (k);

        // The engine keeps the last clickLogLength onsets; a block is far too short
        // for that many clicks, so this only guards the report against a bad entry.
        if (onset < 0)
            throw RunError { "lost the position of click " + std::to_string (k + 1) };

        onsets.push_back (onset);
    }
}
} // namespace

RenderResult render (juce::AudioFormatReader& input, AudioOutput& output,
                     const RenderSettings& settings, const ProgressCallback& progress)
{
    const int numChannels = (int) input.numChannels;
    const juce::int64 length = input.lengthInSamples;

    // On the heap: the engine keeps all of its rings inside the object (about 2 MB).
    const auto processor = std::make_unique<TamselAudioProcessor>();
    prepare (*processor, settings, input.sampleRate, numChannels);

    // The processor's output sample p belongs to input sample p - latency: drop the
    // first `latency` outputs and feed `latency` samples of silence after the end.
    const int latency = processor->getLatencySamples();
    const juce::int64 total = length + latency;

    juce::AudioBuffer<float> buffer (numChannels, settings.blockSize);
    juce::MidiBuffer midi;
    RenderResult result;

    for (juce::int64 position = 0; position < total;)
    {
        const int blockLength = (int) std::min<juce::int64> (settings.blockSize, total - position);
        const int fromFile = (int) juce::jlimit<juce::int64> (0, blockLength, length - position);

        buffer.setSize (numChannels, blockLength, false, false, true);
        buffer.clear();

        if (fromFile > 0 && ! input.read (&buffer, 0, fromFile, position, true, numChannels > 1))
            throw RunError { "cannot read INPUT at sample " + std::to_string (position) };

        processor->processBlock (buffer, midi);
        collectClicks (processor->engine(), result.clickOnsets);

        const int skip = (int) juce::jlimit<juce::int64> (0, blockLength, latency - position);

        if (skip < blockLength && ! output.write (buffer, skip, blockLength - skip))
            throw RunError { "cannot write OUTPUT (is the disk full?)" };

        position += blockLength;

        if (progress && ! progress (std::max<juce::int64> (0, position - latency), length))
            throw RenderCancelled {};
    }

    return result;
}

} // namespace oadeclick
