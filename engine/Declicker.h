#pragma once

#include "engine/BandSplit.h"
#include "engine/ClickLog.h"
#include "engine/Detectors.h"
#include "engine/FrameHistory.h"
#include "engine/Removal.h"
#include "engine/Timing.h"

namespace tamsel
{

// The click-repair engine. It splits each channel into bands above 2800, 4500 and
// 6000 Hz with three linear-phase low-pass filters, measures 1 ms frame energies, finds
// clicks with a high-band and a wide-band frame detector and removes them by attenuating
// only those bands inside a bounded region, before they are played: 1152 samples ahead up
// to 48 kHz, and above that the same time ahead (1152 samples per started 48 kHz of rate).
// All storage lives inside the object, sized for the highest rate; nothing is allocated
// after construction.
//
// The units, each a value member: Timing (every length from the rate), BandSplit (input
// and band rings, filters), FrameHistory (frame levels), the two detectors (where a click
// is judged), Removal (where it is repaired, and the output mixing) and ClickLog.
class Declicker
{
public:
    // The delay at 48 kHz and below, and the rate factor m that scales it (see Timing).
    static constexpr int latencySamples = Timing::latencySamples;
    static constexpr double baseRate = Timing::baseRate;
    static constexpr int maxRateFactor = Timing::maxRateFactor;
    static int rateFactor (double sampleRate) noexcept { return Timing::rateFactor (sampleRate); }
    static int latencyFor (double sampleRate) noexcept { return latencySamples * rateFactor (sampleRate); }

    // The delay of the engine as last prepared (latencySamples before any preparation).
    int latency() const noexcept { return timing.lookAhead; }

    // Designs the filters, derives the timing from the sample rate and clears all state.
    void prepare (double sampleRate) noexcept;

    // One sample frame of 1 or 2 channels: writes the repaired (out) and the unprocessed
    // (dry) sample of each channel, both belonging to the input latency() calls earlier.
    void process (const float* in, float* out, float* dry, int numChannels) noexcept;

    // numFrames frames at once: in[c], out[c] and dry[c] point to numFrames samples of
    // channel c. Gives bit for bit what numFrames calls of process would give, events and
    // counts included, at any block size; out[c] may be the same memory as in[c].
    void processBlock (const float* const* in, float* const* out, float* const* dry, int numChannels, int numFrames) noexcept;

    float sensitivity = 0.5f; // 0..1, written by the processor before each block; 0 = detection off
    int clickTotal = 0;       // clicks counted since the last prepare (only repairs that landed)

    // The first input sample (index since prepare) of the first hot frame of counted click
    // k, for the last clickLogLength clicks (clickTotal - clickLogLength <= k < clickTotal);
    // -1 for any other k.
    static constexpr int clickLogLength = ClickLog::length;
    long long clickOnset (int k) const noexcept { return clicks.onset (k, clickTotal); }

    // The input samples (indices since prepare, both included) whose output the repairs of
    // counted click k changed, those of the events it stands for (found within 15 ms of it,
    // not counted again) included; for the same k as clickOnset, first = last = -1 for any
    // other. The newest entry grows while such events follow it.
    using Stretch = ClickLog::Stretch;
    Stretch clickStretch (int k) const noexcept { return clicks.stretch (k, clickTotal); }

    // How many of the three band filters run at every position (the rest only where a
    // repair reads their band).
    static constexpr int numAnalysed = BandSplit::numAnalysed;

private:
    friend struct DeclickerTestAccess;

    static constexpr int maxChannels = BandSplit::maxChannels;
    static constexpr int blockFrames = BandSplit::maxRun; // frames per pass of the block entry

    void processChunk (const float* const* in, float* const* out, float* const* dry, int channels, int count) noexcept;
    void analyse (long long from, long long to, int channels) noexcept;
    void closeFrame() noexcept;
    void judge (long long f) noexcept;
    bool repair (Removal::Band, const Event&, float level, float crest, Stretch& changed) noexcept;
    void count (const Event&, const Stretch& changed) noexcept;
    BandSplit::Rings rings() const noexcept { return split.rings (timing, activeChannels); }

    Timing timing;
    BandSplit split;
    FrameHistory frames;
    HighBandDetector highBand;
    WideBandDetector wideBand;
    Removal removal;
    ClickLog clicks;

    long long sampleCount = 0; // the input position being processed
    int activeChannels = 1; // channel count of the current call
};

} // namespace tamsel
