#pragma once

#include "engine/thorough/Channel.h"
#include "engine/thorough/Timing.h"

#include <cstddef>
#include <vector>

namespace tamsel::thorough
{

// Finds one channel's clicks as runs of suspect samples: samples whose score exceeds the
// grow threshold and lie within a bridge of one another form a run, which is a click when
// one of its samples exceeds the seed threshold. Closed clicks wait in order, as spans
// padded on each side, until they are repaired; clicks closer than the merge gap are
// joined while they fit a rebuild.
class RunFinder
{
public:
    RunFinder (const Timing&, int channel);

    void prepare();
    // Forgets the run under way and every waiting click (allocates nothing).
    void reset() noexcept;

    // Follows the scores from `from` up to `to`.
    void scan (const Channel&, long long from, long long to, float seedThreshold, float growThreshold) noexcept;

    bool hasWaiting() const noexcept { return count > 0; }
    const Span& oldestWaiting() const noexcept { return waiting[head]; }
    void dropOldest() noexcept;

private:
    void closeRun() noexcept;

    const Timing& timing;
    const int channel;
    long long runFirst = -1, runLast = -1; // the run of suspect samples under way
    bool seeded = false, tooLong = false;

    // Spans waiting for their repair, oldest first, in a ring of fixed capacity.
    std::vector<Span> waiting;
    size_t head = 0, count = 0;
};

} // namespace tamsel::thorough
