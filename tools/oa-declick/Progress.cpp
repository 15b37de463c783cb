/*
 * Turns the progress of several rendering threads into one terminal line, and formats durations
 * and the closing summary. Each update adds a file's new units to an atomic sum; only a change of
 * whole percent goes on to take the mutex, which guards the bar and the printed lines. Printing
 * erases the bar first and resets the shared percent, so the next update draws it again.
 */
#include "Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace oadeclick
{
namespace
{
constexpr int barWidth = 40;

} // namespace

ProgressBar::ProgressBar (bool wanted)
    : enabled (wanted && ::isatty (STDERR_FILENO) == 1)
{
}

ProgressBar::~ProgressBar()
{
    clear();
}

void ProgressBar::show (juce::int64 done, juce::int64 total)
{
    if (! enabled)
        return;

    // A total of 0 counts as finished, which also avoids dividing by zero.
    const int percent = total > 0 ? (int) (100 * std::min (done, total) / total) : 100;

    if (percent == shownPercent)
        return;

    shownPercent = percent;
    const int filled = percent * barWidth / 100;
    std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                  std::string ((size_t) (barWidth - filled), '.').c_str(), percent);
    std::fflush (stderr);
}

void ProgressBar::clear()
{
    if (shownPercent < 0)
        return;

    // The drawn line is 47 characters long: two brackets, 40 cells, a space and four for the
    // percent.
    std::fprintf (stderr, "\r%*s\r", barWidth + 7, "");
    std::fflush (stderr);
    shownPercent = -1;
}

RunProgress::RunProgress (bool wanted, size_t files)
    : bar (wanted),
      totalUnits ((juce::int64) files * unitsPerFile)
{
}

void RunProgress::update (juce::int64& reported, juce::int64 done, juce::int64 total)
{
    const juce::int64 units = total > 0 ? unitsPerFile * std::min (done, total) / total : unitsPerFile;
    // fetch_add returns the sum before this call, so adding the same difference gives the sum just
    // after it, whatever other threads add meanwhile.
    const juce::int64 now = doneUnits.fetch_add (units - reported) + units - reported;
    reported = units;

    // The bar moves in whole percent: only a change of percent takes the lock.
    const int percent = totalUnits > 0 ? (int) (100 * now / totalUnits) : 100;
    if (shownPercent.exchange (percent) == percent)
        return;

    const std::lock_guard<std::mutex> lock (mutex);
    // The sum is read again under the lock: a thread that had to wait draws the newest total, not
    // its own older one.
    bar.show (doneUnits.load(), totalUnits);
}

void RunProgress::print (std::ostream& stream, const std::string& line)
{
    const std::lock_guard<std::mutex> lock (mutex);
    bar.clear();
    stream << line << std::endl;
    shownPercent = -1;
}

void RunProgress::clear()
{
    const std::lock_guard<std::mutex> lock (mutex);
    bar.clear();
}

std::string formatDuration (double seconds, int decimals)
{
    const double unit = std::pow (10.0, decimals);
    // Rounding to whole units comes first, so that it carries into the minutes: 59.96 s becomes
    // 600 tenths and reads 1:00.0, not 0:60.0.
    const auto units = (long long) std::llround (seconds * unit);
    const auto perMinute = (long long) (60.0 * unit);
    const long long hours = units / (60 * perMinute), minutes = units / perMinute % 60;
    const double rest = (double) (units % perMinute) / unit;

    char text[40];
    const int width = decimals > 0 ? decimals + 3 : 2;
    if (hours > 0)
        std::snprintf (text, sizeof (text), "%lld:%02lld:%0*.*f", hours, minutes, width, decimals, rest);
    else
        std::snprintf (text, sizeof (text), "%lld:%0*.*f", minutes, width, decimals, rest);
    return text;
}

std::string summaryLine (const juce::String& output, double audioSeconds, size_t clicks, double elapsedSeconds)
{
    constexpr double shortestTiming = 0.001; // a run never reads as taking no time at all
    const double elapsed = std::max (elapsedSeconds, shortestTiming);

    char timing[64];
    std::snprintf (timing, sizeof (timing), " in %.1f s (%.0f\xc3\x97 real time)", elapsed, audioSeconds / elapsed);

    return output.toStdString() + ": " + formatDuration (audioSeconds) + " of audio, " + std::to_string (clicks)
           + (clicks == 1 ? " click" : " clicks") + " repaired" + timing;
}

} // namespace oadeclick
