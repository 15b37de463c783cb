#pragma once

#include "Source/PluginProcessor.h"
#include "VoiceWithClicks.h"
#include "support/Products.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace oatest
{
// A processor set up the way a host sets one up: a layout, a rate, a block size, then
// prepareToPlay; parameters are moved through the host-facing parameter objects.
// ProcessorRig holds OA De-Click's processor; ProductRig any product's, made from a row of
// the product table.
template <typename Processor>
struct BasicProcessorRig
{
    explicit BasicProcessorRig (int channels = 1, double rate = 48000.0, int block = 512)
        : BasicProcessorRig (std::make_unique<Processor>(), channels, rate, block)
    {
    }

    explicit BasicProcessorRig (const Product& product, int channels = 1, double rate = 48000.0, int block = 512)
        : BasicProcessorRig (product.create(), channels, rate, block)
    {
    }

    BasicProcessorRig (std::unique_ptr<Processor> p, int channels, double rate, int block)
        : processor (std::move (p))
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

    static void set (ClickRepairProcessor& p, const char* id, float value)
    {
        auto* parameter = p.state.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Runs the whole signal through processBlock in blocks of the given length and
    // returns the output.
    testsignals::Channels run (const testsignals::Channels& input, int block)
    {
        return run (input, std::vector<int> { block });
    }

    // The same in blocks whose lengths go round the given list.
    testsignals::Channels run (const testsignals::Channels& input, const std::vector<int>& blocks)
    {
        const int channels = (int) input.size();
        const int length = (int) input[0].size();
        testsignals::Channels output (input);
        juce::AudioBuffer<float> buffer (channels, *std::max_element (blocks.begin(), blocks.end()));
        juce::MidiBuffer midi;
        size_t k = 0;
        for (int start = 0; start < length; start += blocks[k++ % blocks.size()])
        {
            const int n = std::min (blocks[k % blocks.size()], length - start);
            buffer.setSize (channels, n, false, false, true);
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, input[(size_t) c].data() + start, n);
            processor->processBlock (buffer, midi);
            for (int c = 0; c < channels; ++c)
                std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + n, output[(size_t) c].begin() + start);
        }
        return output;
    }

    std::unique_ptr<Processor> processor;
    double sampleRate = 48000.0;
};

using ProcessorRig = BasicProcessorRig<TamselAudioProcessor>;
using ProductRig = BasicProcessorRig<ClickRepairProcessor>;
} // namespace oatest
