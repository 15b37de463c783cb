#pragma once

#include "family/ParameterDeclarations.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <tuple>

namespace family
{
// The JUCE parameter a declaration describes: automatable, generic category, JUCE's own
// value-to-text, the label for floats.
inline std::unique_ptr<juce::RangedAudioParameter> makeParameter (const FloatParameterInfo& p)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { p.id, parameterVersion }, p.name,
                                                        juce::NormalisableRange<float> (p.lowest, p.highest, p.step),
                                                        p.defaultValue,
                                                        juce::AudioParameterFloatAttributes().withLabel (p.label));
}

inline std::unique_ptr<juce::RangedAudioParameter> makeParameter (const BoolParameterInfo& p)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { p.id, parameterVersion }, p.name,
                                                       p.defaultValue, juce::AudioParameterBoolAttributes());
}

// A layout holding the declared parameters in the tuple's order, which is the order the
// host lists them in.
template <typename... Declarations>
juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout (const std::tuple<Declarations...>& declarations)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    std::apply ([&layout] (const auto&... declaration) { (layout.add (makeParameter (declaration)), ...); }, declarations);
    return layout;
}
} // namespace family
