// Every text in the window is drawn whole, in every product's window: no label, button,
// value box or painted string (the product's title among them) is curtailed, elided with
// dots, clipped at its box or squeezed, at scale 1.0 and 1.5, light and dark, as opened
// and with the widest values the controls show. The window is painted
// through a renderer that notes each glyph (TextCapture), so the check sees what JUCE
// actually drew with the font it was given, whichever JUCE version this is built with.

#include "ui/TextCapture.h"
#include "ui/WindowSupport.h"

#include <algorithm>
#include <functional>

namespace
{
struct Look
{
    const char* name;
    bool dark;
    float scale;
};

const Look looks[] { { "light 1.0", false, 1.0f }, { "dark 1.0", true, 1.0f }, { "light 1.5", false, 1.5f }, { "dark 1.5", true, 1.5f } };

// What the panel and the meters paint themselves, given what varies with the state: the
// product's title, the card's text, the percentage under the slider, the meters' mode word
// and their readouts.
juce::StringArray paintedTexts (const char* title, const juce::StringArray& card, const char* percent, const char* mode,
                                const char* readoutIn, const char* readoutOut)
{
    juce::StringArray texts { title, "orvane audio", "?", "only the clearest", percent, "more of them",
                              readoutIn, readoutOut };
    texts.addArray (card);
    for (const auto* meter : { "IN", "OUT" })
        texts.addArray ({ meter, mode, "0", "-6", "-12", "-24", "-36", "-48", "-60" });
    return texts;
}

// A text with its ligatures folded into U+FFFD, as TextCapture notes any glyph that stands
// for more than one letter: JUCE 8 draws "off" with an "ff" glyph, JUCE 7 letter by letter.
juce::String foldLigatures (juce::String text)
{
    for (const auto* ligature : { "ffi", "ffl", "ff", "fi", "fl" })
        text = text.replace (ligature, juce::String::charToString (0xfffd));
    return text;
}

struct TextFitTest : ::testing::TestWithParam<oatest::Product>
{
    const char* title() const { return GetParam().title; }

    // Opens the window in a look and paints it, noting every glyph drawn.
    void paintWindow (const Look& look)
    {
        rig.processor.theme.setDark (look.dark);
        family::storeSharedSetting ("scale", (double) look.scale);
        rig.open();
        tickEverything();
    }

    // For each look: opens the window, lets setUp put it in a state and name the texts the
    // panel and meters then paint, checks that every text is drawn whole, closes the window.
    void forEachLook (const std::function<juce::StringArray()>& setUp)
    {
        for (const auto& look : looks)
        {
            paintWindow (look);
            expectAllTextWhole (look, setUp());
            rig.close();
        }
    }

    void tickEverything()
    {
        static_cast<juce::Timer&> (oatest::findOne<TamselAudioProcessorEditor> (*rig.editor)).timerCallback();
        rig.strip().timerCallback();
        rig.meterIn().timerCallback();
        rig.meterOut().timerCallback();
    }

    // Paints the open window through a TextCapture.
    std::unique_ptr<oatest::TextCapture> paintThroughCapture()
    {
        auto& editor = *rig.editor;
        auto capture = std::make_unique<oatest::TextCapture> (
            juce::Image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true));
        juce::Graphics g (*capture);
        editor.paintEntireComponent (g, true);
        return capture;
    }

    // Whether a component inside the window is visible there (the window itself is not on
    // the desktop, so juce::Component::isShowing does not tell).
    bool shown (juce::Component& c)
    {
        for (auto* p = &c; p != rig.editor.get(); p = p->getParentComponent())
            if (! p->isVisible())
                return false;
        return true;
    }

    // The texts of the window's labels (the knobs' value boxes) and text-carrying buttons,
    // read from the components themselves, plus the painted strings given.
    juce::StringArray expectedTexts (const juce::StringArray& painted)
    {
        juce::StringArray texts (painted);
        for (auto* label : oatest::findAll<juce::Label> (*rig.editor))
            if (shown (*label))
                texts.add (label->getText());
        for (auto* button : oatest::findAll<juce::Button> (*rig.editor))
            if (dynamic_cast<juce::ToggleButton*> (button) != nullptr || dynamic_cast<juce::TextButton*> (button) != nullptr)
                texts.add (button->getButtonText());
        return texts;
    }

