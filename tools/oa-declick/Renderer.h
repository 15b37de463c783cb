#pragma once

#include "AudioFiles.h"

#include <functional>
#include <vector>

namespace oadeclick
{
// The processing settings, in the plug-in's parameter units.
struct RenderSettings
{
    float sensitivity = 50.0f; // %
    float inGainDb = 0.0f;
    float outGainDb = 0.0f;
    bool listen = false;
    int blockSize = 512;
};

struct RenderResult
{
    std::vector<long long> clickOnsets; // INPUT sample index of every repaired click, in order
};

// Called after every block with the INPUT samples done so far; returning false stops
// the render.
using ProgressCallback = std::function<bool (juce::int64 done, juce::int64 total)>;

// Thrown when a ProgressCallback stops the render.
struct RenderCancelled
{
};

// Runs the plug-in's processor over the whole of `input`, exactly as a host would,
// and writes the result to `output` aligned with the input: the processor's latency is
// taken off the start and its tail is flushed with silence, so the output has the
// input's length and every sample keeps its time. Throws RunError on a read or write
// failure.
RenderResult render (juce::AudioFormatReader& input, AudioOutput& output,
                     const RenderSettings&, const ProgressCallback&);

} // namespace oadeclick
