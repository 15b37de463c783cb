// The level meter's ballistics, readout, clip mark, mode switch and picture mode,
// driven tick by tick through its timer callback with the processor's real taps.

#include "ui/WindowSupport.h"

#include <cmath>

namespace
{
using family::LevelMeter;

// Passed to the meter's constructor. The click tests measure their rows from top, so moving it
// moves the clicks along with the meter.
constexpr int top = 58;
constexpr int bottom = 14;

// Fixture that replaces real time: a test feeds samples into the input tap and then calls the
// timer callback itself, so a count of ticks is exact and nothing depends on how fast the machine
// runs.
struct MeterTest : ::testing::Test
{
    MeterTest() { meter.setSize (64, 304); }

    family::IoStage& stage() { return processor.stage; }
    // The level is a linear gain, so 1.0 is full scale. With one channel the second bar gets no
    // samples.
    void feed (float level, int channels = 2) { oatest::feedTap (stage(), stage().inTap, level, channels); }
    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            meter.timerCallback();
    }

    oatest::TempHome home;
    TamselAudioProcessor processor;
    LevelMeter meter { processor, false, top, bottom };
};

// Converts linear gain to decibels, for example 0.5 to about -6.02 and 0.1 to -20. The gain must
// be above zero for a finite result.
float dB (float gain) { return 20.0f * std::log10 (gain); }

TEST_F (MeterTest, BarRisesAtOnceAndFallsOnePointTwoDecibelsPerTick)
{
    feed (0.5f);
    ticks (1);
    EXPECT_NEAR (meter.barLevel (0), dB (0.5f), 1.0e-4);
    EXPECT_NEAR (meter.barLevel (1), dB (0.5f), 1.0e-4);

    ticks (10); // silence: no samples in the tap
    EXPECT_NEAR (meter.barLevel (0), dB (0.5f) - 12.0f, 1.0e-3);

    // 0.1 is -20 dB, and the bar stands at about -18.02. One more step takes it to -19.22, still
    // above the new peak, so the normal fall applies.
    feed (0.1f); // a quieter block does not stop the fall early
    ticks (1);
    EXPECT_NEAR (meter.barLevel (0), dB (0.5f) - 13.2f, 1.0e-3);

    // 200 ticks would take off 240 dB, far past the floor, so this checks that the bar stops at
    // -120.
    ticks (200);
    EXPECT_FLOAT_EQ (meter.barLevel (0), -120.0f);
}

TEST_F (MeterTest, HoldLineStaysSixtyTicksThenFallsPointSixPerTick)
{
    feed (0.5f);
    ticks (1);
    // The tick above took the peak. These sixty only use up the hold time, so the line must not
    // have moved yet.
    ticks (60);
    EXPECT_NEAR (meter.holdLevel (0), dB (0.5f), 1.0e-4);
    ticks (1);
    EXPECT_NEAR (meter.holdLevel (0), dB (0.5f) - 0.6f, 1.0e-4);
    // With the tick before, this makes ten falling steps of 0.6 dB, 6 dB in total.
    ticks (9);
    EXPECT_NEAR (meter.holdLevel (0), dB (0.5f) - 6.0f, 1.0e-3);

    feed (0.9f); // a louder peak raises the line and restarts its hold time
    // One tick takes the new peak of about -0.92 dB and sixty more hold it. Had the hold time not
    // restarted, the line would already be falling.
    ticks (1 + 60);
    EXPECT_NEAR (meter.holdLevel (0), dB (0.9f), 1.0e-4);
}

TEST_F (MeterTest, ClipMarkLightsForNinetyTicksAndAnotherClipRestartsIt)
{
    EXPECT_FALSE (meter.clipLit());
    // 1.01 is about 0.09 dB over full scale, just enough to count as a clip.
    feed (1.01f);
    ticks (1);
    EXPECT_TRUE (meter.clipLit());
    // The tick that lit the mark is the first of the ninety, so 89 more keep it lit and the next
    // one puts it out.
    ticks (89);
    EXPECT_TRUE (meter.clipLit());
    ticks (1);
    EXPECT_FALSE (meter.clipLit());

    feed (1.01f);
    ticks (50);
    // The first clip has used 50 of its 90 ticks. Without a restart the mark would go out 40 ticks
    // from here, long before the check after 1 + 89.
    feed (1.01f);
    ticks (1 + 89);
    EXPECT_TRUE (meter.clipLit());
    ticks (1);
    EXPECT_FALSE (meter.clipLit());
}

