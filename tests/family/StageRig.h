#pragma once

#include "family/IoStage.h"
#include "family/ParameterLayout.h"
#include "support/NullProcessor.h"
#include "support/TempHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace oatest
{
// The parameters of a plug-in of the kit, as the stage tests need them: the kit's input
// gain and bypass, an output gain and a listen switch of the rig's own, and, when asked
// for, the kit's gain match. Gains range down to -120 dB so the silence floor can be
// reached.
namespace stageParameters
{
inline constexpr family::FloatParameterInfo in { family::parameterIds::inGain, "In", -120.0f, 24.0f, 0.0f, 0.0f, "" };
inline constexpr family::FloatParameterInfo out { "trim", "Out", -120.0f, 24.0f, 0.0f, 0.0f, "" };
inline constexpr family::BoolParameterInfo listen { "listen", "Listen", false };
inline constexpr family::BoolParameterInfo bypass { family::parameterIds::bypass, "Bypass", false };
inline constexpr family::BoolParameterInfo match { family::parameterIds::gainMatch, "Match", false };
} // namespace stageParameters

// A do-nothing processor that owns a parameter state like the kit's plug-ins.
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
        using namespace stageParameters;
        auto l = family::makeParameterLayout (std::make_tuple (in, out, listen, bypass));
        if (withMatch)
            l.add (family::makeParameter (match));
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
        stage.bindParameters (processor.state, stageParameters::out.id, stageParameters::listen.id);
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
