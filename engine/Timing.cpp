/*
 * Turns a sample rate into the lengths the engine works with. A whole-number factor scales the
 * rings, filters, look-ahead and span limit, while the short durations are converted at the rate
 * itself. A bad rate leaves hop at zero, a usable one makes it positive.
 */
#include "engine/Timing.h"

#include <algorithm>
#include <cmath>

namespace tamsel
{

int Timing::rateFactor (double sampleRate) noexcept
{
    if (! (sampleRate > baseRate)) // 48 kHz and below, and rates that are not numbers
        return 1;
    const double factor = std::ceil (sampleRate / baseRate);
    // Compared as a double, so a huge or infinite rate is capped before the cast: 50000 and 96000
    // both give 2.
    return factor < maxRateFactor ? static_cast<int> (factor) : maxRateFactor;
}

void Timing::prepare (double newSampleRate) noexcept
{
    if (! (newSampleRate > 0.0 && std::isfinite (newSampleRate)))
    {
        hop = 0;
        return;
    }
    sampleRate = newSampleRate;
    const int factor = rateFactor (sampleRate);
    lookAhead = latencySamples * factor;
    spanLimit = baseMaxSpan * factor;
    ringSize = baseRingSize * factor;
    ringMask = ringSize - 1;
    taps = (baseTaps - 1) * factor + 1;
    halfTaps = taps / 2;
    filterDelay = taps / 2;

    const auto samples = [this] (double seconds) { return static_cast<int> (std::lround (seconds * sampleRate)); };
    // At 44100 Hz fade rounds 17.64 up to 18, while levelBeforeStart cuts 617.4 to 617.
    const auto truncated = [this] (double seconds) { return static_cast<int> (seconds * sampleRate); };
    hop = std::max (Tuning::shortestFrame, samples (Tuning::frame));
    preMargin = samples (Tuning::preMargin);
    postMargin = samples (Tuning::postMargin);
    fade = std::max (1, samples (Tuning::fade));
    levelGap = truncated (Tuning::levelGap);
    levelAfterEnd = truncated (Tuning::levelAfterEnd);
    levelBeforeStart = truncated (Tuning::levelBeforeStart);
    widen = std::max (1, samples (Tuning::widening));
    smooth = std::max (1, widen / 2);
}

} // namespace tamsel
