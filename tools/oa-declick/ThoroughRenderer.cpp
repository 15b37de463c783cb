#include "ThoroughRenderer.h"

#include "engine/ThoroughRepair.h"

#include <algorithm>
#include <memory>

namespace oadeclick
{
namespace
{
void applyGain (juce::AudioBuffer<float>& buffer, int numSamples, float gainDb)
{
    if (gainDb != 0.0f)
        buffer.applyGain (0, numSamples, juce::Decibels::decibelsToGain (gainDb));
}
// Appends the onsets of the repaired clicks from the next one not yet collected up to
// click `end`.
void collectClicks (const tamsel::ThoroughRepair& repair, int end, std::vector<long long>& onsets)
{
    for (auto k = (int) onsets.size(); k < end; ++k)
    {
        const long long onset = repair.repair (k).onset;
        if (onset < 0)
            throw RunError { "lost the position of click " + std::to_string (k + 1) };
        onsets.push_back (onset);
    }
}
} // namespace

RenderResult renderThorough (juce::AudioFormatReader& input, AudioOutput& output,
                             const RenderSettings& settings, const ProgressCallback& progress)
{
    const int numChannels = (int) input.numChannels;
    const juce::int64 length = input.lengthInSamples;
    const int block = settings.blockSize;

    // On the heap: the repair keeps its band-limited engine inside the object.
    const auto repair = std::make_unique<tamsel::ThoroughRepair>();
    repair->prepare (input.sampleRate);
    repair->sensitivity = settings.sensitivity / 100.0f;
    const int latency = repair->latency();
    const juce::int64 total = length + latency;

    juce::AudioBuffer<float> io (numChannels, block), dry (numChannels, block);
    RenderResult result;
    for (juce::int64 position = 0; position < total; position += block)
    {
        const int n = (int) std::min<juce::int64> (block, total - position);
        io.clear();
        const int fromFile = (int) juce::jlimit<juce::int64> (0, n, length - position);
        if (fromFile > 0 && ! input.read (&io, 0, fromFile, position, true, numChannels > 1))
            throw RunError { "cannot read INPUT at sample " + std::to_string (position) };

        applyGain (io, n, settings.inGainDb);
        repair->processBlock (io.getArrayOfReadPointers(), io.getArrayOfWritePointers(), dry.getArrayOfWritePointers(), numChannels, n);
        if (settings.listen)
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::subtract (io.getWritePointer (c), dry.getReadPointer (c), io.getReadPointer (c), n);
        applyGain (io, n, settings.outGainDb);

        // Output sample p belongs to input sample p - latency.
        const int skip = (int) juce::jlimit<juce::int64> (0, n, latency - position);
        if (skip < n && ! output.write (io, skip, n - skip))
            throw RunError { "cannot write OUTPUT (is the disk full?)" };

        // Only the newest click may still grow (into the other channel).
        collectClicks (*repair, repair->clickTotal - 1, result.clickOnsets);

        if (progress && ! progress (std::max<juce::int64> (0, position + n - latency), length))
            throw RenderCancelled {};
    }
    collectClicks (*repair, repair->clickTotal, result.clickOnsets);
    return result;
}

} // namespace oadeclick
