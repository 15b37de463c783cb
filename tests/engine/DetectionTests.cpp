// Detection and repair end to end, on synthetic scenes at 48 kHz: clicks are found,
// counted once and removed inside their region only; hiss and consonants stay untouched.

#include "EngineRig.h"

#include <gtest/gtest.h>

#include <string>

using namespace enginetest;

namespace
{
constexpr double fs = 48000.0;
constexpr int hop = 48;

enum class Background
{
    quiet,
    speech
};
enum class Click
{
    burst7k,
    burst6k,
    impulse
};

std::vector<Signal> background (Background kind, int channels, int length)
{
    std::vector<Signal> s;
    for (int c = 0; c < channels; ++c)
        s.push_back (kind == Background::quiet ? quietRoom (length, 10u + static_cast<unsigned> (c))
                                               : speechLike (length, fs, 20u + static_cast<unsigned> (c)));
    return s;
}

void addClick (Signal& s, Click kind, int at)
{
    switch (kind)
    {
        case Click::burst7k:
            addDampedBurst (s, at, fs, 7000.0, 1.5, 0.3f);
            break;
        case Click::burst6k:
            addDampedBurst (s, at, fs, 6500.0, 1.0, 0.25f);
            break;
        case Click::impulse:
            addImpulse (s, at, 0.5f);
            break;
    }
}

// Every sample of every channel outside [from, to] is untouched, bit for bit.
void expectUntouchedOutside (const Rendered& r, long long from, long long to)
{
    for (size_t c = 0; c < r.out.size(); ++c)
        for (long long p = 0; p < static_cast<long long> (r.out[c].size()); ++p)
            if (p < from || p > to)
            {
                ASSERT_EQ (r.out[c][static_cast<size_t> (p)], r.dry[c][static_cast<size_t> (p)]) << "channel " << c << " sample " << p;
            }
}
} // namespace

struct ClickCase
{
    const char* name;
    Background background;
    Click click;
    int channels;
    float sensitivity;
};

class SingleClickTest : public ::testing::TestWithParam<ClickCase>
{
};

// The click is found and counted once at its place; above 2800 Hz its region loses most of
// its energy, in the clicked channel and, by the same fraction, in the other one; every
// sample outside the region is left bit-exact.
TEST_P (SingleClickTest, IsFoundCountedOnceAndRemovedInsideItsRegionOnly)
{
    const auto c = GetParam();
    const int length = samplesOf (0.8, fs);
    const int at = samplesOf (0.4, fs) + 7;
    auto input = background (c.background, c.channels, length);
    addClick (input[0], c.click, at);

    auto engine = preparedEngine (fs, c.sensitivity);
    const auto r = render (*engine, input);

    ASSERT_EQ (engine->clickTotal, 1);
    EXPECT_LE (framesBetween (engine->clickOnset (0), at, hop), 1);

    const double before = energy (above2800 (r.dry[0], fs), at - 20, at + 100);
    const double after = energy (above2800 (r.out[0], fs), at - 20, at + 100);
    EXPECT_LT (after, before / 10.0) << "energy above 2800 Hz in the region, before and after: " << before << ", " << after;
    if (c.channels == 2)
    {
        EXPECT_LT (energy (above2800 (r.out[1], fs), at - 20, at + 100), energy (above2800 (r.dry[1], fs), at - 20, at + 100));

        // Both channels share one removal curve: with channel 1 carrying half of channel 0
        // (one source, panned), channel 1 loses exactly the same fraction at every sample.
        Signal half = input[0];
        for (auto& v : half)
            v *= 0.5f;
        auto panned = preparedEngine (fs, c.sensitivity);
        const auto p = render (*panned, { input[0], half });
        ASSERT_EQ (panned->clickTotal, 1);
        ASSERT_NE (p.out[0], p.dry[0]);
        for (size_t i = 0; i < p.out[0].size(); ++i)
            ASSERT_EQ (p.out[1][i], 0.5f * p.out[0][i]) << "sample " << i;
    }

    // The widest region of a one- or two-frame event: from 2 frames before the onset
    // (half a hop, margin and fade) to 4 frames after (post margin and fade).
    expectUntouchedOutside (r, at - 2 * hop - 40, at + 4 * hop + 60);
}

