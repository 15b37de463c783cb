// The kit's look-and-feel, fonts and the theme and help switches, drawn into images.
#include "family/LookAndFeel.h"
#include "family/ThemeButtons.h"
#include "ui/PanelSupport.h"

#include <gtest/gtest.h>

namespace
{
// A host component painted in a flat colour, with the look-and-feel installed.
struct Canvas : juce::Component
{
    // Only a pointer to the look is kept, so the look must outlive the canvas. The tests declare
    // the look first for that reason.
    explicit Canvas (FamilyLookAndFeel& look, int w, int h)
    {
        setLookAndFeel (&look);
        setSize (w, h);
    }
    // Takes the look off again before it is destroyed, because JUCE expects no component to be
    // using a look-and-feel when that is deleted.
    ~Canvas() override { setLookAndFeel (nullptr); }
    void paint (juce::Graphics& g) override { g.fillAll (background); }

    // Black makes unpainted places easy to tell apart: a pixel that is still black was not covered
    // by the control under test.
    juce::Colour background { juce::Colours::black };
};

// Lets a test pick the palette in one declaration, before the canvas that uses it is built.
struct Look : FamilyLookAndFeel
{
    explicit Look (bool isDark) { setDark (isDark); }
};
} // namespace

TEST (LookAndFeel, setDarkLoadsPaletteAndColourIdsAndIsRepeatable)
{
    FamilyLookAndFeel look;
    // A new look starts out light, without a call to setDark.
    EXPECT_FALSE (look.dark);
    EXPECT_EQ (look.palette.accent, juce::Colour (0xFFEF7D2D));

    // The second pass sets dark on a look that is already dark and must give the same values, so
    // setDark may be called repeatedly.
    for (int pass = 0; pass < 2; ++pass)
    {
        look.setDark (true);
        EXPECT_TRUE (look.dark);
        EXPECT_EQ (look.palette.bgTop, juce::Colour (0xFF1F1D1A));
        EXPECT_EQ (look.palette.spare1, juce::Colour (0x0FFFFFFF));
        EXPECT_FLOAT_EQ (look.palette.shadow, 3.2f);
        EXPECT_EQ (look.findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xFF958E83));
        // The selection colours are the caret colour made transparent: alpha 0x40 is 64 of 255,
        // about 25 %, and 0x4C below is 76 of 255, about 30 %.
        EXPECT_EQ (look.findColour (juce::Slider::textBoxHighlightColourId), juce::Colour (0x40FF9447));
        EXPECT_EQ (look.findColour (juce::TextEditor::backgroundColourId), juce::Colour (0xFF3B3833));
        EXPECT_EQ (look.findColour (juce::TextEditor::highlightColourId), juce::Colour (0x4CFF9447));
        EXPECT_EQ (look.findColour (juce::CaretComponent::caretColourId), juce::Colour (0xFFFF9447));
    }

    // Going back to light must reload the colour ids as well as the palette. Otherwise text boxes
    // would keep their dark colours.
    look.setDark (false);
    EXPECT_EQ (look.palette.bgTop, FamilyPalette::light().bgTop);
    EXPECT_EQ (look.findColour (juce::Label::textColourId), juce::Colour (0xFF8F897E));
    EXPECT_EQ (look.findColour (juce::TextEditor::textColourId), juce::Colour (0xFF26231E));
    EXPECT_EQ (look.findColour (juce::Slider::textBoxOutlineColourId), juce::Colours::transparentBlack);
}

