#include "StageRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using oatest::StageRig;

constexpr double rate = 48000.0;
constexpr int blockSize = 480;
constexpr double toneHz = 1000.0; // whole periods in every 480-sample block at 48 kHz
const float plus6dB = juce::Decibels::decibelsToGain (6.0f);

juce::AudioBuffer<float> noiseBlock (int channels, int samples)
{
    juce::Random random (42);
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    return b;
}

// Runs the two gain steps around a stand-in for the plug-in's processing (a fixed gain),
// as the processor does, for `seconds` of a stereo 1 kHz tone; returns the last block.
juce::AudioBuffer<float> runTone (StageRig& rig, double seconds, float amplitude, float processGain, long long& position)
{
    juce::AudioBuffer<float> block (2, blockSize);
    const int blocks = static_cast<int> (seconds * rate / blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        oatest::fillSine (block, toneHz, rate, amplitude, position);
        position += blockSize;
        rig.stage.inputStep (block);
        block.applyGain (processGain);
        rig.stage.outputStep (block);
        rig.stage.publishMatch();
    }
    return block;
}

double rmsDb (const juce::AudioBuffer<float>& b)
{
    return juce::Decibels::gainToDecibels (static_cast<double> (b.getRMSLevel (0, 0, b.getNumSamples())), -200.0);
}
} // namespace

TEST (GainStage, UnityGainsPassAudioBitExact)
{
    StageRig rig;
    const auto input = noiseBlock (2, blockSize);
    auto block = input;

    rig.stage.inputStep (block);
    rig.stage.outputStep (block);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (block.getSample (c, i), input.getSample (c, i));
}

TEST (GainStage, GainMoveRampsOverOneBlockThenHolds)
{
    StageRig rig;
    rig.processor.set ("inGain", 6.0f);

    juce::AudioBuffer<float> block (2, blockSize);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 1.0f, blockSize);

    rig.stage.inputStep (block);
    EXPECT_FLOAT_EQ (block.getSample (0, 0), 1.0f);
    EXPECT_LT (block.getSample (0, blockSize - 1), plus6dB);
    EXPECT_GT (block.getSample (0, blockSize - 1), plus6dB - 2.0f * (plus6dB - 1.0f) / blockSize);
    for (int i = 1; i < blockSize; ++i)
        ASSERT_GT (block.getSample (1, i), block.getSample (1, i - 1));

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 1.0f, blockSize);
    rig.stage.inputStep (block);
    for (int i = 0; i < blockSize; ++i)
        ASSERT_FLOAT_EQ (block.getSample (0, i), plus6dB);
    EXPECT_FLOAT_EQ (rig.stage.inGainNow, plus6dB);
}

TEST (GainStage, GainsAtOrBelowMinus100dBAreExactSilence)
{
    for (const float db : { -100.0f, -120.0f })
    {
        for (const char* id : { "inGain", "trim" })
        {
            StageRig rig;
            rig.processor.set (id, db);
            rig.stage.prepare (rate, blockSize); // gains in force start at the parameters
            auto block = noiseBlock (2, blockSize);

            rig.stage.inputStep (block);
            rig.stage.outputStep (block);

            EXPECT_EQ (block.getMagnitude (0, blockSize), 0.0f) << id << " at " << db << " dB";
        }
    }
}

TEST (GainStage, MatchIsMeasuredButNeverAppliedWithoutMatchParameter)
{
    StageRig rig (false);
    long long position = 0;
    const auto last = runTone (rig, 2.0, 0.5f, 0.5f, position);

    // The processing halved the level: the correction is measured as +6 dB ...
    EXPECT_NEAR (rig.stage.matchDb, 6.02, 0.05);
    // ... but the output stays where the processing left it and nothing is shown.
    EXPECT_NEAR (rmsDb (last), juce::Decibels::gainToDecibels (0.25 / std::sqrt (2.0)), 0.05);
    EXPECT_EQ (rig.stage.matchShown.load(), 0.0f);
}

