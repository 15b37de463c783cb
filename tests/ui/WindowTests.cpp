// The whole window as createEditor() builds it: rendered headless in light and dark and
// at scale 1.5 (the images are kept under the build folder), sampled where the strip and
// the meters fix their colours, and opened as a real window on an X display.

#include "support/Display.h"
#include "ui/WindowSupport.h"

namespace
{
using juce::Colour;

// The palettes' entries that these tests look at.
struct Look
{
    Colour bgTop, bgBottom, textDim, track, accent, alert;
};
const Look light { Colour (0xFFF8F4EC), Colour (0xFFEEE9DF), Colour (0xFF8F897E),
                   Colour (0xFFE6E0D4), Colour (0xFFEF7D2D), Colour (0xFFD8444F) };
const Look dark { Colour (0xFF1F1D1A), Colour (0xFF151412), Colour (0xFF958E83),
                  Colour (0xFF3B3833), Colour (0xFFFF9447), Colour (0xFFFF6B7A) };

struct WindowTest : ::testing::Test
{
    // A pixel of the rendered window, addressed in design coordinates.
    Colour at (const juce::Image& image, float designX, float designY) const
    {
        return image.getPixelAt ((int) (designX * scale), (int) (designY * scale));
    }

    void tickKitParts()
    {
        rig.strip().timerCallback();
        rig.meterIn().timerCallback();
        rig.meterOut().timerCallback();
    }

    // What every rendering shows of the strip and the meters, in the given palette.
    void expectKitColours (const juce::Image& image, const Look& look)
    {
        // Meter backgrounds: the gradient's ends at the top and the bottom rows.
        EXPECT_TRUE (oatest::near (at (image, 2, 0), look.bgTop, 2));
        EXPECT_TRUE (oatest::near (at (image, 826, 0), look.bgTop, 2));
        EXPECT_TRUE (oatest::near (at (image, 2, 303.5f), look.bgBottom, 2));
        // Strip: bgBottom under a hairline in dim text.
        EXPECT_TRUE (oatest::near (at (image, 200, 370), look.bgBottom, 0));
        EXPECT_TRUE (oatest::near (at (image, 200, 304), look.bgBottom.overlaidWith (look.textDim.withAlpha ((juce::uint8) 0x29)), 2));
        // Bypass off: the inside of the outlined pill is the strip's background.
        EXPECT_TRUE (oatest::near (at (image, 380, 343), look.bgBottom, 0));
        // An empty meter track, and the unlit clip mark above it.
        EXPECT_TRUE (oatest::near (at (image, 21, 200), look.track, 1));
        const auto unlitClip = oatest::gradientAt (look.bgTop, look.bgBottom, 101, 304)
                                   .overlaidWith (look.textDim.withAlpha ((juce::uint8) 0x40));
        EXPECT_TRUE (oatest::near (at (image, 21, 101), unlitClip, 3));
    }

