#pragma once

#include "engine/BandSplit.h"
#include "engine/ClickLog.h"
#include "engine/Timing.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tamsel
{

// The removal of accepted clicks. A repair turns an event (frames first .. last) into a
// region of samples and a removal curve for one band: a ceiling a few times above the
// band's level around the click, lower for sharper clicks, and the fraction of the band that
// brings its peak (over the channels) down to the ceiling at each sample, widened, smoothed
// and faded in and out. The curve goes into the band's gain ring, keeping the larger gain
// where repairs overlap. As each sample is output, the gains set for it take those fractions
// of the bands off the delayed input, and are cleared.
class Removal
{
public:
    // The repaired bands, each with its own gain ring.
    enum Band
    {
        band4500To6000Hz,
        bandAbove6000Hz,
        band2800To4500Hz
    };
    static constexpr int numBands = 3;

    // The bands whose crest is measured.
    enum CrestBand
    {
        crestAbove6000Hz,
        crest2800To6000Hz
    };

    struct Tuning
    {
        // Ceiling factors per Band: for a soft click (crest at or below softCrest) and a sharp
        // one (crest at or above softCrest + crestRange), and in between by its sharpness.
        static constexpr double softCeiling[numBands] = { 3.5, 2.0, 4.0 };
        static constexpr double sharpCeiling[numBands] = { 1.2, 1.2, 2.0 };
        static constexpr float softCrest = 6.5f, crestRange = 3.0f;
        static constexpr double lowestCeiling = 1e-6;
        static constexpr double backgroundFloor = 1e-9; // the crest's level before a burst, at least
        static constexpr long long minSpan = 8; // samples; the longest is Timing::spanLimit
        // A repair of level 1 removes the curve times 0.6 + 0.4 s (s the sensitivity).
        static constexpr float baseStrength = 0.6f, sensitivityStrength = 0.4f;
    };

    // 0 for a crest at or below softCrest, rising to 1 at softCrest + crestRange.
    static float sharpnessOf (float crest) noexcept;

    // The region of an event: from half a frame and the pre margin before its first frame to
    // the post margin after the frame that follows its last one. A repair's span adds the
    // fades at both ends.
    static long long regionStart (const Timing& t, long long first) noexcept { return first * t.hop - t.hop / 2 - t.preMargin; }
    static long long regionEnd (const Timing& t, long long last) noexcept { return (last + 2) * t.hop + t.postMargin; }

    // The burst's sample peak over the region (channels included) over the root mean square
    // of the band before it.
    static float crestOf (const Timing&, const BandSplit::Rings&, long long first, long long last, CrestBand) noexcept;
    // The larger crest of the two bands: how sharp the click is.
    static float sharpCrestOf (const Timing&, const BandSplit::Rings&, long long first, long long last) noexcept;

    // The samples a repair of an event would write and read, worked out before any band is
    // read, so that the bands it needs can be split first.
    struct Span
    {
        long long start, end; // the region
        long long first; // the span's first sample: start - fade
        int count; // samples in the span
        int live; // the first span index not yet output
        bool afterInReach; // the level window after the region is complete
        long long readFrom, readTo; // the band positions the repair reads
    };
    // False when the repair would write nothing: a level of 0 or less, a span too short or
    // too long, or one wholly output already (n is the newest input position).
    static bool spanOf (const Timing&, long long first, long long last, float level, long long n, Span&) noexcept;

    // Writes the removal curve of one band over a span, scaled by level (0..1) and the
    // sensitivity; crest is the event's sharpCrestOf. Returns the samples it gave a removal
    // (the outermost with a gain above 0).
    ClickLog::Stretch repair (const Timing&, const BandSplit::Rings&, Band, const Span&, float level, float crest,
                              float sensitivity) noexcept;

    void reset (const Timing&) noexcept;

    // The output of input position p (the per-frame entry), or of the `count` positions from
    // p0 on (the block entry, where p0 may lie before 0: silence there): dry is the input,
    // out the input with the gains' fractions of the bands taken off.
    void mixFrame (const Timing&, const BandSplit&, int channels, long long p, float* out, float* dry) noexcept;
    void mixRun (const Timing&, const BandSplit&, int channels, long long p0, float* const* out, float* const* dry, int count) noexcept;

    // The gain set for band b at input position i, while its slot is not yet output.
    float gain (const Timing& t, Band b, long long i) const noexcept { return gains[b][i & t.ringMask]; }

private:
    // The nested fractions of the bands at ring index i: removing a lower band removes at
    // least as much of every band above it.
    struct Fractions
    {
        float g0, g1, g2; // by Band
    };
    Fractions fractionsAt (int i) const noexcept;
    static float repairedAt (const BandSplit&, int channel, int i, const Fractions&) noexcept;
    void consumeGains (int i) noexcept;
    bool gainsClearOver (int first, int count) const noexcept;

    float gains[numBands][Timing::maxRingSize] = {};
    float rawCurve[Timing::maxSpan] = {}, widened[Timing::maxSpan] = {};
};

inline Removal::Fractions Removal::fractionsAt (int i) const noexcept
{
    const float g2 = gains[band2800To4500Hz][i];
    const float g0 = std::max (gains[band4500To6000Hz][i], g2);
    const float g1 = std::max (gains[bandAbove6000Hz][i], g0);
    return { g0, g1, g2 };
}

inline float Removal::repairedAt (const BandSplit& split, int channel, int i, const Fractions& r) noexcept
{
    const float x = split.inputRing (channel)[i];
    const float H0 = split.bandRing (channel, BandSplit::above4500Hz)[i];
    const float H1 = split.bandRing (channel, BandSplit::above6000Hz)[i];
    const float H2 = split.bandRing (channel, BandSplit::above2800Hz)[i];
    // Each removal is applied only where its gain is non-zero: 0 times a non-finite band
    // value is not 0, and one bad input sample would otherwise reach the output for the
    // whole filter span.
    float y = x;
    if (r.g2 != 0.0f)
        y -= r.g2 * (H2 - H0);
    if (r.g0 != 0.0f)
        y -= r.g0 * (H0 - H1);
    if (r.g1 != 0.0f)
        y -= r.g1 * H1;
    return y;
}

// Each gain slot is used once and is clean when the ring comes round again.
inline void Removal::consumeGains (int i) noexcept
{
    for (auto& ring : gains)
        ring[i] = 0.0f;
}

// True when all the gain rings hold +0 over the run: any other bit pattern sends the run
// through the per-sample removal, which gives the same result for a zero of either sign.
inline bool Removal::gainsClearOver (int first, int count) const noexcept
{
    std::uint32_t bits = 0;
    for (int i = first; i < first + count; ++i)
        for (const auto& ring : gains)
        {
            std::uint32_t b;
            std::memcpy (&b, &ring[i], sizeof (b));
            bits |= b;
        }
    return bits == 0;
}

// The twin pieces of the two entries, side by side.

inline void Removal::mixFrame (const Timing& timing, const BandSplit& split, int channels, long long p, float* out, float* dry) noexcept
{
    const int i = static_cast<int> (p & timing.ringMask);
    const Fractions fractions = fractionsAt (i);
    for (int c = 0; c < channels; ++c)
    {
        dry[c] = split.inputRing (c)[i];
        out[c] = repairedAt (split, c, i, fractions);
    }
    consumeGains (i);
}

// In runs that do not cross the ring's end. Where no gain is set the repaired sample is the
// input sample itself, so such runs are copies; the gains are looked at in short runs, as a
// repair sets them over a few hundred samples.
inline void Removal::mixRun (const Timing& timing, const BandSplit& split, int channels, long long p0, float* const* out,
                             float* const* dry, int count) noexcept
{
    constexpr int gainRun = 32;
    for (int k = 0; k < count;)
    {
        const long long p = p0 + k;
        if (p < 0)
        {
            const int run = static_cast<int> (std::min (static_cast<long long> (count - k), -p));
            for (int c = 0; c < channels; ++c)
            {
                std::fill (out[c] + k, out[c] + k + run, 0.0f);
                std::fill (dry[c] + k, dry[c] + k + run, 0.0f);
            }
            k += run;
            continue;
        }
        const int first = static_cast<int> (p & timing.ringMask);
        const int run = std::min ({ count - k, timing.ringSize - first, gainRun });
        if (gainsClearOver (first, run))
            for (int c = 0; c < channels; ++c)
            {
                const float* const x = split.inputRing (c) + first;
                std::copy (x, x + run, dry[c] + k);
                std::copy (x, x + run, out[c] + k);
            }
        else
            for (int j = 0; j < run; ++j)
            {
                const int i = first + j;
                const Fractions fractions = fractionsAt (i);
                for (int c = 0; c < channels; ++c)
                {
                    dry[c][k + j] = split.inputRing (c)[i];
                    out[c][k + j] = repairedAt (split, c, i, fractions);
                }
                consumeGains (i);
            }
        k += run;
    }
}

} // namespace tamsel
