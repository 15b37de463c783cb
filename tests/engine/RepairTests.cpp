// The repair arithmetic on hand-made band fixtures at 48 kHz, where the expected removal
// curve can be worked out: an event of frame 100 has region start S = 4762 and end
// E = 4925 (hop 48, margins 14 and 29), fades of 19 samples, so the span runs from
// A = 4743 to Z = 4944; the widening reaches 10 samples, the smoothing 5.

#include "EngineRig.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace
{
constexpr double fs = 48000.0;
constexpr long long frame = 100;
constexpr long long S = 4762, E = 4925, A = 4743, Z = 4944;
constexpr int fadeLength = 19, widen = 10, smooth = 5;
constexpr long long beforeFrom = S - 672, beforeTo = S - 96; // level window before the region
constexpr long long afterFrom = E + 96, afterTo = E + 480;   // level window after it
constexpr long long nothingOutputYet = 5000;                 // n - 1152 lies before A

using tamsel::BandSplit;
using tamsel::Removal;

// One channel's band rings, written by hand, and a removal working on them with the engine
// at input position n.
struct Fixture
{
    tamsel::Timing timing;
    std::vector<float> input, bands[BandSplit::numRings];
    std::unique_ptr<Removal> removal = std::make_unique<Removal>(); // its rings are large
    float sensitivity;
    long long n;

    explicit Fixture (float s, long long position = nothingOutputYet) : sensitivity (s), n (position)
    {
        timing.prepare (fs);
        input.assign (static_cast<size_t> (timing.ringSize), 0.0f);
        for (auto& band : bands)
            band.assign (static_cast<size_t> (timing.ringSize), 0.0f);
    }

    BandSplit::Rings rings() const
    {
        BandSplit::Rings r {};
        r.input[0] = input.data();
        for (int b = 0; b < BandSplit::numRings; ++b)
            r.band[0][b] = bands[b].data();
        r.channels = 1;
        r.mask = timing.ringMask;
        return r;
    }

    // Writes v into the band rings so that only repair band `band` carries it
    // (4500 to 6000 Hz: H0 - H1; above 6000 Hz: H1; 2800 to 4500 Hz: H2 - H0); one of the
    // two crest bands then sees it as well.
    void put (Removal::Band band, long long i, float v)
    {
        const auto at = static_cast<size_t> (i & timing.ringMask);
        bands[BandSplit::above4500Hz][at] = band == Removal::band2800To4500Hz ? 0.0f : v;
        bands[BandSplit::above6000Hz][at] = band == Removal::bandAbove6000Hz ? v : 0.0f;
        bands[BandSplit::above2800Hz][at] = v;
    }

    void fill (Removal::Band band, long long from, long long to, float v)
    {
        for (long long i = from; i < to; ++i)
            put (band, i, (i % 2 == 0) ? v : -v); // alternating sign: RMS v
    }

    // The repair of the event of frames `frame` .. last, as the engine runs it.
    void repair (Removal::Band band, float level, long long last = frame)
    {
        Removal::Span span;
        if (Removal::spanOf (timing, frame, last, level, n, span))
            removal->repair (timing, rings(), band, span, level, Removal::sharpCrestOf (timing, rings(), frame, last), sensitivity);
    }

    float gain (Removal::Band band, long long i) const { return removal->gain (timing, band, i); }
};

// Fraction of the widened-then-smoothed curve at distance d from a single raised sample.
float spreadOfSpike (long long d)
{
    int inside = 0;
    for (long long k = d - smooth; k <= d + smooth; ++k)
        inside += std::abs (k) <= widen;
    return static_cast<float> (inside) / (2 * smooth + 1);
}

float fadeShape (long long i)
{
    if (i < S)
        return 0.5f - 0.5f * std::cos (static_cast<float> (pi) * static_cast<float> (i - A) / fadeLength);
    if (i > E)
        return 0.5f + 0.5f * std::cos (static_cast<float> (pi) * static_cast<float> (i - E) / fadeLength);
    return 1.0f;
}
} // namespace

