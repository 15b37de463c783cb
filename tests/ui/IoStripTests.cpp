// The I/O strip against the real processor: knobs and Bypass bound to the parameters,
// their double-click values and value boxes, and the help texts.

#include "ui/WindowSupport.h"

namespace
{
// Fixture for the strip tests. Members are built in the order written, so home exists before the
// processor starts, and the strip, which is built on the processor, comes last and is destroyed
// first.
struct StripTest : ::testing::Test
{
    StripTest() { strip.setSize (828, 78); }

    // The index follows the order in which findAll returns the sliders: 0 is bound to "inGain" and
    // 1 to "trim". It is not range-checked, so it must stay below the number of sliders in the
    // strip.
    juce::Slider& knob (size_t i) { return *oatest::findAll<juce::Slider> (strip)[i]; }
    family::BypassToggle& bypass() { return oatest::findOne<family::BypassToggle> (strip); }
    // Reads the parameter in its own units, decibels for the gains, not as 0..1. The id must
    // exist, because an unknown one gives a null pointer here.
    float raw (const char* id) { return processor.state.getRawParameterValue (id)->load(); }

    oatest::TempHome home;
    TamselAudioProcessor processor;
    family::IoStrip strip { processor };
};

TEST_F (StripTest, KnobsFollowTheGainsAndShowTheirValueInDecibels)
{
    oatest::setParameter (processor, "inGain", -3.5f);
    oatest::setParameter (processor, "trim", 6.0f);
    EXPECT_DOUBLE_EQ (knob (0).getValue(), -3.5);
    EXPECT_DOUBLE_EQ (knob (1).getValue(), 6.0);
    EXPECT_EQ (knob (0).getTextFromValue (knob (0).getValue()), "-3.5 dB");
    EXPECT_EQ (knob (1).getTextFromValue (knob (1).getValue()), "6.0 dB");

    // The synchronous notification runs the slider's listeners before setValue returns, so the
    // parameter can be checked on the next line without a message loop.
    knob (1).setValue (-2.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (raw ("trim"), -2.0f);
    EXPECT_EQ (knob (0).getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob (0).getTextBoxPosition(), juce::Slider::TextBoxBelow);
}

TEST_F (StripTest, DoubleClickReturnsInToItsDefaultAndOutToZero)
{
    auto* inGain = processor.state.getParameter ("inGain");
    for (auto* k : { &knob (0), &knob (1) })
        EXPECT_TRUE (k->isDoubleClickReturnEnabled());
    // getDefaultValue is normalised to 0..1, while the slider works in decibels, so the default is
    // converted before comparing.
    EXPECT_DOUBLE_EQ (knob (0).getDoubleClickReturnValue(), inGain->convertFrom0to1 (inGain->getDefaultValue()));
    EXPECT_DOUBLE_EQ (knob (1).getDoubleClickReturnValue(), 0.0);
}

TEST_F (StripTest, BypassButtonIsTheBypassParameter)
{
    bypass().setToggleState (true, juce::sendNotificationSync);
    EXPECT_GT (raw ("bypass"), 0.5f);
    EXPECT_EQ (processor.getBypassParameter()->getValue(), 1.0f);

    processor.getBypassParameter()->setValueNotifyingHost (0.0f); // the host's own bypass
    EXPECT_FALSE (bypass().getToggleState());
}

TEST_F (StripTest, WithoutGainMatchOnlyInBypassAndOutAreShown)
{
    int visible = 0;
    // Counts direct children only: two knobs and the Bypass button make three. A further visible
    // child, even a plain label, would fail this.
    for (auto* child : strip.getChildren())
        visible += child->isVisible() ? 1 : 0;
    EXPECT_EQ (visible, 3);
    EXPECT_EQ (processor.state.getParameter ("gainMatch"), nullptr);
}

TEST_F (StripTest, EveryControlCarriesItsHelpText)
{
    EXPECT_EQ (knob (0).getTooltip(),
               "Input gain: turns the sound up or down before this plug-in hears it. Double-click to go back to "
               "where it starts.");
    EXPECT_EQ (knob (1).getTooltip(),
               "Output gain: turns what comes out of this plug-in up or down. Double-click for 0 dB.");
    EXPECT_EQ (bypass().getTooltip(),
               "Bypass: plays the sound as it came in, without this plug-in (it stays in time with the other "
               "tracks). Your music software's own bypass button for this plug-in does the same.");
}
} // namespace
