/*
 * Builds a horizontal bar with the input gain knob at the left edge, the output gain knob at the
 * right, and the bypass button, with the match button and its readout where the host offers them,
 * centred in the strip. Attachments tie the controls to the host's parameters, so a turned knob or
 * a clicked button reaches the processor without passing through the strip's own code. A timer
 * polls the host for a theme change and refreshes the readout, whose value paint takes from the
 * stage's atomic matchShown.
 */
#include "family/IoStrip.h"

#include "family/IoStage.h"
#include "family/ParameterDeclarations.h"

#include <cmath>

namespace family
{
namespace
{
constexpr int timerMs = 125;
constexpr int knobWidth = 56;
constexpr int knobInset = 4;
constexpr int knobTop = 6;
constexpr int knobBelow = 18; // room under the knob's value box
constexpr int buttonHeight = 28;
constexpr int matchGroupWidth = 258; // Match, its readout and Bypass
// These widths depend on each other: the readout ends at 88 + 66 = 154, which leaves a gap of 20
// before Bypass at 174, and 174 + 84 gives the group's 258.
constexpr int matchAndReadout = 174; // what Match and its readout add to the group
constexpr int matchWidth = 80;
constexpr int readoutOffset = 88;
constexpr int readoutWidth = 66;
constexpr int bypassWidth = 84;

const char* const inHelp =
    "Input gain: turns the sound up or down before this plug-in hears it. Double-click to go back to where it starts.";
const char* const outHelp = "Output gain: turns what comes out of this plug-in up or down. Double-click for 0 dB.";
const char* const matchHelp =
    "Gain match: keeps the output as loud as the sound that came in, so that when you change settings you hear what "
    "they do to the sound and not just a change in loudness. It makes up for In and for whatever the plug-in does. "
    "Out is yours to trim on top.";
const char* const bypassHelp =
    "Bypass: plays the sound as it came in, without this plug-in (it stays in time with the other tracks). Your "
    "music software's own bypass button for this plug-in does the same.";
} // namespace

//==============================================================================
void StripLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                  float sliderPos, float, float, juce::Slider::SliderStyle,
                                  juce::Slider& slider)
{
    const float cy = (float) y + (float) height / 2.0f;
    const float left = (float) x + 8.0f;
    const float right = (float) (x + width) - 8.0f;

    // The coloured bar grows from zero when the range has values on both sides of it, otherwise
    // from the left end. An unskewed range of -60 to 12 puts the origin at 60/72, about 0.83 of
    // the track.
    float origin = left;
    if (slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0)
        origin = left + (float) slider.valueToProportionOfLength (0.0) * (right - left);

    g.setColour (palette.track);
    // The width works out at the slider's width less 8, so a slider narrower than that needs the
    // lower limit of 0.
    g.fillRoundedRectangle (left - 4.0f, cy - 2.0f, juce::jmax (0.0f, right - left + 8.0f), 4.0f, 2.0f);

    g.setColour (palette.accent.withAlpha ((juce::uint8) (dark ? 0xCC : 0xB2)));
    // The smaller position and the absolute distance keep the rectangle valid when the thumb is
    // left of the origin.
    g.fillRoundedRectangle (juce::jmin (sliderPos, origin), cy - 2.0f, std::abs (sliderPos - origin), 4.0f, 2.0f);

    g.setColour (palette.textDim.withAlpha ((juce::uint8) 0x80));
    g.fillRect (origin - 0.5f, cy - 6.0f, 1.0f, 12.0f);

    constexpr ThumbShape thumb { 16.0f, 6.0f, 0.18f, 5, 1 };
    drawThumb (g, { sliderPos, cy }, thumb, palette.accent);
}

int StripLook::getSliderThumbRadius (juce::Slider&)
{
    return 8;
}

//==============================================================================
BypassToggle::BypassToggle() : juce::ToggleButton ("Bypass")
{
    setClickingTogglesState (true);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    setTooltip (bypassHelp);
}

void BypassToggle::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto& p = familyPalette (*this);
    // The outline is 1.3 wide and centred on this edge, so the inset keeps its outer 0.65 from
    // being cut off at the bounds.
    const auto r = getLocalBounds().toFloat().reduced (1.0f);
    const float corner = r.getHeight() / 2.0f;

    // Each branch leaves the text colour set last, for the label drawn after both.
    if (getToggleState())
    {
        g.setColour (p.alert);
        g.fillRoundedRectangle (r, corner);
        g.setColour (p.onAccent);
    }
    else
    {
        g.setColour (shouldDrawButtonAsHighlighted ? p.textDim : p.track);
        g.drawRoundedRectangle (r, corner, 1.3f);
        g.setColour (p.text.withAlpha ((juce::uint8) 0xBF));
    }

    g.setFont (familyFont (13.0f, false));
    g.drawText ("Bypass", r, juce::Justification::centred, true);
}