INSTANTIATE_TEST_SUITE_P (
    Scenes, SingleClickTest,
    ::testing::Values (ClickCase { "burstInQuiet", Background::quiet, Click::burst7k, 1, 0.5f },
                       ClickCase { "impulseInQuiet", Background::quiet, Click::impulse, 2, 0.5f },
                       ClickCase { "burstInSpeech", Background::speech, Click::burst6k, 2, 0.5f },
                       ClickCase { "impulseInSpeech", Background::speech, Click::impulse, 1, 0.5f },
                       ClickCase { "burstInSpeechBothDetectors", Background::speech, Click::burst7k, 2, 1.0f }),
    [] (const ::testing::TestParamInfo<ClickCase>& param) { return std::string (param.param.name); });

// Speech sounds with sustained high-frequency energy are never touched: an "s" of 100 ms,
// and a consonant-like burst followed by its continuing aspiration.
TEST (Detection, LeavesHissAndConsonantsUntouched)
{
    const int length = samplesOf (1.0, fs);
    for (const float sensitivity : { 0.5f, 1.0f })
    {
        auto input = background (Background::speech, 2, length);
        for (auto& channel : input)
        {
            addHiss (channel, samplesOf (0.3, fs), fs, 100.0, 0.3f, 5);
            addDampedBurst (channel, samplesOf (0.6, fs), fs, 5000.0, 2.0, 0.4f);
            addHiss (channel, samplesOf (0.6, fs) + 60, fs, 80.0, 0.25f, 6);
        }
        auto engine = preparedEngine (fs, sensitivity);
        const auto r = render (*engine, input);
        EXPECT_EQ (engine->clickTotal, 0) << "sensitivity " << sensitivity;
        expectUntouchedOutside (r, 0, -1);
    }
}

// Clicks more than 15 ms apart count twice, closer ones once; the log holds their onsets.
TEST (Detection, CountsClicksApartByMoreThan15Milliseconds)
{
    struct Case
    {
        double gapSeconds;
        int expected;
    };
    for (const auto c : { Case { 0.040, 2 }, Case { 0.020, 2 }, Case { 0.010, 1 } })
    {
        const int length = samplesOf (0.8, fs);
        const int first = samplesOf (0.35, fs), second = first + samplesOf (c.gapSeconds, fs);
        auto input = background (Background::quiet, 1, length);
        addClick (input[0], Click::burst7k, first);
        addClick (input[0], Click::impulse, second);
        auto engine = preparedEngine (fs, 0.5f);
        render (*engine, input);
        ASSERT_EQ (engine->clickTotal, c.expected) << "gap " << c.gapSeconds;
        EXPECT_LE (framesBetween (engine->clickOnset (0), first, hop), 1);
        if (c.expected == 2)
        {
            EXPECT_LE (framesBetween (engine->clickOnset (1), second, hop), 1);
        }
    }
}

// The click log keeps the onsets of many counted clicks in speech.
TEST (Detection, LogsEveryCountedClickWithinOneFrame)
{
    const int length = samplesOf (2.0, fs);
    auto input = background (Background::speech, 2, length);
    std::vector<int> positions;
    for (int k = 0; k < 12; ++k)
    {
        positions.push_back (samplesOf (0.1 + 0.15 * k, fs) + 13 * k);
        addClick (input[static_cast<size_t> (k % 2)], k % 3 == 0 ? Click::impulse : Click::burst7k, positions.back());
    }
    auto engine = preparedEngine (fs, 0.6f);
    render (*engine, input);
    ASSERT_EQ (engine->clickTotal, static_cast<int> (positions.size()));
    for (int k = 0; k < engine->clickTotal; ++k)
        EXPECT_LE (framesBetween (engine->clickOnset (k), positions[static_cast<size_t> (k)], hop), 1) << "click " << k;
}

