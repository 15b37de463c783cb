#pragma once

namespace tamsel::thorough
{

// The thorough repair's lengths in samples at one sample rate, derived from Tuning.h, and
// the fixed delay that follows from them.
struct Timing
{
    explicit Timing (double sampleRate);

    double sampleRate;
    int order;              // detection models' order
    int frameLength;        // detection model hop
    int modelAhead;         // input a model needs past the end of its frame
    int blockLength;        // robust-scale block
    int bridge, pad, mergeGap, suspectMargin;
    int clickEnvelope;      // reach either side of the click's power at a sample
    int longestInterpolated, longestRepaired;
    int longestTail;        // a click's ringing tail, from its first suspect sample
    int context;            // interpolation models' context on each side
    int fallbackReach, fallbackWarmUp;
    int shortestPeriod, longestPeriod, periodicReach, pulseJitter, pitchHeld;
    int ringWindow, levelWindow, shortestRisky;
    int rightContext;       // input needed after a click before it is repaired
    int backReach;          // input read before a click while it is repaired
    int latency;            // output delay: a rebuilt click is always repaired in time
    int longestModel;       // longest rebuild model: the order plus the longest period
    int keep;               // samples kept behind the newest input
    double highFrequencyShare; // least E(diff) / E of what a rebuild removes
    double workScale;          // the work budget's figures at this rate over those at 48 kHz

    // The frame whose model has been fitted before `received` samples have arrived, as
    // the first sample not yet modelled; the same for the scores, which lag the models.
    long long modelledBy (long long received) const noexcept;
    long long scoredBy (long long received) const noexcept;
};

} // namespace tamsel::thorough
