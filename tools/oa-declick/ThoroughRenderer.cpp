/*
 * Streams INPUT through the click repair and writes whatever the repair has finished. Each block
 * is read, gained, pushed and drained, so output comes out at the repair's own pace rather than
 * one block per block read. After the last block the repair is finished and drained once more, and
 * only then are its clicks collected for the result.
 */
#include "ThoroughRenderer.h"

#include "engine/ArClickRepair.h"

#include <algorithm>

namespace oadeclick
{
namespace
{
void applyGain (juce::AudioBuffer<float>& buffer, int numSamples, float gainDb)
{
    // At exactly 0 dB the samples are left alone instead of being multiplied by 1.
    if (gainDb != 0.0f)
        buffer.applyGain (0, numSamples, juce::Decibels::decibelsToGain (gainDb));
}
} // namespace

RenderResult renderThorough (juce::AudioFormatReader& input, AudioOutput& output,
                             const RenderSettings& settings, const ProgressCallback& progress)
{
    const int numChannels = (int) input.numChannels;
    const juce::int64 length = input.lengthInSamples;
    const int block = settings.blockSize;

    tamsel::ArClickRepair repair (input.sampleRate, numChannels, settings.sensitivity / 100.0f);
    juce::AudioBuffer<float> in (numChannels, block), repaired (numChannels, block), original (numChannels, block);
    juce::int64 written = 0;

    // Writes every finished block: the repaired signal, or with Listen what was taken out.
    const auto drain = [&] {
        while (repair.ready() > 0)
        {
            // The buffers hold `block` frames, so a larger backlog is taken in several rounds.
            const int n = (int) std::min<long long> (block, repair.ready());
            repair.read (repaired.getArrayOfWritePointers(), original.getArrayOfWritePointers(), n);

            // Original minus repaired, written over the repaired signal: 0.5 repaired to 0.1
            // leaves 0.4. Samples that were not changed become silence.
            if (settings.listen)
                for (int c = 0; c < numChannels; ++c)
                    juce::FloatVectorOperations::subtract (repaired.getWritePointer (c), original.getReadPointer (c),
                                                           repaired.getReadPointer (c), n);

            applyGain (repaired, n, settings.outGainDb);

            if (! output.write (repaired, 0, n))
                throw RunError { "cannot write OUTPUT (is the disk full?)" };
            written += n;
        }
    };

    for (juce::int64 position = 0; position < length;)
    {
        const int n = (int) std::min<juce::int64> (block, length - position);

        if (! input.read (&in, 0, n, position, true, numChannels > 1))
            throw RunError { "cannot read INPUT at sample " + std::to_string (position) };

        applyGain (in, n, settings.inGainDb);
        repair.push (in.getArrayOfReadPointers(), n);
        drain();
        position += n;

        // Reports frames written, not frames read, so it trails `position` by what the repair
        // still holds. An empty callback is skipped; one that returns false stops the render.
        if (progress && ! progress (written, length))
            throw RenderCancelled {};
    }

    // Must follow the last push and precede the last drain, or the samples still held back would
    // not be written.
    repair.finish();
    drain();

    RenderResult result;
    const auto onsets = repair.clickOnsets();
    const auto repairs = repair.repairs();
    // Entry k of both lists is taken to describe the same click, so `repairs` must be at least as
    // long as `onsets`.
    for (size_t k = 0; k < onsets.size(); ++k)
        result.clicks.push_back ({ onsets[k], repairs[k].first, repairs[k].last,
                                   repairs[k].rebuilt ? "click rebuilt" : "click band-limited" });
    keepChangesInside (result.clicks, length);
    return result;
}

} // namespace oadeclick
