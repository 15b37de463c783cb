// The gain steps around the plug-in's processing: input and output gain, ramped over
// each block, and the gain match that the output step keeps between them.

#include "family/IoStage.h"

#include "family/StageValues.h"

#include <algorithm>
#include <cmath>

namespace family
{
namespace
{
using stageValues::gainOf;
using stageValues::isOn;

// Multiplies the block by a straight ramp from the gain in force to the new one and
// returns the gain now in force. Unity to unity leaves the audio bit-exact.
float rampGain (juce::AudioBuffer<float>& block, float now, float target) noexcept
{
    constexpr float unityTolerance = 0.000001f;
    if (std::abs (now - 1.0f) < unityTolerance && std::abs (target - 1.0f) < unityTolerance)
        return 1.0f;

    if (block.getNumSamples() > 0)
        block.applyGainRamp (0, block.getNumSamples(), now, target);
    return target;
}
} // namespace

bool IoStage::matchApplied() const noexcept
{
    return ! isOn (listenValue) && isOn (matchValue);
}

void IoStage::inputStep (juce::AudioBuffer<float>& block) noexcept
{
    constexpr float gainTolerance = 0.000001f;
    const float target = gainOf (inGainValue);

    // The output follows the input gain, so move its average with it at once instead of
    // letting the match lag behind a move of the input slider.
    if (matchPrimed && inGainNow > gainTolerance && std::abs (target - inGainNow) > gainTolerance)
    {
        const double ratio = static_cast<double> (target) / inGainNow;
        outPower *= ratio * ratio;
    }

    blockInPower = inWeigher.power (block, sampleRate); // measured before the input gain
    inGainNow = rampGain (block, inGainNow, target);
}

void IoStage::outputStep (juce::AudioBuffer<float>& block) noexcept
{
    constexpr double silenceFloor = 0.0000001; // -70 dB: quieter input freezes the match
    constexpr double powerFloor = 1e-12;
    constexpr double matchLimitDb = 24.0;

    const double outPow = outWeigher.power (block, sampleRate); // measured before the output gain

    if (blockInPower >= silenceFloor && std::isfinite (blockInPower) && std::isfinite (outPow))
    {
        const double seconds = block.getNumSamples() / sampleRate;
        if (matchPrimed)
        {
            const double a = 1.0 - std::exp (-seconds); // 1 s averaging
            inPower += a * (blockInPower - inPower);
            outPower += a * (outPow - outPower);
        }
        else
        {
            inPower = blockInPower;
            outPower = std::max (outPow, powerFloor);
            matchPrimed = true;
        }

        const double correction = juce::jlimit (-matchLimitDb, matchLimitDb,
                                                10.0 * std::log10 (inPower / std::max (outPower, powerFloor)));
        matchDb += static_cast<float> ((1.0 - std::exp (-4.0 * seconds)) * (correction - matchDb)); // 0.25 s smoothing
    }

    const float match = matchApplied() ? juce::Decibels::decibelsToGain (matchDb) : 1.0f;
    outGainNow = rampGain (block, outGainNow, match * gainOf (outGainValue));
}

void IoStage::publishMatch() noexcept
{
    matchShown = matchApplied() ? matchDb : 0.0f;
}
} // namespace family
