#pragma once

#include "Source/PanelText.h"
#include "family/IoStage.h"
#include "family/Preferences.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The processor pipeline the family's click-repair products share, the object the host
// talks to: the five parameters, the I/O stage (gains, in-time bypass, meters) around a
// click-repair engine, the click counter the panel shows, the instance's theme, the saved
// state and the kit's side (family::IoHost). What differs between the products is the
// engine: a derived class owns it and drives it through the four operations at the end.
class ClickRepairProcessor : public juce::AudioProcessor,
                             public family::IoHost
{
public:
    // The product's face towards hosts and users: its display name and its panel's texts.
    struct Product
    {
        const char* name;
        PanelText panel;
    };

    ~ClickRepairProcessor() override;

    const juce::String getName() const override;
    const Product& product() const noexcept { return identity; }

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

    // The clicks the engine has counted since the last preparation (the panel shows those
    // since the last reset, clicksShown). Audio thread, or while no audio runs.
    virtual int engineClickTotal() const noexcept = 0;

    // A click the engine repaired: where it was found to begin, the stretch of input whose
    // output its repair changed (indices since the last preparation, both included), and
    // what was done there ("click", or "click rebuilt" / "click band-limited").
    struct RepairedClick
    {
        long long onset = -1, first = -1, last = -1;
        const char* kind = "";
    };
    // Click k of engineClickTotal, for the latest clicks the engine keeps (onset -1 for any
    // other k); only the newest may still change. Audio thread, or while no audio runs.
    virtual RepairedClick engineClick (int k) const noexcept = 0;

    // The longest delay the bypass rings are asked for: the reported latency is limited to it.
    static constexpr int bypassRingLimit = 32768;

    juce::AudioProcessorValueTreeState state;
    family::IoStage stage;
    std::atomic<int> clicksShown { 0 }; // clicks since the last reset, published per block
    std::atomic<int> heartbeat { 0 };   // +1 per block that ran through the engine
    std::atomic<bool> resetRequested { false };
    ThemeState theme;

protected:
    // The derived constructor reports its engine's latency before the first preparation
    // (setLatencySamples) and prepares nothing else.
    explicit ClickRepairProcessor (const Product&);

    // Prepares the engine for the rate (prepareToPlay: may allocate) and returns its latency.
    virtual int prepareEngine (double sampleRate) = 0;
    // Sets the engine's sensitivity (0..1) for the block about to run.
    virtual void setEngineSensitivity (float) noexcept = 0;
    // Runs the engine over numFrames frames of 1 or 2 channels: in[c], out[c] and dry[c]
    // point to numFrames samples of channel c, out[c] may be in[c]; numFrames is at most
    // engineRunLength. Real-time safe.
    virtual void runEngine (const float* const* in, float* const* out, float* const* dry, int numChannels, int numFrames) noexcept = 0;

    // The longest run the drive hands to runEngine (the length of its dry scratch).
    static constexpr int engineRunLength = 512;

private:
    void processMain (juce::AudioBuffer<float>&, juce::MidiBuffer&);

    const Product& identity;
    float dryScratch[2][engineRunLength] {}; // the engine's dry output, for Listen
    int clickBase = 0;
    std::atomic<float>* sensitivityValue = nullptr;
    std::atomic<float>* listenValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClickRepairProcessor)
};