struct CeilingCase
{
    Removal::Band band;
    float crest;            // spike over the level before the click
    float afterLevel;       // 0: no after window in reach
    float expectedFraction; // 1 - ceiling / spike
};

class CeilingTest : public ::testing::TestWithParam<CeilingCase>
{
};

// The ceiling is the level before (or, when in reach, after) the click times a factor that
// falls from the soft to the sharp value with the crest; only what rises above it is
// removed, widened by 10 samples, smoothed over 11 and scaled by level x (0.6 + 0.4 s).
TEST_P (CeilingTest, RemovesOnlyWhatRisesAboveTheCeiling)
{
    const auto c = GetParam();
    constexpr float before = 0.01f;
    constexpr long long spikeAt = S + 50;
    Fixture fx (0.5f, c.afterLevel > 0.0f ? 5600 : nothingOutputYet);
    fx.fill (c.band, beforeFrom, beforeTo, before);
    fx.fill (c.band, afterFrom, afterTo, c.afterLevel);
    fx.put (c.band, spikeAt, c.crest * before);

    EXPECT_NEAR (Removal::sharpCrestOf (fx.timing, fx.rings(), frame, frame), c.crest, 1e-3f * c.crest);
    fx.repair (c.band, 1.0f);

    const float strength = 0.6f + 0.4f * 0.5f;
    for (long long i = A - 50; i <= Z + 50; ++i)
    {
        const long long d = i - spikeAt;
        const float expected = std::abs (d) <= widen + smooth ? strength * c.expectedFraction * spreadOfSpike (d) : 0.0f;
        ASSERT_NEAR (fx.gain (c.band, i), expected, 1e-5f) << "sample " << i;
        for (const auto other : { Removal::band4500To6000Hz, Removal::bandAbove6000Hz, Removal::band2800To4500Hz })
            if (other != c.band)
            {
                ASSERT_EQ (fx.gain (other, i), 0.0f);
            }
    }
}

INSTANTIATE_TEST_SUITE_P (
    SoftSharpAndAfter, CeilingTest,
    ::testing::Values (CeilingCase { Removal::band4500To6000Hz, 50.0f, 0.0f, 1.0f - 1.2f * 0.01f / 0.5f }, // sharp: factor 1.2
                       CeilingCase { Removal::bandAbove6000Hz, 5.0f, 0.0f, 1.0f - 2.0f * 0.01f / 0.05f },  // soft: factor 2.0
                       CeilingCase { Removal::band2800To4500Hz, 8.0f, 0.0f, 1.0f - 3.0f * 0.01f / 0.08f }, // halfway: 4.0 to 2.0
                       CeilingCase { Removal::bandAbove6000Hz, 10.0f, 0.02f, 1.0f - 1.2f * 0.02f / 0.1f }, // louder after: it sets the level
                       CeilingCase { Removal::bandAbove6000Hz, 1.5f, 0.0f, 0.0f }));                       // below the ceiling: untouched

// After digital silence the ceiling is 1e-6 and nearly the whole band goes, with
// raised-cosine fades over the margins; the strength scales with the sensitivity.
TEST (Repair, ClickAfterSilenceFadesInAndOut)
{
    for (const float sensitivity : { 1.0f, 0.1f })
    {
        Fixture fx (sensitivity);
        fx.fill (Removal::bandAbove6000Hz, A, Z + 1, 0.3f);
        fx.repair (Removal::bandAbove6000Hz, 1.0f);
        const float strength = 0.6f + 0.4f * sensitivity;
        for (long long i = A - 20; i <= Z + 20; ++i)
        {
            const float expected = i < A || i > Z ? 0.0f : strength * (1.0f - 1e-6f / 0.3f) * fadeShape (i);
            ASSERT_NEAR (fx.gain (Removal::bandAbove6000Hz, i), expected, 1e-6f) << "sample " << i << " sensitivity " << sensitivity;
        }
        EXPECT_NEAR (fx.gain (Removal::bandAbove6000Hz, S + 10), sensitivity == 1.0f ? 1.0f : 0.64f, 1e-5f);
    }
}

