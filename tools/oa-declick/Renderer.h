#pragma once

#include "AudioFiles.h"
#include "ParameterValues.h"

#include <functional>
#include <string>
#include <vector>

namespace oadeclick
{
// The processing settings: the processor, its parameters and the block size.
struct RenderSettings
{
    ParameterValues parameters;
    int blockSize = 512;   // samples per processBlock call
    bool thorough = false; // OA De-Click Thorough's processor instead of OA De-Click's
};

// A repaired click: where it begins, the stretch of INPUT whose samples its repair
// changed, and what was done there, as the reports name it.
struct RepairedClick
{
    long long onset;       // INPUT sample index where the click was found to begin
    long long first, last; // the changed stretch, INPUT sample indices, both included
    std::string kind;      // "click", or with --thorough "click rebuilt" / "click band-limited"
};

struct RenderResult
{
    std::vector<RepairedClick> clicks; // in the order of their onsets
};

// Called after every block with the INPUT samples done so far; returning false stops
// the render.
using ProgressCallback = std::function<bool (juce::int64 done, juce::int64 total)>;

// Thrown when a ProgressCallback stops the render.
struct RenderCancelled
{
};

// Keeps each click's stretch inside INPUT's `length` samples (a repair may reach into the
// silence after the end, which is not written) and drops a click that changed none of
// them: the clicks listed are exactly those that changed OUTPUT.
void keepChangesInside (std::vector<RepairedClick>&, juce::int64 length);

// Runs the plug-in's processor over the whole of `input`, exactly as a host would,
// and writes the result to `output` aligned with the input: the processor's latency is
// taken off the start and its tail is flushed with silence, so the output has the
// input's length and every sample keeps its time. Throws RunError on a read or write
// failure.
RenderResult render (juce::AudioFormatReader& input, AudioOutput& output,
                     const RenderSettings&, const ProgressCallback&);

} // namespace oadeclick
