#pragma once

#include "Renderer.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace oadeclick
{
// The text at the top of the picture besides the counts: INPUT's name and the settings
// of the run.
struct PictureCaption
{
    juce::String fileName;
    juce::String settings;
};

// The picture of a run, 1600 pixels wide, in the kit's light palette: INPUT's waveform
// over the whole file with every repaired stretch marked (in a strip below it, each
// mark as high as the repair's largest change), a time axis, the file name, the count
// and the settings; below, before-and-after close-ups of the clicks that changed most,
// each with its time. Reads INPUT and OUTPUT once, streaming.
juce::Image drawRepairPicture (juce::AudioFormatReader& input, juce::AudioFormatReader& output,
                               const std::vector<RepairedClick>&, const PictureCaption&);

// The same, as PNG.
void writeRepairPicture (juce::OutputStream&, juce::AudioFormatReader& input, juce::AudioFormatReader& output,
                         const std::vector<RepairedClick>&, const PictureCaption&);

} // namespace oadeclick
