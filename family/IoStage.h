#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

namespace family
{
class IoStage;

// What the kit's GUI parts (I/O strip, level meters, scaling wrapper) need from a
// processor. Called on the message thread only.
class IoHost
{
public:
    virtual ~IoHost() = default;

    virtual juce::AudioProcessorValueTreeState& ioState() = 0;
    virtual IoStage& ioStage() = 0;
    virtual const char* ioOutputId() const = 0; // parameter ID of the output gain
    virtual bool ioHasMatch() const = 0;        // whether the plug-in offers gain match
    virtual bool ioDark() const = 0;            // whether the dark theme is in force
};

// 4 x oversampling true-peak estimator: a 127-tap windowed-sinc interpolator split into
// four 32-tap phases. Phase 3 holds the centre tap (the input delayed by 15 samples);
// phases 0 to 2 give the three points between samples.
class TruePeak
{
public:
    static constexpr int phases = 4;
    static constexpr int taps = 32;

    TruePeak();

    // Takes the next n input samples (a non-finite one as silence) and returns the largest
    // of max(|x|, |y0|, |y1|, |y2|, |y3|) over them. The history carries over between calls.
    float process (const float* samples, int n) noexcept;

    float coeffs[phases * taps]; // entry 4k + p is tap k of phase p

    // The interpolated phases folded by their symmetry (see TruePeak.cpp), for the sample
    // j < taps / 2 steps after the oldest and its mirror taps - 1 - j.
    struct FoldedKernels
    {
        float evens[taps / 2]; // phase 0's even half
        float odds[taps / 2];  // phase 0's odd half
        float phase1[taps / 2];
    };

private:
    static constexpr int historyLength = taps - 1;
    static constexpr int chunk = 256; // samples estimated per pass over the line

    float processChunk (const float* samples, int n) noexcept;

    FoldedKernels folded;
    // The last 31 input samples, oldest first, followed by room for the next chunk.
    float line[historyLength + chunk] {};
};

// The kit's input/output stage around a plug-in's own processing: input and output gain
// with per-block ramps, the K-weighted gain-match measurement, the in-time bypass state
// with its dry rings, and the two meter taps. Its block steps run on the audio thread,
// composed by the processor's processBlock; they take no lock and allocate nothing.
class IoStage
{
public:
    static constexpr int ringSize = 65536; // power of two: positions wrap with a mask

    // One metering point. The audio thread fills it (feedMeter) with relaxed atomic
    // updates; a level meter on the message thread empties it with read().
    struct MeterTap
    {
        struct Reading
        {
            float peak[2] {};
            float sumSquares[2] {};
            int samples = 0; // below 1: no audio since the last read
            int channels = 0;
            bool clipped = false;
        };

        // Empties the tap: every accumulator is exchanged with its rest value.
        Reading read() noexcept;

        std::atomic<float> peak[2] { 0.0f, 0.0f };
        std::atomic<float> sumSquares[2] { 0.0f, 0.0f };
        std::atomic<int> samples { 0 };
        std::atomic<int> channels { 2 }; // written per block by the audio thread, read by the meter
        std::atomic<bool> clipped { false };
        int flatRun[2] {}; // consecutive samples sitting at full scale, per channel
        TruePeak truePeaks[2];
    };

    // Two-stage K-weighting (high shelf, then the RLB high-pass) for up to two channels,
    // in double precision; measures the mean weighted power of a block.
    struct Weigher
    {
        struct Biquad
        {
            double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
            double state[2][2] {}; // per channel: s1, s2 of the transposed direct form II
        };

        // Mean K-weighted power of the block's first one or two channels (averaged, not
        // summed). Recomputes the coefficients when the rate changes.
        double power (const juce::AudioBuffer<float>& buffer, double blockRate) noexcept;
        void clearState() noexcept;

        Biquad shelf;
        Biquad highPass;
        double rate = 0.0;

    private:
        void design (double newRate) noexcept;

        // Sum of the squared weighted samples of the block's first one or two channels.
        double weightedSquares (const juce::AudioBuffer<float>& buffer, int channels) noexcept;
    };

    IoStage();

    // Binds the raw parameter values; an absent ID leaves its pointer null, which reads
    // as 0 dB for a gain and off for a switch.
    void bindParameters (juce::AudioProcessorValueTreeState& state, const juce::String& outputId, const juce::String& listenId);

    // The stage's share of prepareToPlay (not the audio thread; reads the preferences).
    void prepare (double newSampleRate, int samplesPerBlock);

    // Block steps, in the order the processor calls them.
    int recordDry (const juce::AudioBuffer<float>& block, int numChannels) noexcept;
    bool bypassOn() const noexcept;
    bool fullyBypassed() const noexcept;
    void playBypassed (juce::AudioBuffer<float>& block, int numChannels, int w0, int delay) noexcept;
    void inputStep (juce::AudioBuffer<float>& block) noexcept;
    void outputStep (juce::AudioBuffer<float>& block) noexcept;
    void crossfade (juce::AudioBuffer<float>& block, int numChannels, int w0, int delay) noexcept;
    void publishMatch() noexcept;
    void feedMeter (MeterTap& tap, const juce::AudioBuffer<float>& buffer) noexcept;

    bool matchApplied() const noexcept;

    double sampleRate = 44100.0;
    double blockSeconds = 0.01;
    std::atomic<float>* inGainValue = nullptr;
    std::atomic<float>* outGainValue = nullptr;
    std::atomic<float>* matchValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;
    std::atomic<float>* listenValue = nullptr;
    double inPower = 0.0;
    double outPower = 0.0;
    bool matchPrimed = false;
    float matchDb = 0.0f;
    float inGainNow = 1.0f;
    float outGainNow = 1.0f;
    std::atomic<float> matchShown { 0.0f };
    MeterTap inTap;
    MeterTap outTap;
    std::vector<float> dryRing[2];
    int dryWrite = 0;
    float bypassMix = 0.0f;
    std::atomic<bool> truePeakMode { false };
    Weigher inWeigher;
    Weigher outWeigher;
    double blockInPower = 0.0; // this block's input measurement, from inputStep to outputStep

private:
    JUCE_DECLARE_NON_COPYABLE (IoStage)
};
} // namespace family
