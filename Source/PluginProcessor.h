#pragma once

#include "Source/ClickRepairProcessor.h"
#include "engine/Declicker.h"

// OA De-Click: the family's processor pipeline around tamsel::Declicker, which finds
// clicks with a short look-ahead and repairs them in the bands above 2800 Hz.
class TamselAudioProcessor final : public ClickRepairProcessor
{
public:
    // The latency reported before the first preparation, the engine's delay at 48 kHz and
    // below; prepareToPlay reports the engine's delay at the rate it prepares for.
    static constexpr int latencySamples = tamsel::Declicker::latencySamples;

    TamselAudioProcessor();
    ~TamselAudioProcessor() override;

    // The engine, read-only (the tests read its state).
    const tamsel::Declicker& engine() const noexcept { return declicker; }

    int engineClickTotal() const noexcept override { return declicker.clickTotal; }
    RepairedClick engineClick (int k) const noexcept override;

private:
    int prepareEngine (double sampleRate) override;
    void setEngineSensitivity (float) noexcept override;
    void runEngine (const float* const* in, float* const* out, float* const* dry, int numChannels, int numFrames) noexcept override;

    tamsel::Declicker declicker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TamselAudioProcessor)
};
