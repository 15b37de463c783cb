#pragma once

#include "Source/PluginProcessor.h"
#include "VoiceWithClicks.h"

#include <cmath>
#include <memory>
#include <vector>

namespace oatest
{
// A processor set up the way a host sets one up: a layout, a rate, a block size, then
// prepareToPlay; parameters are moved through the host-facing parameter objects.
struct ProcessorRig
{
    explicit ProcessorRig (int channels = 1, double rate = 48000.0, int block = 512)
        : processor (std::make_unique<TamselAudioProcessor>())
    {
        const auto set = channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor->setBusesLayout (layout);
        prepare (rate, block);
    }

    void prepare (double rate, int block)
    {
        sampleRate = rate;
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
    }

    void set (const char* id, float value) { set (*processor, id, value); }

    static void set (TamselAudioProcessor& p, const char* id, float value)
    {
        auto* parameter = p.state.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Runs the whole signal through processBlock in blocks of the given length and
    // returns the output.
    testsignals::Channels run (const testsignals::Channels& input, int block)
    {
        const int channels = (int) input.size();
        const int length = (int) input[0].size();
        testsignals::Channels output (input);
        juce::AudioBuffer<float> buffer (channels, block);
        juce::MidiBuffer midi;
        for (int start = 0; start < length; start += block)
        {
            const int n = std::min (block, length - start);
            buffer.setSize (channels, n, false, false, true);
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, input[(size_t) c].data() + start, n);
            processor->processBlock (buffer, midi);
            for (int c = 0; c < channels; ++c)
                std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + n, output[(size_t) c].begin() + start);
        }
        return output;
    }

    std::unique_ptr<TamselAudioProcessor> processor;
    double sampleRate = 48000.0;
};
} // namespace oatest
