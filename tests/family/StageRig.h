#pragma once

#include "family/IoStage.h"
#include "support/NullProcessor.h"
#include "support/TempHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace oatest
{
// A do-nothing processor that owns a parameter state like the kit's plug-ins: "inGain",
// "trim", "listen", "bypass" and, when asked for, "gainMatch". Gains range down to
// -120 dB so the silence floor can be reached.
class StageProcessor : public NullProcessor
{
public:
    explicit StageProcessor (bool withMatch)
        : state (*this, nullptr, "STATE", layout (withMatch))
    {
    }

    // Sets a parameter's raw value, the number the audio thread reads.
    void set (const char* id, float rawValue) { state.getRawParameterValue (id)->store (rawValue); }


    juce::AudioProcessorValueTreeState state;

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout layout (bool withMatch)
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        const juce::NormalisableRange<float> gainRange (-120.0f, 24.0f);
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "inGain", 1 }, "In", gainRange, 0.0f));
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "trim", 1 }, "Out", gainRange, 0.0f));
        l.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "listen", 1 }, "Listen", false));
        l.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false));
        if (withMatch)
            l.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "gainMatch", 1 }, "Match", false));
        return l;
    }
};

// A stage bound to a StageProcessor's parameters, with HOME in a temporary folder
// (preparation reads the shared preferences).
struct StageRig
{
    explicit StageRig (bool withMatch = false, double sampleRate = 48000.0, int blockSize = 480)
        : processor (withMatch)
    {
        stage.bindParameters (processor.state, "trim", "listen");
        stage.prepare (sampleRate, blockSize);
    }

    TempHome home;
    StageProcessor processor;
    family::IoStage stage;
};

// Fills every channel with a sine of the given frequency, continuing the phase from
// `start` samples.
inline void fillSine (juce::AudioBuffer<float>& buffer, double frequency, double sampleRate, double amplitude, long long start)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, static_cast<float> (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * double (start + i) / sampleRate)));
}
} // namespace oatest
