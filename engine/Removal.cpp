#include "engine/Removal.h"

#include "dsp/BlackmanWindow.h"

#include <cmath>

namespace tamsel
{

namespace
{
// out[k] = the largest of x[k - half .. k + half], the window clipped to 0 .. count - 1, for
// k = from .. count - 1; x must hold values from from - half (or 0) on. Where the window
// is whole, maxima over runs of doubling length (1, 2, 4, ...) are built in place in out,
// and the two runs of the longest such length that cover the window from either end are
// combined: a few operations per position instead of one per window sample, and exactly
// the same value.
void movingMaximum (const float* x, float* out, int from, int count, int half) noexcept
{
    const int window = 2 * half + 1;
    const auto clipped = [&] (int k) { return *std::max_element (x + std::max (0, k - half), x + std::min (k + half, count - 1) + 1); };
    const int wholeFrom = std::max (from, half), wholeTo = count - half; // whole windows: k < wholeTo
    if (wholeFrom < wholeTo)
    {
        const int first = wholeFrom - half;
        std::copy (x + first, x + count, out + first);
        int run = 1;
        for (; 2 * run <= window; run *= 2)
            for (int i = first; i + 2 * run <= count; ++i) // out[i] = max x[i .. i + 2 run - 1]
                out[i] = std::max (out[i], out[i + run]);
        // The window of k starts at i = k - half; combined in place at i, then moved to k.
        const int other = window - run; // the second run starts this far after the first
        for (int i = first; i < wholeTo - half; ++i)
            out[i] = std::max (out[i], out[i + other]);
        std::copy_backward (out + first, out + wholeTo - half, out + wholeTo);
    }
    // Clipped windows at either end, from x itself.
    for (int k = from; k < std::min (wholeFrom, count); ++k)
        out[k] = clipped (k);
    for (int k = std::max (from, wholeTo); k < count; ++k)
        out[k] = clipped (k);
}

// out[k] = the mean of x[k - half .. k + half], the window clipped to 0 .. count - 1, for
// k = from .. count - 1, its values added in order from the window's first. Where the
// window is whole, the sums are built one window offset at a time across all positions,
// a loop the compiler vectorises; each position's additions keep the same order.
void movingMean (const float* x, float* out, int from, int count, int half) noexcept
{
    const auto clipped = [&] (int k) {
        const int first = std::max (0, k - half), last = std::min (k + half, count - 1);
        float sum = 0.0f;
        for (int i = first; i <= last; ++i)
            sum += x[i];
        return sum / static_cast<float> (last - first + 1);
    };
    const int wholeFrom = std::max (from, half), wholeTo = count - half; // whole windows: k < wholeTo
    if (wholeFrom < wholeTo)
    {
        std::fill (out + wholeFrom, out + wholeTo, 0.0f);
        for (int offset = -half; offset <= half; ++offset)
            for (int k = wholeFrom; k < wholeTo; ++k)
                out[k] += x[k + offset];
        const float window = static_cast<float> (2 * half + 1);
        for (int k = wholeFrom; k < wholeTo; ++k)
            out[k] /= window;
    }
    for (int k = from; k < std::min (wholeFrom, count); ++k)
        out[k] = clipped (k);
    for (int k = std::max (from, wholeTo); k < count; ++k)
        out[k] = clipped (k);
}

// Root mean square over the positions from (clamped to 0) up to, not including, to and over
// the view's channels; 0 for an empty range.
double rmsOver (long long from, long long to, const BandSplit::Rings::View& v) noexcept
{
    from = std::max (0LL, from);
    if (to <= from)
        return 0.0;
    // Four running sums, sample j in sum j mod 4 of its run, so the additions overlap.
    constexpr int sums = 4;
    double sum[sums] {};
    const auto addSquares = [&sum] (int count, auto&& sample) {
        int j = 0;
        for (; j + sums <= count; j += sums)
            for (int k = 0; k < sums; ++k)
            {
                const double x = sample (j + k);
                sum[k] += x * x;
            }
        for (; j < count; ++j)
        {
            const double x = sample (j);
            sum[0] += x * x;
        }
    };
    for (int c = 0; c < v.channels; ++c)
        v.eachRun (c, from, to, [&addSquares] (const float* u, const float* l, int count, long long) {
            if (l != nullptr)
                addSquares (count, [u, l] (int j) { return u[j] - l[j]; });
            else
                addSquares (count, [u] (int j) { return u[j]; });
        });
    const double total = (sum[0] + sum[1]) + (sum[2] + sum[3]);
    return std::sqrt (total / (static_cast<double> (v.channels) * static_cast<double> (to - from)));
}

BandSplit::Rings::View viewOf (const BandSplit::Rings& rings, Removal::Band band) noexcept
{
    switch (band)
    {
        case Removal::band4500To6000Hz:
            return rings.between (BandSplit::above4500Hz, BandSplit::above6000Hz);
        case Removal::bandAbove6000Hz:
            return rings.above (BandSplit::above6000Hz);
        case Removal::band2800To4500Hz:
            break;
    }
    return rings.between (BandSplit::above2800Hz, BandSplit::above4500Hz);
}

BandSplit::Rings::View viewOf (const BandSplit::Rings& rings, Removal::CrestBand band) noexcept
{
    return band == Removal::crestAbove6000Hz ? rings.above (BandSplit::above6000Hz)
                                             : rings.between (BandSplit::above2800Hz, BandSplit::above6000Hz);
}
} // namespace

float Removal::sharpnessOf (float crest) noexcept
{
    return std::clamp ((crest - Tuning::softCrest) / Tuning::crestRange, 0.0f, 1.0f);
}

void Removal::reset (const Timing& timing) noexcept
{
    // Only the part of each gain ring the rate uses is ever read.
    for (auto& gain : gains)
        std::fill_n (gain, timing.ringSize, 0.0f);
}

float Removal::crestOf (const Timing& timing, const BandSplit::Rings& rings, long long first, long long last, CrestBand band) noexcept
{
    const long long start = regionStart (timing, first), end = regionEnd (timing, last);
    const auto v = viewOf (rings, band);

    float peak = 0.0f;
    for (int c = 0; c < v.channels; ++c)
        v.eachRun (c, start, end + 1, [&peak] (const float* u, const float* l, int count, long long) {
            for (int j = 0; j < count; ++j)
                peak = std::max (peak, std::abs (l != nullptr ? u[j] - l[j] : u[j]));
        });

    const double background = rmsOver (start - timing.levelBeforeStart, start - timing.levelGap, v);
    return peak / static_cast<float> (std::max (background, Tuning::backgroundFloor));
}

float Removal::sharpCrestOf (const Timing& timing, const BandSplit::Rings& rings, long long first, long long last) noexcept
{
    return std::max (crestOf (timing, rings, first, last, crestAbove6000Hz), crestOf (timing, rings, first, last, crest2800To6000Hz));
}

bool Removal::spanOf (const Timing& timing, long long first, long long last, float level, long long n, Span& span) noexcept
{
    if (! (level > 0.0f))
        return false;

    span.start = regionStart (timing, first);
    span.end = regionEnd (timing, last);
    span.first = span.start - timing.fade;
    const long long count = span.end + timing.fade - span.first + 1;
    if (count < Tuning::minSpan || count > timing.spanLimit)
        return false;

    // Samples up to n - latency have been output already and are left as they were; only
    // the curve values that reach later samples are computed.
    const long long live = std::max (0LL, n - timing.lookAhead + 1 - span.first);
    if (live >= count)
        return false;
    span.count = static_cast<int> (count);
    span.live = static_cast<int> (live);

    // The level window after the region counts once the band split has reached its end.
    span.afterInReach = span.end + timing.levelAfterEnd <= n - timing.filterDelay;
    span.readFrom = span.start - timing.levelBeforeStart;
    span.readTo = std::max (span.first + count, span.afterInReach ? span.end + timing.levelAfterEnd : 0LL);
    return true;
}

ClickLog::Stretch Removal::repair (const Timing& timing, const BandSplit::Rings& rings, Band band, const Span& span, float level,
                                   float crest, float sensitivity) noexcept
{
    const int count = span.count, live = span.live;

    // Ceiling from the band's level around the click, lower for sharper clicks.
    const auto v = viewOf (rings, band);
    double reference = rmsOver (span.start - timing.levelBeforeStart, span.start - timing.levelGap, v);
    if (span.afterInReach)
        reference = std::max (reference, rmsOver (span.end + timing.levelGap, span.end + timing.levelAfterEnd, v));
    const double sharpness = sharpnessOf (crest);
    const double factor = Tuning::softCeiling[band] + (Tuning::sharpCeiling[band] - Tuning::softCeiling[band]) * sharpness;
    const float ceiling = static_cast<float> (std::max (Tuning::lowestCeiling, reference * factor));

    // Raw curve: the fraction of the band that brings its peak over the channels down to
    // the ceiling (the peaks gathered in `widened` first).
    float* const raw = rawCurve;
    const int rawFrom = std::max (0, live - timing.smooth - timing.widen);
    float* const peak = widened + rawFrom;
    std::fill (peak, widened + count, 0.0f);
    for (int c = 0; c < v.channels; ++c)
        v.eachRun (c, span.first + rawFrom, span.first + count, [peak] (const float* u, const float* l, int n, long long at) {
            for (int j = 0; j < n; ++j)
                peak[at + j] = std::max (peak[at + j], std::abs (l != nullptr ? u[j] - l[j] : u[j]));
        });
    for (int j = rawFrom; j < count; ++j)
        raw[j] = ceiling < widened[j] ? 1.0f - ceiling / widened[j] : 0.0f;

    // Widening (moving maximum), then smoothing (moving mean) back into the raw curve.
    movingMaximum (raw, widened, std::max (0, live - timing.smooth), count, timing.widen);
    movingMean (widened, raw, live, count, timing.smooth);

    // Write with raised-cosine fades, keeping the larger gain of overlapping repairs.
    const float strength = level * (Tuning::baseStrength + Tuning::sensitivityStrength * sensitivity);
    const float piF = static_cast<float> (dsp::pi);
    ClickLog::Stretch removed;
    for (int j = live; j < count; ++j)
    {
        const long long i = span.first + j;
        float shape = 1.0f;
        if (i < span.start)
            shape = 0.5f - 0.5f * std::cos (piF * static_cast<float> (j) / static_cast<float> (timing.fade));
        else if (i > span.end)
            shape = 0.5f + 0.5f * std::cos (piF * static_cast<float> (i - span.end) / static_cast<float> (timing.fade));
        const float removal = shape * strength * raw[j];
        if (removal > 0.0f)
            removed.join ({ i, i });
        float& gain = gains[band][i & timing.ringMask];
        gain = std::max (gain, removal);
    }
    return removed;
}

} // namespace tamsel
