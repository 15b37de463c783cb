#pragma once

#include "engine/Timing.h"

#include "dsp/SymmetricLowpass.h"

#include <algorithm>

namespace tamsel
{

// The band split: each channel's input is stored in sample rings and split by three
// linear-phase low-pass filters, each of whose band rings holds the input minus that
// low-pass, everything above the filter's edge, at the filter's centre (filterDelay
// samples behind the newest input). The two bands the detectors read at every position are
// split as the input arrives, one position at a time (the per-frame entry) or over a run
// (the block entry), with the same bits either way (see dsp/SymmetricLowpass.h). The band
// above 4500 Hz is read only by repairs, and is split then, over the positions they read.
class BandSplit
{
public:
    static constexpr int maxChannels = 2;

    // The band rings, named by their frequencies (H0, H1, H2 in filter order).
    enum Ring
    {
        above4500Hz,
        above6000Hz,
        above2800Hz
    };
    static constexpr int numRings = 3;

    struct Tuning
    {
        static constexpr double edgeHz[numRings] = { 4500.0, 6000.0, 2800.0 }; // by Ring
    };

    // The bands split at every position, in the order of the low-pass kernels' results.
    static constexpr int numAnalysed = dsp::maxPassFilters;
    static constexpr Ring analysedRings[numAnalysed] = { above6000Hz, above2800Hz };

    // Positions per splitRun call at most.
    static constexpr int maxRun = 256;

    // Read access to the split signal of the channels in use: each channel's input ring
    // and its band rings, all indexed by position & mask.
    struct Rings
    {
        const float* input[maxChannels];
        const float* band[maxChannels][numRings];
        int channels;
        int mask;

        // A band signal: upper minus lower, or upper alone.
        struct View
        {
            const float* upper[maxChannels];
            const float* lower[maxChannels]; // null for a band read alone
            int channels;
            int size;

            // Calls visit (u, l, count, offset) for each run of the positions from .. to - 1
            // of one channel that does not cross the rings' end: the band at from + offset + j
            // is u[j] - l[j], or u[j] where l is null.
            template <typename Visit>
            void eachRun (int channel, long long from, long long to, Visit&& visit) const noexcept
            {
                for (long long i = from; i < to;)
                {
                    const int k = static_cast<int> (i & (size - 1));
                    const int count = static_cast<int> (std::min (to - i, static_cast<long long> (size - k)));
                    visit (upper[channel] + k, lower[channel] != nullptr ? lower[channel] + k : nullptr, count, i - from);
                    i += count;
                }
            }
        };
        View above (Ring upper) const noexcept;
        View between (Ring upper, Ring lower) const noexcept;
    };

    // Designs the filters for the timing's rate and clears every ring.
    void prepare (const Timing&) noexcept;

    // Tap k of the filter of a ring: it multiplies x[n - k].
    float coefficient (Ring ring, int k) const noexcept { return coefficients[ring][k]; }

    // Stores input sample n of a channel (the per-frame entry), or `count` samples from n0
    // on (the block entry).
    void storeInput (const Timing&, int channel, long long n, float x) noexcept;
    void storeInputs (const Timing&, int channel, long long n0, const float* x, int count) noexcept;

    // Splits the analysed bands of a channel at the centre of input position n (the
    // per-frame entry), or of the positions from .. to - 1, at most maxRun of them (the
    // block entry). The input up to the newest position must be stored.
    void splitAt (const Timing&, int channel, long long n) noexcept;
    void splitRun (const Timing&, int channel, long long from, long long to) noexcept;

    // Splits the band above 4500 Hz of the first `channels` channels at the band positions
    // from (clamped to 0) .. to - 1, where it is not split yet. Each position needs the
    // input up to filterDelay samples after it.
    void splitAbove4500Hz (const Timing&, long long from, long long to, int channels) noexcept;

    // The rings themselves, for the per-position loops of the frame levels and the output.
    const float* inputRing (int channel) const noexcept { return input[channel]; }
    const float* bandRing (int channel, Ring ring) const noexcept { return bands[channel][ring]; }

    Rings rings (const Timing& timing, int channels) const noexcept
    {
        Rings r {};
        for (int c = 0; c < maxChannels; ++c)
        {
            r.input[c] = input[c];
            for (int b = 0; b < numRings; ++b)
                r.band[c][b] = bands[c][b];
        }
        r.channels = channels;
        r.mask = timing.ringMask;
        return r;
    }

private:
    void splitAbove4500Hz (const Timing&, int channel, long long from, long long to) noexcept;
    const float* straightInput (const Timing&, int channel, long long oldest, int count) noexcept;
    void storeBand (const Timing&, int channel, Ring ring, long long first, const float* centre, const float* lowpass, int count) noexcept;

