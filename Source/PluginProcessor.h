#pragma once

#include "engine/Declicker.h"
#include "family/IoStage.h"
#include "family/Preferences.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The object the host talks to: five parameters, the I/O stage around the click-repair
// engine, the click counter the panel shows, and the instance's theme.
class TamselAudioProcessor : public juce::AudioProcessor,
                             public family::IoHost
{
public:
    // The latency reported before the first preparation, the engine's delay at 48 kHz and
    // below; prepareToPlay reports the engine's delay at the rate it prepares for.
    static constexpr int latencySamples = tamsel::Declicker::latencySamples;

    TamselAudioProcessor();
    ~TamselAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    bool isBusesLayoutSupported (const BusesLayout&) const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // family::IoHost
    juce::AudioProcessorValueTreeState& ioState() override;
    family::IoStage& ioStage() override;
    const char* ioOutputId() const override;
    bool ioHasMatch() const override;
    bool ioDark() const override;

    // The engine, read-only (the offline renderer reads the positions of counted clicks).
    const tamsel::Declicker& engine() const noexcept { return declicker; }

    juce::AudioProcessorValueTreeState state;
    family::IoStage stage;
    std::atomic<int> clicksShown { 0 }; // clicks since the last reset, published per block
    std::atomic<int> heartbeat { 0 };   // +1 per block that ran through the engine
    std::atomic<bool> resetRequested { false };
    ThemeState theme;

private:
    void processMain (juce::AudioBuffer<float>&, juce::MidiBuffer&);

    tamsel::Declicker declicker;
    static constexpr int dryScratchLength = 512;
    float dryScratch[2][dryScratchLength] {}; // the engine's dry output, for Listen
    int clickBase = 0;
    std::atomic<float>* sensitivityValue = nullptr;
    std::atomic<float>* listenValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TamselAudioProcessor)
};
