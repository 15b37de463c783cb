#include "StageRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

namespace
{
using Tap = family::IoStage::MeterTap;

juce::AudioBuffer<float> monoBlock (const std::vector<float>& samples)
{
    juce::AudioBuffer<float> b (1, static_cast<int> (samples.size()));
    for (size_t i = 0; i < samples.size(); ++i)
        b.setSample (0, static_cast<int> (i), samples[i]);
    return b;
}

// Full-scale sine at a quarter of the sample rate, sampled at 45, 135, 225, ... degrees:
// every sample is +-0.7071, the peaks fall halfway between samples.
juce::AudioBuffer<float> quarterRateSine (int n, int start)
{
    juce::AudioBuffer<float> b (2, n);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, static_cast<float> (std::sin (juce::MathConstants<double>::halfPi * (start + i) + juce::MathConstants<double>::pi / 4.0)));
    return b;
}

struct MeterRig : oatest::StageRig
{
    Tap& tap = stage.inTap;
};

// Entry i of the true-peak filter as it is described: a 127-point Blackman-windowed sinc
// at a quarter of the oversampled rate centred on entry 63, entry 127 zero, each of the
// four phases (entries i mod 4) divided by its own sum.
float describedCoefficient (int i)
{
    const auto windowedSinc = [] (int j) {
        if (j == 127)
            return 0.0f;
        constexpr double pi = juce::MathConstants<double>::pi;
        const double x = (j - 63) * 0.25 * pi;
        const double sinc = j == 63 ? 1.0 : std::sin (x) / x;
        const double window = 0.42 - 0.5 * std::cos (2.0 * pi * j / 126.0) + 0.08 * std::cos (4.0 * pi * j / 126.0);
        return static_cast<float> (window * sinc);
    };
    float phaseSum = 0.0f;
    for (int k = 0; k < 32; ++k)
        phaseSum += windowedSinc (4 * k + i % 4);
    return windowedSinc (i) / phaseSum;
}

// One channel of a meter tap written the plain way, sample by sample: a 32-entry history
// ring with all four 32-tap dot products, and the clip rule on every sample.
struct ReferenceChannel
{
    float history[family::TruePeak::taps] {};
    int pos = 0;
    int flatRun = 0;
    float peak = 0.0f;
    float sumSquares = 0.0f;
    bool clipped = false;

    void feed (float x, bool truePeak, const float* coeffs)
    {
        constexpr int taps = family::TruePeak::taps;
        constexpr int phases = family::TruePeak::phases;
        const float magnitude = std::abs (x);
        if (! std::isfinite (x))
        {
            clipped = true;
            x = 0.0f;
        }
        else if (magnitude > 1.0f)
        {
            clipped = true;
        }
        else if (magnitude >= 0.9995f)
        {
            clipped = clipped || flatRun >= 2;
            ++flatRun;
        }
        else
        {
            flatRun = 0;
        }

        float level = std::abs (x);
        if (truePeak)
        {
            pos = (pos + 1) % taps;
            history[pos] = x;
            for (int p = 0; p < phases; ++p)
            {
                float y = 0.0f;
                for (int k = 0; k < taps; ++k)
                    y += coeffs[phases * k + p] * history[(pos - k + taps) % taps];
                level = std::max (level, std::abs (y));
            }
        }
        peak = std::max (peak, level);
        sumSquares += x * x;
    }
};

// A stereo stream whose channels differ: quiet noise with sparse clicks, a burst that
// peaks between samples, runs flat at full scale, samples over it and non-finite ones.
std::vector<float> referenceStream (int length, int seed)
{
    juce::Random random (seed);
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        float v = 0.05f * (random.nextFloat() - 0.5f);
        if (random.nextInt (200) == 0)
            v = random.nextFloat() * 1.6f - 0.8f;
        x[(size_t) i] = v;
    }
    for (int i = 0; i < 64; ++i) // a full-scale sine at a quarter of the rate, off its peaks
        x[(size_t) (700 + i)] = std::sin (juce::MathConstants<float>::halfPi * (float) i + 0.785f);
    const int flat = 1000 + seed; // two, then four samples flat at full scale
    x[(size_t) flat] = x[(size_t) flat + 1] = 0.9996f;
    for (int i = 0; i < 4; ++i)
        x[(size_t) (flat + 10 + i)] = -1.0f;
    x[(size_t) (1300 + seed)] = 1.2f;
    x[(size_t) (1600 + seed)] = std::numeric_limits<float>::quiet_NaN();
    x[(size_t) (1900 + seed)] = -std::numeric_limits<float>::infinity();
    return x;
}
} // namespace

