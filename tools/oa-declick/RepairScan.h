#pragma once

#include "Renderer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace oadeclick
{
// What the picture of a run shows, gathered in one streaming pass over INPUT and OUTPUT
// side by side: INPUT's lowest and highest sample in each column of the overview, how
// much each repaired click changed, and the audio around the clicks that changed most.
// Memory stays flat however long the files are: only the windows around the clicks under
// way and the few largest so far are kept.
struct RepairScan
{
    static constexpr int mostCloseUps = 6;

    struct Column
    {
        float low = 0.0f, high = 0.0f; // over all channels; both 0 for a column without samples
    };

    // The audio around one click: INPUT (before) and OUTPUT (after) from `start` on.
    struct CloseUp
    {
        size_t click; // index into the clicks
        juce::int64 start;
        juce::AudioBuffer<float> before, after;
    };

    std::vector<Column> columns;
    std::vector<float> change;     // per click: the largest |OUTPUT - INPUT| inside its stretch
    std::vector<CloseUp> closeUps; // the clicks of largest change, at most mostCloseUps, in time order
};

// The column of the overview that sample `i` of `length` falls into.
int columnOf (juce::int64 i, juce::int64 length, int columns);

// Reads both files from start to end. `clicks` must lie inside them.
RepairScan scanRepairs (juce::AudioFormatReader& input, juce::AudioFormatReader& output,
                        const std::vector<RepairedClick>& clicks, int columns);

} // namespace oadeclick
