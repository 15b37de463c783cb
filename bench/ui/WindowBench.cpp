// What the window costs the message thread: one full repaint of the editor as
// createEditor() builds it (the panel repaints 20 times a second, each meter 30 times),
// at scale 1.0 and 1.5, and one level-meter tick with the repaint it triggers.
#include "Source/PluginProcessor.h"
#include "family/LevelMeter.h"
#include "support/TempHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// A processor whose input tap holds one 512-sample stereo block at -6 dB.
void feedInputTap (TamselAudioProcessor& processor)
{
    juce::AudioBuffer<float> block (2, 512);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.5f, 512);
    processor.stage.feedMeter (processor.stage.inTap, block);
}

void BM_WindowRepaint (benchmark::State& state)
{
    const oatest::TempHome home;
    const juce::ScopedJuceInitialiser_GUI juce;
    TamselAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    const double scale = (double) state.range (0) / 100.0;
    editor->setSize (juce::roundToInt (828 * scale), juce::roundToInt (382 * scale));
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }
}

void BM_MeterTickAndPaint (benchmark::State& state)
{
    const oatest::TempHome home;
    const juce::ScopedJuceInitialiser_GUI juce;
    TamselAudioProcessor processor;
    family::LevelMeter meter (processor, false, 58, 14);
    meter.setSize (64, 304);
    juce::Image image (juce::Image::ARGB, 64, 304, true);

    for (auto _ : state)
    {
        feedInputTap (processor);
        meter.timerCallback();
        juce::Graphics g (image);
        meter.paintEntireComponent (g, true);
    }
}
} // namespace

BENCHMARK (BM_WindowRepaint)->Arg (100)->Arg (150)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_MeterTickAndPaint)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
