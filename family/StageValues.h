#pragma once

// What the stage's source files read alike: a parameter's raw value as a gain or a switch
// (IoStage.cpp, GainMatch.cpp) and a sample for the meters (MeterTap.cpp, TruePeak.cpp).

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>

namespace family::stageValues
{
// Gains and switches are read from the parameters' raw values; an absent parameter is a
// gain of 0 dB or a switch that is off.
inline float gainOf (const std::atomic<float>* decibels) noexcept
{
    return decibels != nullptr ? juce::Decibels::decibelsToGain (decibels->load()) : 1.0f;
}

inline bool isOn (const std::atomic<float>* value) noexcept
{
    constexpr float switchThreshold = 0.5f;
    return value != nullptr && value->load() > switchThreshold;
}

// A non-finite sample is metered as silence (and counted as a clip), so it leaves no NaN
// or infinity in a tap or in a true-peak estimator's history.
inline float finiteOrSilence (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}
} // namespace family::stageValues
