#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace family
{
class IoStrip;
class LevelMeter;

// The window the host shows: the plug-in's panel with the kit's level meters on its
// left and right and the I/O strip below, laid out once at design size and scaled as
// a whole by a transform to the window's width. The window keeps its aspect ratio,
// resizes between 70 % and 250 % and opens at the scale stored as "scale" in the
// shared preferences file, where it writes its scale back when it closes.
class ScalingEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr double minScale = 0.7;
    static constexpr double maxScale = 2.5;

    ScalingEditor (juce::AudioProcessor& owner, std::unique_ptr<juce::Component> panel);
    ~ScalingEditor() override;

    void resized() override;

    // The shared preferences file, freshly read from disk.
    juce::PropertiesFile sharedOptions() const;

private:
    juce::Component content;
    std::unique_ptr<juce::Component> panel;
    std::unique_ptr<IoStrip> strip;
    std::unique_ptr<LevelMeter> meterIn;
    std::unique_ptr<LevelMeter> meterOut;
    int baseWidth = 1;
    int baseHeight = 1;
    int panelHeight = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScalingEditor)
};
} // namespace family
