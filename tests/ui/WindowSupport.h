#pragma once

// Helpers for the tests of the whole window: a processor with the editor its
// createEditor() builds, finding the kit's parts inside it, feeding meter taps and
// clicking components by hand.

#include "Source/PluginEditor.h"
#include "family/IoStrip.h"
#include "family/LevelMeter.h"
#include "family/ScalingEditor.h"
#include "support/Products.h"
#include "support/TempHome.h"
#include "ui/PanelSupport.h"

#include <memory>
#include <vector>

namespace oatest
{
// Every descendant of root of type T, depth-first in child order.
template <typename T>
std::vector<T*> findAll (juce::Component& root)
{
    std::vector<T*> found;
    for (auto* child : root.getChildren())
    {
        if (auto* t = dynamic_cast<T*> (child))
            found.push_back (t);
        for (auto* t : findAll<T> (*child))
            found.push_back (t);
    }
    return found;
}

template <typename T>
T& findOne (juce::Component& root, size_t index = 0)
{
    auto all = findAll<T> (root);
    if (index >= all.size())
        throw std::runtime_error ("component not found");
    return *all[index];
}

// A product's processor (prepared for stereo at 48 kHz; OA De-Click's unless another
// product is given) and the window its createEditor() builds. The preferences are read
// from whatever HOME points at when the window is opened.
struct WindowRig
{
    explicit WindowRig (const Product& product = productTable[0]) : owned (product.create()),
                                                                     processor (*owned)
    {
        processor.prepareToPlay (48000.0, 512);
    }
    ~WindowRig() { close(); }

    juce::AudioProcessorEditor& open()
    {
        editor.reset (processor.createEditor());
        return *editor;
    }

    void close() { editor.reset(); }

    family::LevelMeter& meterIn() { return findOne<family::LevelMeter> (*editor, 0); }
    family::LevelMeter& meterOut() { return findOne<family::LevelMeter> (*editor, 1); }
    family::IoStrip& strip() { return findOne<family::IoStrip> (*editor); }
    family::BypassToggle& bypass() { return findOne<family::BypassToggle> (*editor); }
    juce::Component& content() { return *editor->getChildComponent (0); }

    std::unique_ptr<ClickRepairProcessor> owned;
    ClickRepairProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// One block of a constant level on every channel into a tap of the processor's stage.
inline void feedTap (family::IoStage& stage, family::IoStage::MeterTap& tap, float level,
                     int channels = 2, int samples = 512)
{
    juce::AudioBuffer<float> block (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), level, samples);
    stage.feedMeter (tap, block);
}

// A left-button press at a point of the component, delivered straight to mouseDown.
inline void pressAt (juce::Component& c, int x, int y)
{
    const juce::Point<float> at ((float) x, (float) y);
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at,
                              juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f,
                              0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at, now, 1, false);
    c.mouseDown (e);
}

inline void setParameter (ClickRepairProcessor& p, const char* id, float value)
{
    auto* parameter = p.state.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace oatest