TEST (LookAndFeel, familyPaletteFollowsTheComponentsLookAndFeelElseLight)
{
    Look dark (true);
    juce::Component inside, outside;
    inside.setLookAndFeel (&dark);
    EXPECT_EQ (familyPalette (inside).bgTop, juce::Colour (0xFF1F1D1A));
    // This component has no look of its own and gets JUCE's default one, which is not a family
    // look, so the light palette is used.
    EXPECT_EQ (familyPalette (outside).bgTop, juce::Colour (0xFFF8F4EC));

    // The same fallback applies when a look is set but is of another kind.
    juce::LookAndFeel_V4 plain;
    outside.setLookAndFeel (&plain);
    EXPECT_EQ (familyPalette (outside).accent, juce::Colour (0xFFEF7D2D));

    // plain is declared after outside and so is destroyed before it. Both components let go of
    // their looks here so that neither is in use when it goes away.
    inside.setLookAndFeel (nullptr);
    outside.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, familyFontUsesOneHelveticaLikeFaceAtTheAskedHeight)
{
    const auto regular = familyFont (13.0f, false);
    const auto light = familyFont (42.0f, true);
    EXPECT_FLOAT_EQ (regular.getHeight(), 13.0f);
    EXPECT_FLOAT_EQ (light.getHeight(), 42.0f);

    // Which face is found depends on the fonts installed on the machine, so the expected name is
    // chosen at run time.
    const auto face = regular.getTypefacePtr()->getName();
    if (juce::Font::findAllTypefaceNames().contains ("Helvetica Neue"))
        EXPECT_EQ (face, "Helvetica Neue");
    else
        EXPECT_EQ (face, "Nimbus Sans"); // the stand-in, loaded from its OpenType file
    EXPECT_EQ (light.getTypefacePtr()->getName(), face);

    // Text comes out at the designed size and baseline: ascent 0.952 of 1.165 em, and a
    // capital H 0.722 em wide, so 62 px for a 100-px font. (Nimbus Sans's own metrics
    // would give 72 px, its Type 1 copy 53 px.)
    const auto big = familyFont (100.0f, false);
    // 100 * 0.952 / 1.165 is about 81.7 px.
    EXPECT_NEAR (big.getAscent(), 100.0f * 0.952f / 1.165f, 0.5f);
    juce::GlyphArrangement glyphs;
    // Ten letters are measured and the width divided by ten, which evens out rounding of single
    // glyphs. One H should be 100 * 0.722 / 1.165, about 62 px.
    glyphs.addLineOfText (big, "HHHHHHHHHH", 0.0f, 0.0f);
    if (face == "Nimbus Sans")
    {
        // The -1 asks for the glyphs from the first to the end of the line.
        EXPECT_NEAR (glyphs.getBoundingBox (0, -1, true).getWidth() / 10.0f, 62.0f, 1.0f);
    }
}

TEST (LookAndFeel, textButtonBodyFollowsEnabledAndQuiet)
{
    struct Case
    {
        const char* name;
        bool parentEnabled;
        bool quiet;
        juce::Colour expected;
    };
    const auto p = FamilyPalette::light();
    const Case cases[] = {
        { "enabled pill is accent", true, false, p.accent },
        { "disabled parent makes a track pill", false, false, p.track },
        { "quiet idle pill is not filled", true, true, juce::Colours::black },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Look look (false);
        Canvas canvas (look, 120, 40);
        juce::TextButton button ("Go");
        // The look has no argument for quiet buttons, so the flag travels as a named property on
        // the component. The spelling must match what the look reads.
        button.getProperties().set ("quiet", c.quiet);
        button.setBounds (10, 5, 100, 30);
        canvas.addAndMakeVisible (button);
        // Disables the parent and not the button. In JUCE a child of a disabled component counts
        // as disabled too, and that is the state the drawing must follow.
        canvas.setEnabled (c.parentEnabled);

        const auto image = oatest::render (canvas);
        // Ten pixels in from the button's left edge at half its height: inside the pill, but clear
        // of the centred "Go".
        EXPECT_TRUE (oatest::near (image.getPixelAt (20, 20), c.expected));
    }
}

