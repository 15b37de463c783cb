#include "Source/PluginEditor.h"

#include "Source/PluginProcessor.h"

namespace
{
constexpr int panelWidth = 700;
constexpr int panelHeight = 304;
constexpr int pollMs = 50;              // 20 polls a second: theme, heartbeat, count
constexpr int idleTicksBeforeZero = 4;  // about 200 ms without a block shows 0
constexpr double sensitivityReturn = 50.0;

constexpr const char* sensitivityHelp =
    "How sensitive the click finder is. Low only takes out the clearest clicks; high finds more of them "
    "and removes them more completely, with a bigger risk of touching a hard \"t\" or \"k\". 0 is off. "
    "Turn on Listen to hear exactly what is being taken out.";
constexpr const char* listenHelp =
    "Listen to what is being taken out: only the clicks should be heard. If you hear words or tone, "
    "lower the sensitivity.";
constexpr const char* resetHelp = "Start counting clicks from zero";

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

TamselAudioProcessorEditor::TamselAudioProcessorEditor (TamselAudioProcessor& p)
    : processor (p),
      tooltipWindow (this)
{
    sensitivityAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processor.state, "sensitivity", sensitivitySlider);
    listenAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processor.state, "listen", listenButton);

    setLookAndFeel (&familyLook);

    addAndMakeVisible (sensitivitySlider);
    sensitivitySlider.setDoubleClickReturnValue (true, sensitivityReturn);
    sensitivitySlider.setTooltip (sensitivityHelp);

    listenButton.setTooltip (listenHelp);
    addAndMakeVisible (listenButton);

    resetButton.setTooltip (resetHelp);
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
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setGradientFill (juce::ColourGradient (p.bgTop, 0.0f, 0.0f, p.bgBottom, 0.0f, h, false));
    g.fillAll();

    paintBrandMark (g, p, dark);

    g.setColour (p.text);
    g.setFont (familyFont (21.0f, true).withExtraKerningFactor (0.1f));
    g.drawText ("oa de-click", juce::Rectangle<float> (58.0f, 18.0f, 200.0f, 28.0f), juce::Justification::centredLeft, true);

    g.setColour (p.textDim);
    g.setFont (familyFont (11.0f, true));
    g.drawText ("orvane audio", juce::Rectangle<float> (w - 298.0f, 22.0f, 200.0f, 20.0f), juce::Justification::centredRight, true);

    // Card
    constexpr float cardCorner = 10.0f;
    const auto card = cardArea.toFloat();
    g.setColour (p.panel.withAlpha ((juce::uint8) 0x8c));
    g.fillRoundedRectangle (card, cardCorner);
    g.setColour (p.textDim.withAlpha ((juce::uint8) (dark ? 0x38 : 0x33)));
    g.drawRoundedRectangle (card.getX() + 0.5f, card.getY() + 0.5f, juce::jmax (card.getWidth() - 1.0f, 0.0f),
                            juce::jmax (card.getHeight() - 1.0f, 0.0f), cardCorner, 1.0f);

    // Counter, centred halfway between the card's top and the slider's top
    const juce::Rectangle<float> band ((float) cardArea.getX(),
                                       0.5f * (float) cardArea.getY() + 0.5f * (float) sliderArea.getY() - 28.0f,
                                       (float) cardArea.getWidth(), 56.0f);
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
    const auto value = sensitivitySlider.getValue();
    const auto ly = (float) (sliderArea.getBottom() + 8);
    const auto sx = (float) sliderArea.getX();
    g.setColour (p.textDim);
    g.setFont (familyFont (13.0f, false));
    g.drawText ("only the clearest", juce::Rectangle<float> (sx + 4.0f, ly, 120.0f, 16.0f), juce::Justification::centredLeft, true);
    g.drawText ("more of them", juce::Rectangle<float> ((float) sliderArea.getRight() - 124.0f, ly, 120.0f, 16.0f),
                juce::Justification::centredRight, true);
    g.setFont (familyFont (12.0f, true));
    g.drawText (juce::String (juce::roundToInt (value)) + " %",
                juce::Rectangle<float> ((float) (sliderArea.getX() + sliderArea.getWidth() / 2 - 40), ly, 80.0f, 16.0f),
                juce::Justification::centred, true);

    // Tray
    juce::Path tray;
    tray.addRoundedRectangle (trayArea.toFloat(), 12.0f);
    juce::DropShadow (juce::Colours::black.withAlpha (juce::jmin (0.05f * p.shadow, 0.6f)), 10, { 0, 2 }).drawForPath (g, tray);
    g.setColour (p.panel.withAlpha ((juce::uint8) 0x99));
    g.fillPath (tray);
    g.setColour (p.textDim.withAlpha ((juce::uint8) 0x4c));
    g.strokePath (tray, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void TamselAudioProcessorEditor::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    constexpr int switchSize = 28;

    themeButton.setBounds (w - 52, 20, switchSize, switchSize);
    helpButton.setBounds (w - 86, 20, switchSize, switchSize);
    cardArea = { 24, 58, w - 48, h - 72 };
    trayArea = { 34, h - 80, w - 68, 56 };
    sliderArea = { 56, h - 152, w - 112, 32 };
    sensitivitySlider.setBounds (sliderArea);

    // Listen and Reset count sit centred in the two halves of the tray's inner width.
    const int inner = juce::jmax (trayArea.getWidth() - 48, 0);
    const int bw = inner / 2 - 8;
    const int row = trayArea.getY() + juce::jmax (trayArea.getHeight(), 0) / 2 - 15;
    listenButton.setBounds (trayArea.getX() + inner / 4 + 24 - bw / 2, row, bw, 30);
    resetButton.setBounds (trayArea.getX() + inner + 24 - inner / 4 - bw / 2, row, bw, 30);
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
