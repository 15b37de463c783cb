// The two detectors on hand-made frame levels: which bursts each accepts, and why the
// others fail. Each scene is a steady background with a burst of some frames, the level
// after it and the input's level (a quiet or a loud passage).

#include "engine/Detectors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using tamsel::DetectionTuning;
using tamsel::FrameHistory;
using tamsel::FrameSeries;

constexpr long long burstAt = 60;
constexpr long long lastJudged = 110;

struct Scene
{
    const char* name;
    float backgroundDb;
    float burstAboveDb; // over the background
    int burstFrames;
    float afterAboveDb; // the twelve frames after the burst, over the background
    float inputDb; // the whole input's level: below -48 dB a quiet passage
};

// The scene in `series`, the input level in `all`.
FrameHistory historyOf (const Scene& scene, FrameSeries FrameHistory::*series)
{
    FrameHistory h;
    h.reset();
    for (long long k = 0; k < FrameSeries::size; ++k)
    {
        float db = scene.backgroundDb;
        if (k >= burstAt && k < burstAt + scene.burstFrames)
            db += scene.burstAboveDb;
        else if (k >= burstAt + scene.burstFrames && k < burstAt + scene.burstFrames + 12)
            db += scene.afterAboveDb;
        (h.*series)[k] = db;
        h.all[k] = scene.inputDb;
    }
    return h;
}

struct Verdict
{
    int events; // completed and accepted
    tamsel::Event event; // the last accepted one
};

template <typename Judge>
Verdict judgeAll (Judge&& judge)
{
    Verdict v { 0, {} };
    for (long long f = DetectionTuning::firstJudged; f <= lastJudged; ++f)
    {
        tamsel::Event event;
        if (judge (f, event))
        {
            ++v.events;
            v.event = event;
        }
    }
    return v;
}

struct HighCase
{
    Scene scene;
    bool accepted;
};

class HighBandTest : public ::testing::TestWithParam<HighCase>
{
};
} // namespace

// At sensitivity 0.5 a frame is hot 8 dB above the reference median (up to 5 dB more in a
// loud passage); an event of hot frames is accepted when it is short (or long, loud and in
// a quiet passage), falls back to 0.4 of its height (or is short and 20 dB up) and stands
// 8 dB above both sides.
TEST_P (HighBandTest, AcceptsOnlyClickShapedBursts)
{
    const auto c = GetParam();
    const FrameHistory frames = historyOf (c.scene, &FrameHistory::hf);
    tamsel::HighBandDetector detector;
    detector.reset();
    const auto v = judgeAll ([&] (long long f, tamsel::Event& event) {
        tamsel::HighBandDetector::Click click;
        const bool accepted = detector.judge (f, frames, 0.5f, click);
        event = click.event;
        return accepted;
    });
    EXPECT_EQ (v.events, c.accepted ? 1 : 0);
    if (c.accepted)
    {
        EXPECT_EQ (v.event.first, burstAt);
        EXPECT_EQ (v.event.last, burstAt + c.scene.burstFrames - 1);
    }
    EXPECT_FALSE (detector.openEvent().open()) << "every event is judged three frames after its last hot one";
}

INSTANTIATE_TEST_SUITE_P (
    Scenes, HighBandTest,
    ::testing::Values (HighCase { { "oneFrameClick", -60.0f, 30.0f, 1, 0.0f, -30.0f }, true },
                       HighCase { { "staysUp", -60.0f, 30.0f, 4, 12.5f, -30.0f }, false },
                       HighCase { { "shortStaysUpButHigh", -60.0f, 30.0f, 3, 12.5f, -30.0f }, true },
                       HighCase { { "doesNotStand", -60.0f, 10.0f, 2, 3.0f, -60.0f }, false },
                       HighCase { { "longInLoudPassage", -60.0f, 30.0f, 8, 0.0f, -30.0f }, false },
                       HighCase { { "longInQuietPassage", -60.0f, 30.0f, 8, 0.0f, -60.0f }, true },
                       HighCase { { "longInQuietPassageTooLow", -60.0f, 20.0f, 8, 0.0f, -60.0f }, false },
                       HighCase { { "belowTheFloor", -110.0f, 25.0f, 1, 0.0f, -60.0f }, false },
                       HighCase { { "underTheLoudnessAllowance", -60.0f, 11.0f, 1, 0.0f, -30.0f }, false },
                       HighCase { { "sameInAQuietPassage", -60.0f, 11.0f, 1, 0.0f, -60.0f }, true }),
    [] (const ::testing::TestParamInfo<HighCase>& param) { return std::string (param.param.scene.name); });

