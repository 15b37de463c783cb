#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The kit's colours: fourteen colours and one shadow strength, in a light and a dark
// variant. Alpha variants are made with juce::Colour::withAlpha on these entries.
struct FamilyPalette
{
    juce::Colour bgTop;    // top of background gradients
    juce::Colour bgBottom; // bottom of background gradients; strip background
    juce::Colour panel;    // cards and panels on the background
    juce::Colour spare1;
    juce::Colour text;     // main text
    juce::Colour textDim;  // secondary text, labels, scale marks, idle outlines
    juce::Colour track;    // slider and meter tracks, disabled fills, idle toggle outline
    juce::Colour accent;   // buttons, slider values, meter bars, caret
    juce::Colour alert;    // clip marks, Bypass when on
    juce::Colour onAccent; // text on an accent or alert fill
    juce::Colour thumb;    // face of slider thumbs
    juce::Colour spare2;
    juce::Colour spare3;
    juce::Colour leaf;   // value arc and dot of rotary sliders marked "leaf"
    float shadow = 1.0f; // strength multiplier for thumb drop shadows

    static FamilyPalette light();

    // Black for a drop shadow of the given strength: alpha factor x shadow, capped at 0.6
    // so a shadow never turns solid.
    juce::Colour shadowColour (float factor) const;
};

// The kit's look-and-feel: holds a palette, switches it with setDark, and draws text
// buttons, toggle buttons, horizontal linear sliders and rotary sliders in it.
// Components may set the boolean properties "quiet" (outlined button) and "leaf"
// (green rotary value) to vary the drawing.
class FamilyLookAndFeel : public juce::LookAndFeel_V4
{
public:
    FamilyLookAndFeel();
    ~FamilyLookAndFeel() override;

    // Loads the light or dark palette and the JUCE colour IDs that follow from it.
    void setDark (bool shouldBeDark);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;

    FamilyPalette palette; // the colours in force
    bool dark = false;     // the theme set by the last setDark

protected:
    // A slider thumb: a disc in the palette's thumb colour over its drop shadow, with a
    // coloured dot in the middle.
    struct ThumbShape
    {
        float diameter;
        float dotDiameter;
        float shadowFactor; // see FamilyPalette::shadowColour
        int shadowRadius;
        int shadowDrop;
    };

    void drawThumb (juce::Graphics&, juce::Point<float> centre, const ThumbShape&, juce::Colour dot) const;
};

// The kit's one font factory: "Helvetica Neue", Light or Regular, at the given height.
// Where that face is not installed, a Helvetica-like face stands in for it.
juce::Font familyFont (float height, bool light);

// The palette a component paints with: its look-and-feel's when that is a
// FamilyLookAndFeel, otherwise the light palette.
const FamilyPalette& familyPalette (const juce::Component& component);

namespace family
{
// Keeps every button below root from taking keyboard focus, also when clicked.
void noKeysOnButtons (juce::Component& root);
} // namespace family