TEST (LookAndFeel, toggleButtonShowsItsStateAndTinyOnesDrawNothing)
{
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        Look look (dark);
        const auto& p = look.palette;
        Canvas canvas (look, 120, 40);
        juce::ToggleButton button ("Listen");
        button.setBounds (10, 5, 100, 30);
        canvas.addAndMakeVisible (button);

        // Off: only an outline in the track colour; inside stays background.
        auto image = oatest::render (canvas);
        EXPECT_TRUE (oatest::near (image.getPixelAt (25, 20), juce::Colours::black));

        button.setToggleState (true, juce::dontSendNotification);
        image = oatest::render (canvas);
        // Alpha 0x2B is 43 of 255, so the lit button is a tint of about 17 % accent over the
        // canvas, not a solid fill.
        EXPECT_TRUE (oatest::near (image.getPixelAt (25, 20), juce::Colours::black.overlaidWith (p.accent.withAlpha ((juce::uint8) 0x2B))));

        // At 2 by 2 pixels there is no room for an outline or text. Nothing is compared here;
        // drawing just has to get through.
        button.setBounds (10, 5, 2, 2);
        EXPECT_NO_FATAL_FAILURE (oatest::render (canvas));
    }
}

TEST (LookAndFeel, linearSliderBarStartsAtTheMiddleOnlyForRangesAcrossZero)
{
    // The two flags describe the pixels at x = 120 and x = 280, one on each side of the middle of
    // a 400-pixel slider.
    struct Case
    {
        const char* name;
        double min, max, value;
        bool leftQuarterFilled, rightQuarterFilled;
    };
    // For 0..10 the bar runs from the left end to the value, so 8 passes both sample points and 2
    // reaches neither. For -10..30 it starts at the middle of the track, which is the value 10,
    // not at zero. Zero lies a quarter of the way along, so a bar starting there would fill x =
    // 120 in the third case.
    const Case cases[] = {
        { "0..10 at 8 fills from the start", 0.0, 10.0, 8.0, true, true },
        { "0..10 at 2 fills only the start", 0.0, 10.0, 2.0, false, false },
        { "-10..30 at 30 fills from the middle", -10.0, 30.0, 30.0, false, true },
        { "-10..30 at -10 fills left of the middle", -10.0, 30.0, -10.0, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Look look (false);
        const auto& p = look.palette;
        Canvas canvas (look, 400, 40);
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setRange (c.min, c.max);
        slider.setValue (c.value);
        slider.setBounds (0, 0, 400, 40);
        canvas.addAndMakeVisible (slider);

        const auto image = oatest::render (canvas);
        // The bar is accent at alpha 0x8C, about 55 %, laid over the track, so the expected colour
        // is composed in the same order.
        const auto valueFill = p.track.overlaidWith (p.accent.withAlpha ((juce::uint8) 0x8C));
        const int cy = 20;
        EXPECT_TRUE (oatest::near (image.getPixelAt (120, cy), c.leftQuarterFilled ? valueFill : p.track));
        EXPECT_TRUE (oatest::near (image.getPixelAt (280, cy), c.rightQuarterFilled ? valueFill : p.track));

        // The centre mark sits above the track only for ranges across zero.
        const bool spansZero = c.min < 0.0 && c.max > 0.0;
        EXPECT_EQ (image.getPixelAt (200, cy - 7) != juce::Colours::black, spansZero);
    }
}

TEST (LookAndFeel, sliderThumbRadius)
{
    FamilyLookAndFeel look;
    juce::Slider slider;
    slider.setSize (30, 60);
    for (const auto style : { juce::Slider::LinearHorizontal, juce::Slider::LinearBar,
                              juce::Slider::TwoValueHorizontal, juce::Slider::ThreeValueHorizontal })
    {
        slider.setSliderStyle (style);
        EXPECT_EQ (look.getSliderThumbRadius (slider), 14);
    }
    // The rotary radius is 12 at a width of 30. At a width of 21 it is 10, half the width rounded
    // down, so a narrow knob shrinks to fit.
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (look.getSliderThumbRadius (slider), 12);
    slider.setSize (21, 60);
    EXPECT_EQ (look.getSliderThumbRadius (slider), 10);
}

TEST (LookAndFeel, noKeysOnButtonsReachesNestedButtonsButNotTheRoot)
{
    // The root is itself a button, which shows that the function starts with the children and
    // leaves the component it is given alone. The plain group in between makes it go down more
    // than one level.
    juce::TextButton root;
    juce::Component group;
    juce::ToggleButton nested;
    juce::Slider slider;
    root.addChildComponent (group);
    group.addChildComponent (nested);
    group.addChildComponent (slider);

    family::noKeysOnButtons (root);
    EXPECT_FALSE (nested.getWantsKeyboardFocus());
    EXPECT_FALSE (nested.getMouseClickGrabsKeyboardFocus());
    EXPECT_TRUE (root.getWantsKeyboardFocus());
    // The slider sits beside the nested button and keeps its focus behaviour, so only buttons are
    // changed.
    EXPECT_TRUE (slider.getMouseClickGrabsKeyboardFocus());
}

TEST (ThemeButtons, drawInThePaletteAndShowTheHelpSetting)
{
    // Must be alive before setHelp, which moves this clock to expire the cached help value.
    oatest::ManualHelpClock clock;
    oatest::clearSharedFile();
    oatest::setHelp (true);

    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        Look look (dark);
        const auto& p = look.palette;
        Canvas canvas (look, 56, 28);
        ThemeButton theme;
        HelpButton help;
        theme.setBounds (0, 0, 28, 28);
        help.setBounds (28, 0, 28, 28);
        canvas.addAndMakeVisible (theme);
        canvas.addAndMakeVisible (help);

        // The theme button's half disc (right of the centre) in textDim; the help button's
        // filled accent disc (left of its "?").
        auto image = oatest::render (canvas);
        EXPECT_TRUE (oatest::near (image.getPixelAt (17, 14), p.textDim));
        EXPECT_TRUE (oatest::near (image.getPixelAt (11, 14), juce::Colours::black));
        EXPECT_TRUE (oatest::near (image.getPixelAt (28 + 8, 14), p.accent));

        // Hovered: the theme button turns to the main text colour.
        juce::Image hovered (juce::Image::ARGB, 28, 28, true);
        juce::Graphics g (hovered);
        // Paints the button directly because the hovered state is an argument here, so no mouse
        // has to be simulated. The button is still inside the canvas and takes its palette from
        // there.
        theme.paintButton (g, true, false);
        EXPECT_TRUE (oatest::near (hovered.getPixelAt (17, 14), p.text));
    }

    // The same sample point as above, eight pixels in from the help button's left edge, now has to
    // show the canvas.
    oatest::setHelp (false);
    Look look (false);
    Canvas canvas (look, 28, 28);
    HelpButton help;
    help.setBounds (0, 0, 28, 28);
    canvas.addAndMakeVisible (help);
    const auto image = oatest::render (canvas);
    EXPECT_TRUE (oatest::near (image.getPixelAt (8, 14), juce::Colours::black)); // no disc when off
}