// The repair of the band from 2800 to 4500 Hz grows with the excess from 17 to 21 dB.
TEST (HighBandDetector, Band2800To4500LevelFollowsTheExcess)
{
    for (const auto& [excess, level] : { std::pair { 0.0f, 0.0f }, std::pair { 17.0f, 0.0f }, std::pair { 19.0f, 0.5f },
                                        std::pair { 21.0f, 1.0f }, std::pair { 40.0f, 1.0f } })
        EXPECT_FLOAT_EQ (tamsel::HighBandDetector::band2800To4500Level (excess), level) << excess;
}

namespace
{
struct WideCase
{
    Scene scene;
    float sensitivity;
    float crest; // what the band's crest measures
    bool accepted;
};

class WideBandTest : public ::testing::TestWithParam<WideCase>
{
};
} // namespace

// The wide-band detector runs only above sensitivity 0.7; its thresholds loosen from there
// to 1 (hot 10 dB, stands 9 dB, fell 0.7, crest 5 at 1), and a burst must be sharp as well.
TEST_P (WideBandTest, AcceptsSharpBurstsAboveSensitivity07)
{
    const auto c = GetParam();
    const FrameHistory frames = historyOf (c.scene, &FrameHistory::wide);
    tamsel::WideBandDetector detector;
    detector.reset();
    const auto crestOf = [&] (long long, long long) { return c.crest; };
    const auto v = judgeAll ([&] (long long f, tamsel::Event& event) {
        tamsel::WideBandDetector::Click click;
        const bool accepted = detector.judge (f, frames, c.sensitivity, crestOf, click);
        event = click.event;
        return accepted;
    });
    EXPECT_EQ (v.events, c.accepted ? 1 : 0);
    if (c.accepted)
    {
        EXPECT_EQ (v.event.first, burstAt);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Scenes, WideBandTest,
    ::testing::Values (WideCase { { "click", -60.0f, 20.0f, 1, 0.0f, -30.0f }, 1.0f, 6.0f, true },
                       WideCase { { "offAt07", -60.0f, 20.0f, 1, 0.0f, -30.0f }, 0.7f, 20.0f, false },
                       WideCase { { "notSharp", -60.0f, 20.0f, 1, 0.0f, -30.0f }, 1.0f, 4.9f, false },
                       WideCase { { "sharpEnoughHalfway", -60.0f, 12.0f, 1, 0.0f, -30.0f }, 0.85f, 6.5f, true },
                       WideCase { { "notSharpEnoughHalfway", -60.0f, 12.0f, 1, 0.0f, -30.0f }, 0.85f, 6.4f, false },
                       WideCase { { "notHotHalfway", -60.0f, 10.0f, 1, 0.0f, -30.0f }, 0.85f, 20.0f, false },
                       WideCase { { "longInLoudPassage", -60.0f, 20.0f, 8, 0.0f, -30.0f }, 1.0f, 20.0f, false },
                       WideCase { { "longInQuietPassage", -60.0f, 20.0f, 8, 0.0f, -60.0f }, 1.0f, 20.0f, true },
                       WideCase { { "belowTheFloor", -100.0f, 25.0f, 1, 0.0f, -60.0f }, 1.0f, 20.0f, false }),
    [] (const ::testing::TestParamInfo<WideCase>& param) { return std::string (param.param.scene.name); });
