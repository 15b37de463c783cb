#pragma once

#include "Source/PluginProcessor.h"

#include <cmath>
#include <memory>
#include <vector>

namespace oatest
{
// One audio channel as a plain vector; a signal is one vector per channel.
using Signal = std::vector<std::vector<float>>;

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
    Signal run (const Signal& input, int block)
    {
        const int channels = (int) input.size();
        const int length = (int) input[0].size();
        Signal output (input);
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

// Deterministic material: quiet noise with a speech-like low tone, and short damped
// high-frequency bursts (mouth clicks) at given sample positions.
inline std::vector<float> voiceWithClicks (int length, double rate, const std::vector<int>& clickAt,
                                           float clickLevel = 0.5f, unsigned seed = 1)
{
    std::vector<float> x ((size_t) length);
    juce::Random random ((juce::int64) seed);
    const double twoPi = juce::MathConstants<double>::twoPi;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double envelope = 0.5 + 0.5 * std::sin (twoPi * 3.0 * t);
        x[(size_t) i] = (float) (0.1 * envelope * (std::sin (twoPi * 180.0 * t) + 0.5 * std::sin (twoPi * 360.0 * t))
                                 + 0.001 * (random.nextFloat() * 2.0f - 1.0f));
    }
    const int clickLength = (int) (0.0015 * rate);
    for (int at : clickAt)
        for (int j = 0; j < clickLength && at + j < length; ++j)
            x[(size_t) (at + j)] += clickLevel * (float) (std::exp (-j / (0.0003 * rate)) * std::sin (twoPi * 7000.0 * j / rate));
    return x;
}

// Energy of the part of a signal above roughly 3 kHz between two positions, by a simple
// first difference (enough to compare a click before and after repair).
inline double highBandEnergy (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = std::max (from, 1); i < std::min (to, (int) x.size()); ++i)
    {
        const double d = (double) x[(size_t) i] - (double) x[(size_t) i - 1];
        sum += d * d;
    }
    return sum;
}
} // namespace oatest
