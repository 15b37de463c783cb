#pragma once

#include "family/ParameterSpec.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <tuple>

namespace family
{
// The JUCE parameter a declaration describes: automatable, generic category, JUCE's own
// value-to-text, the label for floats.
inline std::unique_ptr<juce::RangedAudioParameter> makeParameter (const FloatParameterSpec& p)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { p.id, parameterVersion }, p.name,
                                                        juce::NormalisableRange<float> (p.lowest, p.highest, p.step),
                                                        p.defaultValue,
                                                        juce::AudioParameterFloatAttributes().withLabel (p.label));
}

inline std::unique_ptr<juce::RangedAudioParameter> makeParameter (const BoolParameterSpec& p)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { p.id, parameterVersion }, p.name,
                                                       p.defaultValue, juce::AudioParameterBoolAttributes());
}

// A layout holding the declared parameters in the tuple's order, which is the order the
// host lists them in.
template <typename... Specs>
juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout (const std::tuple<Specs...>& specs)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    std::apply ([&layout] (const auto&... spec) { (layout.add (makeParameter (spec)), ...); }, specs);
    return layout;
}
} // namespace family
