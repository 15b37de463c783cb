#pragma once

#include "Renderer.h"

namespace oadeclick
{
// The --thorough mode: runs tamsel::ThoroughRepair over the whole of `input` in blocks of
// `blockSize`, with the same settings, progress and result as render(). Clicks are
// rebuilt across the full band from the audio on both sides of them; every sample outside
// a repaired click is written as it was read (times the gains, when they are not 0 dB).
// The repair's latency is taken off the start and its tail flushed with silence.
RenderResult renderThorough (juce::AudioFormatReader& input, AudioOutput& output,
                             const RenderSettings&, const ProgressCallback&);

} // namespace oadeclick
