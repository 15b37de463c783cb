// The stage itself and its bypass: construction, parameter binding and preparation, the
// dry rings, the bypassed sound and the crossfade into and out of it.

#include "family/IoStage.h"

#include "family/ParameterDeclarations.h"
#include "family/Preferences.h"
#include "family/StageValues.h"

#include <algorithm>
#include <cmath>

namespace family
{
namespace
{
using stageValues::gainOf;
using stageValues::isOn;

constexpr int ringMask = IoStage::ringSize - 1;

// Copies n samples into a ring starting at position start, wrapping at its end.
void writeRing (std::vector<float>& ring, int start, const float* source, int n) noexcept
{
    // Takes one pass, or two when the samples cross the ring's end: 1024 samples from position
    // 65000 go as 536 up to the end, then 488 from position 0.
    for (int done = 0; done < n;)
    {
        const int position = (start + done) & ringMask;
        const int chunk = std::min (n - done, IoStage::ringSize - position);
        juce::FloatVectorOperations::copy (ring.data() + position, source + done, chunk);
        done += chunk;
    }
}

void readRing (const std::vector<float>& ring, int start, float* destination, int n) noexcept
{
    // Splits at the ring's end just as writeRing does, so a block comes back in the order it was
    // recorded.
    for (int done = 0; done < n;)
    {
        const int position = (start + done) & ringMask;
        const int chunk = std::min (n - done, IoStage::ringSize - position);
        juce::FloatVectorOperations::copy (destination + done, ring.data() + position, chunk);
        done += chunk;
    }
}

// Ring position of the bypassed sound's first sample: the input of `delay` samples ago.
int bypassReadStart (int w0, int delay) noexcept
{
    // Adding ringSize keeps the sum from going negative before the mask: w0 100 with a delay of
    // 600 gives 65036.
    return (w0 - juce::jlimit (0, IoStage::ringSize, delay) + IoStage::ringSize) & ringMask;
}

int ringChannels (const juce::AudioBuffer<float>& block, int numChannels) noexcept
{
    // There are two dry rings, so at most two channels are handled, and no more than the block
    // holds.
    return juce::jlimit (0, 2, std::min (numChannels, block.getNumChannels()));
}
} // namespace

//==============================================================================
IoStage::IoStage()
{
    // Allocated once here; prepare only clears the rings, and the block steps index them without
    // checking their size.
    for (auto& ring : dryRing)
        ring.assign (ringSize, 0.0f);
}

void IoStage::bindParameters (juce::AudioProcessorValueTreeState& state, const juce::String& outputId, const juce::String& listenId)
{
    // Has to run before prepare, which reads the bypass switch and both gains through these
    // pointers.
    inGainValue = state.getRawParameterValue (parameterIds::inGain);
    outGainValue = state.getRawParameterValue (outputId);
    matchValue = state.getRawParameterValue (parameterIds::gainMatch);
    bypassValue = state.getRawParameterValue (parameterIds::bypass);
    listenValue = state.getRawParameterValue (listenId);
}

void IoStage::prepare (double newSampleRate, int samplesPerBlock)
{
    truePeakMode = truePeakPreferred();

    sampleRate = newSampleRate;
    // A host that announces 0 samples still gets a block duration above zero.
    blockSeconds = std::max (1, samplesPerBlock) / newSampleRate;

    for (auto& ring : dryRing)
        std::fill (ring.begin(), ring.end(), 0.0f);
    dryWrite = 0;

    // Starts at the end of the fade that matches the switch, so playback does not open with a
    // crossfade.
    bypassMix = bypassOn() ? 1.0f : 0.0f;

    inWeigher.clearState();
    outWeigher.clearState();

    matchDb = 0.0f;
    inPower = outPower = 0.0;
    // Makes outputStep seed both averages from the first block loud enough to measure, instead of
    // climbing from zero.
    matchPrimed = false;
    blockInPower = 0.0;

    // The gains start where the parameters stand, so the first block is not ramped from a gain
    // left over from earlier playback.
    inGainNow = gainOf (inGainValue);
    outGainNow = gainOf (outGainValue);

    matchShown = 0.0f;
}

//==============================================================================
int IoStage::recordDry (const juce::AudioBuffer<float>& block, int numChannels) noexcept
{
    // The block's start is returned because dryWrite moves on below, and playBypassed and
    // crossfade count their delay back from it. Recording has to come before inputStep, which
    // changes the block in place.
    const int w0 = dryWrite;
    const int n = block.getNumSamples();
    for (int k = 0; k < ringChannels (block, numChannels); ++k)
        writeRing (dryRing[k], w0, block.getReadPointer (k), n);
    dryWrite = (w0 + n) & ringMask;
    return w0;
}

bool IoStage::bypassOn() const noexcept
{
    return isOn (bypassValue);
}

bool IoStage::fullyBypassed() const noexcept
{
    // While the fade is still running this stays false, since crossfade needs the processed sound
    // to mix with.
    return bypassOn() && bypassMix >= 1.0f;
}

void IoStage::playBypassed (juce::AudioBuffer<float>& block, int numChannels, int w0, int delay) noexcept
{
    const int start = bypassReadStart (w0, delay);
    for (int k = 0; k < ringChannels (block, numChannels); ++k)
        readRing (dryRing[k], start, block.getWritePointer (k), block.getNumSamples());
}

void IoStage::crossfade (juce::AudioBuffer<float>& block, int numChannels, int w0, int delay) noexcept
{
    const bool on = bypassOn();
    // With bypass off and the fade finished, the processed block is left untouched.
    if (! on && bypassMix <= 0.0f)
        return;

    constexpr float fadeSeconds = 0.008f;
    // The change of the mix per sample: at 48000 Hz the fade lasts 384 samples, so the step is
    // 1/384.
    const float step = 1.0f / (fadeSeconds * static_cast<float> (sampleRate));
    const float target = on ? 1.0f : 0.0f;
    const int start = bypassReadStart (w0, delay);
    const int channels = ringChannels (block, numChannels);

    float* out[2] {};
    for (int k = 0; k < channels; ++k)
        out[k] = block.getWritePointer (k);

    for (int j = 0; j < block.getNumSamples(); ++j)
    {
        const float distance = target - bypassMix;
        // Landing exactly on the target matters, because fullyBypassed and the early return above
        // test for the end values. A switch flipped during a fade turns back from the current mix
        // without a jump. The mix moves once per sample, outside the channel loop, so both
        // channels fade alike.
        bypassMix = std::abs (distance) <= step ? target : bypassMix + std::copysign (step, distance);

        const int position = (start + j) & ringMask;
        for (int k = 0; k < channels; ++k)
            out[k][j] = out[k][j] * (1.0f - bypassMix) + dryRing[k][(size_t) position] * bypassMix;
    }
}
} // namespace family
