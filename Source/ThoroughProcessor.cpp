/*
 * Plugs the look-ahead repair engine into the shared click-repair pipeline. The constructor hands
 * the base class the product's texts and prepares the engine at a reference rate; later
 * preparations replace that rate and return the matching latency. Sensitivity, audio blocks and
 * click queries then go straight to the one engine member.
 */
#include "Source/ThoroughProcessor.h"

#include "ProductIdentity.h"

namespace
{
const ClickRepairProcessor::Product thorough {
    products::OADeClickThorough.name,
    {
        "oa de-click thorough",
        "How sensitive the click finder is. Each click it finds is rebuilt from the sound on both sides of it, "
        "so this plug-in looks further ahead than OA De-Click and delays the track more (the host keeps it in "
        "time). Low only repairs the clearest clicks; high finds more of them, with a bigger risk of touching a "
        "hard \"t\" or \"k\". 0 is off. Turn on Listen to hear exactly what is being taken out.",
        "Listen to what the repair takes out: only the clicks should be heard. If you hear words or tone, "
        "lower the sensitivity.",
        "Start counting repaired clicks from zero",
    },
};
} // namespace

ThoroughAudioProcessor::ThoroughAudioProcessor() : ClickRepairProcessor (thorough)
{
    // Ready to run before the host prepares it, and a latency for hosts that ask first.
    repair.prepare (referenceRate);
    // Uses the same rate as the prepare call above, so the reported delay and the engine's state
    // agree.
    setLatencySamples (tamsel::ThoroughRepair::latencyFor (referenceRate));
}

ThoroughAudioProcessor::~ThoroughAudioProcessor() = default;

int ThoroughAudioProcessor::prepareEngine (double sampleRate)
{
    repair.prepare (sampleRate);
    // Read after prepare, because the delay in samples depends on the rate.
    return repair.latency();
}

// Stored without clamping or scaling, so the caller must keep to the engine's range.
void ThoroughAudioProcessor::setEngineSensitivity (float s) noexcept { repair.sensitivity = s; }

ClickRepairProcessor::RepairedClick ThoroughAudioProcessor::engineClick (int k) const noexcept
{
    // k is passed on unchecked.
    const auto r = repair.repair (k);
    // The labels are string literals, so they stay valid after the return.
    return { r.onset, r.first, r.last, r.rebuilt ? "click rebuilt" : "click band-limited" };
}

void ThoroughAudioProcessor::runEngine (const float* const* in, float* const* out, float* const* dry, int numChannels, int numFrames) noexcept
{
    repair.processBlock (in, out, dry, numChannels, numFrames);
}
