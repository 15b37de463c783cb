#include "Renderer.h"

#include "Source/Parameters.h"
#include "Source/PluginProcessor.h"
#include "Source/ThoroughProcessor.h"

#include <algorithm>
#include <future>
#include <tuple>

namespace oadeclick
{
namespace
{
// Samples per channel in each of the two chunks the stream goes through (about 5.5 s at
// 48 kHz, 1 MiB per channel): long enough that starting the thread that reads and writes
// beside each chunk costs next to nothing.
constexpr int chunkFrames = 262144;

void setParameter (ClickRepairProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.state.getParameter (id);
    jassert (parameter != nullptr);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Sets the layout and every declared parameter (those the settings leave alone at their
// defaults, so Bypass is off), then prepares. The gains are set before prepareToPlay,
// which starts them at their values instead of ramping from 0 dB.
void prepare (ClickRepairProcessor& processor, const RenderSettings& settings, double sampleRate, int numChannels)
{
    const auto channelSet = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);

    if (! processor.setBusesLayout (layout))
        throw RunError { "the processor refused a " + channelSet.getDescription().toStdString() + " layout" };

    std::apply ([&] (const auto&... parameter) {
        (setParameter (processor, parameter.id, static_cast<float> (settings.parameters.valueOf (parameter))), ...);
    },
                parameters::inHostOrder);

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, settings.blockSize);
    processor.prepareToPlay (sampleRate, settings.blockSize);
}

// Appends the clicks the engine counted since the last call, and brings the stretch of
// the last one known up to date: it grows while events that the engine joins to that
// click are repaired.
void collectClicks (const ClickRepairProcessor& processor, std::vector<RepairedClick>& clicks)
{
    for (auto k = std::max (0, (int) clicks.size() - 1); k < processor.engineClickTotal(); ++k)
    {
        const auto repaired = processor.engineClick (k);
        const long long onset = repaired.onset;

        // The engines keep their latest 256 clicks; a block is far too short for that many,
        // so this only guards the report against a bad entry.
        if (onset < 0)
            throw RunError { "lost the position of click " + std::to_string (k + 1) };

        const RepairedClick click { onset, repaired.first, repaired.last, repaired.kind };
        if (k < (int) clicks.size())
            clicks[(size_t) k] = click;
        else
            clicks.push_back (click);
    }
}
} // namespace

void keepChangesInside (std::vector<RepairedClick>& clicks, juce::int64 length)
{
    const auto changedNothing = [length] (const RepairedClick& c) { return c.first < 0 || c.last < c.first || c.first >= length; };
    clicks.erase (std::remove_if (clicks.begin(), clicks.end(), changedNothing), clicks.end());
    for (auto& c : clicks)
        c.last = std::min<long long> (c.last, length - 1);
}

RenderResult render (juce::AudioFormatReader& input, AudioOutput& output,
                     const RenderSettings& settings, const ProgressCallback& progress)
{
    const int numChannels = (int) input.numChannels;
    const juce::int64 length = input.lengthInSamples;
    const int blockSize = settings.blockSize;

    // On the heap: the engines keep their rings inside the object (2 to 4 MB).
    const std::unique_ptr<ClickRepairProcessor> processor = settings.thorough ? std::unique_ptr<ClickRepairProcessor> (std::make_unique<ThoroughAudioProcessor>())
                                                                              : std::make_unique<TamselAudioProcessor>();
    prepare (*processor, settings, input.sampleRate, numChannels);

    // The processor's output sample p belongs to input sample p - latency: drop the
    // first `latency` outputs and feed `latency` samples of silence after the end.
    const int latency = processor->getLatencySamples();
    const juce::int64 total = length + latency;

    // The stream goes through in chunks of whole blocks, two of them in turn: while this
    // thread processes one chunk in place, a second one writes the chunk before it and
    // reads the chunk after it, so the file work and the sample conversion overlap the
    // processing.
    const int chunkLength = blockSize * std::max (1, chunkFrames / blockSize);
    juce::AudioBuffer<float> chunks[2] { { numChannels, chunkLength }, { numChannels, chunkLength } };

    // Fills `chunk` with the stream from `start` on: the file, then silence.
    const auto read = [&] (juce::AudioBuffer<float>& chunk, juce::int64 start) {
        chunk.clear();
        const int fromFile = (int) juce::jlimit<juce::int64> (0, chunkLength, length - start);
        if (fromFile > 0 && ! input.read (&chunk, 0, fromFile, start, true, numChannels > 1))
            throw RunError { "cannot read INPUT at sample " + std::to_string (start) };
    };
    // Writes the processed chunk that began at `start`, without the first `latency`
    // samples of the stream.
    const auto write = [&] (const juce::AudioBuffer<float>& chunk, juce::int64 start) {
        const int end = (int) std::min<juce::int64> (chunkLength, total - start);
        for (int from = (int) juce::jlimit<juce::int64> (0, end, latency - start); from < end; from += blockSize)
            if (! output.write (chunk, from, std::min (blockSize, end - from)))
                throw RunError { "cannot write OUTPUT (is the disk full?)" };
    };

    juce::MidiBuffer midi;
    RenderResult result;
    read (chunks[0], 0);
    for (juce::int64 start = 0, index = 0; start < total; start += chunkLength, ++index)
    {
        auto& chunk = chunks[index % 2];
        auto& other = chunks[(index + 1) % 2];
        auto io = std::async (std::launch::async, [&, start] {
            if (start > 0)
                write (other, start - chunkLength);
            if (start + chunkLength < total)
                read (other, start + chunkLength);
        });

        const int end = (int) std::min<juce::int64> (chunkLength, total - start);
        for (int from = 0; from < end; from += blockSize)
        {
            juce::AudioBuffer<float> block (chunk.getArrayOfWritePointers(), numChannels, from, std::min (blockSize, end - from));
            processor->processBlock (block, midi);
            collectClicks (*processor, result.clicks);

            const juce::int64 done = start + from + block.getNumSamples() - latency;
            if (progress && ! progress (std::max<juce::int64> (0, done), length))
            {
                io.wait();
                throw RenderCancelled {};
            }
        }
        io.get(); // rethrows a read or write failure
    }
    const juce::int64 lastStart = (total - 1) / chunkLength * chunkLength;
    if (total > 0)
        write (chunks[(lastStart / chunkLength) % 2], lastStart);

    keepChangesInside (result.clicks, length);
    return result;
}

} // namespace oadeclick
