#pragma once

#include "family/HelpTooltipWindow.h"
#include "family/LookAndFeel.h"
#include "family/ThemeButtons.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ClickRepairProcessor;

// The products' own panel, 700 x 304: header with brand mark, the product's title and the
// theme and help switches; the click-counter card; the sensitivity slider with its scale
// words; and the tray with Listen and Reset count. The title and the help texts of the
// panel's own controls are the product's (its processor's product().panel). The scaling
// wrapper places it between the level meters and above the I/O strip and scales the whole
// window.
class TamselAudioProcessorEditor : public juce::Component,
                                   public juce::Timer
{
public:
    explicit TamselAudioProcessorEditor (ClickRepairProcessor&);
    ~TamselAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Every 50 ms: follows the instance's theme, watches whether audio flows, repaints.
    void timerCallback() override;

    // The card's text as it is painted now: the count (0 while no audio flows) with
    // "  click" / "  clicks" while the click finder is on, "off" while it is off.
    juce::AttributedString cardText() const;

private:
    void requestReset();
    void flipTheme();

    ClickRepairProcessor& processor;
    FamilyLookAndFeel familyLook;
    family::HelpTooltipWindow tooltipWindow;
    juce::Slider sensitivitySlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::ToggleButton listenButton { "Listen" };
    juce::ToggleButton resetButton { "Reset count" };
    ThemeButton themeButton;
    HelpButton helpButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> sensitivityAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> listenAttachment;

    juce::Rectangle<int> cardArea;
    juce::Rectangle<int> trayArea;
    juce::Rectangle<int> sliderArea;
    int lastHeartbeat = 0;
    int idleTicks = 0;
    bool audioRunning = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TamselAudioProcessorEditor)
};
