#include "engine/BandSplit.h"

#include "dsp/BlackmanWindow.h"

#include <cmath>
#include <iterator>

namespace tamsel
{

// Each filter is a windowed ideal low-pass (Blackman window), normalised to unit gain at DC.
void BandSplit::prepare (const Timing& timing) noexcept
{
    const int taps = timing.taps;
    for (int b = 0; b < numRings; ++b)
    {
        const double r = Tuning::edgeHz[b] / timing.sampleRate;
        float designed[Timing::maxTaps];
        double sum = 0.0;
        for (int k = 0; k < taps; ++k)
        {
            const int s = k - timing.filterDelay;
            const double ideal = s == 0 ? 2.0 * r : std::sin (2.0 * dsp::pi * r * s) / (dsp::pi * s);
            designed[k] = static_cast<float> (ideal * dsp::blackman (k, taps));
            sum += designed[k];
        }
        for (int k = 0; k < taps; ++k)
            coefficients[b][k] = static_cast<float> (designed[k] / sum);
        for (int j = 0; j < timing.halfTaps - 1; ++j)
            foldedCoefficients[b][j] = coefficients[b][1 + j];
        foldedCoefficients[b][timing.halfTaps - 1] = 0.5f * coefficients[b][timing.halfTaps];
    }

    // Only the part of each ring the rate uses is ever read: clearing that is enough, and
    // at 48 kHz an eighth of the work (the thorough repair prepares an engine per click).
    for (int c = 0; c < maxChannels; ++c)
    {
        std::fill_n (input[c], timing.ringSize + timing.halfTaps - 1, 0.0f);
        std::fill_n (reversedInput[c], timing.ringSize + timing.halfTaps - 1, 0.0f);
        for (auto& band : bands[c])
            std::fill_n (band, timing.ringSize, 0.0f);
    }
    std::fill (std::begin (above4500From), std::end (above4500From), 0LL);
    std::fill (std::begin (above4500To), std::end (above4500To), 0LL);
}

// The input of one channel from position oldest on, count + padding samples laid out
// straight: read in place where the ring holds them in one run, else copied.
const float* BandSplit::straightInput (const Timing& timing, int channel, long long oldest, int count) noexcept
{
    const float* const x = input[channel];
    const int first = static_cast<int> (oldest & timing.ringMask);
    const int needed = count + splitPadding;
    if (first + needed <= timing.ringSize)
        return x + first;
    for (int k = 0; k < needed;)
    {
        const int i = static_cast<int> ((oldest + k) & timing.ringMask);
        const int run = std::min (needed - k, timing.ringSize - i);
        std::copy (x + i, x + i + run, splitInput + k);
        k += run;
    }
    return splitInput;
}

// The band above a filter's edge, the centre sample minus its low-pass value, at the
// positions first .. first + count - 1 of one channel's band ring.
void BandSplit::storeBand (const Timing& timing, int channel, Ring ring, long long first, const float* centre,
                           const float* lowpass, int count) noexcept
{
    for (int k = 0; k < count;)
    {
        const int i = static_cast<int> ((first + k) & timing.ringMask);
        const int run = std::min (count - k, timing.ringSize - i);
        float* const band = bands[channel][ring] + i;
        for (int j = 0; j < run; ++j)
            band[j] = centre[k + j] - lowpass[k + j];
        k += run;
    }
}

void BandSplit::splitAbove4500Hz (const Timing& timing, long long from, long long to, int channels) noexcept
{
    from = std::max (0LL, from);
    if (from < to)
        for (int c = 0; c < channels; ++c)
            splitAbove4500Hz (timing, c, from, to);
}

void BandSplit::splitAbove4500Hz (const Timing& timing, int channel, long long from, long long to) noexcept
{
    long long& splitFrom = above4500From[channel];
    long long& splitTo = above4500To[channel];
    // The positions split before stay valid while the ring has not come round over them.
    splitFrom = std::max (splitFrom, std::min (splitTo, to - timing.ringSize));
    const bool joins = from <= splitTo && to >= splitFrom && splitFrom < splitTo;
    const long long runs[2][2] = { { from, joins ? std::min (to, splitFrom) : to }, { joins ? std::max (from, splitTo) : to, to } };
    const float* const folded = foldedCoefficients[above4500Hz];
    const float outer = coefficients[above4500Hz][0];
    float* const lowpass[1] = { splitLowpass[0] };
    for (const auto& run : runs)
        for (long long n = run[0]; n < run[1]; n += maxRun)
        {
            const int count = static_cast<int> (std::min (static_cast<long long> (maxRun), run[1] - n));
            const float* const x = straightInput (timing, channel, n - timing.filterDelay, count + timing.taps - 1);
            dsp::symmetricLowpassOver (x, count, timing.halfTaps, 1, &folded, &outer, lowpass);
            storeBand (timing, channel, above4500Hz, n, x + timing.filterDelay, splitLowpass[0], count);
        }
    splitFrom = joins ? std::min (splitFrom, from) : from;
    splitTo = joins ? std::max (splitTo, to) : to;
}

BandSplit::Rings::View BandSplit::Rings::above (Ring upper) const noexcept
{
    View v {};
    for (int c = 0; c < maxChannels; ++c)
    {
        v.upper[c] = band[c][upper];
        v.lower[c] = nullptr;
    }
    v.channels = channels;
    v.size = mask + 1;
    return v;
}

BandSplit::Rings::View BandSplit::Rings::between (Ring upper, Ring lower) const noexcept
{
    View v = above (upper);
    for (int c = 0; c < maxChannels; ++c)
        v.lower[c] = band[c][lower];
    return v;
}

} // namespace tamsel
