// The plug-in's panel: layout, what it paints, the counter, its timer and its clicks,
// and the whole window that createEditor() returns.
#include "Source/PluginEditor.h"
#include "Source/PluginProcessor.h"
#include "family/ThemeButtons.h"
#include "processor/ProcessorRig.h"
#include "support/Products.h"
#include "ui/PanelSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
// The panel's design size, without the parts that the whole window adds around it.
constexpr int panelW = 700;
constexpr int panelH = 304;

// Searches direct children only and matches the button text exactly. If nothing matches it throws,
// so the test fails with the missing name instead of going on with a null pointer.
juce::Button& buttonNamed (juce::Component& editor, const juce::String& text)
{
    for (auto* child : editor.getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == text)
            return *b;
    throw std::runtime_error ("no button " + text.toStdString());
}

juce::Slider& sliderOf (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* s = dynamic_cast<juce::Slider*> (child))
            return *s;
    throw std::runtime_error ("no slider");
}

// The host-side call takes a normalised value, so the percentage is converted through the
// parameter's own range first.
void setSensitivity (TamselAudioProcessor& processor, float percent)
{
    auto* parameter = processor.state.getParameter ("sensitivity");
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (percent));
}

// Goes through the juce::Timer base to reach the editor's callback. No real time passes, so tests
// can count ticks exactly.
void tick (TamselAudioProcessorEditor& editor, int times = 1)
{
    for (int i = 0; i < times; ++i)
        static_cast<juce::Timer&> (editor).timerCallback();
}

// Runs one silent stereo block. The buffer is cleared by hand because a new AudioBuffer holds
// undefined samples.
void processOneBlock (TamselAudioProcessor& processor)
{
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

juce::Colour expectedGradient (const FamilyPalette& p, int y, int h)
{
    return oatest::gradientAt (p.bgTop, p.bgBottom, y, h);
}

// What a person sees in the card (away from its text) and in the tray (away from its
// buttons) at a given row: background, card and tray fills composed in paint order.
juce::Colour expectedCard (const FamilyPalette& p, int y)
{
    // The card is the panel colour at alpha 0x8c, about 55 %, so the gradient shows through and
    // the expected colour depends on the row.
    return expectedGradient (p, y, panelH).overlaidWith (p.panel.withAlpha ((juce::uint8) 0x8c));
}

juce::Colour expectedTray (const FamilyPalette& p, int y)
{
    // Paint order matters with transparent layers: first a black shade, then the panel colour at
    // 0x99, which is 60 %. The shade's alpha grows with the palette's shadow value, so 3.2 gives
    // 0.16, and it is capped at 0.6.
    return expectedCard (p, y)
        .overlaidWith (juce::Colours::black.withAlpha (juce::jmin (0.05f * p.shadow, 0.6f)))
        .overlaidWith (p.panel.withAlpha ((juce::uint8) 0x99));
}

// Checks the painted panel (at its top-left corner ox, oy of the image, scaled by s)
// where the layout fixes what a person must see.
void checkPanelPixels (const juce::Image& image, int ox, int oy, float s, const FamilyPalette& p)
{
    // Turns design coordinates into image pixels. At scale 1.5 with ox = 96, a design x of 40
    // lands on 96 + 60 = 156.
    const auto at = [&] (int x, int y) { return image.getPixelAt (ox + juce::roundToInt ((float) x * s), oy + juce::roundToInt ((float) y * s)); };
    EXPECT_TRUE (oatest::near (at (2, 2), expectedGradient (p, 2, panelH), 4)) << "background top";
    EXPECT_TRUE (oatest::near (at (2, panelH - 2), expectedGradient (p, panelH - 2, panelH), 4)) << "background bottom";
    // x = 40 is inside the card but left of the slider, which starts at 56.
    EXPECT_TRUE (oatest::near (at (40, 140), expectedCard (p, 140), 4)) << "card fill";
    // Row 252 is the middle of the two tray buttons, and x = 46 is left of Listen, which starts at
    // 62, so only the tray fill is sampled.
    EXPECT_TRUE (oatest::near (at (46, 252), expectedTray (p, 252), 4)) << "tray fill";
    // Eight pixels into the help button, left of its question mark. The disc is filled only while
    // help is on, so callers need help switched on.
    EXPECT_TRUE (oatest::near (at (614 + 8, 34), p.accent, 4)) << "help switch on";
    EXPECT_TRUE (oatest::near (at (648 + 17, 34), p.textDim, 4)) << "theme switch";
}

// Fixture for the panel tests. The clock is a member and so already exists when SetUp runs, which
// setHelp relies on.
struct PanelTest : ::testing::Test
{
    void SetUp() override
    {
        // Starts from an empty preferences file so that settings stored by an earlier test cannot
        // leak in, then turns help on because checkPanelPixels expects the filled disc.
        oatest::clearSharedFile();
        oatest::setHelp (true);
    }

    oatest::ManualHelpClock clock;
};
} // namespace