TEST (GainStage, MatchParameterBringsOutputToInputLoudness)
{
    StageRig rig (true);
    rig.processor.set ("gainMatch", 1.0f);
    long long position = 0;
    const auto last = runTone (rig, 3.0, 0.5f, 0.5f, position);

    EXPECT_NEAR (rig.stage.matchDb, 6.02, 0.05);
    EXPECT_NEAR (rig.stage.matchShown.load(), rig.stage.matchDb, 1e-6);
    EXPECT_NEAR (rmsDb (last), juce::Decibels::gainToDecibels (0.5 / std::sqrt (2.0)), 0.05);

    // Silence at the input freezes the correction instead of dragging it down.
    juce::AudioBuffer<float> silence (2, blockSize);
    const float before = rig.stage.matchDb;
    for (int b = 0; b < 200; ++b)
    {
        silence.clear();
        rig.stage.inputStep (silence);
        rig.stage.outputStep (silence);
    }
    EXPECT_NEAR (rig.stage.matchDb, before, 0.01);

    // Listen suspends the match: the output gain is the output parameter alone, the
    // readout shows 0, and the measurement goes on (now a 12 dB drop).
    rig.processor.set ("listen", 1.0f);
    const auto listened = runTone (rig, 8.0, 0.5f, 0.25f, position);
    EXPECT_NEAR (rmsDb (listened), juce::Decibels::gainToDecibels (0.125 / std::sqrt (2.0)), 0.05);
    EXPECT_EQ (rig.stage.matchShown.load(), 0.0f);
    EXPECT_NEAR (rig.stage.matchDb, 12.04, 0.05);
}

TEST (GainStage, SilentOutputDrivesMatchToThe24dBLimitNeverBeyond)
{
    StageRig rig (true);
    rig.processor.set ("gainMatch", 1.0f);
    long long position = 0;
    float highest = 0.0f;
    for (int second = 0; second < 5; ++second)
    {
        runTone (rig, 1.0, 0.5f, 0.0f, position);
        highest = std::max (highest, rig.stage.matchDb);
    }
    EXPECT_LE (highest, 24.0f);
    EXPECT_GT (rig.stage.matchDb, 23.9f);
}

TEST (GainStage, InputGainMoveShiftsTheCorrectionAtOnce)
{
    // Input is measured before the input gain, so +6 dB of input gain is a -6 dB
    // correction; the output average follows the move immediately.
    StageRig rig (true);
    rig.processor.set ("gainMatch", 1.0f);
    long long position = 0;
    runTone (rig, 2.0, 0.25f, 1.0f, position);
    EXPECT_NEAR (10.0 * std::log10 (rig.stage.inPower / rig.stage.outPower), 0.0, 0.01);

    rig.processor.set ("inGain", 6.0f);
    runTone (rig, 0.01, 0.25f, 1.0f, position);
    EXPECT_NEAR (10.0 * std::log10 (rig.stage.inPower / rig.stage.outPower), -6.02, 0.1);
}

TEST (KWeighting, SinesReadTheWeightingCurve)
{
    // Gains of the shelf-plus-high-pass weighting at a few frequencies, evaluated from the
    // filters' transfer function: a sine of amplitude 1 reads 0.5 raised by that gain.
    // (These cookbook biquads put 997 Hz at +0.43 dB, where the standard's published
    // 48 kHz coefficients give +0.69 dB; gain match only uses the ratio of two readings.)
    const struct
    {
        double hz, gainDb;
    } curve[] = { { 20.0, -13.319 }, { 100.0, -1.177 }, { 997.0, 0.433 }, { 10000.0, 3.998 } };

    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& point : curve)
            for (const int channels : { 1, 2 })
            {
                family::IoStage::Weigher weigher;
                const int n = static_cast<int> (sampleRate);
                juce::AudioBuffer<float> second (channels, n);
                oatest::fillSine (second, point.hz, sampleRate, 1.0, 0);
                weigher.power (second, sampleRate); // settle the filters
                oatest::fillSine (second, point.hz, sampleRate, 1.0, n);
                const double measuredDb = 10.0 * std::log10 (weigher.power (second, sampleRate) / 0.5);
                EXPECT_NEAR (measuredDb, point.gainDb, 0.01) << point.hz << " Hz at " << sampleRate << " Hz, " << channels << " channel(s)";
            }
}