TEST_F (MeterTest, ReadoutKeepsTheLoudestPeakWithOneDecimal)
{
    struct Case
    {
        float peak;
        const char* text;
    };
    EXPECT_EQ (meter.readoutText(), "-inf");

    // This peak is about -106 dB.
    feed (0.000005f); // below -100 dBFS still reads -inf
    ticks (1);
    EXPECT_EQ (meter.readoutText(), "-inf");

    // The order matters, because the meter is not reset between cases and the readout keeps the
    // maximum. -3.24 dB shows as "-3.2", the following -6.02 dB changes nothing, and then 0 and
    // 0.4 dB each raise it.
    for (const auto& c : { Case { std::pow (10.0f, -3.24f / 20.0f), "-3.2" },
                           Case { 0.5f, "-3.2" }, // quieter peaks leave the readout
                           Case { 1.0f, "0.0" },
                           Case { std::pow (10.0f, 0.4f / 20.0f), "0.4" } })
    {
        feed (c.peak);
        ticks (1);
        EXPECT_EQ (meter.readoutText(), c.text) << c.peak;
    }
}

TEST_F (MeterTest, MonoInputShowsOneBarAndLetsTheSecondDecay)
{
    feed (0.5f, 2);
    ticks (1);
    EXPECT_EQ (meter.channelsShown(), 2);

    // The second channel has no samples in this block, so its bar drops one step, from about -6.02
    // to -7.22 dB, rather than jumping to the floor.
    feed (0.5f, 1);
    ticks (1);
    EXPECT_EQ (meter.channelsShown(), 1);
    EXPECT_NEAR (meter.barLevel (0), dB (0.5f), 1.0e-4);
    EXPECT_NEAR (meter.barLevel (1), dB (0.5f) - 1.2f, 1.0e-3);
}

TEST_F (MeterTest, ClickOnTheModeWordFlipsAndStoresTheMode)
{
    // A clip is lit first so that the reset which comes with a mode switch can be seen.
    feed (1.01f);
    ticks (1);
    ASSERT_TRUE (meter.clipLit());

    // The word takes rows top + 13 to top + 26, both included. With top at 58, row 70 is just
    // outside and row 71 is the first that reacts.
    oatest::pressAt (meter, 30, top + 12); // above the word: nothing happens
    EXPECT_FALSE (stage().truePeakMode.load());
    EXPECT_TRUE (meter.clipLit());
    EXPECT_EQ (oatest::storedValue ("truePeak"), "absent");

    oatest::pressAt (meter, 30, top + 13);
    EXPECT_TRUE (stage().truePeakMode.load());
    EXPECT_TRUE (family::truePeakPreferred());
    EXPECT_FALSE (meter.clipLit()); // the switch also resets the readout
    EXPECT_EQ (meter.readoutText(), "-inf");
    EXPECT_FLOAT_EQ (meter.holdLevel (0), -70.0f);

    oatest::pressAt (meter, 0, top + 26); // x does not matter
    EXPECT_FALSE (stage().truePeakMode.load());
    EXPECT_FALSE (family::truePeakPreferred());
}

