#include "ClickReport.h"

namespace oadeclick
{
void writeClickReport (juce::OutputStream& out, const std::vector<long long>& onsets, double sampleRate)
{
    constexpr int secondsDecimals = 6; // microseconds: finer than one sample up to 1 MHz

    out << "seconds,sample\n";

    for (const auto onset : onsets)
        out << juce::String ((double) onset / sampleRate, secondsDecimals) << "," << juce::String ((juce::int64) onset) << "\n";
}

} // namespace oadeclick