TEST_F (PanelTest, layoutAtStandardSize)
{
    TamselAudioProcessor processor;
    TamselAudioProcessorEditor editor (processor);
    ASSERT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, panelW, panelH));

    // The slider leaves 56 pixels on both sides: 56 + 588 + 56 = 700.
    EXPECT_EQ (sliderOf (editor).getBounds(), juce::Rectangle<int> (56, 152, 588, 32));
    // Listen ends at 62 + 284 = 346, Reset count starts 8 pixels later at 354 and ends at 638,
    // again 62 from the right edge.
    EXPECT_EQ (buttonNamed (editor, "Listen").getBounds(), juce::Rectangle<int> (62, 237, 284, 30));
    EXPECT_EQ (buttonNamed (editor, "Reset count").getBounds(), juce::Rectangle<int> (354, 237, 284, 30));
    EXPECT_EQ (buttonNamed (editor, "theme").getBounds(), juce::Rectangle<int> (648, 20, 28, 28));
    EXPECT_EQ (buttonNamed (editor, "help").getBounds(), juce::Rectangle<int> (614, 20, 28, 28));

    // Buttons never take the keyboard focus, not even when clicked.
    for (auto* child : editor.getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child))
        {
            EXPECT_FALSE (b->getWantsKeyboardFocus()) << b->getButtonText();
            EXPECT_FALSE (b->getMouseClickGrabsKeyboardFocus()) << b->getButtonText();
        }
}

TEST_F (PanelTest, rendersBothPalettes)
{
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        TamselAudioProcessor processor;
        // Set before the editor is built, so the first picture must already have the right colours
        // without a timer tick.
        processor.theme.setDark (dark);
        TamselAudioProcessorEditor editor (processor);
        // A separate look supplies the expected palette, so the check does not depend on the one
        // the editor holds.
        FamilyLookAndFeel look;
        look.setDark (dark);

        const auto image = oatest::render (editor);
        oatest::saveArtefact (image, dark ? "panel_dark" : "panel_light");
        checkPanelPixels (image, 0, 0, 1.0f, look.palette);
    }
}

TEST_F (PanelTest, counterTextTable)
{
    struct Case
    {
        float sensitivity;
        int count;
        const char* text;
    };
    // Only a count of one uses the singular. In the last row sensitivity 0 shows "off" although
    // the count is 7, so the count is ignored while detection is off.
    const Case cases[] = {
        { 50.0f, 0, "0  clicks" },
        { 50.0f, 1, "1  click" },
        { 50.0f, 2, "2  clicks" },
        { 1.0f, 12, "12  clicks" },
        { 0.0f, 7, "off" },
    };

    TamselAudioProcessor processor;
    TamselAudioProcessorEditor editor (processor);
    const auto p = FamilyPalette::light();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        setSensitivity (processor, c.sensitivity);
        processor.clicksShown = c.count;
        // A changed heartbeat tells the editor that audio is running. Without it the ticks of this
        // loop would count as idle, and the counter would drop to zero after the fourth.
        ++processor.heartbeat;
        tick (editor);

        const auto text = editor.cardText();
        EXPECT_EQ (text.getText(), c.text);
        const bool on = c.sensitivity > 0.5f;
        // A count has two text runs, the large number and the small word. "off" is a single run in
        // the dimmed colour.
        ASSERT_EQ (text.getNumAttributes(), on ? 2 : 1);
        EXPECT_FLOAT_EQ (text.getAttribute (0).font.getHeight(), 42.0f);
        EXPECT_EQ (text.getAttribute (0).colour, on ? p.text : p.textDim);
        if (on)
        {
            EXPECT_FLOAT_EQ (text.getAttribute (1).font.getHeight(), 14.0f);
            EXPECT_EQ (text.getAttribute (1).colour, p.textDim);
        }
    }
}

