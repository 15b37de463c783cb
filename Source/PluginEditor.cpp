#include "Source/PluginEditor.h"

#include "Source/ClickRepairProcessor.h"
#include "Source/Parameters.h"

namespace
{
constexpr int panelWidth = 700;
constexpr int panelHeight = 304;
constexpr int pollMs = 50;             // 20 polls a second: theme, heartbeat, count
constexpr int idleTicksBeforeZero = 4; // about 200 ms without a block shows 0

// The brand mark: an orange fruit with a leaf and a stem, at fixed header coordinates.
void paintBrandMark (juce::Graphics& g, const FamilyPalette& p, bool dark)
{
    g.setColour (p.accent);
    g.fillEllipse (30.0f, 23.92727f, 15.70909f, 20.07273f);

    const juce::Point<float> stemFoot (37.85455f, 24.14545f);
    juce::Path leaf;
    leaf.startNewSubPath (stemFoot);
    leaf.cubicTo ({ 37.85455f, 21.30909f }, { 40.47273f, 20.0f }, { 43.30909f, 20.43636f });
    leaf.cubicTo ({ 42.87273f, 23.27273f }, { 40.47273f, 24.8f }, stemFoot);
    leaf.closeSubPath();
    g.setColour (juce::Colour (dark ? 0xFF8FBD73 : 0xFF6E9F57));
    g.fillPath (leaf);

    g.setColour (juce::Colour (dark ? 0xFF6A9A52 : 0xFF4F7A3C));
    g.drawLine ({ stemFoot, { 37.41818f, 21.74545f } }, 1.0f);
}

// The panel's geometry: every rectangle is computed here from these values. resized()
// places the children and keeps the three areas; paint() draws from the areas.
namespace geometry
{
constexpr int switchSize = 28;
constexpr int switchTop = 20;
constexpr int themeRightGap = 24; // from the theme switch to the panel's right edge
constexpr int switchGap = 6;      // between the help and the theme switch
constexpr int cardInset = 24;     // card from the panel's sides
constexpr int cardTop = 58;
constexpr int cardBottomGap = 14;
constexpr int trayInset = 10; // tray inside the card, left, right and bottom
constexpr int trayHeight = 56;
constexpr int trayPadding = 24; // between the tray's edges and its buttons
constexpr int buttonGap = 8;    // taken from each half of the tray for its button
constexpr int buttonHeight = 30;
constexpr int sliderInset = 56; // slider from the panel's sides
constexpr int sliderHeight = 32;
constexpr int sliderTrayGap = 40; // from the slider's bottom to the tray's top
constexpr float cardCorner = 10.0f;
constexpr float trayCorner = 12.0f;

constexpr float brandWidth = 200.0f;
constexpr float brandTop = 22.0f;
constexpr float brandHeight = 20.0f;
constexpr float brandSwitchGap = 12.0f; // from the brand text to the help switch
constexpr float counterHeight = 56.0f;
constexpr float wordGap = 8.0f; // from the slider's bottom to the scale words
constexpr float wordHeight = 16.0f;
constexpr float wordWidth = 120.0f;
constexpr float wordInset = 4.0f; // scale words in from the slider's ends
constexpr int percentWidth = 80;

// The header switches of a panel w wide: 0 is the theme switch at the right, 1 the help
// switch left of it.
juce::Rectangle<int> headerSwitch (int w, int fromRight)
{
    return { w - themeRightGap - switchSize - fromRight * (switchSize + switchGap), switchTop, switchSize, switchSize };
}

// Children and areas at a panel size of w x h (integer arithmetic, truncating).
struct Layout
{
    Layout (int w, int h)
    {
        themeSwitch = headerSwitch (w, 0);
        helpSwitch = headerSwitch (w, 1);
        card = { cardInset, cardTop, w - 2 * cardInset, h - cardTop - cardBottomGap };
        const int trayTop = h - cardBottomGap - trayInset - trayHeight;
        tray = { cardInset + trayInset, trayTop, card.getWidth() - 2 * trayInset, trayHeight };
        slider = { sliderInset, trayTop - sliderTrayGap - sliderHeight, w - 2 * sliderInset, sliderHeight };

        // Listen and Reset count sit centred in the two halves of the tray's inner width.
        const int inner = juce::jmax (tray.getWidth() - 2 * trayPadding, 0);
        const int bw = inner / 2 - buttonGap;
        const int row = tray.getY() + juce::jmax (tray.getHeight(), 0) / 2 - buttonHeight / 2;
        listen = { tray.getX() + inner / 4 + trayPadding - bw / 2, row, bw, buttonHeight };
        reset = { tray.getX() + inner + trayPadding - inner / 4 - bw / 2, row, bw, buttonHeight };
    }

