/*
 * Supplies the numerical steps of click detection: a windowed autocorrelation is turned into a
 * prediction error filter, the filter is run over the signal in both directions, and a median
 * gives the typical size of a set of magnitudes. The filter starts with a coefficient of 1, so
 * applying it yields the error itself rather than the prediction. Work space is reserved in the
 * prepare calls or passed in by the caller.
 */
#include "engine/thorough/Prediction.h"

#include "dsp/VectorLanes.h"
#include "engine/thorough/Tuning.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace tamsel::thorough
{
namespace
{
constexpr double pi = 3.14159265358979323846;
} // namespace

// Levinson-Durbin recursion, raising the order by one each round. Leaving the correction aside, r
// = {1, 0.5, 0.25} gives k = -0.5 and an error of 0.75, then k = 0, so c = {1, -0.5, 0}. The work
// space previous needs room for order values.
void levinson (const double* r, int order, double* c, double* previous) noexcept
{
    std::fill (c, c + order + 1, 0.0);
    c[0] = 1.0;
    double error = r[0] * (1.0 + whiteNoiseCorrection);
    // Silence leaves the filter at {1, 0, ...}, which passes the signal through as its own error.
    if (! (error > 0.0))
        return;
    for (int i = 1; i <= order; ++i)
    {
        double acc = r[i];
        for (int j = 1; j < i; ++j)
            acc += c[j] * r[i - j];
        const double k = -acc / error;
        // The update reads the old coefficients from both ends, so it needs a copy: in place,
        // later steps would read values already changed.
        std::copy (c, c + i, previous);
        for (int j = 1; j < i; ++j)
            c[j] = previous[j] + k * previous[i - j];
        c[i] = k;
        error *= 1.0 - k * k;
        if (! (error > 0.0))
            break;
    }
}

void WindowedAutocorrelation::prepare (int longestLength)
{
    window.assign (static_cast<size_t> (longestLength), 0.0f);
    windowed.assign (static_cast<size_t> (longestLength), 0.0f);
    windowLength = 0;
}

// Adds to r instead of setting it, so the caller clears r first and may sum several stretches. The
// window is recomputed only when the length changes, and length may not exceed the prepared one.
void WindowedAutocorrelation::add (const float* x, int length, int order, double* r) noexcept
{
    if (windowLength != length)
    {
        windowLength = length;
        for (int i = 0; i < length; ++i)
            window[static_cast<size_t> (i)] = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * pi * (i + 0.5) / length));
    }
    for (int i = 0; i < length; ++i)
        windowed[static_cast<size_t> (i)] = x[i] * window[static_cast<size_t> (i)];

    // Each lag sums in eight lanes, then across them.
    using dsp::Lanes;
    constexpr int lanes = dsp::laneCount;
    const float* w = windowed.data();
    for (int lag = 0; lag <= order; ++lag)
    {
        Lanes sum = {};
        int i = lag;
        // Starting at the lag keeps i - lag from going below zero. With length 20 and lag 3, the
        // lanes take 3 to 18 and the loop after them takes 19.
        for (; i + lanes <= length; i += lanes)
        {
            Lanes a, b;
            std::memcpy (&a, w + i, sizeof (Lanes));
            std::memcpy (&b, w + i - lag, sizeof (Lanes));
            sum += a * b;
        }
        float acc = ((sum[0] + sum[4]) + (sum[1] + sum[5])) + ((sum[2] + sum[6]) + (sum[3] + sum[7]));
        for (; i < length; ++i)
            acc += w[i] * w[i - lag];
        r[lag] += acc;
    }
}

void MedianScale::prepare (int longestCount)
{
    inBin.assign (static_cast<size_t> (longestCount), 0u);
}

// Needs at least one value, or the bin search would find no end, and no sign bits, which would
// index past the 256 bins. For an even count the upper middle value is taken: of four, the third
// smallest.
float MedianScale::of (const float* values, int count) noexcept
{
    // The magnitudes are not negative, so their bit patterns sort as they do: a histogram
    // of their exponents finds the octave that holds the median, a histogram of the next
    // eight bits of the values in it the 256th of the octave that does, and only the values
    // in that are ordered. Each pass takes every value without a branch: whether a value
    // lies in the median's octave is as good as random.
    constexpr int coarseShift = 23, fineShift = 15;
    std::array<uint32_t, 256> coarse {}, fine {};
    const auto bitsOf = [values] (int i) {
        uint32_t bits;
        std::memcpy (&bits, values + i, sizeof bits);
        return bits;
    };
    const auto binHolding = [] (const std::array<uint32_t, 256>& histogram, uint32_t rank, uint32_t& below) {
        uint32_t bin = 0;
        while (below + histogram[bin] <= rank)
            below += histogram[bin++];
        return bin;
    };
    for (int i = 0; i < count; ++i)
        ++coarse[bitsOf (i) >> coarseShift];
    const uint32_t rank = static_cast<uint32_t> (count / 2);
    uint32_t below = 0;
    const uint32_t octave = binHolding (coarse, rank, below);
    for (int i = 0; i < count; ++i)
        fine[(bitsOf (i) >> fineShift) & 0xffu] += bitsOf (i) >> coarseShift == octave ? 1u : 0u;
    // The count in below carries on from the octaves, so it ends as the number of values under
    // this bin. For 1, 1.5, 3, 5, 9 the rank is 2, two values lie below the octave of 3, and index
    // 0 within the bin is the median.
    const uint32_t part = (octave << 8) | binHolding (fine, rank, below);

    size_t held = 0;
    for (int i = 0; i < count; ++i)
    {
        // Written every time but kept only if held moves on; otherwise the next value overwrites
        // it.
        inBin[held] = bitsOf (i);
        held += bitsOf (i) >> fineShift == part ? 1u : 0u;
    }
    const auto middle = inBin.begin() + static_cast<long> (rank - below);
    std::nth_element (inBin.begin(), middle, inBin.begin() + static_cast<long> (held));
    float median;
    std::memcpy (&median, &*middle, sizeof median);
    return std::max (median, lowestScale);
}

// Reads order samples before x and order samples after its last one, so both must exist. With the
// filter {1, -0.5} and the samples 4, 2, 1, the middle one has a forward error of 0 and a backward
// error of 1.5.
void predictionErrors (const float* x, int length, const float* filter, int order, float* forward, float* backward) noexcept
{
    std::fill (forward, forward + length, 0.0f);
    std::fill (backward, backward + length, 0.0f);
    for (int k = 0; k <= order; ++k)
    {
        const float ck = filter[k];
        const float* past = x - k;
        const float* future = x + k;
        for (int n = 0; n < length; ++n)
        {
            forward[n] += ck * past[n];
            backward[n] += ck * future[n];
        }
    }
    // Magnitudes are taken only once the sums are complete, since the terms must be able to
    // cancel.
    for (int n = 0; n < length; ++n)
    {
        forward[n] = std::abs (forward[n]);
        backward[n] = std::abs (backward[n]);
    }
}

} // namespace tamsel::thorough
