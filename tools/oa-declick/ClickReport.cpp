#include "ClickReport.h"

namespace oadeclick
{
namespace
{
constexpr int secondsDecimals = 6; // microseconds: finer than one sample up to 1 MHz

juce::String seconds (long long sample, double sampleRate)
{
    return juce::String ((double) sample / sampleRate, secondsDecimals);
}
} // namespace

void writeClickReport (juce::OutputStream& out, const std::vector<RepairedClick>& clicks, double sampleRate)
{
    out << "seconds,sample,first,last,repair\n";

    for (const auto& c : clicks)
        out << seconds (c.onset, sampleRate) << "," << juce::String ((juce::int64) c.onset) << ","
            << juce::String ((juce::int64) c.first) << "," << juce::String ((juce::int64) c.last) << ","
            << juce::String (c.kind) << "\n";
}

// A stretch ends where its last sample ends, so a stretch of one sample has a length.
void writeLabels (juce::OutputStream& out, const std::vector<RepairedClick>& clicks, double sampleRate)
{
    for (const auto& c : clicks)
        out << seconds (c.first, sampleRate) << "\t" << seconds (c.last + 1, sampleRate) << "\t" << juce::String (c.kind) << "\n";
}

} // namespace oadeclick
