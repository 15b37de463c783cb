#pragma once

#include <vector>

namespace tamsel
{

// Real-time thorough click repair: every click is rebuilt across the full band from the
// audio on both sides of it, or, where that cannot be done in time or within the work
// budget, repaired in the bands above 2800 Hz as Declicker does. The output is the input
// delayed by a fixed latency (latencyFor the rate), bit for bit wherever nothing was
// repaired. The result depends only on the input and the sensitivity, never on how the
// input is divided into blocks.
//
// prepare() reserves all storage; processBlock() allocates nothing, takes no lock and
// makes no system call.
class ThoroughRepair
{
public:
    static constexpr int maxChannels = 2;

    // The fixed delay at a sample rate, in samples.
    static int latencyFor (double sampleRate) noexcept;
    // The delay as last prepared (latencyFor 48 kHz before any preparation).
    int latency() const noexcept { return delay; }

    // Reserves the storage for the rate, derives the timing and clears all state.
    void prepare (double sampleRate);

    // numFrames frames of 1 or 2 channels: in[c], out[c] and dry[c] point to numFrames
    // samples of channel c; out is the repaired signal and dry the unprocessed one, both
    // belonging to the input latency() samples earlier. out[c] may be in[c].
    void processBlock (const float* const* in, float* const* out, float* const* dry, int numChannels, int numFrames) noexcept;

    float sensitivity = 0.5f; // 0..1, written before each block; 0 = nothing is repaired
    int clickTotal = 0;       // clicks repaired since the last prepare (a click in both channels counts once)

    // A repaired click: the stretch of input samples (indices since prepare, both included)
    // that was changed, and whether all of it was rebuilt across the full band (otherwise
    // some or all of it was repaired in the high bands only).
    struct Repair
    {
        long long first = -1, last = -1;
        bool rebuilt = false;
    };
    // Click k, for the last repairLogLength clicks (clickTotal - repairLogLength <= k <
    // clickTotal); first = last = -1 for any other k. The newest entry may still grow
    // while the click is being repaired in the other channel; all are final once
    // latency() more samples have been processed.
    static constexpr int repairLogLength = 256;
    Repair repair (int k) const noexcept;

private:
    // Placeholder until the real-time repair lands: a plain delay.
    double rate = 48000.0;
    int delay = 0;
    long long written = 0;
    std::vector<float> ring[maxChannels];
};

} // namespace tamsel