// Samples at or before n - 1152 have been played: their gains stay as an earlier repair
// left them. Repairs merge by maximum, so overlapping ones never weaken each other.
TEST (Repair, LeavesPlayedSamplesAloneAndKeepsTheLargerGain)
{
    constexpr long long lastPlayed = A + 10;
    constexpr float earlier = 0.25f;
    Fixture fx (1.0f);
    fx.fill (Removal::bandAbove6000Hz, A, Z + 1, 0.3f);
    fx.repair (Removal::bandAbove6000Hz, earlier);

    fx.n = lastPlayed + latency;
    fx.repair (Removal::bandAbove6000Hz, 0.5f);
    fx.repair (Removal::bandAbove6000Hz, 1.0f);
    fx.repair (Removal::bandAbove6000Hz, 0.3f);

    for (long long i = A; i <= Z; ++i)
    {
        const float curve = (1.0f - 1e-6f / 0.3f) * fadeShape (i);
        const float expected = i <= lastPlayed ? earlier * curve : curve;
        ASSERT_NEAR (fx.gain (Removal::bandAbove6000Hz, i), expected, 1e-6f) << "sample " << i;
    }
}

// Nothing is written for a non-positive level or a span longer than 3072 samples
// (48 x frames + 154 samples here: 61 frames are too many, 60 are not).
TEST (Repair, DropsEmptyLevelsAndOverlongSpans)
{
    struct Case
    {
        long long last;
        float level;
        bool writes;
    };
    for (const auto c : { Case { frame, 0.0f, false }, Case { frame, -1.0f, false },
                          Case { frame + 59, 1.0f, true }, Case { frame + 60, 1.0f, false } })
    {
        Fixture fx (1.0f);
        fx.fill (Removal::band4500To6000Hz, A, A + 3300, 0.3f);
        fx.repair (Removal::band4500To6000Hz, c.level, c.last);
        EXPECT_EQ (fx.gain (Removal::band4500To6000Hz, S + 100) > 0.0f, c.writes) << "last " << c.last << " level " << c.level;
    }
}

// A click that both detectors report, or two reports within 15 ms, counts once, and its
// stretch takes in the samples the later reports changed.
TEST (ClickCount, CountsOnceWithin15Milliseconds)
{
    tamsel::Timing timing;
    timing.prepare (fs);
    tamsel::ClickLog log;
    int total = 0;
    const auto changedBy = [&] (long long first) { return tamsel::ClickLog::Stretch { first * timing.hop, first * timing.hop + 10 }; };
    const auto report = [&] (long long first) { log.report (Removal::regionStart (timing, first), first * timing.hop, changedBy (first), fs, total); };
    report (100);
    report (100); // the same click from the second detector
    report (115); // 720 samples later: not more than 15 ms
    report (131); // 768 samples after the previous report
    EXPECT_EQ (total, 2);
    EXPECT_EQ (log.onset (0, total), 100 * 48);
    EXPECT_EQ (log.onset (1, total), 131 * 48);
    EXPECT_EQ (log.onset (2, total), -1);
    EXPECT_EQ (log.onset (-1, total), -1);
    EXPECT_EQ (log.stretch (0, total).first, 100 * 48);
    EXPECT_EQ (log.stretch (0, total).last, 115 * 48 + 10);
    EXPECT_EQ (log.stretch (1, total).first, 131 * 48);
    EXPECT_EQ (log.stretch (1, total).last, 131 * 48 + 10);
    EXPECT_EQ (log.stretch (2, total).first, -1);
}
