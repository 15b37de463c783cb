// Repairs at every sample rate: the look-ahead keeps its time above 48 kHz, a click is cut
// by about as much as at 48 kHz, and the count holds only repairs that landed.

#include "EngineRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <string>

using namespace enginetest;

namespace
{
constexpr double clicksAt[] = { 0.15, 0.4, 0.65 }; // seconds

struct Scene
{
    std::vector<Signal> clean, clicked;
    std::vector<int> positions;
};

// Speech in every channel, a 7 kHz mouth click in channel 0 at each of clicksAt.
Scene sceneAt (double fs, int channels)
{
    Scene scene;
    const int length = samplesOf (0.8, fs);
    for (int c = 0; c < channels; ++c)
        scene.clean.push_back (speechLike (length, fs, 60u + static_cast<unsigned> (c)));
    scene.clicked = scene.clean;
    for (const double t : clicksAt)
    {
        scene.positions.push_back (samplesOf (t, fs));
        addDampedBurst (scene.clicked[0], scene.positions.back(), fs, 7000.0, 1.5, 0.3f);
    }
    return scene;
}

// How far the repair brings the clicks down, in dB: energy above 2800 Hz of the click
// (input minus clean) over that of what is left of it (output minus clean), from 3 ms
// before to 6 ms after each click.
double reductionDb (const Scene& scene, const Signal& out, double fs)
{
    const Signal& clean = scene.clean[0];
    Signal click (clean.size()), left (clean.size());
    for (size_t i = 0; i < clean.size(); ++i)
    {
        click[i] = scene.clicked[0][i] - clean[i];
        left[i] = out[i] - clean[i];
    }
    const Signal clickHigh = above2800 (click, fs), leftHigh = above2800 (left, fs);
    double before = 0.0, after = 0.0;
    for (const int at : scene.positions)
    {
        before += energy (clickHigh, at - samplesOf (0.003, fs), at + samplesOf (0.006, fs));
        after += energy (leftHigh, at - samplesOf (0.003, fs), at + samplesOf (0.006, fs));
    }
    return 10.0 * std::log10 (before / after);
}

struct RateRun
{
    Rendered r;
    int clicks;
    std::vector<long long> onsets;
    int hop;
    double reduction;
};

RateRun runAt (double fs, const Scene& scene)
{
    auto engine = preparedEngine (fs, 0.5f);
    RateRun run { render (*engine, scene.clicked), engine->clickTotal, {}, tamsel::DeclickerTestAccess { *engine }.timing().hop, 0.0 };
    for (int k = 0; k < run.clicks; ++k)
        run.onsets.push_back (engine->clickOnset (k));
    run.reduction = reductionDb (scene, run.r.out[0], fs);
    return run;
}

double reductionAt48k (int channels)
{
    static std::map<int, double> figures;
    if (figures.count (channels) == 0)
        figures[channels] = runAt (48000.0, sceneAt (48000.0, channels)).reduction;
    return figures[channels];
}
} // namespace

struct RateCase
{
    double fs;
    int latency;
};

class EveryRateTest : public ::testing::TestWithParam<std::tuple<RateCase, int>>
{
};

// At each rate the engine delays by its reported latency, finds and counts every click at
// its place, cuts it by about as much as at 48 kHz (within 3 dB), and leaves every sample
// outside the repaired regions bit-exact, in the clicked channel and in the other one.
TEST_P (EveryRateTest, RepairsLandAsAt48Kilohertz)
{
    const auto [rate, channels] = GetParam();
    const double fs = rate.fs;
    EXPECT_EQ (Declicker::latencyFor (fs), rate.latency);
    EXPECT_EQ (preparedEngine (fs, 0.5f)->latency(), rate.latency);

    const Scene scene = sceneAt (fs, channels);
    const RateRun run = runAt (fs, scene);

    for (int c = 0; c < channels; ++c)
    {
        const auto& in = scene.clicked[static_cast<size_t> (c)];
        ASSERT_EQ (0, std::memcmp (in.data(), run.r.dry[static_cast<size_t> (c)].data(), in.size() * sizeof (float)))
            << "dry is the input delayed by exactly the latency";
    }

    ASSERT_EQ (run.clicks, static_cast<int> (scene.positions.size()));
    for (size_t k = 0; k < scene.positions.size(); ++k)
        EXPECT_LE (framesBetween (run.onsets[k], scene.positions[k], run.hop), 1) << "click " << k;

    EXPECT_GT (run.reduction, 6.0);
    EXPECT_NEAR (run.reduction, reductionAt48k (channels), 3.0) << "dB of the clicks removed above 2800 Hz";

    // A one- or two-frame event's span reaches from less than 3 frames before the onset
    // (half a hop, margin and fade) to less than 5 after it (post margin and fade).
    const auto repaired = [&] (long long p) {
        for (const int at : scene.positions)
            if (p >= at - 3 * run.hop && p <= at + 5 * run.hop)
                return true;
        return false;
    };
    for (int c = 0; c < channels; ++c)
    {
        const auto& out = run.r.out[static_cast<size_t> (c)];
        const auto& dry = run.r.dry[static_cast<size_t> (c)];
        for (long long p = 0; p < static_cast<long long> (out.size()); ++p)
            if (! repaired (p))
            {
                ASSERT_EQ (out[static_cast<size_t> (p)], dry[static_cast<size_t> (p)]) << "channel " << c << " sample " << p;
            }
    }
}

