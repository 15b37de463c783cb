#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <ostream>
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

// The one progress line of a run over one or more files, shared by the threads that
// render them, and the lines printed while it is shown. Every file weighs the same.
class RunProgress
{
public:
    RunProgress (bool wanted, size_t files);

    // How far one file has got. `reported` is that file's own record of what it has
    // reported so far (0 at its start); any thread may call this for its own file.
    void update (juce::int64& reported, juce::int64 done, juce::int64 total);

    // Prints one line with the bar out of its way (it comes back at the next update).
    void print (std::ostream&, const std::string& line);

    void clear();

private:
    static constexpr juce::int64 unitsPerFile = 1 << 20;

    std::mutex mutex;
    ProgressBar bar;
    const juce::int64 totalUnits;
    std::atomic<juce::int64> doneUnits { 0 };
    std::atomic<int> shownPercent { -1 };
};

// "1:02.5", "1:02:03.5" (with one decimal), "1:02" (with none).
std::string formatDuration (double seconds, int decimals = 1);

// "cleaned.wav: 1:02.5 of audio, 12 clicks repaired in 0.8 s (78× real time)"
std::string summaryLine (const juce::String& output, double audioSeconds, size_t clicks, double elapsedSeconds);

} // namespace oadeclick
