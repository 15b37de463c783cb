// Hostile input: non-finite samples, a pulse train that keeps an event open, and every
// sample rate from 8 to 384 kHz.

#include "EngineRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace enginetest;

namespace
{
int nonFinite (const Signal& s)
{
    int count = 0;
    for (const float v : s)
        count += ! std::isfinite (v);
    return count;
}

std::vector<Signal> speechWithClicks (double fs, int channels, int length)
{
    std::vector<Signal> s;
    for (int c = 0; c < channels; ++c)
        s.push_back (speechLike (length, fs, 40u + static_cast<unsigned> (c)));
    for (const double t : { 0.2, 0.55, 1.1 })
        addDampedBurst (s[0], samplesOf (t, fs), fs, 7000.0, 1.5, 0.3f);
    return s;
}

// Non-finite bursts well away from the clicks: 8 NaN samples, a +inf and a -inf sample.
std::vector<long long> addNonFiniteBursts (std::vector<Signal>& s, double fs)
{
    const long long nanAt = samplesOf (0.35, fs), infAt = samplesOf (0.8, fs);
    for (auto& channel : s)
    {
        for (long long i = nanAt; i < nanAt + 8; ++i)
            channel[static_cast<size_t> (i)] = std::numeric_limits<float>::quiet_NaN();
        channel[static_cast<size_t> (infAt)] = std::numeric_limits<float>::infinity();
        channel[static_cast<size_t> (infAt + 30)] = -std::numeric_limits<float>::infinity();
    }
    return { nanAt, infAt };
}
} // namespace

struct NonFiniteCase
{
    int channels;
    float sensitivity;
};

class NonFiniteTest : public ::testing::TestWithParam<NonFiniteCase>
{
};

// Non-finite samples reach the output only where they are in the input: out equals dry
// around them, the frame energies stay finite, and the clicks elsewhere are found exactly
// as without the bursts.
TEST_P (NonFiniteTest, StaysWhereItIsAndDoesNotDisturbDetection)
{
    const auto [channels, sensitivity] = GetParam();
    const double fs = 48000.0;
    const int length = samplesOf (1.4, fs);
    const auto clean = speechWithClicks (fs, channels, length);
    auto hostile = clean;
    const auto bursts = addNonFiniteBursts (hostile, fs);

    auto reference = preparedEngine (fs, sensitivity);
    render (*reference, clean);
    auto engine = preparedEngine (fs, sensitivity);
    const auto r = render (*engine, hostile);

    for (int c = 0; c < channels; ++c)
    {
        EXPECT_EQ (nonFinite (r.out[static_cast<size_t> (c)]), nonFinite (hostile[static_cast<size_t> (c)])) << "channel " << c;
        for (const long long at : bursts)
            for (long long p = at - 200; p < at + 240; ++p)
            {
                const float out = r.out[static_cast<size_t> (c)][static_cast<size_t> (p)];
                const float dry = r.dry[static_cast<size_t> (c)][static_cast<size_t> (p)];
                ASSERT_TRUE (out == dry || (std::isnan (out) && std::isnan (dry))) << "channel " << c << " sample " << p;
            }
    }
    EXPECT_EQ (engine->clickTotal, reference->clickTotal);
    EXPECT_EQ (engine->clickTotal, sensitivity > 0.0f ? 3 : 0);

    const tamsel::DeclickerTestAccess access { *engine };
    const auto& frames = access.frames();
    for (long long frame = 0; frame < tamsel::FrameSeries::size; ++frame)
        ASSERT_TRUE (std::isfinite (frames.hf[frame]) && std::isfinite (frames.all[frame]) && std::isfinite (frames.wide[frame])
                     && std::isfinite (access.highBand().excess (frame)));
}

INSTANTIATE_TEST_SUITE_P (ChannelsAndSensitivity, NonFiniteTest,
                          ::testing::Values (NonFiniteCase { 1, 0.0f }, NonFiniteCase { 2, 0.0f },
                                             NonFiniteCase { 1, 0.5f }, NonFiniteCase { 2, 0.5f },
                                             NonFiniteCase { 1, 1.0f }, NonFiniteCase { 2, 1.0f }));

// A 333 Hz pulse train re-triggers the detector every third frame and keeps one event open
// for over a second (longer than the frame history); it is rejected, and a click after it
// is found as usual.
TEST (Robustness, PulseTrainIsRejectedAndDetectionRecovers)
{
    const double fs = 48000.0;
    const int length = samplesOf (2.0, fs);
    Signal x = quietRoom (length, 7);
    for (int at = samplesOf (0.1, fs); at < samplesOf (1.4, fs); at += 3 * 48)
        addImpulse (x, at, 0.3f);
    const int clickAt = samplesOf (1.7, fs);
    addDampedBurst (x, clickAt, fs, 7000.0, 1.5, 0.3f);

    for (const float sensitivity : { 0.5f, 1.0f })
    {
        auto engine = preparedEngine (fs, sensitivity);
        render (*engine, { x });
        ASSERT_EQ (engine->clickTotal, 1) << "sensitivity " << sensitivity;
        EXPECT_LE (framesBetween (engine->clickOnset (0), clickAt, 48), 1);
    }
}

// Every sample rate a host may use keeps the engine in bounds: the dry path stays exact,
// non-finite input does not spread, and from 44.1 kHz on the clicks are both counted and
// repaired (the look-ahead keeps its time above 48 kHz).
TEST (Robustness, EverySampleRateFrom8To384Kilohertz)
{
    for (const double fs : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0,
                             96000.0, 176400.0, 192000.0, 352800.0, 384000.0 })
    {
        const int length = samplesOf (1.4, fs);
        auto input = speechWithClicks (fs, 2, length);
        addNonFiniteBursts (input, fs);
        auto engine = preparedEngine (fs, 1.0f);
        const auto r = render (*engine, input);
        for (int c = 0; c < 2; ++c)
        {
            const auto& in = input[static_cast<size_t> (c)];
            const auto& dry = r.dry[static_cast<size_t> (c)];
            ASSERT_EQ (0, std::memcmp (in.data(), dry.data(), in.size() * sizeof (float))) << fs;
            EXPECT_EQ (nonFinite (r.out[static_cast<size_t> (c)]), nonFinite (in)) << fs;
            if (fs >= 44100.0)
            {
                EXPECT_NE (0, std::memcmp (r.out[static_cast<size_t> (c)].data(), dry.data(), in.size() * sizeof (float))) << fs;
            }
        }
        if (fs >= 44100.0)
        {
            EXPECT_GE (engine->clickTotal, 1) << fs;
        }
    }
}
