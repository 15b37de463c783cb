#include "engine/ThoroughRepair.h"

#include "engine/thorough/Tuning.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tamsel
{
using namespace thorough;

namespace
{
// The rates the timing is derived for: those the band-limited engine is built for. Any
// other rate (not a number, or beyond them) is taken as the nearest of them.
double timingRate (double sampleRate) noexcept
{
    constexpr double highest = Declicker::baseRate * Declicker::maxRateFactor;
    if (! (sampleRate > 0.0))
        return Declicker::baseRate;
    return std::min (sampleRate, highest);
}
} // namespace

ThoroughRepair::ThoroughRepair()
    : timing (Declicker::baseRate),
      finders { RunFinder (timing, 0), RunFinder (timing, 1) },
      vetting (timing),
      rebuild (timing, vetting),
      fallback (timing)
{
}

int ThoroughRepair::latencyFor (double sampleRate) noexcept
{
    return thorough::Timing (timingRate (sampleRate)).latency;
}

void ThoroughRepair::prepare (double sampleRate)
{
    timing = thorough::Timing (timingRate (sampleRate));
    fallback.prepare();

    // Each buffer holds what is kept behind the newest input and room to take pieces in;
    // when it is full, what is kept moves to its start.
    capacity = 2 * timing.keep + longestPiece;
    for (auto& c : channels)
        c.eachBuffer ([this] (std::vector<float>& v) { v.assign (static_cast<size_t> (capacity), 0.0f); });
    for (auto& f : finders)
        f.prepare();
    for (auto& b : budgets)
        b.prepare (workPerSecond * timing.workScale / timing.sampleRate, workBurst * timing.workScale);
    rebuild.prepare();

    frameAutocorrelation.prepare (2 * timing.frameLength);
    medianScale.prepare ((2 * scaleBlocksEachSide + 1) * timing.blockLength);
    const auto coefficients = static_cast<size_t> (timing.order + 1);
    autocorrelation.assign (coefficients, 0.0);
    filter.assign (coefficients, 0.0);
    previous.assign (coefficients, 0.0);
    filterValues.assign (coefficients, 0.0f);

    clickTotal = 0;
    repairLog.fill ({});
    restart();
    channelsInUse = 0;
}

void ThoroughRepair::restart() noexcept
{
    // The stream starts afresh: a channel that joins an ongoing stream would find clicks
    // waiting from before its buffers moved on. Nothing is allocated.
    for (auto& c : channels)
    {
        c.eachBuffer ([] (std::vector<float>& v) { std::fill (v.begin(), v.end(), 0.0f); });
        c.base = -timing.keep;
    }
    for (auto& f : finders)
        f.reset();
    for (auto& b : budgets)
        b.prepare (workPerSecond * timing.workScale / timing.sampleRate, workBurst * timing.workScale);
    fallback.restart();
    rebuild.restart();
    received = modelled = scored = 0;
}

//==============================================================================
void ThoroughRepair::processBlock (const float* const* in, float* const* out, float* const* dry, int numChannels, int numFrames) noexcept
{
    numChannels = std::clamp (numChannels, 1, maxChannels);
    // A change of channel count (which hosts make only with a new preparation) restarts
    // the stream: the output is silent for the latency.
    if (channelsInUse != 0 && numChannels != channelsInUse)
        restart();
    channelsInUse = numChannels;
    const float s = std::clamp (sensitivity, 0.0f, 1.0f);
    seedThreshold = seedAtNoSensitivity - seedSensitivityRange * s;
    growThreshold = std::min (growThresholdValue, seedThreshold);
    fallback.setSensitivity (s);

    for (int done = 0; done < numFrames;)
    {
        const int length = piece (numFrames - done);
        compact (length);
        store (in, done, length, numChannels);
        advance (numChannels);
        deliver (out, dry, done, length, numChannels);
        done += length;
    }
}

int ThoroughRepair::piece (int remaining) const noexcept
{
    // Nothing but storing happens between two steps of the detection models, or before
    // the oldest waiting click of a channel has its context after it: a piece that ends
    // there gives the same result as sample after sample.
    long long next = timing.modelledBy (received) + timing.frameLength + timing.modelAhead;
    for (const auto& f : finders)
        if (f.hasWaiting())
        {
            const long long due = f.oldestWaiting().last + 1 + timing.rightContext;
            if (due > received)
                next = std::min (next, due);
        }
    return static_cast<int> (std::min<long long> ({ remaining, longestPiece, next - received }));
}

void ThoroughRepair::store (const float* const* in, int offset, int length, int numChannels) noexcept
{
    const float* piece[maxChannels] {};
    for (int k = 0; k < numChannels; ++k)
    {
        auto& c = channels[static_cast<size_t> (k)];
        std::copy_n (in[k] + offset, length, &c.at (c.input, received));
        std::copy_n (in[k] + offset, length, &c.at (c.output, received));
        piece[k] = in[k] + offset;
    }
    fallback.follow (piece, length, numChannels, channels, received);
    received += length;
}

void ThoroughRepair::advance (int numChannels) noexcept
{
    for (const long long by = timing.modelledBy (received); modelled < by; modelled += timing.frameLength)
        for (int k = 0; k < numChannels; ++k)
            modelFrame (channels[static_cast<size_t> (k)], modelled / timing.frameLength);

    const long long by = timing.scoredBy (received);
    for (int k = 0; k < numChannels && by > scored; ++k)
    {
        auto& c = channels[static_cast<size_t> (k)];
        for (long long at = scored; at < by; at += timing.blockLength)
            scoreBlock (c, at / timing.blockLength);
        if (sensitivity > 0.0f)
            finders[static_cast<size_t> (k)].scan (c, scored, by, seedThreshold, growThreshold);
    }
    scored = std::max (scored, by);

    // Closed clicks are repaired, in order, once their context after them has arrived and
    // the scores reach a longest period past them.
    for (int k = 0; k < numChannels; ++k)
    {
        auto& f = finders[static_cast<size_t> (k)];
        while (f.hasWaiting() && f.oldestWaiting().last + 1 + timing.rightContext <= received
               && f.oldestWaiting().last + timing.longestPeriod < scored)
        {
            const auto span = f.oldestWaiting();
            f.dropOldest();
            repair (k, span);
        }
    }
}

void ThoroughRepair::deliver (float* const* out, float* const* dry, int offset, int length, int numChannels) const noexcept
{
    // The samples taken in this piece leave `latency` samples later.
    const long long from = received - length - timing.latency;
    for (int k = 0; k < numChannels; ++k)
    {
        const auto& c = channels[static_cast<size_t> (k)];
        std::copy_n (&c.at (c.output, from), length, out[k] + offset);
        std::copy_n (&c.at (c.input, from), length, dry[k] + offset);
    }
}

void ThoroughRepair::compact (int incoming) noexcept
{
    auto& first = channels[0];
    if (received + incoming - first.base <= capacity)
        return;
    const long long newBase = received - timing.keep;
    const auto drop = static_cast<size_t> (newBase - first.base);
    for (auto& c : channels)
    {
        c.eachBuffer ([drop] (std::vector<float>& v) {
            std::memmove (v.data(), v.data() + drop, (v.size() - drop) * sizeof (float));
            std::fill (v.end() - static_cast<long> (drop), v.end(), 0.0f);
        });
        c.base = newBase;
    }
}

//==============================================================================
void ThoroughRepair::modelFrame (Channel& c, long long frame) noexcept
{
    const int q = timing.order;
    const long long start = frame * timing.frameLength;
    std::fill (autocorrelation.begin(), autocorrelation.end(), 0.0);
    frameAutocorrelation.add (&c.at (c.input, start - timing.frameLength / 2), 2 * timing.frameLength, q, autocorrelation.data());
    levinson (autocorrelation.data(), q, filter.data(), previous.data());
    std::transform (filter.begin(), filter.end(), filterValues.begin(), [] (double v) { return static_cast<float> (v); });
    predictionErrors (&c.at (c.input, start), timing.frameLength, filterValues.data(), q,
                      &c.at (c.forward, start), &c.at (c.backward, start));
}

void ThoroughRepair::scoreBlock (Channel& c, long long block) noexcept
{
    const long long from = std::max (0LL, (block - scaleBlocksEachSide) * timing.blockLength);
    const long long to = (block + 1 + scaleBlocksEachSide) * timing.blockLength;
    const long long first = block * timing.blockLength, last = first + timing.blockLength;
    const float forwardScale = medianScale.of (&c.at (c.forward, from), static_cast<int> (to - from));
    const float backwardScale = medianScale.of (&c.at (c.backward, from), static_cast<int> (to - from));
    // The first `order` samples are predicted from zeros before the start: they are never
    // suspect. A ringing that starts sharply is predicted well from its own samples: the
    // backward error stands out just before its first sample, the forward error at it.
    // Where the sample before is no suspect itself, the score is the larger of the two
    // pairings.
    for (long long i = first; i < last; ++i)
    {
        const bool judged = i >= timing.order;
        const float forward = c.at (c.forward, i) / forwardScale;
        const float impulsive = judged ? std::min (forward, c.at (c.backward, i) / backwardScale) : 0.0f;
        const float ringingOnset = judged && c.at (c.impulsive, i - 1) <= growThreshold
                                       ? std::min (forward, c.at (c.backward, i - 1) / backwardScale)
                                       : 0.0f;
        c.at (c.impulsive, i) = impulsive;
        c.at (c.score, i) = std::max (impulsive, ringingOnset);
    }
}

//==============================================================================
void ThoroughRepair::repair (int channel, Span span) noexcept
{
    auto& c = channels[static_cast<size_t> (channel)];
    auto& budget = budgets[static_cast<size_t> (channel)];
    long long firstChanged = 0, lastChanged = 0;

    // Vetting a click costs work too: without the budget for it, the click goes straight
    // to the band-limited repair, which finds and judges clicks itself.
    const auto verdict = vetting.judge (c, span, seedThreshold, budget, received);
    if (verdict == thorough::Vetting::Verdict::notAClick)
        return;
    if (verdict == thorough::Vetting::Verdict::click)
    {
        span = vetting.withRinging (c, span);
        // Every sample of a rebuild is still to be played: the latency is long enough for
        // every click short enough to be rebuilt.
        const bool inTime = span.first >= received - timing.latency;
        if (inTime && span.last - span.first < timing.longestInterpolated)
        {
            // What a rebuild would take away as a slow waveform is sound: the band-limited
            // repair would only take its edges.
            switch (rebuild.run (c, span, growThreshold, budget, received))
            {
                case thorough::Rebuild::Outcome::rebuilt:
                    logRepair ({ span.first, span.first, span.last, true });
                    return;
                case thorough::Rebuild::Outcome::notAClick:
                    return;
                case thorough::Rebuild::Outcome::refused:
                    break;
            }
        }
    }
    if (fallback.repair (c, span, received - timing.latency, budget, received, firstChanged, lastChanged))
        logRepair ({ span.first, firstChanged, lastChanged, false });
}

void ThoroughRepair::logRepair (const Repair& r) noexcept
{
    // A click repaired in both channels is one click.
    if (clickTotal > 0)
    {
        auto& newest = repairLog[static_cast<size_t> ((clickTotal - 1) % repairLogLength)];
        if (r.first <= newest.last && r.last >= newest.first)
        {
            newest = { std::min (r.onset, newest.onset), std::min (r.first, newest.first), std::max (r.last, newest.last),
                       r.rebuilt && newest.rebuilt };
            return;
        }
    }
    repairLog[static_cast<size_t> (clickTotal % repairLogLength)] = r;
    ++clickTotal;
}

ThoroughRepair::Repair ThoroughRepair::repair (int k) const noexcept
{
    if (k < 0 || k >= clickTotal || k < clickTotal - repairLogLength)
        return {};
    return repairLog[static_cast<size_t> (k % repairLogLength)];
}

} // namespace tamsel
