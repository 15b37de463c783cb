/*
 * Repairs a click by copying single samples from a Declicker's result into the channel's output,
 * and only where that output still equals the input. One engine follows the whole input and leaves
 * its result in the banded buffer; a second is run over just the click's surroundings when the
 * budget grants the cost. Both paths share the same reach, the same writable start and the same
 * last known sample, so the input must have been followed up to the given position before a
 * repair.
 */
#include "engine/thorough/BandLimitedFallback.h"

#include "engine/thorough/Tuning.h"

#include <algorithm>

namespace tamsel::thorough
{

void BandLimitedFallback::prepare()
{
    alongside.prepare (timing.sampleRate);
    for (auto& d : alongsideDry)
        d.assign (static_cast<size_t> (longestPiece), 0.0f);
    afreshOut.assign (static_cast<size_t> (longestPiece), 0.0f);
    afreshDry.assign (static_cast<size_t> (longestPiece), 0.0f);
}

// Preparing again clears what the engine has heard. The other engine needs no restart, since each
// run prepares it first.
void BandLimitedFallback::restart() noexcept
{
    alongside.prepare (timing.sampleRate);
}

void BandLimitedFallback::setSensitivity (float s) noexcept
{
    sensitivity = s;
    alongside.sensitivity = s;
}

// Here position is the first new sample, so the results land at position - delay onwards, which
// the channel's buffers must still hold. The length may not exceed longestPiece, the size of the
// dry buffers, whose contents are not used afterwards.
void BandLimitedFallback::follow (const float* const* in, int length, int numChannels,
                                  std::array<Channel, maxChannels>& channels, long long position) noexcept
{
    const int delay = alongside.latency();
    float* repaired[maxChannels] {};
    float* dry[maxChannels] {};
    for (int k = 0; k < numChannels; ++k)
    {
        auto& c = channels[static_cast<size_t> (k)];
        repaired[k] = &c.at (c.banded, position - delay);
        dry[k] = alongsideDry[static_cast<size_t> (k)].data();
    }
    alongside.processBlock (in, repaired, dry, numChannels, length);
}

// The price is the same for every click, however short its span, because it is asked for before
// the run's real length is worked out.
double BandLimitedFallback::freshCost() const noexcept
{
    const double samples = timing.fallbackWarmUp + timing.longestRepaired + 2.0 * timing.fallbackReach + Declicker::latencyFor (timing.sampleRate);
    return fallbackWorkToStart + fallbackWorkPerSample * samples;
}

bool BandLimitedFallback::repair (Channel& c, const Span& span, long long writableFrom, WorkBudget& budget, long long position,
                                  long long& firstChanged, long long& lastChanged) noexcept
{
    // The band-limited repair of a sample needs the input up to its latency after it: a span
    // grown over a ringing tail may reach past what has arrived, and is repaired only up to
    // there (beyond it the engine alongside has written nothing yet).
    const long long lastKnown = position - 1 - alongside.latency();
    if (budget.take (position, freshCost()))
        return runAfresh (c, span, writableFrom, lastKnown, firstChanged, lastChanged);

    const long long from = std::max (span.first - timing.fallbackReach, writableFrom);
    const long long to = std::min (span.last + timing.fallbackReach, lastKnown);
    bool changed = false;
    for (long long i = from; i <= to; ++i)
    {
        const float repaired = c.at (c.banded, i), x = c.at (c.input, i);
        // Equality with the input marks a sample as untouched, so what an earlier repair wrote is
        // kept. When nothing changes, firstChanged and lastChanged keep the caller's values and
        // only the result tells.
        if (repaired != x && c.at (c.output, i) == x)
        {
            c.at (c.output, i) = repaired;
            firstChanged = changed ? firstChanged : i;
            lastChanged = i;
            changed = true;
        }
    }
    return changed;
}

bool BandLimitedFallback::runAfresh (Channel& c, const Span& span, long long writableFrom, long long lastKnown,
                                     long long& firstChanged, long long& lastChanged) noexcept
{
    // The engine's detectors judge nothing in its first 22 ms and then look 20 frames
    // back: it starts a warm-up before the click, and plays each sample its latency later.
    afresh.prepare (timing.sampleRate);
    afresh.sensitivity = sensitivity;
    const long long keepFrom = std::max (span.first - timing.fallbackReach, writableFrom);
    const long long keepTo = std::min (span.last + timing.fallbackReach, lastKnown);
    const long long start = std::max (c.base, span.first - timing.fallbackReach - timing.fallbackWarmUp);
    const int latency = afresh.latency();
    // The engine must be fed its latency beyond the last sample kept. As keepTo is at most
    // position - 1 - latency, this stays within the received input: with position 1000 and latency
    // 100, keepTo is at most 899 and end at most 1000.
    const long long end = keepTo + 1 + latency;
    bool changed = false;
    for (long long n = start; n < end;)
    {
        const int length = static_cast<int> (std::min<long long> (longestPiece, end - n));
        const float* in[1] = { &c.at (c.input, n) };
        float* out[1] = { afreshOut.data() };
        float* dry[1] = { afreshDry.data() };
        afresh.processBlock (in, out, dry, 1, length);
        for (int j = 0; j < length; ++j)
        {
            const long long i = n + j - latency;
            // The output at j belongs to the input one latency earlier. Where it equals the dry
            // signal the engine repaired nothing, so the warm-up and the untouched samples are
            // passed over.
            if (i >= keepFrom && i <= keepTo && afreshOut[static_cast<size_t> (j)] != afreshDry[static_cast<size_t> (j)]
                && c.at (c.output, i) == c.at (c.input, i))
            {
                c.at (c.output, i) = afreshOut[static_cast<size_t> (j)];
                firstChanged = changed ? firstChanged : i;
                lastChanged = i;
                changed = true;
            }
        }
        n += length;
    }
    return changed;
}

} // namespace tamsel::thorough
