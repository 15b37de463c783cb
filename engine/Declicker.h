#pragma once

#include "engine/SortedWindow.h"

#include <algorithm>
#include <cstdint>

namespace tamsel
{

// The click-repair engine. It splits each channel into bands above 2800, 4500 and
// 6000 Hz with three linear-phase low-pass filters, measures 1 ms frame energies, finds
// clicks with a high-band and a wide-band frame detector and removes them by attenuating
// only those bands inside a bounded region, before they are played: 1152 samples ahead up
// to 48 kHz, and above that the same time ahead (1152 samples per started 48 kHz of rate).
// All storage lives inside the object, sized for the highest rate; nothing is allocated
// after construction.
class Declicker
{
public:
    // The look-ahead, and so the delay, at 48 kHz and below.
    static constexpr int latencySamples = 1152;
    static constexpr double baseRate = 48000.0;
    static constexpr int maxRateFactor = 8; // 384 kHz: the storage is sized for it

    // m = ceil(rate / 48000), from 1 to maxRateFactor: the look-ahead, the sample rings, the
    // longest repaired span and the band filters (128 m + 1 taps) are m times their 48 kHz
    // lengths, so they keep their time and the bands their frequencies.
    static int rateFactor (double sampleRate) noexcept;
    static int latencyFor (double sampleRate) noexcept { return latencySamples * rateFactor (sampleRate); }

    // The delay of the engine as last prepared (latencySamples before any preparation).
    int latency() const noexcept { return lookAhead; }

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
    static constexpr int clickLogLength = 256;
    long long clickOnset (int k) const noexcept;

    // The input samples (indices since prepare, both included) whose output the repairs of
    // counted click k changed, those of the events it stands for (found within 15 ms of it,
    // not counted again) included; for the same k as clickOnset, first = last = -1 for any
    // other. The newest entry grows while such events follow it.
    struct Stretch
    {
        long long first = -1, last = -1;
    };
    Stretch clickStretch (int k) const noexcept;

    // How many of the three band filters run at every position (the rest only where a
    // repair reads their band).
    static constexpr int numAnalysed = 2;

private:
    friend struct DeclickerTestAccess;

    static constexpr int maxChannels = 2;

    // The bands, named by their frequencies. Each filter is a low-pass at one edge, and its
    // band ring holds the input minus that low-pass: everything above the edge (H0, H1, H2
    // in filter order).
    enum BandRing
    {
        ringAbove4500Hz,
        ringAbove6000Hz,
        ringAbove2800Hz
    };
    static constexpr int numFilters = 3;
    static constexpr double lowpassHz[numFilters] = { 4500.0, 6000.0, 2800.0 }; // by BandRing
    // The detectors read the bands above 6000 and 2800 Hz at every position, so these two
    // are split as the input arrives. The band above 4500 Hz is read only by a repair of the
    // bands it bounds, and is split then, over the positions that repair reads.
    static constexpr BandRing analysedRings[numAnalysed] = { ringAbove6000Hz, ringAbove2800Hz };
    // The repaired bands (repairLimited's band), each with its own gain ring.
    enum RepairBand
    {
        repair4500To6000Hz,
        repairAbove6000Hz,
        repair2800To4500Hz
    };
    static constexpr int numRepairBands = 3;
    // The bands whose crest is measured (crestOf's band).
    enum CrestBand
    {
        crestAbove6000Hz = 1,
        crest2800To6000Hz = 3
    };

    static constexpr int baseTaps = 129; // taps per filter at 48 kHz and below
    static constexpr int maxTaps = (baseTaps - 1) * maxRateFactor + 1;
    static constexpr int baseRingSize = 4096; // sample rings at 48 kHz and below
    static constexpr int maxRingSize = baseRingSize * maxRateFactor; // their storage
    static constexpr int historySize = 512; // frames, at every rate
    static constexpr int historyMask = historySize - 1;
    static constexpr int baseMaxSpan = 3072; // longest repaired span at 48 kHz and below
    static constexpr int maxSpan = baseMaxSpan * maxRateFactor;