INSTANTIATE_TEST_SUITE_P (
    RatesAndChannels, EveryRateTest,
    ::testing::Combine (::testing::Values (RateCase { 44100, 1152 }, RateCase { 48000, 1152 }, RateCase { 88200, 2304 },
                                           RateCase { 96000, 2304 }, RateCase { 176400, 4608 }, RateCase { 192000, 4608 },
                                           RateCase { 384000, 9216 }),
                        ::testing::Values (1, 2)),
    [] (const ::testing::TestParamInfo<std::tuple<RateCase, int>>& param) {
        return std::to_string (static_cast<int> (std::get<0> (param.param).fs)) + "Hz_"
               + (std::get<1> (param.param) == 1 ? "mono" : "stereo");
    });

// The look-ahead is 1152 samples per started 48 kHz of rate, up to the 384 kHz the engine
// is built for; a rate that is not a positive number counts as 48 kHz.
TEST (SampleRate, LatencyGrowsPerStarted48Kilohertz)
{
    struct Case
    {
        double fs;
        int factor;
    };
    for (const auto c : { Case { 8000, 1 }, Case { 44100, 1 }, Case { 48000, 1 }, Case { 48001, 2 }, Case { 96000, 2 },
                          Case { 96001, 3 }, Case { 352800, 8 }, Case { 384000, 8 }, Case { 768000, 8 }, Case { 0, 1 },
                          Case { -48000, 1 }, Case { std::numeric_limits<double>::quiet_NaN(), 1 },
                          Case { std::numeric_limits<double>::infinity(), 8 } })
    {
        EXPECT_EQ (Declicker::rateFactor (c.fs), c.factor) << c.fs;
        EXPECT_EQ (Declicker::latencyFor (c.fs), 1152 * c.factor) << c.fs;
    }
}