TEST_F (MeterTest, ClickOnTheReadoutResetsItAndNothingElse)
{
    feed (0.8f);
    feed (1.01f);
    ticks (1);
    // Each round below feeds the same two levels again, so the bar comes back to this height, and
    // a difference afterwards could only come from the click.
    const float barBefore = meter.barLevel (0);

    oatest::pressAt (meter, 30, top + 46); // below the readout
    EXPECT_TRUE (meter.clipLit());

    // The first and last rows that belong to the readout. Row top + 26 still belongs to the mode
    // word, and top + 46 is already past the readout.
    for (const int y : { top + 27, top + 45 })
    {
        feed (0.8f);
        feed (1.01f);
        ticks (1);
        oatest::pressAt (meter, 30, y);
        EXPECT_EQ (meter.readoutText(), "-inf");
        EXPECT_FALSE (meter.clipLit());
        EXPECT_FLOAT_EQ (meter.holdLevel (0), -70.0f);
        EXPECT_FLOAT_EQ (meter.barLevel (0), barBefore); // bars are left as they are
        EXPECT_FALSE (stage().truePeakMode.load());
    }
    EXPECT_EQ (oatest::storedValue ("truePeak"), "absent");
}

TEST_F (MeterTest, EveryTwentiethTickTakesTheStoredMode)
{
    // Writes only the stored setting and leaves the stage alone, so the mode can change only when
    // the meter next looks at the store.
    family::storeSharedSetting ("truePeak", true);
    ticks (19);
    EXPECT_FALSE (stage().truePeakMode.load());
    ticks (1);
    EXPECT_TRUE (stage().truePeakMode.load());

    // Now the stage and the store disagree. The stored value wins, again at the twentieth tick
    // after the previous look.
    stage().truePeakMode = false; // as after a click whose save failed
    ticks (19);
    EXPECT_FALSE (stage().truePeakMode.load());
    ticks (1);
    EXPECT_TRUE (stage().truePeakMode.load());
}

TEST_F (MeterTest, FollowsTheThemeAtTheNextTick)
{
    const auto light = FamilyPalette::light();
    meter.timerCallback();
    // Pixel (2, 1) lies near the top-left corner, where the background gradient has barely moved
    // away from bgTop, so a tolerance of 2 is enough.
    EXPECT_TRUE (oatest::near (oatest::render (meter).getPixelAt (2, 1), light.bgTop, 2));

    processor.theme.setDark (true);
    meter.timerCallback();
    FamilyLookAndFeel darkLook;
    darkLook.setDark (true);
    EXPECT_TRUE (oatest::near (oatest::render (meter).getPixelAt (2, 1), darkLook.palette.bgTop, 2));
}

TEST (MeterPicture, SoftCeilingArithmetic)
{
    struct Case
    {
        float in, out;
    };
    // Levels up to -14 dB pass unchanged. Above that the result is -14 + 10 * (1 - exp (-(in + 14)
    // / 10)): -4 gives about -7.68 and 0 gives about -6.47. It approaches -4, and an input of 100
    // ends within about 0.0001 dB of it, hence the tolerance.
    for (const auto& c : { Case { -60.0f, -60.0f },
                           Case { -14.0f, -14.0f },
                           Case { -4.0f, -14.0f + 10.0f * (1.0f - std::exp (-1.0f)) },
                           Case { 0.0f, -14.0f + 10.0f * (1.0f - std::exp (-1.4f)) },
                           Case { 100.0f, -4.0f } })
        EXPECT_NEAR (LevelMeter::pictureLevel (c.in), c.out, 2.0e-4) << c.in;
}

// Runs as its own test with "OA_PICTURE" set (tests/ui/CMakeLists.txt); skipped elsewhere,
// since the mode is read once per process.
TEST_F (MeterTest, PictureModeCompressesFullScaleAndNeverClips)
{
    if (! LevelMeter::pictureMode())
        GTEST_SKIP() << "OA_PICTURE is not set in this process";

    feed (1.01f);
    ticks (1);
    const float shown = LevelMeter::pictureLevel (dB (1.01f));
    // 1.01 is 0.09 dB, which the curve turns into about -6.44 dB, so it fits between the two
    // limits below.
    EXPECT_NEAR (meter.barLevel (0), shown, 1.0e-4);
    EXPECT_LT (meter.barLevel (0), -4.0f);
    EXPECT_GT (meter.barLevel (0), -7.0f);
    EXPECT_FALSE (meter.clipLit());
    // The readout is built from the compressed level too, so it shows "-6.4" here and not "0.1".
    EXPECT_EQ (meter.readoutText(), juce::String (shown, 1));
}
} // namespace
