/*
 * Checks that bypass plays the untouched input back late by a given delay, and that switching it
 * fades between processed and dry sound without a jump. Input goes into the stage's rings through
 * recordDry, whose returned write index tells playBypassed and crossfade where the current block
 * starts. Recording therefore has to come before anything alters the block. The fade position
 * lives in bypassMix, which carries over from one block to the next until prepare sets it afresh.
 */
#include "StageRig.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using oatest::StageRig;

constexpr int delay = 1152;

// Input sample n of channel 0 is n + 1, of channel 1 -(n + 1): every sample is
// distinct and exactly representable, and silence (before the start) is 0.
float inputAt (int channel, long long n)
{
    // Floats hold whole numbers exactly up to 16777216, and the longest run here ends at 72504, so
    // results can be compared with ==.
    const auto v = static_cast<float> (n + 1);
    return channel == 0 ? v : -v;
}

// start is the position in the whole stream, so successive blocks continue one ramp and a
// misplaced read shows up as a wrong number.
void fillCounting (juce::AudioBuffer<float>& block, long long start)
{
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (c, i, inputAt (c, start + i));
}
} // namespace

TEST (Bypass, RingsHoldRawInputAndPlayItBackDelayedExactly)
{
    StageRig rig;
    rig.processor.set ("inGain", 12.0f); // gains run after recording: the rings stay raw

    // The 64384-sample block is the tightest case: with the delay of 1152 it needs exactly 65536
    // samples, so the oldest one it reads is the oldest the ring still holds.
    long long position = 0;
    // Odd block sizes, over more than one turn of the 65536-sample rings.
    for (const int n : { 1, 480, 333, 4099, 1152, 64384, 7, 2048 })
    {
        juce::AudioBuffer<float> block (2, n);
        fillCounting (block, position);

        const int w0 = rig.stage.recordDry (block, 2);
        EXPECT_EQ (w0, static_cast<int> (position % family::IoStage::ringSize));
        rig.stage.inputStep (block);

        rig.stage.playBypassed (block, 2, w0, delay);
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < n; ++j)
            {
                // In the block starting at 814, sample 338 has source 0 and reads 1 on channel 0;
                // samples before it reach back past the start and read silence.
                const long long source = position + j - delay;
                ASSERT_EQ (block.getSample (c, j), source < 0 ? 0.0f : inputAt (c, source))
                    << "channel " << c << ", block at " << position << ", sample " << j;
            }
        position += n;
    }
    EXPECT_EQ (rig.stage.dryWrite, static_cast<int> (position % family::IoStage::ringSize));
}

TEST (Bypass, MonoUsesRingAndChannelZeroOnly)
{
    StageRig rig;
    juce::AudioBuffer<float> block (2, 2000);
    fillCounting (block, 0);
    const int w0 = rig.stage.recordDry (block, 1);
    // Channel 1 held nonzero input during recording and is overwritten only now, so a stray ring
    // write and a stray output write would each be caught below.
    for (int i = 0; i < 2000; ++i)
        block.setSample (1, i, 5.0f);

    rig.processor.set ("bypass", 1.0f);
    rig.stage.playBypassed (block, 1, w0, delay);
    rig.stage.crossfade (block, 1, w0, delay);

    EXPECT_EQ (block.getSample (0, delay), inputAt (0, 0));
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (block.getSample (1, i), 5.0f);
    for (const float v : rig.stage.dryRing[1])
        ASSERT_EQ (v, 0.0f);
}