    // The filters are symmetric (tap k equals tap taps - 1 - k): they add each pair of
    // samples sharing a coefficient before multiplying. So that both halves are contiguous,
    // every input sample is stored in a forward ring (at i = n mod ringSize) and in a
    // reversed ring (at ringMask - i), each repeated ringSize further on for its first
    // halfTaps - 1 positions.
    static constexpr int maxHalfTaps = maxTaps / 2;
    static constexpr int inputRingSize = maxRingSize + maxHalfTaps - 1;

    // A detector's event under way: its first frame and last hot frame, -1 when none.
    struct Event
    {
        long long first = -1, last = -1;
        bool open() const noexcept { return first >= 0; }
        bool completeAfter (long long f, bool hot) noexcept;
    };

    // Per-sample steps
    void storeInput (int channel, long long n, float x) noexcept;
    void lowpassAt (int channel, long long n, float result[numAnalysed]) const noexcept;
    void analyseRun (long long from, long long to, int channels) noexcept;
    void closeFrame() noexcept;
    void writeOutput (long long p, float* out, float* dry, int numChannels) noexcept;

    // The nested removal fractions of the three repair bands at ring index i (g0, g1, g2 by
    // RepairBand).
    struct Removal
    {
        float g0, g1, g2;
    };
    Removal removalAt (int i) const noexcept;
    float repairedAt (int channel, int i, const Removal&) const noexcept;
    void consumeGains (int i) noexcept;

    // Block steps: at most blockFrames frames per pass.
    static constexpr int blockFrames = 256;
    void processChunk (const float* const* in, float* const* out, float* const* dry, int channels, int frames) noexcept;
    void splitBands (int channel, long long from, long long to) noexcept;
    void splitAbove4500Hz (long long from, long long to) noexcept;
    void splitAbove4500Hz (int channel, long long from, long long to) noexcept;
    const float* straightInput (int channel, long long oldest, int count) noexcept;
    void storeBand (int channel, BandRing ring, long long first, const float* centre, const float* lowpass, int count) noexcept;
    void storeInputs (int channel, long long n0, const float* x, int frames) noexcept;
    bool gainsClearOver (int first, int count) const noexcept;

    // Detection (runs when a frame closes)

    // The reference window of judged frame f: frames f-20..f-4 and f+4..f+8.
    static constexpr int referenceBefore = 20, referenceBeforeEnd = 4, referenceAfter = 4, referenceAfterEnd = 8;
    static constexpr int referenceCount = (referenceBefore - referenceBeforeEnd + 1) + (referenceAfterEnd - referenceAfter + 1);
    // One history's reference window, carried from one judged frame to the next: moving on by
    // one frame replaces the two frames that leave it by the two that enter. It is filled
    // afresh where the judged frames do not follow one another.
    struct ReferenceWindow
    {
        SortedWindow<referenceCount> values;
        long long judged = -1; // the frame it holds the window of; -1 for none
        float medianAt (const float* history, long long f) noexcept;
    };
    // The frames of judged frame f's reference window, in window order, and their median.
    static void referenceFrames (const float* history, long long f, float values[referenceCount]) noexcept;
    static float referenceMedian (const float* history, long long f) noexcept;
    void detectHighBand (long long f) noexcept;
    void detectWideBand (long long f) noexcept;
    bool acceptHighBand (const Event&, float& exHmax) const noexcept;
    bool acceptWideBand (const Event&, float t, float& crest) const noexcept;
    void countClick (const Event&) noexcept;

    // Repair. `crest` is the event's sharpCrestOf, taken once by the detector that calls.
    // True when the repair reaches samples not yet output (it landed).
    bool repairLimited (int band, long long first, long long last, float level, float crest) noexcept;
    float crestOf (long long first, long long last, int band) const noexcept;
    float sharpCrestOf (long long first, long long last) const noexcept;

