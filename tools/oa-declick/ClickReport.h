#pragma once

#include "Renderer.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace oadeclick
{
// The click report as CSV: a header line, then one line per repaired click: its time in
// seconds and its sample index in INPUT, the first and last sample of the stretch its
// repair changed, and what was done there.
void writeClickReport (juce::OutputStream&, const std::vector<RepairedClick>&, double sampleRate);

// The same clicks as an Audacity label track: one line per click with the start and end
// of its changed stretch in seconds of INPUT and what was done there, separated by tabs.
void writeLabels (juce::OutputStream&, const std::vector<RepairedClick>&, double sampleRate);

} // namespace oadeclick
