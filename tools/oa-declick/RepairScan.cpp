/*
 * Compares INPUT and OUTPUT in step, one block at a time. Each block widens the extremes of the
 * columns it touches, opens the windows that begin in it, and then feeds every open window. A
 * window closes once its samples and its click's stretch have gone by; its change is then recorded
 * and it competes for a place among the close-ups. INPUT's length and channel count drive the
 * loop, so OUTPUT has to be readable at the same positions.
 */
#include "RepairScan.h"

#include <algorithm>
#include <numeric>

namespace oadeclick
{
namespace
{
constexpr int blockFrames = 65536;

// A click's close-up: its stretch with the stretch's own length on either side, and at
// least 10 ms, inside the file. A stretch longer than a close-up can show (a run of clicks
// joined into one) is shown from 10 ms before its start.
struct Window
{
    size_t click;
    juce::int64 start, end; // the samples kept; end excluded
    juce::AudioBuffer<float> before, after;
    float change = 0.0f;
};

constexpr double shortestMarginSeconds = 0.010, longestCloseUpSeconds = 1.0;

juce::Range<juce::int64> windowOf (const RepairedClick& click, juce::int64 length, double sampleRate)
{
    const auto shortestMargin = (juce::int64) std::lround (shortestMarginSeconds * sampleRate);
    // `last` belongs to the stretch, hence the + 1. At 48000 Hz a click from 1000 to 1099 is 100
    // samples long, so the 480-sample minimum wins and the window runs from 520 to 1580, end
    // excluded.
    const auto margin = std::max (shortestMargin, click.last - click.first + 1);
    const auto longest = (juce::int64) std::lround (longestCloseUpSeconds * sampleRate);
    // A stretch of 30000 samples at 48000 Hz would need 90000 with its margins, more than the
    // 48000 allowed, so it starts only 480 samples early and the next line cuts it at one second.
    const auto start = std::max<juce::int64> (0, click.first - (click.last + 1 - click.first + 2 * margin > longest ? shortestMargin : margin));
    return { start, std::min ({ length, click.last + 1 + margin, start + longest }) };
}

Window windowFor (size_t k, const RepairedClick& click, juce::int64 length, double sampleRate, int channels)
{
    const auto range = windowOf (click, length, sampleRate);
    Window w { k, range.getStart(), range.getEnd(), {}, {} };
    // windowOf never returns more than one second of samples, which keeps this cast in range.
    w.before.setSize (channels, (int) range.getLength());
    w.after.setSize (channels, (int) range.getLength());
    return w;
}

// Keeps the `most` windows of largest change.
void offer (std::vector<Window>& kept, Window&& w, size_t most)
{
    if (kept.size() < most)
    {
        kept.push_back (std::move (w));
        return;
    }
    const auto smallest = std::min_element (kept.begin(), kept.end(), [] (const Window& a, const Window& b) { return a.change < b.change; });
    // On a tie the window that finished earlier stays.
    if (w.change > smallest->change)
        *smallest = std::move (w);
}
} // namespace

int columnOf (juce::int64 i, juce::int64 length, int columns)
{
    // Multiplying first keeps the fraction: 10 samples in 4 columns put 0 to 2 in column 0, 3 and
    // 4 in column 1, 5 to 7 in column 2, 8 and 9 in column 3. The max avoids dividing by zero for
    // an empty file.
    return (int) (i * columns / std::max<juce::int64> (1, length));
}

RepairScan scanRepairs (juce::AudioFormatReader& input, juce::AudioFormatReader& output,
                        const std::vector<RepairedClick>& clicks, int columns)
{
    const juce::int64 length = input.lengthInSamples;
    const int channels = (int) input.numChannels;
    const double sampleRate = input.sampleRate;

    RepairScan scan;
    scan.columns.resize ((size_t) columns);
    scan.change.assign (clicks.size(), 0.0f);

    // The first sample of each column: the smallest i with columnOf (i) = k.
    const auto columnStart = [&] (juce::int64 k) { return (k * length + columns - 1) / columns; };

    std::vector<size_t> order (clicks.size());
    std::iota (order.begin(), order.end(), size_t { 0 });
    std::vector<Window> open, kept;
    const auto windowStart = [&] (size_t k) { return windowOf (clicks[k], length, sampleRate).getStart(); };
    // Window starts need not follow click order, because a longer click has a wider margin.
    // Sorting by start lets `next` move forward only.
    std::sort (order.begin(), order.end(), [&] (size_t a, size_t b) { return windowStart (a) < windowStart (b); });
    size_t next = 0;

    juce::AudioBuffer<float> in (channels, blockFrames), out (channels, blockFrames);
    for (juce::int64 p = 0; p < length;)
    {
        const int n = (int) std::min<juce::int64> (blockFrames, length - p);
        if (! input.read (&in, 0, n, p, true, channels > 1))
            throw RunError { "cannot read INPUT at sample " + std::to_string (p) };
        if (! output.read (&out, 0, n, p, true, channels > 1))
            throw RunError { "cannot read OUTPUT back at sample " + std::to_string (p) };

        for (juce::int64 i = p; i < p + n;)
        {
            const int k = columnOf (i, length, columns);
            const auto end = std::min (p + n, columnStart (k + 1));
            auto& column = scan.columns[(size_t) k];
            // A column can straddle blocks. Only its very first piece replaces the default 0;
            // otherwise a column lying wholly above zero would still report a low of 0.
            const bool first = i == columnStart (k);
            for (int c = 0; c < channels; ++c)
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax (in.getReadPointer (c, (int) (i - p)), (int) (end - i));
                column.low = first && c == 0 ? range.getStart() : std::min (column.low, range.getStart());
                column.high = first && c == 0 ? range.getEnd() : std::max (column.high, range.getEnd());
            }
            i = end;
        }

        for (; next < order.size() && windowStart (order[next]) < p + n; ++next)
            open.push_back (windowFor (order[next], clicks[order[next]], length, sampleRate, channels));

        // Each open window keeps its samples and measures its click's stretch, which may
        // reach beyond the window.
        for (auto w = open.begin(); w != open.end();)
        {
            const auto& click = clicks[w->click];
            // The part of the window inside this block. It is empty when the window is full but
            // the click's stretch still runs on, hence the `from < to` test below.
            const auto from = std::max (p, w->start), to = std::min (p + n, w->end);
            for (int c = 0; c < channels && from < to; ++c)
            {
                w->before.copyFrom (c, (int) (from - w->start), in, c, (int) (from - p), (int) (to - from));
                w->after.copyFrom (c, (int) (from - w->start), out, c, (int) (from - p), (int) (to - from));
            }
            for (int c = 0; c < channels; ++c)
                for (auto i = std::max (p, click.first); i < std::min (p + n, click.last + 1); ++i)
                    w->change = std::max (w->change, std::abs (out.getSample (c, (int) (i - p)) - in.getSample (c, (int) (i - p))));
            if (std::max (w->end, click.last + 1) > p + n)
            {
                ++w;
                continue;
            }
            // Recorded for every click, including those whose window is then dropped by offer().
            scan.change[w->click] = w->change;
            offer (kept, std::move (*w), RepairScan::mostCloseUps);
            w = open.erase (w);
        }
        p += n;
    }

    // offer() replaces entries in place, so `kept` is not yet in time order.
    std::sort (kept.begin(), kept.end(), [] (const Window& a, const Window& b) { return a.start < b.start; });
    for (auto& w : kept)
        scan.closeUps.push_back ({ w.click, w.start, std::move (w.before), std::move (w.after) });
    return scan;
}

} // namespace oadeclick