// The tap's block-wise feed (vector lanes, phase 3 as the delayed input, the clip rule only
// near full scale) against the plain loop, over block sizes around the lane group and the
// estimator's chunk, with the mode switched between blocks so that the history is kept
// only while true peak is on.
TEST (MeterTap, BlockFeedMatchesThePlainSampleLoop)
{
    constexpr int length = 4096;
    const std::vector<float> stream[2] = { referenceStream (length, 0), referenceStream (length, 7) };
    const int blockSizes[] = { 1, 5, 16, 17, 31, 64, 255, 256, 257, 300, 512, 700 };

    MeterRig rig;
    ReferenceChannel reference[2];
    const family::TruePeak filter;

    int start = 0;
    for (int b = 0; start < length; ++b)
    {
        const int n = std::min (blockSizes[b % std::size (blockSizes)], length - start);
        const bool truePeak = b % 5 != 3;
        rig.stage.truePeakMode = truePeak;

        juce::AudioBuffer<float> block (2, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                const float x = stream[c][(size_t) (start + i)];
                block.setSample (c, i, x);
                reference[c].feed (x, truePeak, filter.coeffs);
            }
        rig.stage.feedMeter (rig.tap, block);

        const auto r = rig.tap.read();
        EXPECT_EQ (r.clipped, reference[0].clipped || reference[1].clipped) << "block at " << start;
        for (int c = 0; c < 2; ++c)
        {
            // Sample peaks and sums keep their exact arithmetic; true-peak estimates may
            // differ by the rounding of the dot products' order of additions.
            EXPECT_NEAR (r.peak[c], reference[c].peak, truePeak ? 1e-5f : 0.0f) << "block at " << start << ", channel " << c;
            EXPECT_EQ (r.sumSquares[c], reference[c].sumSquares) << "block at " << start << ", channel " << c;
            reference[c].peak = reference[c].sumSquares = 0.0f;
            reference[c].clipped = false;
        }
        start += n;
    }
}

TEST (TruePeak, FindsThePeakBetweenSamplesOfAQuarterRateSine)
{
    MeterRig rig;
    rig.stage.truePeakMode = true;
    rig.stage.feedMeter (rig.tap, quarterRateSine (64, 0)); // fill the estimators' history
    rig.tap.read();

    rig.stage.feedMeter (rig.tap, quarterRateSine (256, 64));
    const auto truePeak = rig.tap.read();
    EXPECT_NEAR (truePeak.peak[0], 1.0f, 0.001f);
    EXPECT_NEAR (truePeak.peak[1], 1.0f, 0.001f);

    rig.stage.truePeakMode = false;
    rig.stage.feedMeter (rig.tap, quarterRateSine (256, 320));
    EXPECT_NEAR (rig.tap.read().peak[0], 0.70711f, 0.00001f);
}

TEST (TruePeak, EachPhaseHasUnityGainAndPhaseThreeIsTheDelayedInput)
{
    family::TruePeak estimator;
    for (int p = 0; p < family::TruePeak::phases; ++p)
    {
        float sum = 0.0f;
        for (int k = 0; k < family::TruePeak::taps; ++k)
            sum += estimator.coeffs[family::TruePeak::phases * k + p];
        EXPECT_NEAR (sum, 1.0f, 1e-6f) << "phase " << p;
    }
    // Phase 3 is a pure delay: its only tap is the centre (entry 63 = tap 15).
    for (int k = 0; k < family::TruePeak::taps; ++k)
    {
        const float expected = k == 15 ? 1.0f : 0.0f;
        EXPECT_NEAR (estimator.coeffs[4 * k + 3], expected, 1e-6f) << "tap " << k;
    }
}

