// The scaling wrapper: the arrangement around the panel at design size, the transform
// that scales it, and the "scale" preference read when a window opens and written when
// it closes.

#include "support/NullProcessor.h"
#include "ui/WindowSupport.h"

namespace
{
// Checks that the window scales one transformed content component and leaves the layout inside it
// alone. Each test stores a "scale" or resizes the window, opens it through the rig and compares
// bounds, transform and limits with the design size of 828 x 382. Closing the window writes the
// scale back to the shared settings, so a store must come before open() and a look at the stored
// result after close().
struct ScalingTest : ::testing::Test
{
    // Declared before the rig so that it is destroyed after it: the rig's destructor closes the
    // window, which writes the scale while the temporary home still exists.
    oatest::TempHome home;
    oatest::WindowRig rig;
};

// The design coordinates of every part of the window, whatever the window's size.
void expectDesignLayout (oatest::WindowRig& rig)
{
    auto& content = rig.content();
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 828, 382));
    ASSERT_EQ (content.getNumChildComponents(), 4);
    EXPECT_NE (dynamic_cast<TamselAudioProcessorEditor*> (content.getChildComponent (0)), nullptr);
    // The panel sits between two 64-wide meters, 64 + 700 + 64 = 828, and the strip goes below it,
    // 304 + 78 = 382.
    EXPECT_EQ (content.getChildComponent (0)->getBounds(), juce::Rectangle<int> (64, 0, 700, 304));
    EXPECT_EQ (rig.meterIn().getBounds(), juce::Rectangle<int> (0, 0, 64, 304));
    EXPECT_EQ (rig.meterOut().getBounds(), juce::Rectangle<int> (764, 0, 64, 304));
    EXPECT_TRUE (rig.meterIn().getTooltip().startsWith ("Input level:"));
    EXPECT_TRUE (rig.meterOut().getTooltip().startsWith ("Output level:"));

    auto& strip = rig.strip();
    EXPECT_EQ (strip.getBounds(), juce::Rectangle<int> (0, 304, 828, 78));
    const auto knobs = oatest::findAll<juce::Slider> (strip);
    ASSERT_EQ (knobs.size(), 2u);
    EXPECT_EQ (knobs[0]->getBounds(), juce::Rectangle<int> (4, 6, 56, 60));
    EXPECT_EQ (knobs[1]->getBounds(), juce::Rectangle<int> (768, 6, 56, 60));
    // Centred in the strip: 372 + 84 / 2 = 414 and 25 + 28 / 2 = 39.
    EXPECT_EQ (rig.bypass().getBounds(), juce::Rectangle<int> (372, 25, 84, 28));
    EXPECT_TRUE (oatest::findAll<family::IoStrip::MatchButton> (strip).empty()); // no gain match here
}

TEST_F (ScalingTest, OpensAtDesignSizeWithMetersBesideAndStripBelow)
{
    auto& editor = rig.open();
    EXPECT_EQ (editor.getWidth(), 828);
    EXPECT_EQ (editor.getHeight(), 382);
    EXPECT_TRUE (rig.content().getTransform().isIdentity());
    expectDesignLayout (rig);

    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 828.0 / 382.0);
    // The limits are 0.7 and 2.5 times the design size. The minimum is cut to whole pixels, 0.7 *
    // 828 = 579.6 giving 579, while a window opened at 0.7 rounds to 580 and so stays within it.
    EXPECT_EQ (constrainer->getMinimumWidth(), 579);
    EXPECT_EQ (constrainer->getMinimumHeight(), 267);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2070);
    EXPECT_EQ (constrainer->getMaximumHeight(), 955);
    EXPECT_TRUE (editor.isResizable());
}

TEST_F (ScalingTest, AtOnePointFiveEverythingIsDrawnLargerButLaidOutTheSame)
{
    family::storeSharedSetting ("scale", 1.5);
    auto& editor = rig.open();
    EXPECT_EQ (editor.getWidth(), 1242);
    EXPECT_EQ (editor.getHeight(), 573);
    EXPECT_EQ (rig.content().getTransform(), juce::AffineTransform::scale (1.5f));
    expectDesignLayout (rig);

    // Where the parts land in the window.
    EXPECT_EQ (editor.getLocalArea (&rig.meterOut(), rig.meterOut().getLocalBounds().toFloat()),
               juce::Rectangle<float> (1146.0f, 0.0f, 96.0f, 456.0f));
    // The strip's offset counts too: y is (304 + 25) * 1.5 = 493.5.
    EXPECT_EQ (editor.getLocalArea (&rig.bypass(), rig.bypass().getLocalBounds().toFloat()),
               juce::Rectangle<float> (558.0f, 493.5f, 126.0f, 42.0f));
}

