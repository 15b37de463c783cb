// The engine frame: delay and warm-up, dry path, timing, and the frame levels of content
// below the bands.

#include "EngineRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace enginetest;

namespace
{
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

std::vector<Signal> clickyStereo (double fs, int length)
{
    Signal left = speechLike (length, fs, 1);
    Signal right = speechLike (length, fs, 2);
    for (int at = samplesOf (0.1, fs); at < length - 200; at += samplesOf (0.083, fs))
    {
        addDampedBurst (left, at, fs, 7000.0, 1.5, 0.3f);
        addImpulse (right, at + 20, -0.4f);
    }
    return { left, right };
}
} // namespace

struct DelayCase
{
    int channels;
    float sensitivity;
};

class DelayTest : public ::testing::TestWithParam<DelayCase>
{
};

// The first 1152 calls give exact zeros on both outputs; dry is the input delayed by
// exactly 1152 samples; at sensitivity 0 out equals dry bit for bit. Re-preparing in the
// middle restarts the warm-up.
TEST_P (DelayTest, WarmUpSilenceThenExactlyDelayedDry)
{
    const auto [channels, sensitivity] = GetParam();
    const double fs = 48000.0;
    const int length = samplesOf (0.6, fs);
    const auto input = clickyStereo (fs, length);
    auto engine = preparedEngine (fs, sensitivity);

    for (int pass = 0; pass < 2; ++pass)
    {
        int changed = 0;
        for (int n = 0; n < length; ++n)
        {
            const float in[2] = { input[0][static_cast<size_t> (n)], input[1][static_cast<size_t> (n)] };
            float out[2] = { 9.0f, 9.0f }, dry[2] = { 9.0f, 9.0f };
            engine->process (in, out, dry, channels);
            for (int c = 0; c < channels; ++c)
            {
                const float expected = n < latency ? 0.0f : input[static_cast<size_t> (c)][static_cast<size_t> (n - latency)];
                ASSERT_TRUE (sameBits (dry[c], expected)) << "call " << n << " channel " << c;
                if (n < latency || sensitivity == 0.0f)
                {
                    ASSERT_TRUE (sameBits (out[c], dry[c])) << "call " << n << " channel " << c;
                }
                changed += out[c] != dry[c];
            }
            if (channels == 1)
            {
                ASSERT_EQ (out[1], 9.0f) << "mono writes only channel 0";
            }
        }
        if (sensitivity > 0.0f)
        {
            EXPECT_GT (changed, 0) << "the clicks in the material are repaired";
        }
        engine->prepare (fs);
    }
}

INSTANTIATE_TEST_SUITE_P (ChannelsAndSensitivity, DelayTest,
                          ::testing::Values (DelayCase { 1, 0.0f }, DelayCase { 2, 0.0f },
                                             DelayCase { 1, 0.8f }, DelayCase { 2, 0.8f }));

// Before any preparation, and after one with a rate that is not a positive number, the
// engine outputs silence.
TEST (EngineFrame, UnpreparedEngineOutputsSilence)
{
    for (const double rate : { -1.0, 0.0, 48000.0, std::nan (""), std::numeric_limits<double>::infinity() })
    {
        auto engine = std::make_unique<tamsel::Declicker>();
        if (rate != 48000.0) // 48000: never prepared at all
        {
            engine->prepare (48000.0);
            engine->prepare (rate);
        }
        const float in[2] = { 0.5f, -0.5f };
        float out[2] = { 1.0f, 1.0f }, dry[2] = { 1.0f, 1.0f };
        for (int n = 0; n < 3000; ++n)
            engine->process (in, out, dry, 2);
        EXPECT_EQ (out[0], 0.0f) << rate;
        EXPECT_EQ (dry[1], 0.0f) << rate;
    }
}

// The durations keep their time at every rate (rounded there); the filters and the
// look-ahead grow per started 48 kHz.
TEST (EngineFrame, TimingFollowsTheSampleRate)
{
    struct Case
    {
        double fs;
        int hop, preMargin, postMargin, fade, widen, smooth, taps, lookAhead;
    };
    for (const auto c : { Case { 44100, 44, 13, 26, 18, 9, 4, 129, 1152 }, Case { 48000, 48, 14, 29, 19, 10, 5, 129, 1152 },
                          Case { 96000, 96, 29, 58, 38, 19, 9, 257, 2304 }, Case { 4000, 8, 1, 2, 2, 1, 1, 129, 1152 } })
    {
        tamsel::Timing t;
        t.prepare (c.fs);
        EXPECT_EQ (t.hop, c.hop) << c.fs;
        EXPECT_EQ (t.preMargin, c.preMargin) << c.fs;
        EXPECT_EQ (t.postMargin, c.postMargin) << c.fs;
        EXPECT_EQ (t.fade, c.fade) << c.fs;
        EXPECT_EQ (t.widen, c.widen) << c.fs;
        EXPECT_EQ (t.smooth, c.smooth) << c.fs;
        EXPECT_EQ (t.taps, c.taps) << c.fs;
        EXPECT_EQ (t.filterDelay, c.taps / 2) << c.fs;
        EXPECT_EQ (t.lookAhead, c.lookAhead) << c.fs;
    }
}

// A DC offset and a 1 kHz tone carry nothing above 2800 Hz: hf and wide stay at the floor,
// far below the detectors' floors of -78 and -72 dB.
TEST (EngineFrame, LowContentLeavesHfAndWideAtTheFloor)
{
    const double fs = 48000.0;
    struct Case
    {
        const char* name;
        float dc, tone, floorDb;
    };
    for (const auto c : { Case { "dc", 0.5f, 0.0f, -130.0f }, Case { "1 kHz", 0.0f, 0.5f, -90.0f },
                          Case { "both", -0.3f, 0.4f, -90.0f } })
    {
        auto engine = preparedEngine (fs, 0.0f);
        const tamsel::DeclickerTestAccess access { *engine };
        const int length = samplesOf (0.3, fs);
        for (int n = 0; n < length; ++n)
        {
            const float x = c.dc + c.tone * static_cast<float> (std::sin (2.0 * pi * 1000.0 * n / fs));
            float out[2], dry[2];
            engine->process (&x, out, dry, 1);
        }
        const auto& frames = access.frames();
        for (long long frame = 5; (frame + 1) * access.timing().hop + access.timing().filterDelay <= length; ++frame)
        {
            ASSERT_LT (frames.hf[frame], c.floorDb) << c.name << " frame " << frame;
            ASSERT_LT (frames.wide[frame], c.floorDb) << c.name << " frame " << frame;
            ASSERT_GT (frames.all[frame], -20.0f) << c.name << " frame " << frame;
        }
    }
}
