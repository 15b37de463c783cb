#pragma once

#include "Renderer.h"

namespace oadeclick
{
// The --thorough mode: runs tamsel::ArClickRepair over the whole of `input`, streaming,
// with the same settings, progress and result as render(). Clicks are rebuilt across the
// full band from the audio on both sides of them; every sample outside a repaired click
// is written as it was read (times the gains, when they are not 0 dB). `blockSize` is the
// length of the pieces read and written.
RenderResult renderThorough (juce::AudioFormatReader& input, AudioOutput& output,
                             const RenderSettings&, const ProgressCallback&);

} // namespace oadeclick
