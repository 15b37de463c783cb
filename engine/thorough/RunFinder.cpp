#include "engine/thorough/RunFinder.h"

#include <algorithm>

namespace tamsel::thorough
{

RunFinder::RunFinder (const Timing& t, int channelIndex) : timing (t), channel (channelIndex) {}

void RunFinder::prepare()
{
    // Runs are at least a bridge apart, and a closed one waits at most the latency.
    waiting.assign (static_cast<size_t> (timing.latency / (timing.bridge + 1) + 2), Span { 0, 0, channel });
    reset();
}

void RunFinder::reset() noexcept
{
    head = count = 0;
    runFirst = runLast = -1;
    seeded = tooLong = false;
}

void RunFinder::scan (const Channel& c, long long from, long long to, float seedThreshold, float growThreshold) noexcept
{
    for (long long n = from; n < to; ++n)
    {
        const float s = c.at (c.score, n);
        if (runFirst >= 0 && n - runLast > timing.bridge)
            closeRun();
        if (! (s > growThreshold))
            continue;
        if (runFirst < 0)
        {
            runFirst = n;
            seeded = false;
            tooLong = false;
        }
        runLast = n;
        seeded = seeded || s > seedThreshold;
        // A run that goes on and on is no click: it is dropped when it closes.
        if (n - runFirst >= timing.longestRepaired)
        {
            tooLong = true;
            runFirst = n - timing.longestRepaired;
        }
    }
}

void RunFinder::closeRun() noexcept
{
    if (seeded && ! tooLong)
    {
        // Pieces of one click (a burst whose errors dip for a moment, a ringing pair) are
        // repaired as one: a rebuild must not lean on the rest of the click.
        const Span span { std::max (0LL, runFirst - timing.pad), runLast + timing.pad, channel };
        Span* newest = count > 0 ? &waiting[(head + count - 1) % waiting.size()] : nullptr;
        if (newest != nullptr && span.first - newest->last <= timing.mergeGap
            && span.last - newest->first < timing.longestInterpolated)
            newest->last = span.last;
        else if (count < waiting.size())
            waiting[(head + count++) % waiting.size()] = span;
    }
    runFirst = runLast = -1;
}

void RunFinder::dropOldest() noexcept
{
    head = (head + 1) % waiting.size();
    --count;
}

} // namespace tamsel::thorough