    juce::Rectangle<int> themeSwitch, helpSwitch, card, tray, slider, listen, reset;
};

// The brand text ends left of the help switch of a panel w wide.
juce::Rectangle<float> brandArea (int w)
{
    const auto helpLeft = (float) headerSwitch (w, 1).getX();
    return { helpLeft - brandSwitchGap - brandWidth, brandTop, brandWidth, brandHeight };
}

// The product's title, left-aligned after the brand mark; its box reaches the brand
// text's box, so a longer name ("oa de-click thorough") is drawn whole, and a short one
// is drawn where it always was.
juce::Rectangle<float> titleArea (int w)
{
    constexpr float left = 58.0f, top = 18.0f, height = 28.0f;
    return { left, top, juce::jmax (0.0f, brandArea (w).getX() - left), height };
}

// The counter's band: centred halfway between the card's top and the slider's top.
juce::Rectangle<float> counterBand (juce::Rectangle<int> card, juce::Rectangle<int> slider)
{
    return { (float) card.getX(), 0.5f * (float) card.getY() + 0.5f * (float) slider.getY() - counterHeight / 2.0f,
             (float) card.getWidth(), counterHeight };
}

// The row of scale words under the slider: the low end's, the high end's and the percentage.
struct ScaleWords
{
    explicit ScaleWords (juce::Rectangle<int> slider)
    {
        const auto y = (float) slider.getBottom() + wordGap;
        low = { (float) slider.getX() + wordInset, y, wordWidth, wordHeight };
        high = { (float) slider.getRight() - wordInset - wordWidth, y, wordWidth, wordHeight };
        percent = { (float) (slider.getX() + slider.getWidth() / 2 - percentWidth / 2), y, (float) percentWidth, wordHeight };
    }

    juce::Rectangle<float> low, high, percent;
};
} // namespace geometry

#if JUCE_MAJOR_VERSION < 8
// Puts every run of each line on the line's baseline. JUCE 7's own text layout (the one it
// uses on Linux) hangs the runs of a line from its top instead, which lifts the small
// "clicks" up to the top of the big number; glyph anchors are relative to the line's
// origin on its baseline, so a vertical anchor of 0 sits the glyph on it, as CoreText and
// JUCE 8 place it.
void putRunsOnBaseline (juce::TextLayout& layout)
{
    for (int i = 0; i < layout.getNumLines(); ++i)
        for (auto* run : layout.getLine (i).runs)
            for (auto& glyph : run->glyphs)
                glyph.anchor.y = 0.0f;
}
#endif
} // namespace

TamselAudioProcessorEditor::TamselAudioProcessorEditor (ClickRepairProcessor& p)
    : processor (p),
      tooltipWindow (this)
{
    sensitivityAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processor.state, parameters::sensitivity.id, sensitivitySlider);
    listenAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processor.state, parameters::listen.id, listenButton);

    setLookAndFeel (&familyLook);

    addAndMakeVisible (sensitivitySlider);
    sensitivitySlider.setDoubleClickReturnValue (true, parameters::sensitivity.defaultValue);
    const auto& text = processor.product().panel;
    sensitivitySlider.setTooltip (text.sensitivityHelp);

    listenButton.setTooltip (text.listenHelp);
    addAndMakeVisible (listenButton);

    resetButton.setTooltip (text.resetHelp);
    resetButton.onClick = [this] { requestReset(); };
    addAndMakeVisible (resetButton);

    themeButton.onClick = [this] { flipTheme(); };
    addAndMakeVisible (themeButton);
    addAndMakeVisible (helpButton);

    familyLook.setDark (processor.theme.isDark());
    sendLookAndFeelChange();

    family::noKeysOnButtons (*this);
    setSize (panelWidth, panelHeight);
    startTimer (pollMs);
}

TamselAudioProcessorEditor::~TamselAudioProcessorEditor()
{
    setLookAndFeel (nullptr);
}

juce::AttributedString TamselAudioProcessorEditor::cardText() const
{
    constexpr float numberHeight = 42.0f;
    constexpr float wordHeight = 14.0f;
    const auto& p = familyLook.palette;
    const bool on = sensitivitySlider.getValue() > 0.5;
    const int count = audioRunning ? processor.clicksShown.load() : 0;

    juce::AttributedString text;
    text.setJustification (juce::Justification::centred);
    text.setWordWrap (juce::AttributedString::byWord);

    if (on)
    {
        text.append (juce::String (count), familyFont (numberHeight, true), p.text);
        text.append (count == 1 ? "  click" : "  clicks", familyFont (wordHeight, true), p.textDim);
    }
    else
    {
        text.append ("off", familyFont (numberHeight, true), p.textDim);
    }
    return text;
}

void TamselAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto& p = familyLook.palette;
    const bool dark = familyLook.dark;
    const auto h = (float) getHeight();

    g.setGradientFill (juce::ColourGradient (p.bgTop, 0.0f, 0.0f, p.bgBottom, 0.0f, h, false));
    g.fillAll();

    paintBrandMark (g, p, dark);

    g.setColour (p.text);
    g.setFont (familyFont (21.0f, true).withExtraKerningFactor (0.1f));
    g.drawText (processor.product().panel.title, geometry::titleArea (getWidth()), juce::Justification::centredLeft, true);

    g.setColour (p.textDim);
    g.setFont (familyFont (11.0f, true));
    g.drawText ("orvane audio", geometry::brandArea (getWidth()), juce::Justification::centredRight, true);

    // Card
    const auto card = cardArea.toFloat();
    g.setColour (p.panel.withAlpha ((juce::uint8) 0x8c));
    g.fillRoundedRectangle (card, geometry::cardCorner);
    g.setColour (p.textDim.withAlpha ((juce::uint8) (dark ? 0x38 : 0x33)));
    g.drawRoundedRectangle (card.getX() + 0.5f, card.getY() + 0.5f, juce::jmax (card.getWidth() - 1.0f, 0.0f),
                            juce::jmax (card.getHeight() - 1.0f, 0.0f), geometry::cardCorner, 1.0f);

    const auto band = geometry::counterBand (cardArea, sliderArea);
    if (g.getClipBounds().intersects (band.getSmallestIntegerContainer()))
    {
        juce::TextLayout layout;
        layout.createLayout (cardText(), (float) cardArea.getWidth());
#if JUCE_MAJOR_VERSION < 8
        putRunsOnBaseline (layout);
#endif
        layout.draw (g, band);
    }

    // Scale words under the slider
    const geometry::ScaleWords words (sliderArea);
    g.setColour (p.textDim);
    g.setFont (familyFont (13.0f, false));
    g.drawText ("only the clearest", words.low, juce::Justification::centredLeft, true);
    g.drawText ("more of them", words.high, juce::Justification::centredRight, true);
    g.setFont (familyFont (12.0f, true));
    g.drawText (juce::String (juce::roundToInt (sensitivitySlider.getValue())) + " %", words.percent,
                juce::Justification::centred, true);

    // Tray
    juce::Path tray;
    tray.addRoundedRectangle (trayArea.toFloat(), geometry::trayCorner);
    juce::DropShadow (p.shadowColour (0.05f), 10, { 0, 2 }).drawForPath (g, tray);
    g.setColour (p.panel.withAlpha ((juce::uint8) 0x99));
    g.fillPath (tray);
    g.setColour (p.textDim.withAlpha ((juce::uint8) 0x4c));
    g.strokePath (tray, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void TamselAudioProcessorEditor::resized()
{
    const geometry::Layout layout (getWidth(), getHeight());
    themeButton.setBounds (layout.themeSwitch);
    helpButton.setBounds (layout.helpSwitch);
    cardArea = layout.card;
    trayArea = layout.tray;
    sliderArea = layout.slider;
    sensitivitySlider.setBounds (sliderArea);
    listenButton.setBounds (layout.listen);
    resetButton.setBounds (layout.reset);
}

void TamselAudioProcessorEditor::timerCallback()
{
    const bool dark = processor.theme.isDark();
    if (dark != familyLook.dark)
    {
        familyLook.setDark (dark);
        sendLookAndFeelChange();
    }

    const int h = processor.heartbeat.load();
    idleTicks = (h == lastHeartbeat) ? juce::jmin (idleTicks + 1, idleTicksBeforeZero) : 0;
    lastHeartbeat = h;
    audioRunning = idleTicks < idleTicksBeforeZero;

    repaint();
}

// The button flips on under the click and is switched off again at once; the processor
// restarts the count at its next block.
void TamselAudioProcessorEditor::requestReset()
{
    processor.resetRequested.exchange (true);
    resetButton.setToggleState (false, juce::dontSendNotification);
}

// Stores the new theme; the next timer tick applies it to the look-and-feel.
void TamselAudioProcessorEditor::flipTheme()
{
    processor.theme.setDark (! processor.theme.isDark());
}
