#pragma once

#include "engine/Declicker.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tamsel
{

// Offline click repair with context on both sides of every click.
//
// Detection: each channel is whitened by an autocorrelation-method autoregressive model
// fitted every 20 ms. A sample is suspect when both its forward prediction error (from the
// samples before it) and its backward prediction error (from the samples after it) stand
// far above a robust local scale, the median error magnitude over the surrounding 12 ms,
// or when its forward error and the backward error of the sample before it do: a ringing
// that starts sharply is well predicted from its own samples, so only its onset shows, in
// that pairing. A click is a run of such samples: seeded by a strong outlier and grown
// while both errors stay moderately raised, so the onset of a consonant, which only the
// forward error sees, is left alone; a ringing tail is added while it stays louder than
// the audio around it. Runs that repeat at a pitch period with their waveform are glottal
// pulses and are kept. A click found only by the onset of its ringing is repaired where it
// stands out of the audio on both sides (the onset of a sound, or a pulse of a rough
// voice, looks the same to the errors).
//
// Repair: a click short enough is rebuilt across the full band by least-squares
// autoregressive interpolation (the missing samples that minimise the prediction error of
// a model fitted on the samples either side; after the click, only up to the next suspect
// sample; in voiced speech with a pitch predictor found on both sides). The rebuilt
// stretch grows over a ringing tail for as long as the audio before the click fails to
// predict the samples after the stretch. A longer one, one across a change of level that
// it hardly dominates, or one whose rebuild would not lower its energy, would take away
// too little to stand clear of the rebuild's own expected error, would peak above its
// surroundings or would take away a slow waveform (sound, not a click), goes to the
// band-limited repair of `Declicker`, run over the stretch around it. Every sample outside
// a repaired click is passed on bit-exact.
//
// The input is pushed in pieces of any length; output becomes ready a fixed distance
// behind. The result depends only on the input, never on how it was divided.
class ArClickRepair
{
public:
    // sensitivity 0..1 (0 = nothing is repaired); numChannels 1 or 2.
    ArClickRepair (double sampleRate, int numChannels, float sensitivity);
    ~ArClickRepair();

    void push (const float* const* input, int numSamples);

    // Declares the end of the input; everything pushed becomes ready.
    void finish();

    // Output samples ready to be read.
    long long ready() const noexcept { return finalised - delivered; }

    // Takes the next numSamples (at most ready()) of the repaired signal and, when
    // `original` is not null, of the input they belong to.
    void read (float* const* repaired, float* const* original, int numSamples);

    // First input sample of every repaired click so far, ascending; a click repaired in
    // both channels is listed once.
    std::vector<long long> clickOnsets() const;

    // What was done to each click of clickOnsets, in its order: the input samples whose
    // output was changed (both included; in either channel) and whether all of them were
    // rebuilt across the full band (otherwise some or all were repaired in the bands above
    // 2800 Hz only).
    struct Repair
    {
        long long first = -1, last = -1;
        bool rebuilt = false;
    };
    std::vector<Repair> repairs() const;

private:
    struct Span
    {
        long long first, last; // both included
        int channel;
    };
    // A repaired span and the samples its repair changed.
    struct Repaired
    {
        Span span;
        Repair changed;
    };
    // The repaired spans joined into clicks as clickOnsets lists them.
    struct Click
    {
        long long onset;
        Repair repair;
    };
    std::vector<Click> clicks() const;

    void advance();
    void modelFrame (long long frame);
    void scaleBlock (long long block);
    void scan (long long upTo);
    void closeRun (int channel);
    bool periodic (const Span&) const;
    bool repeats (const Span&) const;
    double rmsOf (const Span&, long long from, long long to) const;
    // RMS of the input before and after a span, clear of the click and its ringing.
    struct Levels
    {
        double before, after;
        double louder() const noexcept { return before > after ? before : after; }
        double quieter() const noexcept { return before > after ? after : before; }
    };
    Levels levelsAround (const Span&) const;
    bool foundByRingingOnsetOnly (const Span&) const;
    bool standsOut (const Span&) const;
    Span withRinging (Span) const;
    void repair (Span);
    bool interpolate (Span&);
    struct Pitch
    {
        int period = 0; // 0: no pitch
        double gain = 0.0;
    };
    Pitch pitchAround (const Span&, const std::vector<double>& model) const;
    static std::vector<double> withPitch (const std::vector<double>& model, const Pitch&);
    bool solve (const Span&, const std::vector<double>& model, std::vector<double>& rebuilt);
    // The last rebuild's expected error energy per unit of its model's prediction error power.
    double errorGain (int length, int bandwidth);
    double predictionErrorPower (const Span&, const std::vector<double>& model, const std::vector<double>& rebuilt,
                                 long long from, long long to) const;
    int cleanContextAfter (const Span&) const;
    bool removesHighFrequencies (const Span&, const std::vector<double>& rebuilt) const;
    // The samples changed, first = -1 when none.
    Repair bandLimitedRepair (const Span&);
    void compact();

    float& at (std::vector<float>& v, long long i) { return v[static_cast<size_t> (i - base)]; }
    const float& at (const std::vector<float>& v, long long i) const { return v[static_cast<size_t> (i - base)]; }

    // Timing and tuning derived from the sample rate and sensitivity
    const double sampleRate;
    const int numChannels;
    const float sensitivity;
    const int order, frameLength, blockLength, bridge, pad, longestInterpolated, longestRepaired,
        context, fallbackReach, fallbackWarmUp, shortestPeriod, longestPeriod, periodicReach,
        ringWindow, mergeGap, levelWindow, shortestRisky, rightContext, history;
    const double highFrequencyShare; // least E(diff) / E of what a rebuild removes
    const float seedThreshold, growThreshold;

    // Per channel, indexed by absolute sample position minus `base`
    struct Channel
    {
        // score: what runs are seeded and grown on; impulsive: its part from the forward and
        // backward errors of the same sample (see scaleBlock)
        std::vector<float> input, output, forward, backward, score, impulsive;
        long long runFirst = -1, runLast = -1; // the run of suspect samples under way
        bool seeded = false, tooLong = false;
    };
    std::vector<Channel> channels;
    long long base;          // absolute index of element 0 of the per-channel buffers
    long long received = 0;  // input samples pushed
    long long available = 0; // samples in the buffers (received, plus zeros after finish)
    long long modelled = 0;  // errors known below this
    long long scaled = 0;    // scores known below this
    long long scanned = 0;   // runs followed up to here
    long long finalised = 0; // output final below this
    long long delivered = 0; // output read below this
    bool ended = false;

    std::vector<Span> pending; // runs closed, waiting for their right-hand context
    std::vector<Repaired> repaired;

    // Adds the autocorrelation of a stretch weighted by a Hann window of its length (the
    // window of the last length is kept).
    class WindowedAutocorrelation
    {
    public:
        void add (const float* x, int length, int order, double* r);

    private:
        std::vector<float> window, windowed;
    };
    WindowedAutocorrelation frameAutocorrelation, contextAutocorrelation;

    std::unique_ptr<Declicker> fallback;
    std::vector<double> scratch;
    std::vector<uint32_t> medianBin;
};

} // namespace tamsel