// The weigher's two-channel loop against each channel filtered on its own in the plain
// transposed direct form II, over stereo blocks whose channels differ and a mono block in
// between, which must leave channel 1's filter state as it was.
TEST (KWeighting, StereoLoopMatchesEachChannelFilteredOnItsOwn)
{
    using Biquad = family::IoStage::Weigher::Biquad;
    struct Reference
    {
        Biquad filters[2];
        double process (double x, int channel)
        {
            for (auto& f : filters)
            {
                auto& s = f.state[channel];
                const double y = f.b0 * x + s[0];
                s[0] = f.b1 * x - f.a1 * y + s[1];
                s[1] = f.b2 * x - f.a2 * y;
                x = y;
            }
            return x;
        }
    };

    family::IoStage::Weigher weigher;
    weigher.power (juce::AudioBuffer<float> (2, 0), rate); // designs the filters
    Reference reference { { weigher.shelf, weigher.highPass } };

    juce::Random random (5);
    for (const int channels : { 2, 2, 1, 2 })
    {
        juce::AudioBuffer<float> block (channels, 300);
        double sums[2] {};
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                const float x = (random.nextFloat() - 0.5f) * (c == 0 ? 1.0f : 0.1f);
                block.setSample (c, i, x);
                const double y = reference.process (x, c);
                sums[c] += y * y;
            }
        const double expected = (sums[0] + sums[1]) / (block.getNumSamples() * channels);
        EXPECT_NEAR (weigher.power (block, rate), expected, expected * 1e-12) << channels << " channel(s)";
    }
}

// Seconds of silence after a signal leave no subnormal number in the filters' states (slow
// arithmetic on some processors, and the recursions would circle there for good).
TEST (KWeighting, SilenceLeavesNoSubnormalState)
{
    family::IoStage::Weigher weigher;
    weigher.power (noiseBlock (2, blockSize), rate);
    juce::AudioBuffer<float> silence (2, static_cast<int> (rate));
    silence.clear();
    for (int second = 0; second < 10; ++second)
        weigher.power (silence, rate);

    for (const auto* biquad : { &weigher.shelf, &weigher.highPass })
        for (const auto& channelState : biquad->state)
            for (const double value : channelState)
                EXPECT_NE (std::fpclassify (value), FP_SUBNORMAL) << value;
}

TEST (KWeighting, SampleRateChangeRecomputesCoefficients)
{
    StageRig rig (false, 44100.0);
    auto block = noiseBlock (2, 256);
    rig.stage.inputStep (block);
    rig.stage.outputStep (block);
    const double shelfAt44 = rig.stage.inWeigher.shelf.b0;
    EXPECT_EQ (rig.stage.inWeigher.rate, 44100.0);

    rig.stage.prepare (96000.0, 256);
    rig.stage.inputStep (block);
    rig.stage.outputStep (block);

    family::IoStage::Weigher fresh;
    fresh.power (block, 96000.0);
    for (const auto* weigher : { &rig.stage.inWeigher, &rig.stage.outWeigher })
    {
        EXPECT_EQ (weigher->rate, 96000.0);
        EXPECT_EQ (weigher->shelf.b0, fresh.shelf.b0);
        EXPECT_EQ (weigher->highPass.a1, fresh.highPass.a1);
        EXPECT_NE (weigher->shelf.b0, shelfAt44);
    }
}

TEST (GainStage, NonFiniteSamplesLeaveTheMatchUsable)
{
    StageRig rig (true);
    rig.processor.set ("gainMatch", 1.0f);
    long long position = 0;
    runTone (rig, 2.0, 0.5f, 0.5f, position);
    const float before = rig.stage.matchDb;

    juce::AudioBuffer<float> bad (2, blockSize);
    oatest::fillSine (bad, toneHz, rate, 0.5, position);
    bad.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    bad.setSample (1, 20, std::numeric_limits<float>::infinity());
    rig.stage.inputStep (bad);
    bad.applyGain (0.5f);
    rig.stage.outputStep (bad);
    EXPECT_EQ (rig.stage.matchDb, before);

    // The filters recover at once: the next blocks measure normally again.
    const auto last = runTone (rig, 1.0, 0.5f, 0.5f, position);
    EXPECT_NEAR (rig.stage.matchDb, 6.02, 0.05);
    EXPECT_TRUE (std::isfinite (last.getSample (0, 0)));
}