    // The filters are symmetric: they add each pair of samples sharing a coefficient before
    // multiplying. So that both halves are contiguous, every input sample is stored in a
    // forward ring (at i = n mod ringSize) and in a reversed ring (at ringMask - i), each
    // repeated ringSize further on for its first halfTaps - 1 positions.
    static constexpr int maxHalfTaps = Timing::maxTaps / 2;
    static constexpr int inputRingSize = Timing::maxRingSize + maxHalfTaps - 1;

    // Tap k multiplies x[n - k]; the folded set is the kernels' (dsp/SymmetricLowpass.h).
    float coefficients[numRings][Timing::maxTaps] = {};
    alignas (64) float foldedCoefficients[numRings][maxHalfTaps] = {};

    alignas (64) float input[maxChannels][inputRingSize] = {};
    alignas (64) float reversedInput[maxChannels][inputRingSize] = {};
    float bands[maxChannels][numRings][Timing::maxRingSize] = {};

    // The block split's work space: the input around a run laid out straight, and the
    // low-pass values of each position (with room for the kernels' overrun).
    static constexpr int splitPadding = 64;
    static_assert (dsp::lowpassOverrun <= splitPadding, "room for the last pass");
    alignas (64) float splitInput[maxRun + Timing::maxTaps + splitPadding] = {};
    alignas (64) float splitLowpass[numAnalysed][maxRun + splitPadding] = {};
    // Per channel, the positions [from, to) whose band above 4500 Hz is split.
    long long above4500From[maxChannels] = {}, above4500To[maxChannels] = {};
};

// The twin pieces of the two entries, side by side.

inline void BandSplit::storeInput (const Timing& timing, int channel, long long n, float x) noexcept
{
    const int i = static_cast<int> (n & timing.ringMask);
    input[channel][i] = x;
    if (i < timing.halfTaps - 1)
        input[channel][i + timing.ringSize] = x;

    const int r = timing.ringMask - i;
    reversedInput[channel][r] = x;
    if (r < timing.halfTaps - 1)
        reversedInput[channel][r + timing.ringSize] = x;
}

// Copied in runs that do not cross the rings' ends; the copies of the first positions past
// the end are refreshed afterwards.
inline void BandSplit::storeInputs (const Timing& timing, int channel, long long n0, const float* x, int count) noexcept
{
    const int ringSize = timing.ringSize;
    for (int k = 0; k < count;)
    {
        const int i = static_cast<int> ((n0 + k) & timing.ringMask);
        const int run = std::min (count - k, ringSize - i);
        std::copy (x + k, x + k + run, input[channel] + i);
        std::reverse_copy (x + k, x + k + run, reversedInput[channel] + ringSize - i - run);
        k += run;
    }
    std::copy (input[channel], input[channel] + timing.halfTaps - 1, input[channel] + ringSize);
    std::copy (reversedInput[channel], reversedInput[channel] + timing.halfTaps - 1, reversedInput[channel] + ringSize);
}

inline void BandSplit::splitAt (const Timing& timing, int channel, long long n) noexcept
{
    const int mask = timing.ringMask;
    const float* const x = input[channel];
    const int older = static_cast<int> ((n - (timing.taps - 2)) & mask);
    const int newer = mask - static_cast<int> ((n - 1) & mask);
    const float outerPair = x[n & mask] + x[(n - (timing.taps - 1)) & mask];
    const float* const folded[numAnalysed] = { foldedCoefficients[analysedRings[0]], foldedCoefficients[analysedRings[1]] };
    const float outer[numAnalysed] = { coefficients[analysedRings[0]][0], coefficients[analysedRings[1]][0] };
    float lowpass[numAnalysed];
    dsp::symmetricLowpassAt (&x[older], &reversedInput[channel][newer], outerPair, timing.halfTaps, folded, outer, lowpass);

    const int m = static_cast<int> ((n - timing.filterDelay) & mask);
    for (int b = 0; b < numAnalysed; ++b)
        bands[channel][analysedRings[b]][m] = x[m] - lowpass[b];
}

inline void BandSplit::splitRun (const Timing& timing, int channel, long long from, long long to) noexcept
{
    const int count = static_cast<int> (to - from);
    const float* const x = straightInput (timing, channel, from - (timing.taps - 1), count + timing.taps - 1);
    const float* const folded[numAnalysed] = { foldedCoefficients[analysedRings[0]], foldedCoefficients[analysedRings[1]] };
    const float outer[numAnalysed] = { coefficients[analysedRings[0]][0], coefficients[analysedRings[1]][0] };
    float* const lowpass[numAnalysed] = { splitLowpass[0], splitLowpass[1] };
    dsp::symmetricLowpassOver (x, count, timing.halfTaps, numAnalysed, folded, outer, lowpass);

    // The centres m = from - filterDelay + k are x[k + filterDelay].
    for (int b = 0; b < numAnalysed; ++b)
        storeBand (timing, channel, analysedRings[b], from - timing.filterDelay, x + timing.filterDelay, splitLowpass[b], count);
}

} // namespace tamsel
