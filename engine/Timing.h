#pragma once

namespace tamsel
{

// Every length the engine derives from its sample rate, in samples. The rate factor
// m = ceil (rate / 48000), from 1 to maxRateFactor, scales what must keep its time as the
// rate rises, so the bands keep their frequencies: the look-ahead, the sample rings, the
// longest repaired span and the band filters (128 m + 1 taps). The other lengths are the
// durations below, counted in samples at the rate itself.
struct Timing
{
    // The look-ahead, and so the delay, at 48 kHz and below.
    static constexpr int latencySamples = 1152;
    static constexpr double baseRate = 48000.0;
    static constexpr int maxRateFactor = 8; // 384 kHz: the storage is sized for it

    static constexpr int baseTaps = 129; // taps per band filter at m = 1
    static constexpr int maxTaps = (baseTaps - 1) * maxRateFactor + 1;
    static constexpr int baseRingSize = 4096; // sample rings at m = 1
    static constexpr int maxRingSize = baseRingSize * maxRateFactor;
    static constexpr int baseMaxSpan = 3072; // longest repaired span at m = 1
    static constexpr int maxSpan = baseMaxSpan * maxRateFactor;

    // Durations in seconds.
    struct Tuning
    {
        static constexpr double frame = 0.001;
        static constexpr int shortestFrame = 8; // samples, at the lowest rates
        static constexpr double preMargin = 0.0003; // of a repaired region, before its first frame's middle
        static constexpr double postMargin = 0.0006; // after the frame that follows its last one
        static constexpr double fade = 0.0004; // raised-cosine fades at both ends of a repaired span
        static constexpr double levelGap = 0.002; // between a region and the level windows around it
        static constexpr double levelAfterEnd = 0.01; // end of the level window after a region
        static constexpr double levelBeforeStart = 0.014; // start of the level window before a region
        static constexpr double widening = 0.0002; // half-width of the removal curve's moving maximum
    };

    // m for a rate; 1 for 48 kHz and below and for rates that are not numbers.
    static int rateFactor (double sampleRate) noexcept;

    // Derives every length from the rate. A rate that is not a positive number derives
    // nothing and leaves hop at 0: unprepared.
    void prepare (double newSampleRate) noexcept;
    bool prepared() const noexcept { return hop > 0; }

    double sampleRate = 0.0;
    int hop = 0; // frame length; 0 while unprepared
    int ringSize = baseRingSize; // the sample rings' length in use: baseRingSize m
    int ringMask = baseRingSize - 1;
    int taps = baseTaps; // per band filter: 128 m + 1
    int halfTaps = baseTaps / 2; // pairs of taps sharing a coefficient (the centre with itself)
    int filterDelay = baseTaps / 2; // of every band filter: its centre tap
    int lookAhead = latencySamples;
    int spanLimit = baseMaxSpan;
    int preMargin = 0, postMargin = 0, fade = 0;
    int levelGap = 0, levelAfterEnd = 0, levelBeforeStart = 0; // truncated, not rounded
    int widen = 1, smooth = 1; // half-widths of the removal curve's moving maximum and mean
};

} // namespace tamsel