    oatest::TempHome home;
    oatest::WindowRig rig;
    float scale = 1.0f;
};

TEST_F (WindowTest, LightAtScaleOne)
{
    auto& editor = rig.open();
    const auto image = oatest::render (editor);
    oatest::saveArtefact (image, "window_light_1.0");
    ASSERT_EQ (image.getWidth(), 828);
    expectKitColours (image, light);
}

TEST_F (WindowTest, DarkAtScaleOne)
{
    rig.processor.theme.setDark (true);
    auto& editor = rig.open();
    const auto image = oatest::render (editor);
    oatest::saveArtefact (image, "window_dark_1.0");
    expectKitColours (image, dark);
}

TEST_F (WindowTest, LightAtScaleOnePointFive)
{
    family::storeSharedSetting ("scale", 1.5);
    scale = 1.5f;
    auto& editor = rig.open();
    const auto image = oatest::render (editor);
    oatest::saveArtefact (image, "window_light_1.5");
    ASSERT_EQ (image.getWidth(), 1242);
    ASSERT_EQ (image.getHeight(), 573);
    expectKitColours (image, light);
}

TEST_F (WindowTest, BypassedShowsTheAlertPill)
{
    for (const float s : { 1.0f, 1.5f })
    {
        scale = s;
        family::storeSharedSetting ("scale", (double) s);
        rig.open();
        oatest::setParameter (rig.processor, "bypass", 1.0f);
        ASSERT_TRUE (rig.bypass().getToggleState());
        const auto image = oatest::render (*rig.editor);
        if (s == 1.0f)
            oatest::saveArtefact (image, "window_bypassed");
        EXPECT_TRUE (oatest::near (at (image, 380, 343), light.alert, 1));
        EXPECT_TRUE (oatest::near (at (image, 448, 343), light.alert, 1));

        oatest::setParameter (rig.processor, "bypass", 0.0f);
        EXPECT_TRUE (oatest::near (at (oatest::render (*rig.editor), 380, 343), light.bgBottom, 0));
        rig.close();
    }
}

TEST_F (WindowTest, MetersShowABarAtAKnownLevelAndTheClipMark)
{
    for (const float s : { 1.0f, 1.5f })
    {
        scale = s;
        family::storeSharedSetting ("scale", (double) s);
        rig.open();
        auto& stage = rig.processor.stage;

        // -6 dB on the input: the bar's top sits at 290 - 184 * (60 - 6.02) / 60 = 124.5.
        oatest::feedTap (stage, stage.inTap, 0.5f);
        tickKitParts();
        auto image = oatest::render (*rig.editor);
        EXPECT_TRUE (oatest::near (at (image, 21, 200), light.accent, 1));
        EXPECT_TRUE (oatest::near (at (image, 32, 128), light.accent, 1));
        EXPECT_TRUE (oatest::near (at (image, 21, 115), light.track, 1));
        EXPECT_TRUE (oatest::near (at (image, 794, 200), light.track, 1)); // nothing on the output

        // A clipping block on the output lights its mark; the input's stays unlit.
        oatest::feedTap (stage, stage.outTap, 1.01f);
        tickKitParts();
        image = oatest::render (*rig.editor);
        if (s == 1.0f)
            oatest::saveArtefact (image, "window_metering");
        EXPECT_TRUE (oatest::near (at (image, 794, 101), light.alert, 1));
        EXPECT_TRUE (oatest::near (at (image, 805, 101), light.alert, 1));
        EXPECT_FALSE (oatest::near (at (image, 21, 101), light.alert, 40));
        EXPECT_TRUE (oatest::near (at (image, 794, 200), light.accent, 1));
        rig.close();
    }
}

TEST_F (WindowTest, ThemeChangeRecoloursStripAndMetersWithinOneTick)
{
    rig.open();
    expectKitColours (oatest::render (*rig.editor), light);

    rig.processor.theme.setDark (true);
    tickKitParts();
    expectKitColours (oatest::render (*rig.editor), dark);

    rig.processor.theme.setDark (false);
    tickKitParts();
    expectKitColours (oatest::render (*rig.editor), light);
}

TEST_F (WindowTest, NoButtonOrKnobTakesKeyboardFocus)
{
    auto& editor = rig.open();
    const auto buttons = oatest::findAll<juce::Button> (editor);
    EXPECT_GE (buttons.size(), 5u);
    for (auto* b : buttons)
    {
        EXPECT_FALSE (b->getWantsKeyboardFocus()) << b->getName();
        EXPECT_FALSE (b->getMouseClickGrabsKeyboardFocus()) << b->getName();
    }
    for (auto* knob : oatest::findAll<juce::Slider> (rig.strip()))
        EXPECT_FALSE (knob->getWantsKeyboardFocus());
}

// A real window on the X display (ctest runs the tests under tools/with-xvfb.sh).
TEST_F (WindowTest, OpensAsARealWindowAtTheStoredScale)
{
    OA_NEEDS_DISPLAY();

    family::storeSharedSetting ("scale", 1.25);
    auto& editor = rig.open();
    editor.setVisible (true);
    editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowIsResizable);
    oatest::feedTap (rig.processor.stage, rig.processor.stage.inTap, 0.5f);
    oatest::pump (400); // every timer ticks several times and the window paints

    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);
    EXPECT_EQ (peer->getBounds().getWidth(), 1035);
    EXPECT_EQ (peer->getBounds().getHeight(), 478);
    EXPECT_FLOAT_EQ (rig.content().getTransform().mat00, 1.25f);
    EXPECT_GT (rig.meterIn().barLevel (0), -60.0f);

    rig.close(); // deleted while still on the desktop, as hosts do
    EXPECT_DOUBLE_EQ (oatest::storedValue ("scale").getDoubleValue(), 1.25);
}
} // namespace