TEST_F (PanelTest, counterFallsBackToZeroAfterFourIdleTicks)
{
    TamselAudioProcessor processor;
    processor.clicksShown = 7;
    // The editor's remembered heartbeat starts at 0, so a value of 3 makes the first tick look
    // like running audio.
    processor.heartbeat = 3;
    TamselAudioProcessorEditor editor (processor);

    EXPECT_EQ (editor.cardText().getText(), "0  clicks"); // before the first tick
    tick (editor);
    EXPECT_EQ (editor.cardText().getText(), "7  clicks"); // heartbeat differs from the initial 0
    tick (editor, 3);
    EXPECT_EQ (editor.cardText().getText(), "7  clicks"); // three idle ticks
    tick (editor);
    EXPECT_EQ (editor.cardText().getText(), "0  clicks"); // the fourth idle tick
    tick (editor, 100);
    EXPECT_EQ (editor.cardText().getText(), "0  clicks");

    // clicksShown was 7 the whole time; only the display had gone back to zero. One new heartbeat
    // is therefore enough to bring the 7 back.
    ++processor.heartbeat;
    tick (editor);
    EXPECT_EQ (editor.cardText().getText(), "7  clicks"); // audio again
}

TEST_F (PanelTest, resetNeverStaysOnAndTheCountRestartsAtTheNextBlock)
{
    // The engine counts real clicks first, so a reset that is not taken leaves them shown.
    oatest::ProcessorRig rig (1, 48000.0, 512);
    auto& processor = *rig.processor;
    // The signal has clicks at samples 9000 and 30000, which is where the expected count of 2
    // comes from.
    rig.run ({ testsignals::voiceWithClicks (48000, 48000.0, { 9000, 30000 }) }, 512);
    TamselAudioProcessorEditor editor (processor);
    tick (editor);
    ASSERT_EQ (editor.cardText().getText(), "2  clicks");

    auto& reset = buttonNamed (editor, "Reset count");
    reset.triggerClick();
    // triggerClick only posts a message, so the loop has to run before the click arrives.
    oatest::pump (60);
    EXPECT_FALSE (reset.getToggleState());
    // The button merely raises a flag. It stays up here because no block has been processed since,
    // and the next processBlock takes it and clears it.
    EXPECT_TRUE (processor.resetRequested.load());

    processOneBlock (processor);
    EXPECT_FALSE (processor.resetRequested.load());
    // The panel picks up the new count only on a tick, so one is needed between the block and the
    // check.
    tick (editor);
    EXPECT_EQ (editor.cardText().getText(), "0  clicks");
    processor.releaseResources();
}

TEST_F (PanelTest, themeSwitchStoresTheThemeAndRecoloursWithinOneTick)
{
    TamselAudioProcessor processor;
    TamselAudioProcessorEditor editor (processor);
    FamilyLookAndFeel dark;
    dark.setDark (true);
    const auto light = FamilyPalette::light();

    buttonNamed (editor, "theme").onClick(); // a click, without JUCE's pressed look afterwards
    // One click has to reach three places: the project state, the live theme object and the shared
    // preferences file.
    EXPECT_TRUE ((bool) processor.state.state.getProperty ("darkMode"));
    EXPECT_TRUE (processor.theme.isDark());
    EXPECT_EQ (oatest::storedValue ("darkMode"), "1");

    // The click changes the setting but the colours follow on the timer, so the picture is taken
    // after one tick.
    tick (editor);
    auto image = oatest::render (editor);
    checkPanelPixels (image, 0, 0, 1.0f, dark.palette);
    EXPECT_TRUE (oatest::near (image.getPixelAt (50, 252), expectedTray (dark.palette, 252), 4)) << "tray under Listen";

    // A restored project state with another theme is followed the same way.
    processor.state.state.setProperty ("darkMode", false, nullptr);
    // The property was changed directly, past the theme button, so this tick has to notice the new
    // value in the state by itself.
    tick (editor);
    image = oatest::render (editor);
    checkPanelPixels (image, 0, 0, 1.0f, light);
}

