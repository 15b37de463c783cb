// The engine frame: delay and warm-up, dry path, timing, band split and its filters.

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

TEST (EngineFrame, TimingFollowsTheSampleRate)
{
    struct Timing
    {
        double fs;
        int hop, preMargin, postMargin, fade;
    };
    for (const auto t : { Timing { 44100, 44, 13, 26, 18 }, Timing { 48000, 48, 14, 29, 19 },
                          Timing { 96000, 96, 29, 58, 38 }, Timing { 4000, 8, 1, 2, 2 } })
    {
        auto engine = preparedEngine (t.fs, 0.5f);
        tamsel::DeclickerTestAccess access { *engine };
        EXPECT_EQ (access.hop(), t.hop) << t.fs;
        EXPECT_EQ (access.preMargin(), t.preMargin) << t.fs;
        EXPECT_EQ (access.postMargin(), t.postMargin) << t.fs;
        EXPECT_EQ (access.fade(), t.fade) << t.fs;
    }
}

// The filters are designed exactly as written (bit for bit against a literal design, 129
// taps up to 48 kHz and 128 more per further started 48 kHz) and each passes DC with gain 1.
TEST (BandSplit, FiltersMatchTheDesignAndPassDc)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0, 384000.0 })
    {
        auto engine = preparedEngine (fs, 0.5f);
        tamsel::DeclickerTestAccess access { *engine };
        const ReferenceBands reference (fs);
        for (int b = 0; b < 3; ++b)
        {
            double dcGain = 0.0;
            for (int k = 0; k < reference.taps; ++k)
            {
                ASSERT_TRUE (sameBits (access.coefficient (b, k), reference.coefficients[b][k])) << fs << " filter " << b << " tap " << k;
                dcGain += access.coefficient (b, k);
            }
            EXPECT_NEAR (dcGain, 1.0, 1e-6) << fs << " filter " << b;
        }
    }
}

// A DC offset and a 1 kHz tone carry nothing above 2800 Hz: hf and wide stay at the floor,
// far below the detectors' floors of -78 and -72 dB.
TEST (BandSplit, LowContentLeavesHfAndWideAtTheFloor)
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
        tamsel::DeclickerTestAccess access { *engine };
        const int length = samplesOf (0.3, fs);
        for (int n = 0; n < length; ++n)
        {
            const float x = c.dc + c.tone * static_cast<float> (std::sin (2.0 * pi * 1000.0 * n / fs));
            float out[2], dry[2];
            engine->process (&x, out, dry, 1);
        }
        for (long long frame = 5; (frame + 1) * access.hop() + 63 < length; ++frame)
        {
            ASSERT_LT (access.hfDb (frame), c.floorDb) << c.name << " frame " << frame;
            ASSERT_LT (access.wideDb (frame), c.floorDb) << c.name << " frame " << frame;
            ASSERT_GT (access.allDb (frame), -20.0f) << c.name << " frame " << frame;
        }
    }
}

// The vectorised filters give the literal scalar arithmetic's band values to within float
// rounding, over seconds of speech, clicks and hiss, in both channels, with the 129 taps of
// 48 kHz and the 513 of 192 kHz.
TEST (BandSplit, MatchesThePlainScalarReference)
{
    for (const auto& [fs, seconds] : { std::pair { 48000.0, 3.0 }, std::pair { 192000.0, 0.8 } })
    {
        const int length = samplesOf (seconds, fs);
        auto input = clickyStereo (fs, length);
        addHiss (input[0], samplesOf (0.3, fs), fs, 300.0, 0.4f, 3);
        auto engine = preparedEngine (fs, 1.0f);
        tamsel::DeclickerTestAccess access { *engine };
        ReferenceBands reference[2] { ReferenceBands (fs), ReferenceBands (fs) };
        const int delay = reference[0].delay;

        double worst = 0.0;
        for (int n = 0; n < length; ++n)
        {
            const float in[2] = { input[0][static_cast<size_t> (n)], input[1][static_cast<size_t> (n)] };
            float out[2], dry[2];
            engine->process (in, out, dry, 2);
            for (int c = 0; c < 2; ++c)
            {
                const auto expected = reference[c].push (in[c]);
                if (n < delay)
                    continue;
                for (int b = 0; b < 3; ++b)
                    worst = std::max (worst, static_cast<double> (std::abs (access.band (c, b, n - delay) - expected[static_cast<size_t> (b)])));
            }
        }
        EXPECT_LT (worst, 2e-6) << fs << ": largest difference from the scalar reference";
    }
}
