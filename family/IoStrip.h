#pragma once

#include "family/LookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace family
{
class IoHost;

// The strip's look-and-feel: the kit's, with a smaller horizontal linear slider.
class StripLook : public FamilyLookAndFeel
{
public:
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;
};

// The Bypass switch: an outlined pill when off, a red pill when bypassed.
class BypassToggle : public juce::ToggleButton
{
public:
    BypassToggle();

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted,
                      bool shouldDrawButtonAsDown) override;
};

// The kit's control strip along the bottom of the window: In knob, Bypass (and, for
// plug-ins that offer it, Gain Match with its readout) and Out knob, attached to the
// processor's parameters. Theme and match readout are polled every 125 ms.
class IoStrip : public juce::Component,
                public juce::Timer
{
public:
    class MatchButton : public juce::ToggleButton
    {
    public:
        MatchButton() : juce::ToggleButton ("Match") {}
    };

    explicit IoStrip (IoHost& host);
    ~IoStrip() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    IoHost& host;
    StripLook look;
    juce::Slider inSlider;
    juce::Slider outSlider;
    MatchButton matchButton;
    BypassToggle bypassButton;
    juce::Rectangle<int> matchReadout;
    SliderAttachment inAttachment;
    SliderAttachment outAttachment;
    std::unique_ptr<ButtonAttachment> matchAttachment;
    std::unique_ptr<ButtonAttachment> bypassAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IoStrip)
};
} // namespace family