// Phase 3 is the input 15 samples late: an impulse 15 samples before a block reads in full
// in that block; one 16 samples before reads only through the interpolating phases, at
// most through tap 16 of phase 0 (entry 64, a quarter sample past the centre: 0.899).
// Both for a block taken sixteen positions at a time and for a single sample.
TEST (TruePeak, PhaseThreeIsTheInputFifteenSamplesLater)
{
    const struct
    {
        int samplesBefore;
        float level;
    } cases[] = { { 15, 1.0f }, { 16, describedCoefficient (64) } };

    for (const int nextBlock : { 1, 16 })
        for (const auto& c : cases)
        {
            MeterRig rig;
            rig.stage.truePeakMode = true;
            std::vector<float> impulse (16, 0.0f);
            impulse[(size_t) (16 - c.samplesBefore)] = 1.0f;
            rig.stage.feedMeter (rig.tap, monoBlock (impulse));
            rig.tap.read();

            rig.stage.feedMeter (rig.tap, monoBlock (std::vector<float> ((size_t) nextBlock, 0.0f)));
            EXPECT_NEAR (rig.tap.read().peak[0], c.level, 1e-6f) << c.samplesBefore << " samples before a block of " << nextBlock;
        }
}

TEST (MeterTap, ClipRule)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        std::vector<float> samples;
        bool clips;
    } cases[] = {
        { { 0.0f, 1.0f, 0.0f }, false }, // exactly full scale, once
        { { 0.0f, 1.01f, 0.0f }, true }, // over full scale at once
        { { -1.01f }, true },
        { { 0.9996f, 0.9996f }, false },          // two flat samples
        { { 0.9996f, -0.9996f, 0.9996f }, true }, // the third in a row
        { { 1.0f, 1.0f, 1.0f }, true },
        { { 0.9996f, 0.9996f, 0.5f, 0.9996f, 0.9996f }, false }, // the run restarts
        { { 0.9994f, 0.9994f, 0.9994f, 0.9994f }, false },       // below the flat threshold
        { { 0.1f, nan, 0.1f }, true },                           // non-finite counts as a clip
        { { -inf }, true },
    };

    for (const bool truePeak : { false, true })
        for (const auto& c : cases)
        {
            MeterRig rig;
            rig.stage.truePeakMode = truePeak;
            rig.stage.feedMeter (rig.tap, monoBlock (c.samples));
            EXPECT_EQ (rig.tap.read().clipped, c.clips) << "case starting " << c.samples.front() << ", true peak " << truePeak;
        }
}

TEST (MeterTap, FlatRunCarriesAcrossBlocks)
{
    MeterRig rig;
    rig.stage.feedMeter (rig.tap, monoBlock ({ 0.2f, 0.9999f, 0.9999f }));
    EXPECT_FALSE (rig.tap.read().clipped);
    rig.stage.feedMeter (rig.tap, monoBlock ({ 0.9999f }));
    EXPECT_TRUE (rig.tap.read().clipped);

    // A block below the flat threshold ends the run.
    for (const auto& samples : { std::vector<float> { 0.5f }, { 0.9999f, 0.9999f }, { 0.5f }, { 0.9999f } })
        rig.stage.feedMeter (rig.tap, monoBlock (samples));
    EXPECT_FALSE (rig.tap.read().clipped);
}

TEST (MeterTap, SingleFullScaleSampleReadsOneInBothModes)
{
    for (const bool truePeak : { false, true })
    {
        MeterRig rig;
        rig.stage.truePeakMode = truePeak;
        std::vector<float> impulse (64, 0.0f);
        impulse[10] = 1.0f;
        rig.stage.feedMeter (rig.tap, monoBlock (impulse));
        const auto r = rig.tap.read();
        EXPECT_FLOAT_EQ (r.peak[0], 1.0f) << truePeak;
        EXPECT_FALSE (r.clipped);
    }
}