// A 4 kHz click with nothing above 6 kHz is seen only by the wide-band detector, which
// runs only above sensitivity 0.7.
TEST (Detection, WideBandDetectorRunsOnlyAboveSensitivity07)
{
    struct Case
    {
        float sensitivity;
        int expected;
    };
    const int length = samplesOf (0.8, fs);
    const int at = samplesOf (0.4, fs);
    for (const auto c : { Case { 0.5f, 0 }, Case { 0.7f, 0 }, Case { 0.8f, 1 }, Case { 1.0f, 1 } })
    {
        Signal x = quietRoom (length, 3, 1e-3f);
        addGaussianTone (x, at, fs, 4000.0, 0.4, 0.3f);
        auto engine = preparedEngine (fs, c.sensitivity);
        const auto r = render (*engine, { x });
        EXPECT_EQ (engine->clickTotal, c.expected) << "sensitivity " << c.sensitivity;
        if (c.expected == 0)
            expectUntouchedOutside (r, 0, -1);
    }
}

// An impulse at full sensitivity is accepted by both detectors and counted once.
TEST (Detection, ClickAcceptedByBothDetectorsCountsOnce)
{
    const int length = samplesOf (0.8, fs);
    const int at = samplesOf (0.4, fs);
    Signal x = quietRoom (length, 4, 1e-3f);
    addImpulse (x, at, 0.5f);
    auto engine = preparedEngine (fs, 1.0f);
    const tamsel::DeclickerTestAccess access { *engine };

    tamsel::Event high, wide; // each detector's event as it closed
    for (int n = 0; n < length && (! high.open() || ! wide.open()); ++n)
    {
        const auto openHigh = access.highBand().openEvent(), openWide = access.wideBand().openEvent();
        float out[2], dry[2];
        engine->process (&x[static_cast<size_t> (n)], out, dry, 1);
        if (openHigh.open() && ! access.highBand().openEvent().open())
            high = openHigh;
        if (openWide.open() && ! access.wideBand().openEvent().open())
            wide = openWide;
    }
    ASSERT_TRUE (high.open());
    ASSERT_TRUE (wide.open());
    EXPECT_TRUE (access.acceptsHighBand (high));
    EXPECT_TRUE (access.acceptsWideBand (wide, 1.0f));
    EXPECT_EQ (engine->clickTotal, 1);
}

// Detection switched off (sensitivity 0) for a second and on again judges every later frame
// as an engine that never stopped does: the detectors' reference windows are taken afresh
// from the frame history, not carried over the frames they skipped.
TEST (Detection, JudgesAsBeforeOnceSwitchedOnAgain)
{
    const int length = samplesOf (4.0, fs);
    const int offFrom = samplesOf (1.0, fs), offTo = samplesOf (2.0, fs);
    auto input = background (Background::speech, 2, length);
    for (const double seconds : { 2.35, 2.6, 3.1 })
        addClick (input[0], Click::burst7k, samplesOf (seconds, fs));

    for (const float sensitivity : { 0.5f, 1.0f }) // 1: both detectors
    {
        SCOPED_TRACE ("sensitivity " + std::to_string (sensitivity));
        auto throughout = preparedEngine (fs, sensitivity);
        const auto expected = render (*throughout, input);
        auto switched = preparedEngine (fs, sensitivity);
        Rendered r;
        r.out.assign (2, Signal (static_cast<size_t> (length)));
        for (int n = 0; n < length + latency; ++n)
        {
            switched->sensitivity = n >= offFrom && n < offTo ? 0.0f : sensitivity;
            float in[2] = {}, out[2], dry[2];
            for (int c = 0; c < 2 && n < length; ++c)
                in[c] = input[static_cast<size_t> (c)][static_cast<size_t> (n)];
            switched->process (in, out, dry, 2);
            for (int c = 0; c < 2 && n >= latency; ++c)
                r.out[static_cast<size_t> (c)][static_cast<size_t> (n - latency)] = out[c];
        }

        ASSERT_EQ (throughout->clickTotal, 3);
        EXPECT_EQ (switched->clickTotal, 3);
        for (size_t c = 0; c < 2; ++c)
            for (int p = samplesOf (2.3, fs); p < length; ++p)
                ASSERT_EQ (r.out[c][static_cast<size_t> (p)], expected.out[c][static_cast<size_t> (p)]) << "channel " << c << " sample " << p;
    }
}
