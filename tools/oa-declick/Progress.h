#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace oadeclick
{
// A one-line progress bar on standard error, drawn only when standard error is a
// terminal. The line is erased again by clear() or on destruction, so messages that
// follow start on a clean line.
class ProgressBar
{
public:
    explicit ProgressBar (bool wanted);
    ~ProgressBar();

    void show (juce::int64 done, juce::int64 total);
    void clear();

private:
    const bool enabled;
    int shownPercent = -1;
};

// "cleaned.wav: 1:02.5 of audio, 12 clicks repaired in 0.8 s (78× real time)"
std::string summaryLine (const juce::String& output, double audioSeconds, size_t clicks, double elapsedSeconds);

} // namespace oadeclick