    // Paints the open window and checks that the glyphs drawn are exactly the expected
    // texts, each one whole, none of them outside its clip region or squeezed.
    void expectAllTextWhole (const Look& look, const juce::StringArray& painted)
    {
        SCOPED_TRACE (look.name);
        auto& editor = *rig.editor;
        ASSERT_EQ (editor.getWidth(), juce::roundToInt (828.0f * look.scale));

        const auto capture = paintThroughCapture();

        auto texts = expectedTexts (painted);
        std::sort (texts.begin(), texts.end(), [] (const juce::String& a, const juce::String& b) { return a.length() > b.length(); });

        // Longest first, so that a short text ("0") is not found inside a longer one ("-60").
        auto rest = foldLigatures (capture->drawn);
        for (const auto& text : texts)
        {
            const auto glyphs = foldLigatures (text.removeCharacters (" "));
            const auto at = rest.indexOf (glyphs);
            EXPECT_GE (at, 0) << "\"" << text << "\" is not drawn whole; drawn: " << capture->drawn;
            if (at >= 0)
                rest = rest.replaceSection (at, glyphs.length(), "|");
        }
        EXPECT_EQ (rest.removeCharacters ("|"), "") << "drawn besides the expected texts (parts of texts, dots)";
        EXPECT_EQ (capture->clipped, "") << "glyphs reaching outside their box";
        EXPECT_EQ (capture->squeezed, "") << "glyphs squeezed to fit";
    }

    oatest::TempHome home;
    oatest::WindowRig rig { GetParam() };
};

TEST_P (TextFitTest, AsOpened)
{
    forEachLook ([this] { return paintedTexts (title(), { "0", "clicks" }, "50 %", "peak", "-inf", "-inf"); });
}

TEST_P (TextFitTest, WidestValues)
{
    forEachLook ([this] {
        oatest::setParameter (rig.processor, "sensitivity", 100.0f);
        oatest::setParameter (rig.processor, "inGain", -24.0f);
        oatest::setParameter (rig.processor, "trim", -12.0f);
        oatest::setParameter (rig.processor, "listen", 1.0f);
        oatest::setParameter (rig.processor, "bypass", 1.0f);
        rig.processor.clicksShown.store (88888);
        rig.processor.heartbeat.fetch_add (1);
        rig.processor.stage.truePeakMode.store (false);
        oatest::feedTap (rig.processor.stage, rig.processor.stage.inTap, 0.003f);   // -50.5 dB
        oatest::feedTap (rig.processor.stage, rig.processor.stage.outTap, 0.0101f); // -39.9 dB
        rig.processor.stage.truePeakMode.store (true);                              // after feeding: constant blocks, sample peaks
        tickEverything();
        return paintedTexts (title(), { "88888", "clicks" }, "100 %", "true pk", "-50.5", "-39.9");
    });
}

TEST_P (TextFitTest, SwitchedOff)
{
    forEachLook ([this] {
        oatest::setParameter (rig.processor, "sensitivity", 0.0f);
        tickEverything();
        return paintedTexts (title(), { "off" }, "0 %", "peak", "-inf", "-inf");
    });
}

// The card's count and the word after it share one baseline, although the word is a third
// of the number's size.
TEST_P (TextFitTest, CountAndWordShareOneBaseline)
{
    for (const auto& look : looks)
    {
        SCOPED_TRACE (look.name);
        paintWindow (look);
        const auto capture = paintThroughCapture();
        const auto at = capture->drawn.indexOf ("0clicks");
        ASSERT_GE (at, 0) << capture->drawn;
        EXPECT_NEAR (capture->origins[(size_t) at].y, capture->origins[(size_t) at + 1].y, 0.5f);
        rig.close();
    }
}

INSTANTIATE_TEST_SUITE_P (Family, TextFitTest, ::testing::ValuesIn (oatest::productTable), oatest::productTestName);
} // namespace
