#pragma once

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tamsel
{

// The count of repaired clicks and the onsets of the latest ones. Two reports whose regions
// start within 15 ms of each other (the same click seen by both detectors, or a click and
// its echo) count once.
class ClickLog
{
public:
    static constexpr int length = 256; // onsets kept: a power of two

    struct Tuning
    {
        static constexpr double separation = 0.015; // seconds
    };

    void reset() noexcept
    {
        lastStart = beforeFirstClick;
        std::fill (std::begin (onsets), std::end (onsets), 0LL);
    }

    // Reports a click whose region starts at sample `start` and whose first hot frame starts
    // at `onset`; total counts it unless a click within the separation already stands for it.
    void report (long long start, long long onset, double sampleRate, int& total) noexcept
    {
        if (std::abs (static_cast<double> (start - lastStart)) > Tuning::separation * sampleRate)
        {
            onsets[total & (length - 1)] = onset;
            ++total;
        }
        lastStart = start;
    }

    // The onset of counted click k of total, for the last `length` clicks; -1 for any other k.
    long long onset (int k, int total) const noexcept
    {
        if (k < 0 || k >= total || k < total - length)
            return -1;
        return onsets[k & (length - 1)];
    }

private:
    // A million samples before the start: further than the separation at any rate, so the
    // first click always counts.
    static constexpr long long beforeFirstClick = -1000000;
    long long lastStart = beforeFirstClick;
    long long onsets[length] = {};
};

} // namespace tamsel
