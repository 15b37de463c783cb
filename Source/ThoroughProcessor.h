#pragma once

#include "Source/ClickRepairProcessor.h"
#include "engine/ThoroughRepair.h"

// OA De-Click Thorough: the family's processor pipeline around tamsel::ThoroughRepair,
// which rebuilds each click across the whole band from the audio on both sides of it and
// so needs a longer look-ahead than OA De-Click. The latency is the engine's, a fixed
// number of samples per rate, reported from prepareToPlay; the engine's storage is
// reserved there (and at construction, for the reference rate), never on the audio thread.
class ThoroughAudioProcessor final : public ClickRepairProcessor
{
public:
    // The rate the engine is prepared for, and the latency reported, before the host's
    // first preparation.
    static constexpr double referenceRate = 48000.0;

    ThoroughAudioProcessor();
    ~ThoroughAudioProcessor() override;

    // The engine, read-only (its count and its log of repaired clicks).
    const tamsel::ThoroughRepair& engine() const noexcept { return repair; }

    int engineClickTotal() const noexcept override { return repair.clickTotal; }
    RepairedClick engineClick (int k) const noexcept override;

private:
    int prepareEngine (double sampleRate) override;
    void setEngineSensitivity (float) noexcept override;
    void runEngine (const float* const* in, float* const* out, float* const* dry, int numChannels, int numFrames) noexcept override;

    tamsel::ThoroughRepair repair;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThoroughAudioProcessor)
};