TEST (ThemeButtons, helpClickWritesTheOppositeOfTheCachedValue)
{
    oatest::ManualHelpClock clock;
    oatest::clearSharedFile();
    oatest::setHelp (true);
    HelpButton help;
    EXPECT_EQ (help.getName(), "help");
    EXPECT_EQ (help.getTooltip(), "Pop-up help: on or off");
    EXPECT_FALSE (help.getWantsKeyboardFocus());

    // Calls the click handler itself, so the file is written before the next line and no message
    // loop is needed.
    help.onClick();
    EXPECT_EQ (oatest::storedValue ("help"), "0");

    // A second click within the cache's half second sees "on" again and writes "off"
    // again, so two quick clicks do not undo each other.
    oatest::ManualHelpClock::advance (family::helpCacheMilliseconds);
    help.onClick();
    EXPECT_EQ (oatest::storedValue ("help"), "0");

    // The step above went exactly to the cache's limit, where the old value still counts. One
    // millisecond more and the file is read again.
    oatest::ManualHelpClock::advance (1);
    // This read also refreshes the cache to "off", so the click that follows writes "1".
    EXPECT_FALSE (family::helpOn());
    help.onClick();
    EXPECT_EQ (oatest::storedValue ("help"), "1");

    ThemeButton theme;
    EXPECT_EQ (theme.getName(), "theme");
    EXPECT_EQ (theme.getTooltip(), "Switch light / dark");
    EXPECT_FALSE (theme.getWantsKeyboardFocus());
    // The button does not keep an on or off state of its own.
    EXPECT_FALSE (theme.getClickingTogglesState());
}