// The band filters keep their frequencies at every rate: voiced speech whose harmonics
// reach 5 kHz is never taken for clicks at the default sensitivity, and a 2 kHz tone under
// a click comes through the repair unchanged (nothing below 2800 Hz is touched).
TEST (SampleRate, SpeechAndLowBandsStayUntouchedAtEveryRate)
{
    for (const double fs : { 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        const int length = samplesOf (1.0, fs);
        auto engine = preparedEngine (fs, 0.5f);
        const auto voiced = render (*engine, { voicedHarmonics (length, fs) });
        EXPECT_EQ (engine->clickTotal, 0) << fs;
        EXPECT_EQ (0, std::memcmp (voiced.out[0].data(), voiced.dry[0].data(), voiced.out[0].size() * sizeof (float))) << fs;

        Signal x (static_cast<size_t> (length));
        const int edge = samplesOf (0.05, fs); // faded in and out: its ends are no clicks
        for (int i = 0; i < length; ++i)
        {
            const double fadeGain = std::min (1.0, std::min (i, length - i) / static_cast<double> (edge));
            x[static_cast<size_t> (i)] = static_cast<float> (0.1 * fadeGain * std::sin (2.0 * pi * 2000.0 * i / fs));
        }
        const int at = samplesOf (0.5, fs);
        addImpulse (x, at, 0.5f);
        engine->prepare (fs);
        const auto repaired = render (*engine, { x });
        ASSERT_EQ (engine->clickTotal, 1) << fs;
        double removed = 0.0, tone = 0.0;
        for (int i = at - samplesOf (0.003, fs); i < at + samplesOf (0.006, fs); ++i)
        {
            if (std::abs (i - at) < samplesOf (0.0005, fs))
                continue; // the impulse itself
            const double d = repaired.dry[0][static_cast<size_t> (i)] - repaired.out[0][static_cast<size_t> (i)];
            const double t = 0.1 * std::sin (2.0 * pi * 2000.0 * i / fs);
            removed += d * d;
            tone += t * t;
        }
        EXPECT_LT (removed, 1e-3 * tone) << fs << ": the repair took some of the 2 kHz tone";
    }
}

namespace
{
// Every event a detector accepted, seen from outside: the run notes each event the moment
// it closes, asks whether it passed the tests, and whether any of its span lay on samples
// not yet output. `countedBefore` applies the counting rule without the landing condition.
struct Accepted
{
    long long start, spanEnd, lastOutput;
};

std::vector<Accepted> acceptedEvents (Declicker& engine, const std::vector<Signal>& input)
{
    const tamsel::DeclickerTestAccess access { engine };
    const auto& timing = access.timing();
    const float t = tamsel::WideBandDetector::looseness (engine.sensitivity);
    const int channels = static_cast<int> (input.size());
    std::vector<Accepted> accepted;
    for (size_t n = 0; n < input[0].size(); ++n)
    {
        const auto high = access.highBand().openEvent(), wide = access.wideBand().openEvent();
        float in[2] = { input[0][n], channels > 1 ? input[1][n] : 0.0f }, out[2], dry[2];
        engine.process (in, out, dry, channels);
        const auto note = [&] (const tamsel::Event& event) {
            accepted.push_back ({ tamsel::Removal::regionStart (timing, event.first),
                                  tamsel::Removal::regionEnd (timing, event.last) + timing.fade,
                                  access.position() - 1 - engine.latency() });
        };
        if (high.open() && ! access.highBand().openEvent().open() && access.acceptsHighBand (high))
            note (high);
        if (t > 0.0f && wide.open() && ! access.wideBand().openEvent().open() && access.acceptsWideBand (wide, t))
            note (wide);
    }
    return accepted;
}

int countedBefore (const std::vector<Accepted>& accepted, double fs)
{
    int count = 0;
    long long last = -1000000;
    for (const auto& a : accepted)
    {
        count += std::abs (static_cast<double> (a.start - last)) > 0.015 * fs;
        last = a.start;
    }
    return count;
}
} // namespace

// Every accepted event of ordinary material lands at least partly, at 48 kHz and below as
// at the higher rates, so counting only repairs that landed changes no count there.
TEST (SampleRate, EveryAcceptedEventLandsSoTheCountIsUnchanged)
{
    for (const double fs : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const float sensitivity : { 0.5f, 1.0f })
        {
            const int length = samplesOf (2.0, fs);
            std::vector<Signal> input { speechLike (length, fs, 70), speechLike (length, fs, 71) };
            for (int k = 0; k < 16; ++k)
            {
                const int at = samplesOf (0.06 + 0.12 * k, fs) + 7 * k;
                if (k % 3 == 0)
                    addImpulse (input[static_cast<size_t> (k % 2)], at, 0.4f);
                else
                    addDampedBurst (input[static_cast<size_t> (k % 2)], at, fs, 5000.0 + 300.0 * k, 0.5 + 0.2 * (k % 5), 0.25f);
            }
            addHiss (input[0], samplesOf (1.0, fs), fs, 120.0, 0.3f, 9);

            auto engine = preparedEngine (fs, sensitivity);
            const auto accepted = acceptedEvents (*engine, input);
            ASSERT_GE (accepted.size(), 10u) << fs;
            for (const auto& a : accepted)
                EXPECT_GT (a.spanEnd, a.lastOutput) << fs << ": an event decided after its repair span was output";
            EXPECT_EQ (engine->clickTotal, countedBefore (accepted, fs)) << fs << " sensitivity " << sensitivity;
        }
}

// An event held open while the sensitivity is 0 is judged, and accepted, only when the
// sensitivity returns, long after its samples were output: it repairs nothing and is not
// counted.
TEST (SampleRate, EventDecidedTooLateIsNotCounted)
{
    const double fs = 48000.0;
    const int length = samplesOf (0.9, fs);
    Signal x = quietRoom (length, 8, 1e-3f);
    addDampedBurst (x, samplesOf (0.3, fs), fs, 7000.0, 1.5, 0.3f);

    auto engine = preparedEngine (fs, 0.5f);
    const tamsel::DeclickerTestAccess access { *engine };
    tamsel::Event held;
    for (int n = 0; n < length; ++n)
    {
        float out[2], dry[2];
        engine->process (&x[static_cast<size_t> (n)], out, dry, 1);
        ASSERT_EQ (out[0], dry[0]) << "sample " << n;

        // The judged frame is two frames past the event's last hot one: hold it there.
        const long long judged = (access.position() - access.timing().filterDelay) / access.timing().hop - tamsel::DetectionTuning::lag - 1;
        const auto open = access.highBand().openEvent();
        if (! held.open() && open.open() && judged == open.last + 2)
        {
            held = open;
            engine->sensitivity = 0.0f;
        }
        if (held.open() && n == samplesOf (0.6, fs))
        {
            ASSERT_EQ (access.highBand().openEvent().first, held.first);
            ASSERT_EQ (access.highBand().openEvent().last, held.last);
            ASSERT_TRUE (access.acceptsHighBand (held));
            engine->sensitivity = 0.5f;
        }
    }
    ASSERT_TRUE (held.open()) << "the click opened an event";
    EXPECT_FALSE (access.highBand().openEvent().open()) << "the event was judged";
    EXPECT_EQ (engine->clickTotal, 0);
}