    // A band signal read from each channel's band rings: upper minus lower, or upper alone.
    struct BandView
    {
        const float* upper[maxChannels];
        const float* lower[maxChannels];
        int ringSize; // the rings' length as prepared

        // Calls visit (u, l, count, offset) for each run of the indices from .. to - 1 that
        // does not cross the rings' end: the band at from + offset + j is u[j] - l[j], or
        // u[j] where l is null.
        template <typename Visit>
        void eachRun (int channel, long long from, long long to, Visit&& visit) const noexcept
        {
            for (long long i = from; i < to;)
            {
                const int k = static_cast<int> (i & (ringSize - 1));
                const int count = static_cast<int> (std::min (to - i, static_cast<long long> (ringSize - k)));
                visit (upper[channel] + k, lower[channel] != nullptr ? lower[channel] + k : nullptr, count, i - from);
                i += count;
            }
        }
    };
    BandView repairBand (int band) const noexcept;
    BandView crestBand (int band) const noexcept;
    double rmsOver (long long from, long long to, const BandView& v) const noexcept;

    long long regionStart (long long first) const noexcept;
    long long regionEnd (long long last) const noexcept;

    // Timing and tuning derived by prepare
    double sampleRate = 0.0;
    int hop = 0;         // frame length; 0 while unprepared
    int ringSize = baseRingSize; // the sample rings' length in use: baseRingSize m
    int ringMask = baseRingSize - 1;
    int taps = baseTaps; // per filter: 128 m + 1
    int halfTaps = baseTaps / 2;
    int filterDelay = baseTaps / 2;
    int lookAhead = latencySamples;
    int spanLimit = baseMaxSpan;
    int preMargin = 0, postMargin = 0, fade = 0;
    int window2ms = 0, window10ms = 0, window14ms = 0;
    int widen = 1, smooth = 1; // half-widths of the repair's moving maximum and mean

    // Position
    long long sampleCount = 0;
    long long frameCount = 0;
    int frameFill = 0;
    int activeChannels = 1; // channel count of the current call
    double accHf = 0.0, accAll = 0.0, accWide = 0.0;

    // lastClickPos before any click: a million samples before the start, further than the
    // 15 ms that join two clicks into one at any rate, so the first click always counts.
    static constexpr long long beforeFirstClick = -1000000;
    long long lastClickPos = beforeFirstClick;
    long long clickLog[clickLogLength] = {};
    Stretch stretchLog[clickLogLength] = {};
    // The samples the repairs of the event being judged have changed so far; taken into the
    // log by countClick.
    Stretch eventReach;

    // Filters: tap k multiplies x[n - k]. The folded set holds, for j < halfTaps, the shared
    // coefficient of taps 1 + j and taps - 2 - j, the centre tap's halved (it meets itself).
    float coefficients[numFilters][maxTaps] = {};
    alignas (64) float foldedCoefficients[numFilters][maxHalfTaps] = {};

    alignas (64) float input[maxChannels][inputRingSize] = {};
    alignas (64) float reversedInput[maxChannels][inputRingSize] = {};
    float bands[maxChannels][numFilters][maxRingSize] = {};
    float gains[numRepairBands][maxRingSize] = {};

    float hfDb[historySize] = {}, allDb[historySize] = {}, wideDb[historySize] = {}, exH[historySize] = {};
    Event highEvent, wideEvent;
    ReferenceWindow hfReference, wideReference;

    float rawCurve[maxSpan] = {}, widened[maxSpan] = {};

    // The block band split's work space: the input around the block laid out straight, and
    // the analysed low-pass values of each position (with room for the last pass, which
    // runs up to 63 positions past the block).
    static constexpr int splitPadding = 64;
    alignas (64) float splitInput[blockFrames + maxTaps + splitPadding] = {};
    alignas (64) float splitLowpass[numAnalysed][blockFrames + splitPadding] = {};
    // Per channel, the positions [from, to) whose band above 4500 Hz is split.
    long long above4500From[maxChannels] = {}, above4500To[maxChannels] = {};
};

} // namespace tamsel