TEST (Bypass, CrossfadeReachesFullBypassAfter8Milliseconds)
{
    // Processed sound 0 and bypassed sound 1: each output sample is the mix itself. The
    // single-precision steps add up to 1 after 0.008 * fs samples (rounded up), except at
    // 96 kHz where 768 steps of 1/768 sum to 0.999994 and one more sample is taken.
    for (const auto& [sampleRate, samplesToFull] : { std::pair { 48000.0, 384 }, { 44100.0, 353 }, { 96000.0, 769 } })
    {
        StageRig rig (false, sampleRate, 1024);
        juce::AudioBuffer<float> ones (2, 1024);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, 1024);

        rig.processor.set ("bypass", 1.0f);
        // The switch alone is not enough: the mix must also have arrived at 1.
        EXPECT_FALSE (rig.stage.fullyBypassed());
        juce::AudioBuffer<float> block (2, 1024);
        block.clear();
        const int w0 = rig.stage.recordDry (ones, 2);
        rig.stage.crossfade (block, 2, w0, 0);

        // The mix steps before it is applied, so at 48 kHz index 382 carries 383/384 and index 383
        // is the first at 1.
        EXPECT_LT (block.getSample (0, samplesToFull - 2), 1.0f) << sampleRate;
        EXPECT_EQ (block.getSample (0, samplesToFull - 1), 1.0f) << sampleRate;
        EXPECT_EQ (block.getSample (1, 1023), 1.0f);
        EXPECT_TRUE (rig.stage.fullyBypassed());
    }
}

TEST (Bypass, FadeReversesMidwayWithoutAJump)
{
    StageRig rig;
    const float step = 1.0f / 384.0f;
    juce::AudioBuffer<float> ones (2, 100);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, 100);
    for (int b = 0; b < 30; ++b)
        rig.stage.recordDry (ones, 2);

    juce::AudioBuffer<float> on (2, 100), off (2, 200);
    on.clear();
    off.clear();
    // 3000 ones are recorded, so reading starts at 2800 and even the 200-sample block ends on the
    // last of them.
    constexpr int recorded = 200; // the delay reaches back into the recorded ones
    rig.processor.set ("bypass", 1.0f);
    rig.stage.crossfade (on, 2, rig.stage.dryWrite, recorded);
    rig.processor.set ("bypass", 0.0f);
    rig.stage.crossfade (off, 2, rig.stage.dryWrite, recorded);

    // The fade in stops at 100/384, about 0.260, and the fade out must continue from there with
    // 99/384. The tolerance is far below one step of 0.0026, so a skipped or repeated step fails.
    EXPECT_NEAR (on.getSample (0, 99), 100.0f * step, 1e-4f);
    EXPECT_NEAR (off.getSample (0, 0), 99.0f * step, 1e-4f);
    // After 100 steps back the mix has to be exactly 0, with no rounding remainder left over.
    EXPECT_EQ (off.getSample (0, 99), 0.0f);
    EXPECT_EQ (rig.stage.bypassMix, 0.0f);
}

TEST (Bypass, PreparationJumpsStraightToTheSwitchState)
{
    StageRig rig;
    rig.processor.set ("bypass", 1.0f);
    // Preparing after the parameter change takes the new state at once, where a running stage
    // would need 384 samples to fade.
    rig.stage.prepare (48000.0, 512);
    EXPECT_EQ (rig.stage.bypassMix, 1.0f);
    EXPECT_TRUE (rig.stage.fullyBypassed());

    rig.processor.set ("bypass", 0.0f);
    rig.stage.prepare (48000.0, 512);
    EXPECT_EQ (rig.stage.bypassMix, 0.0f);
    EXPECT_FALSE (rig.stage.bypassOn());
}

TEST (Bypass, AbsentBypassParameterIsOff)
{
    oatest::TempHome home;
    // This stage is built on its own, with no processor to supply parameters.
    family::IoStage stage;
    stage.prepare (48000.0, 512);
    EXPECT_FALSE (stage.bypassOn());
    EXPECT_FALSE (stage.fullyBypassed());
}

TEST (Bypass, CrossfadeStaysFiniteWithNonFiniteProcessedAudio)
{
    StageRig rig;
    juce::AudioBuffer<float> block (2, 480);
    block.clear();
    block.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
    block.setSample (1, 4, std::numeric_limits<float>::infinity());
    rig.processor.set ("bypass", 1.0f);
    // The delay exceeds the 480 samples recorded, so the dry side is still silence and the bad
    // values arrive only from the processed side. The mix carries over between blocks, so a NaN in
    // it would spoil later ones too.
    rig.stage.crossfade (block, 2, rig.stage.recordDry (block, 2), delay);
    EXPECT_TRUE (std::isfinite (rig.stage.bypassMix));
    EXPECT_GT (rig.stage.bypassMix, 0.0f);
}