//==============================================================================
IoStrip::IoStrip (IoHost& hostToUse)
    : host (hostToUse),
      inAttachment (host.ioState(), parameterIds::inGain, inSlider),
      outAttachment (host.ioState(), juce::String (host.ioOutputId()), outSlider)
{
    setLookAndFeel (&look);
    look.setDark (host.ioDark());

    for (auto* knob : { &inSlider, &outSlider })
    {
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, knobWidth, 16);
        knob->setTextValueSuffix (" dB");
        // For the output knob this stays in force; the input knob gets its parameter's own default
        // below and keeps 0 dB only if that parameter is absent.
        knob->setDoubleClickReturnValue (true, 0.0);
        knob->setNumDecimalPlacesToDisplay (1);
        knob->setWantsKeyboardFocus (false);
        addAndMakeVisible (*knob);
    }

    // getDefaultValue is normalised to 0..1, so it has to be converted to the knob's own scale
    // first.
    if (auto* inGain = host.ioState().getParameter (parameterIds::inGain))
        inSlider.setDoubleClickReturnValue (true, inGain->convertFrom0to1 (inGain->getDefaultValue()));

    inSlider.setTooltip (inHelp);
    outSlider.setTooltip (outHelp);

    if (host.ioHasMatch())
    {
        // The attachment passes on the button's toggle state, so a click has to flip that state
        // for the parameter to change.
        matchButton.setClickingTogglesState (true);
        matchButton.setWantsKeyboardFocus (false);
        matchButton.setTooltip (matchHelp);
        addAndMakeVisible (matchButton);
        matchAttachment = std::make_unique<ButtonAttachment> (host.ioState(), parameterIds::gainMatch, matchButton);
    }

    addAndMakeVisible (bypassButton);
    bypassAttachment = std::make_unique<ButtonAttachment> (host.ioState(), parameterIds::bypass, bypassButton);

    // Sent once all the children are in place, so that they take up the colours set on the look
    // above.
    sendLookAndFeelChange();
    startTimer (timerMs);
}

IoStrip::~IoStrip()
{
    // A component must let go of its look before the look is destroyed, and this one is a member
    // of the strip.
    setLookAndFeel (nullptr);
}

void IoStrip::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const bool hasMatch = host.ioHasMatch();

    inSlider.setBounds (knobInset, knobTop, knobWidth, h - knobBelow);
    outSlider.setBounds (w - knobWidth - knobInset, knobTop, knobWidth, h - knobBelow);

    // Centres the whole group, or Bypass alone: in a strip 600 wide, Match starts at 171 and
    // Bypass ends at 429; without a match x0 is 258 and Bypass ends at 342.
    int x0 = (w + (hasMatch ? 0 : matchAndReadout) - matchGroupWidth) / 2;
    const int y0 = (h - buttonHeight) / 2;

    if (hasMatch)
    {
        matchButton.setBounds (x0, y0, matchWidth, buttonHeight);
        // Kept for paint and timerCallback, which use it only when the host has a match.
        matchReadout = { x0 + readoutOffset, y0, readoutWidth, buttonHeight };
        x0 += matchAndReadout;
    }

    bypassButton.setBounds (x0, y0, bypassWidth, buttonHeight);
}

void IoStrip::paint (juce::Graphics& g)
{
    const auto& p = look.palette;
    g.fillAll (p.bgBottom);

    g.setColour (p.textDim.withAlpha ((juce::uint8) 0x29));
    g.fillRect (0, 0, getWidth(), 1);

    if (host.ioHasMatch() && matchButton.getToggleState())
    {
        const float v = host.ioStage().matchShown.load();
        // The sign is written separately, so the number after it is formatted from its absolute
        // value and brings no second sign.
        const juce::String sign = v >= 0.0f ? juce::String ("+") : juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92"));
        g.setColour (p.text.withAlpha ((juce::uint8) 0xCC));
        g.setFont (familyFont (12.0f, true));
        g.drawText (sign + juce::String (std::abs (v), 1) + " dB", matchReadout,
                    juce::Justification::centredLeft, true);
    }
}

void IoStrip::timerCallback()
{
    // The host is polled for its theme, and the full repaint is spent only when that differs from
    // the one in use.
    if (look.dark != host.ioDark())
    {
        look.setDark (host.ioDark());
        repaint();
        sendLookAndFeelChange();
    }

    // The match value changes with the audio and sends no notice, so its small area is redrawn on
    // every tick while the button is on.
    if (host.ioHasMatch() && matchButton.getToggleState())
        repaint (matchReadout.getIntersection (getLocalBounds()));
}
} // namespace family