TEST_F (PanelTest, helpSwitchWritesTheOppositeOfHelpOn)
{
    TamselAudioProcessor processor;
    TamselAudioProcessorEditor editor (processor);

    buttonNamed (editor, "help").triggerClick();
    // Gives the posted click time to arrive before the file is read.
    oatest::pump (30);
    EXPECT_EQ (oatest::storedValue ("help"), "0");

    // Writes "off" and also expires the cache, so the next click sees help as off. With "on" still
    // cached it would write "0" a second time.
    oatest::setHelp (false);
    buttonNamed (editor, "help").triggerClick();
    oatest::pump (30);
    EXPECT_EQ (oatest::storedValue ("help"), "1");
}

TEST_F (PanelTest, repaintsReadHelpThroughTheHalfSecondCacheOnly)
{
    TamselAudioProcessor processor;
    TamselAudioProcessorEditor editor (processor);
    const auto accent = FamilyPalette::light().accent;
    // Renders the whole editor on each call, so every sample is also a full repaint that asks
    // whether help is on.
    const auto helpDisc = [&] { return oatest::render (editor).getPixelAt (614 + 8, 34); };

    // Help goes off in the file; ten timer ticks and repaints within the cached half
    // second still show it on, so painting did not read the file.
    ASSERT_TRUE (family::helpOn());
    // Changes the file behind the cache's back. The panel must keep showing the old value until
    // the cache runs out.
    family::storeSharedSetting ("help", false);
    for (int i = 0; i < 10; ++i)
    {
        // Ten steps of a tenth add up to exactly the cache time, and at that limit the old value
        // must still be shown.
        oatest::ManualHelpClock::advance (family::helpCacheMilliseconds / 10);
        tick (editor);
        EXPECT_TRUE (oatest::near (helpDisc(), accent));
    }

    // One millisecond past the limit the file is read again and the disc disappears.
    oatest::ManualHelpClock::advance (1);
    tick (editor);
    EXPECT_FALSE (oatest::near (helpDisc(), accent));
}

TEST_F (PanelTest, doubleClickOrAltClickReturnsSensitivityToFifty)
{
    TamselAudioProcessor processor;
    TamselAudioProcessorEditor editor (processor);
    auto& slider = sliderOf (editor);
    auto* parameter = processor.state.getParameter ("sensitivity");

    // Builds a mouse event aimed at the slider, in its own coordinates: x = 100 at half of its
    // 32-pixel height. Only the modifiers and the click count differ between the two uses.
    const auto event = [&] (juce::ModifierKeys mods, int clicks) {
        const juce::Point<float> pos (100.0f, 16.0f);
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &slider, &slider, now, pos, now, clicks, false);
    };

    setSensitivity (processor, 90.0f);
    // The handler is called directly, without the mouse-down events that a real double-click would
    // send first.
    slider.mouseDoubleClick (event (juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getValue()), 50.0f);

    // The second case starts below 50 and the first started above it, so neither can pass on a
    // value left by the other.
    setSensitivity (processor, 10.0f);
    slider.mouseDown (event (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier), 1));
    EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getValue()), 50.0f);
}

TEST_F (PanelTest, wholeWindowRendersAtScaleOneAndOneAndAHalf)
{
    struct Case
    {
        const char* name;
        bool dark;
        double scale;
    };
    const Case cases[] = { { "window_light", false, 1.0 }, { "window_dark", true, 1.0 }, { "window_light_1.5", false, 1.5 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        oatest::clearSharedFile();
        // The scale is stored before createEditor runs, because the window must have its scaled
        // size as soon as it is created.
        family::storeSharedSetting ("scale", c.scale);
        TamselAudioProcessor processor;
        processor.theme.setDark (c.dark);
        std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditor());
        FamilyLookAndFeel look;
        look.setDark (c.dark);

        const auto s = (float) c.scale;
        // At scale 1.5 the window is 828 * 1.5 = 1242 wide and 382 * 1.5 = 573 high.
        ASSERT_EQ (window->getWidth(), juce::roundToInt (828 * c.scale));
        ASSERT_EQ (window->getHeight(), juce::roundToInt (382 * c.scale));

        // The panel keeps its design coordinates at any scale.
        TamselAudioProcessorEditor* panel = nullptr;
        // The panel is not a direct child of the window. It sits one level deeper, inside a
        // content component, so two levels are searched.
        for (auto* content : window->getChildren())
            for (auto* child : content->getChildren())
                if (auto* candidate = dynamic_cast<TamselAudioProcessorEditor*> (child))
                    panel = candidate;
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (64, 0, panelW, panelH));
        EXPECT_EQ (sliderOf (*panel).getBounds(), juce::Rectangle<int> (56, 152, 588, 32));

        const auto image = oatest::render (*window);
        oatest::saveArtefact (image, c.name);
        // The panel starts 64 design pixels from the left, which is pixel 96 of the image at scale
        // 1.5.
        checkPanelPixels (image, juce::roundToInt (64 * s), 0, s, look.palette);
    }
}

