/*
 * Connects the declicker engine to the shared click-repair pipeline and supplies this product's
 * name and panel texts. The base class prepares the engine in prepareToPlay, then for each block
 * sets the sensitivity before running it.
 */
#include "Source/PluginProcessor.h"

#include "ProductIdentity.h"

// processBlock clamps the bypass delay to this limit, so a longer latency would play the bypassed
// signal too early.
static_assert (tamsel::Declicker::latencySamples * tamsel::Declicker::maxRateFactor <= ClickRepairProcessor::bypassRingLimit,
               "the bypass delay follows the engine's latency at every rate");

namespace
{
// The base class keeps a reference to this, so it must outlive the processors.
const ClickRepairProcessor::Product deClick {
    products::OADeClick.name,
    {
        "oa de-click",
        "How sensitive the click finder is. Low only takes out the clearest clicks; high finds more of them "
        "and removes them more completely, with a bigger risk of touching a hard \"t\" or \"k\". 0 is off. "
        "Turn on Listen to hear exactly what is being taken out.",
        "Listen to what is being taken out: only the clicks should be heard. If you hear words or tone, "
        "lower the sensitivity.",
        "Start counting clicks from zero",
    },
};
} // namespace

TamselAudioProcessor::TamselAudioProcessor() : ClickRepairProcessor (deClick)
{
    // Hosts may ask for the latency before activating the plug-in: they get the figure of
    // the common rates up to 48 kHz until prepareToPlay reports the one of the actual rate.
    setLatencySamples (latencySamples);
}

TamselAudioProcessor::~TamselAudioProcessor() = default;

int TamselAudioProcessor::prepareEngine (double sampleRate)
{
    declicker.prepare (sampleRate);
    // Read after prepare, since the latency depends on the rate.
    return declicker.latency();
}

// Takes the percentage already scaled: 50 % arrives as 0.5.
void TamselAudioProcessor::setEngineSensitivity (float s) noexcept { declicker.sensitivity = s; }

ClickRepairProcessor::RepairedClick TamselAudioProcessor::engineClick (int k) const noexcept
{
    const auto stretch = declicker.clickStretch (k);
    return { declicker.clickOnset (k), stretch.first, stretch.last, "click" };
}

void TamselAudioProcessor::runEngine (const float* const* in, float* const* out, float* const* dry, int numChannels, int numFrames) noexcept
{
    // A 1000-sample block arrives as runs of 512 and 488; Listen then subtracts out from dry.
    declicker.processBlock (in, out, dry, numChannels, numFrames);
}
