/*
 * Draws two small header icons as vector shapes centred in their buttons, coloured from the
 * palette familyPalette() finds for the component. The theme button only paints and leaves its
 * click to the owner, while the help button handles its own click and takes its on/off look from
 * the shared preference at each paint.
 */
#include "family/ThemeButtons.h"

#include "family/LookAndFeel.h"
#include "family/Preferences.h"

ThemeButton::ThemeButton()
    : juce::Button ("theme")
{
    setTooltip ("Switch light / dark");
    setWantsKeyboardFocus (false);
}

void ThemeButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    constexpr float icon = 16.0f;
    const auto& p = familyPalette (*this);
    const juce::Point<float> o (((float) getWidth() - icon) / 2.0f, ((float) getHeight() - icon) / 2.0f);

    g.setColour (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown ? p.text : p.textDim);
    // Insetting by half the 1.5 stroke keeps the ring inside the icon: 0.75 + 14.5 + 0.75 = 16.
    g.drawEllipse (o.x + 0.75f, o.y + 0.75f, 14.5f, 14.5f, 1.5f);

    juce::Path half;
    // Angles run clockwise from the top, so 0 to pi fills the right half.
    half.addPieSegment (o.x + 2.5f, o.y + 2.5f, 11.0f, 11.0f, 0.0f, juce::MathConstants<float>::pi, 0.0f);
    g.fillPath (half);
}

HelpButton::HelpButton()
    : juce::Button ("help")
{
    setTooltip ("Pop-up help: on or off");
    setWantsKeyboardFocus (false);
    // Assigning onClick elsewhere would replace the toggle.
    onClick = [this] { toggleHelp(); };
}

void HelpButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    constexpr float icon = 18.0f;
    const auto& p = familyPalette (*this);
    const juce::Point<float> o (((float) getWidth() - icon) / 2.0f, ((float) getHeight() - icon) / 2.0f);

    if (family::helpOn())
    {
        g.setColour (p.accent);
        g.fillEllipse (o.x, o.y, icon, icon);
        // Stays set for the question mark below.
        g.setColour (p.onAccent);
    }
    else
    {
        g.setColour (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown ? p.text : p.textDim);
        g.drawEllipse (o.x + 0.75f, o.y + 0.75f, 16.5f, 16.5f, 1.5f);
    }

    g.setFont (familyFont (13.0f, false));
    g.drawText ("?", juce::Rectangle<int> (juce::roundToInt (o.x), juce::roundToInt (o.y), (int) icon, (int) icon),
                juce::Justification::centred, true);
}

// Writes the opposite of what help is now, then asks once more so the cache picks up the
// change as soon as its half-second is over.
void HelpButton::toggleHelp()
{
    const bool on = family::helpOn();
    family::storeSharedSetting (family::settingsKeys::help, ! on);
    family::helpOn();
    repaint();
}