//==============================================================================
// Every product's panel: the same layout and palettes with the product's own title, and
// the whole window its processor builds (their images as <name>_<product>.png).
namespace
{
// Builds on PanelTest, so its clock and SetUp also prepare the tests that run once per product.
struct ProductPanelTest : PanelTest, ::testing::WithParamInterface<oatest::Product>
{
    // The product id in the name keeps products from overwriting each other's images, and those
    // that the plain panel tests save.
    juce::String artefact (const char* name) const { return juce::String (name) + "_" + GetParam().id; }
};
} // namespace

TEST_P (ProductPanelTest, layoutAndBothPalettesWithItsOwnTitle)
{
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        auto processor = GetParam().create();
        processor->theme.setDark (dark);
        // Declared after the processor it refers to, so it is destroyed first.
        TamselAudioProcessorEditor editor (*processor);
        ASSERT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, panelW, panelH));
        EXPECT_EQ (sliderOf (editor).getBounds(), juce::Rectangle<int> (56, 152, 588, 32));
        EXPECT_EQ (buttonNamed (editor, "Listen").getBounds(), juce::Rectangle<int> (62, 237, 284, 30));
        EXPECT_EQ (buttonNamed (editor, "Reset count").getBounds(), juce::Rectangle<int> (354, 237, 284, 30));
        // Compares the characters of the two C strings, not their addresses.
        EXPECT_STREQ (processor->product().panel.title, GetParam().title);
        // The help texts are compared with the product's own description, so changing a wording
        // there needs no change here.
        EXPECT_EQ (sliderOf (editor).getTooltip(), processor->product().panel.sensitivityHelp);
        EXPECT_EQ (buttonNamed (editor, "Listen").getTooltip(), processor->product().panel.listenHelp);
        EXPECT_EQ (buttonNamed (editor, "Reset count").getTooltip(), processor->product().panel.resetHelp);

        FamilyLookAndFeel look;
        look.setDark (dark);
        const auto image = oatest::render (editor);
        oatest::saveArtefact (image, artefact (dark ? "panel_dark" : "panel_light"));
        checkPanelPixels (image, 0, 0, 1.0f, look.palette);
    }
}

TEST_P (ProductPanelTest, wholeWindowRendersAtScaleOneAndOneAndAHalf)
{
    // The enlarged window is dark here, while PanelTest covers the light one at 1.5.
    for (const auto& [name, dark, scale] : { std::tuple { "window_light", false, 1.0 }, std::tuple { "window_dark", true, 1.0 },
                                             std::tuple { "window_dark_1.5", true, 1.5 } })
    {
        SCOPED_TRACE (name);
        oatest::clearSharedFile();
        family::storeSharedSetting ("scale", scale);
        auto processor = GetParam().create();
        processor->theme.setDark (dark);
        // The window must go before its processor, which this order of declaration ensures at the
        // end of each round.
        std::unique_ptr<juce::AudioProcessorEditor> window (processor->createEditor());
        FamilyLookAndFeel look;
        look.setDark (dark);

        const auto s = (float) scale;
        ASSERT_EQ (window->getWidth(), juce::roundToInt (828 * scale));
        ASSERT_EQ (window->getHeight(), juce::roundToInt (382 * scale));
        const auto image = oatest::render (*window);
        oatest::saveArtefact (image, artefact (name));
        checkPanelPixels (image, juce::roundToInt (64 * s), 0, s, look.palette);
    }
}

// Runs both ProductPanelTest tests for every entry of productTable, so a product added to the
// table is covered without new test code.
INSTANTIATE_TEST_SUITE_P (Family, ProductPanelTest, ::testing::ValuesIn (oatest::productTable), oatest::productTestName);
