#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace oadeclick
{
// The click report as CSV: a header line, then one line per repaired click with its time
// in seconds and its sample index in INPUT.
void writeClickReport (juce::OutputStream&, const std::vector<long long>& onsets, double sampleRate);

} // namespace oadeclick