TEST (MeterTap, ReadingEmptiesTheTap)
{
    MeterRig rig;
    juce::AudioBuffer<float> block (2, 4);
    const float left[] = { 0.5f, -0.25f, 0.0f, 1.5f };
    const float right[] = { 0.1f, 0.2f, -0.3f, 0.0f };
    block.copyFrom (0, 0, left, 4);
    block.copyFrom (1, 0, right, 4);
    rig.stage.feedMeter (rig.tap, block);
    rig.stage.feedMeter (rig.tap, block);

    const auto first = rig.tap.read();
    EXPECT_EQ (first.samples, 8);
    EXPECT_EQ (first.channels, 2);
    EXPECT_TRUE (first.clipped);
    EXPECT_FLOAT_EQ (first.peak[0], 1.5f);
    EXPECT_FLOAT_EQ (first.peak[1], 0.3f);
    EXPECT_FLOAT_EQ (first.sumSquares[0], 2.0f * (0.25f + 0.0625f + 2.25f));
    EXPECT_FLOAT_EQ (first.sumSquares[1], 2.0f * (0.01f + 0.04f + 0.09f));

    const auto second = rig.tap.read();
    EXPECT_EQ (second.samples, 0);
    EXPECT_FALSE (second.clipped);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (second.peak[c], 0.0f);
        EXPECT_EQ (second.sumSquares[c], 0.0f);
    }
}

TEST (MeterTap, MonoChangesOnlyChannelZero)
{
    MeterRig rig;
    rig.tap.peak[1] = 0.3f;
    rig.tap.sumSquares[1] = 2.0f;
    rig.stage.feedMeter (rig.tap, monoBlock ({ 0.5f, -0.5f }));

    EXPECT_EQ (rig.tap.channels, 1);
    const auto r = rig.tap.read();
    EXPECT_FLOAT_EQ (r.peak[0], 0.5f);
    EXPECT_FLOAT_EQ (r.sumSquares[0], 0.5f);
    EXPECT_EQ (r.peak[1], 0.3f);
    EXPECT_EQ (r.sumSquares[1], 2.0f);
}

TEST (MeterTap, BuffersWithoutChannelsOrSamples)
{
    MeterRig rig;
    rig.tap.peak[0] = 0.4f;

    rig.stage.feedMeter (rig.tap, juce::AudioBuffer<float> (0, 100));
    EXPECT_EQ (rig.tap.channels, 0);
    EXPECT_EQ (rig.tap.samples.load(), 100);

    rig.stage.feedMeter (rig.tap, juce::AudioBuffer<float> (2, 0));
    EXPECT_EQ (rig.tap.channels, 2);
    const auto r = rig.tap.read();
    EXPECT_EQ (r.samples, 100);
    EXPECT_EQ (r.peak[0], 0.4f);
    EXPECT_FALSE (r.clipped);
}

TEST (MeterTap, NonFiniteSamplesClipButLeaveNoNaNBehind)
{
    for (const bool truePeak : { false, true })
    {
        MeterRig rig;
        rig.stage.truePeakMode = truePeak;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        rig.stage.feedMeter (rig.tap, monoBlock ({ 0.25f, nan, inf, -inf, 0.5f }));

        const auto r = rig.tap.read();
        EXPECT_TRUE (r.clipped);
        EXPECT_TRUE (std::isfinite (r.peak[0]));
        EXPECT_FLOAT_EQ (r.sumSquares[0], 0.0625f + 0.25f);

        // The estimator's history holds no NaN: once it has turned over, a steady
        // level reads as itself.
        const std::vector<float> steady (40, 0.1f);
        rig.stage.feedMeter (rig.tap, monoBlock (steady));
        EXPECT_TRUE (std::isfinite (rig.tap.read().peak[0]));
        rig.stage.feedMeter (rig.tap, monoBlock (steady));
        const auto next = rig.tap.read();
        EXPECT_FALSE (next.clipped);
        EXPECT_NEAR (next.peak[0], 0.1f, 1e-5f) << truePeak;
    }
}
