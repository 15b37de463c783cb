#pragma once

#include "engine/Declicker.h"
#include "engine/thorough/BandLimitedFallback.h"
#include "engine/thorough/Channel.h"
#include "engine/thorough/Prediction.h"
#include "engine/thorough/Rebuild.h"
#include "engine/thorough/RunFinder.h"
#include "engine/thorough/Timing.h"
#include "engine/thorough/Vetting.h"
#include "engine/thorough/WorkBudget.h"

#include <array>
#include <vector>

namespace tamsel
{

// Real-time thorough click repair with context on both sides of every click.
//
// Detection: each channel is whitened by an autocorrelation-method autoregressive model
// fitted every 20 ms. A sample is suspect when both its forward prediction error (from the
// samples before it) and its backward prediction error (from the samples after it) stand
// far above a robust local scale, the median error magnitude over the surrounding 12 ms,
// or when its forward error and the backward error of the sample before it do: a ringing
// that starts sharply is well predicted from its own samples, so only its onset shows, in
// that pairing. A click is a run of such samples (thorough::RunFinder), vetted against
// glottal pulses and sound onsets (thorough::Vetting) and rebuilt across the full band
// (thorough::Rebuild). A click that cannot be rebuilt, or whose rebuild the work budget
// cannot pay for, takes Declicker's band-limited repair (thorough::BandLimitedFallback);
// a run whose rebuild would take away only a slow waveform is sound, and stays as it is.
//
// The output is the input delayed by a fixed latency (latencyFor the rate), bit for bit
// wherever nothing was repaired; every click that can be rebuilt is repaired before its
// first sample is played. The result depends only on the input and the sensitivity, never
// on how the input is divided into blocks. prepare() reserves all storage; processBlock()
// allocates nothing, takes no lock and makes no system call.
class ThoroughRepair
{
public:
    static constexpr int maxChannels = thorough::maxChannels;

    ThoroughRepair();
    ThoroughRepair (const ThoroughRepair&) = delete;
    ThoroughRepair& operator= (const ThoroughRepair&) = delete;

    // The fixed delay at a sample rate, in samples.
    static int latencyFor (double sampleRate) noexcept;
    // The delay as last prepared (latencyFor 48 kHz before any preparation).
    int latency() const noexcept { return timing.latency; }

    // Reserves the storage for the rate, derives the timing and clears all state.
    void prepare (double sampleRate);

    // numFrames frames of 1 or 2 channels: in[c], out[c] and dry[c] point to numFrames
    // samples of channel c; out is the repaired signal and dry the unprocessed one, both
    // belonging to the input latency() samples earlier. out[c] may be in[c].
    void processBlock (const float* const* in, float* const* out, float* const* dry, int numChannels, int numFrames) noexcept;

    float sensitivity = 0.5f; // 0..1, written before each block; 0 = nothing is repaired
    int clickTotal = 0;       // clicks repaired since the last prepare (a click in both channels counts once)

    // A repaired click: where it was found to start, the stretch of input samples that
    // was changed (indices since prepare, both included), and whether all of it was
    // rebuilt across the full band (otherwise some or all of it was repaired in the high
    // bands only, which may reach a little before the click's start).
    struct Repair
    {
        long long onset = -1, first = -1, last = -1;
        bool rebuilt = false;
    };
    // Click k, for the last repairLogLength clicks (clickTotal - repairLogLength <= k <
    // clickTotal); all -1 for any other k. Only the newest entry may still change, while
    // the click is being repaired in the other channel.
    static constexpr int repairLogLength = 256;
    Repair repair (int k) const noexcept;

private:
    // The stream, piece by piece: each piece ends where the next step may run.
    int piece (int remaining) const noexcept;
    void store (const float* const* in, int offset, int length, int numChannels) noexcept;
    void advance (int numChannels) noexcept;
    void deliver (float* const* out, float* const* dry, int offset, int length, int numChannels) const noexcept;
    void compact (int incoming) noexcept;
    void restart() noexcept;

    // Detection
    void modelFrame (thorough::Channel&, long long frame) noexcept;
    void scoreBlock (thorough::Channel&, long long block) noexcept;

    // Repair
    void repair (int channel, thorough::Span) noexcept;
    void logRepair (const Repair&) noexcept;

    thorough::Timing timing;
    float seedThreshold = 0.0f, growThreshold = 0.0f;
    int capacity = 0; // samples each buffer holds

    std::array<thorough::Channel, maxChannels> channels;
    std::array<thorough::RunFinder, maxChannels> finders;
    std::array<thorough::WorkBudget, maxChannels> budgets;
    thorough::Vetting vetting;
    thorough::Rebuild rebuild;
    thorough::BandLimitedFallback fallback;

    int channelsInUse = 0;  // the channel count of the stream under way; 0 before the first call
    long long received = 0; // input samples taken
    long long modelled = 0; // errors known below this
    long long scored = 0;   // scores known and followed below this

    // Detection model work space
    thorough::WindowedAutocorrelation frameAutocorrelation;
    thorough::MedianScale medianScale;
    std::vector<double> autocorrelation, filter, previous;
    std::vector<float> filterValues;

    std::array<Repair, repairLogLength> repairLog {};
};

} // namespace tamsel