TEST_F (ScalingTest, StoredScaleIsClampedWhenTheWindowOpens)
{
    struct Case
    {
        juce::var stored;
        int width, height;
    };
    // With nothing stored the scale is 1. Numbers are held to 0.7 to 2.5, so 0.2 and 0.5 open
    // alike; "nan" falls back to 1 and "inf" to the maximum. At 1.25 the height 477.5 rounds up to
    // 478.
    for (const auto& c : { Case { juce::var(), 828, 382 },
                           Case { 1.25, 1035, 478 },
                           Case { 0.5, 580, 267 },
                           Case { 0.2, 580, 267 },
                           Case { 3.0, 2070, 955 },
                           Case { 5.0, 2070, 955 },
                           Case { "not a number", 580, 267 }, // reads as 0
                           Case { "nan", 828, 382 },
                           Case { "inf", 2070, 955 } })
    {
        // The previous round's close stored its own scale.
        oatest::clearSharedFile();
        if (! c.stored.isVoid())
            family::storeSharedSetting ("scale", c.stored);

        auto& editor = rig.open();
        EXPECT_EQ (editor.getWidth(), c.width) << c.stored.toString();
        EXPECT_EQ (editor.getHeight(), c.height) << c.stored.toString();
        // open() builds the new editor before it deletes an old one, so a window left open would
        // write its scale after the next case was stored.
        rig.close();
    }
}

TEST_F (ScalingTest, ClosingStoresTheWidthRatioAtFullPrecision)
{
    EXPECT_FALSE (oatest::sharedFile().exists());
    // The height is rounded, so 461 / 382 = 1.2068 differs from 1000 / 828 = 1.2077; only the
    // width's ratio reopens at 1000.
    rig.open().setSize (1000, 461);
    EXPECT_FLOAT_EQ (rig.content().getTransform().mat00, 1000.0f / 828.0f);
    rig.close();

    ASSERT_TRUE (oatest::sharedFile().exists());
    juce::PropertiesFile file (family::helpSettingsOptions());
    EXPECT_EQ (file.getAllProperties().size(), 1); // a first close writes only "scale"
    // Compared exactly as a double: a ratio taken from the transform's float would fail here.
    EXPECT_EQ (file.getDoubleValue ("scale"), 1000.0 / 828.0);

    EXPECT_EQ (rig.open().getWidth(), 1000);
}

// A processor that is not one of the kit's hosts.
using PlainProcessor = oatest::NullProcessor;

TEST_F (ScalingTest, WithoutAnIoHostTheWrapperHoldsTheBarePanel)
{
    family::storeSharedSetting ("scale", 2.0);
    PlainProcessor plain;
    auto panel = std::make_unique<juce::Component>();
    panel->setSize (300, 200);
    auto* panelPtr = panel.get();
    {
        // The wrapper takes over the panel, so panelPtr is valid only inside this block. The block
        // also closes the editor before the processor goes and before the stored scale is read.
        family::ScalingEditor editor (plain, std::move (panel));
        EXPECT_EQ (editor.getWidth(), 600);
        EXPECT_EQ (editor.getHeight(), 400);
        EXPECT_EQ (panelPtr->getBounds(), juce::Rectangle<int> (0, 0, 300, 200));
        EXPECT_EQ (panelPtr->getParentComponent()->getNumChildComponents(), 1);
        EXPECT_TRUE (oatest::findAll<family::LevelMeter> (editor).empty());
        EXPECT_TRUE (oatest::findAll<family::IoStrip> (editor).empty());
        EXPECT_EQ (editor.getConstrainer()->getMinimumWidth(), 210);
        EXPECT_EQ (editor.getConstrainer()->getMaximumHeight(), 500);
    }
    EXPECT_DOUBLE_EQ (oatest::storedValue ("scale").getDoubleValue(), 2.0);
}
} // namespace
