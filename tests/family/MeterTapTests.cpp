#include "StageRig.h"

#include <gtest/gtest.h>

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
} // namespace

TEST (TruePeak, FindsThePeakBetweenSamplesOfAQuarterRateSine)
{
    MeterRig rig;
    rig.stage.truePeakMode = true;
    rig.stage.feedMeter (rig.tap, quarterRateSine (64, 0));  // fill the estimators' history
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

TEST (MeterTap, ClipRule)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        std::vector<float> samples;
        bool clips;
    } cases[] = {
        { { 0.0f, 1.0f, 0.0f }, false },                   // exactly full scale, once
        { { 0.0f, 1.01f, 0.0f }, true },                   // over full scale at once
        { { -1.01f }, true },
        { { 0.9996f, 0.9996f }, false },                   // two flat samples
        { { 0.9996f, -0.9996f, 0.9996f }, true },          // the third in a row
        { { 1.0f, 1.0f, 1.0f }, true },
        { { 0.9996f, 0.9996f, 0.5f, 0.9996f, 0.9996f }, false },  // the run restarts
        { { 0.9994f, 0.9994f, 0.9994f, 0.9994f }, false }, // below the flat threshold
        { { 0.1f, nan, 0.1f }, true },                     // non-finite counts as a clip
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
