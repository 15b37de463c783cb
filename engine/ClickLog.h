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
    static constexpr int length = 256; // clicks kept: a power of two

    // The input samples (both included) whose output a click's repairs changed; -1 for none.
    struct Stretch
    {
        long long first = -1, last = -1;

        void join (const Stretch& other) noexcept
        {
            if (other.first < 0)
                return;
            first = first < 0 ? other.first : std::min (first, other.first);
            last = std::max (last, other.last);
        }
    };

    struct Tuning
    {
        static constexpr double separation = 0.015; // seconds
    };

    void reset() noexcept
    {
        lastStart = beforeFirstClick;
        std::fill (std::begin (onsets), std::end (onsets), 0LL);
        std::fill (std::begin (stretches), std::end (stretches), Stretch {});
    }

    // Reports a click whose region starts at sample `start`, whose first hot frame starts
    // at `onset` and whose repairs changed `changed`; total counts it unless a click within
    // the separation already stands for it, whose stretch then takes in this one's.
    void report (long long start, long long onset, const Stretch& changed, double sampleRate, int& total) noexcept
    {
        if (std::abs (static_cast<double> (start - lastStart)) > Tuning::separation * sampleRate)
        {
            onsets[total & (length - 1)] = onset;
            stretches[total & (length - 1)] = changed;
            ++total;
        }
        else if (total > 0)
        {
            stretches[(total - 1) & (length - 1)].join (changed);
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

    // The stretch of counted click k of total (the newest grows while events it stands for
    // are repaired), for the same k as onset; none for any other k.
    Stretch stretch (int k, int total) const noexcept
    {
        if (k < 0 || k >= total || k < total - length)
            return {};
        return stretches[k & (length - 1)];
    }

private:
    // A million samples before the start: further than the separation at any rate, so the
    // first click always counts.
    static constexpr long long beforeFirstClick = -1000000;
    long long lastStart = beforeFirstClick;
    long long onsets[length] = {};
    Stretch stretches[length] = {};
};

} // namespace tamsel
