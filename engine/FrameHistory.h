#pragma once

#include "engine/BandSplit.h"
#include "engine/Timing.h"

#include <algorithm>
#include <type_traits>

namespace tamsel
{

// One dB value per frame for the latest `size` frames, indexed by frame number.
class FrameSeries
{
public:
    static constexpr int size = 512; // frames, at every rate
    static constexpr int mask = size - 1;

    float& operator[] (long long frame) noexcept { return values[frame & mask]; }
    float operator[] (long long frame) const noexcept { return values[frame & mask]; }
    void fill (float v) noexcept { std::fill (values, values + size, v); }

private:
    float values[size] = {};
};

// The frame levels the detectors judge: the mean square of three signals over each frame of
// `hop` input positions, in dB: hf, the band above 6000 Hz; all, the input; wide, the band
// from 2800 to 6000 Hz. Each is taken from the channels' mean at the band split's centre.
class FrameHistory
{
public:
    struct Tuning
    {
        static constexpr float startDb = -120.0f; // every frame before the first
        static constexpr float energyFloor = 1e-14f; // an all-zero frame reads -140 dB
        static constexpr float silentDb = -140.0f;
        static constexpr float unmeasuredDb = -200.0f; // a frame whose energy was not finite
    };

    void reset() noexcept;

    // Adds the positions n = from .. to - 1, at most up to the end of the current frame, and
    // returns the position after the last one added. Position n adds the band values at the
    // band split's centre n - filterDelay.
    long long add (const Timing&, const BandSplit&, int channels, long long from, long long to) noexcept;
    bool full (const Timing& timing) const noexcept { return fill == timing.hop; }

    // Stores the full frame's levels and starts the next; returns the frame's number.
    long long close (const Timing&) noexcept;

    // A frame's mean square in dB. A non-finite energy (non-finite or absurdly large input)
    // is stored as a finite mark below any measured value: it keeps the medians' selection
    // well ordered, is never hot, and the detectors reject every event near it.
    static float levelDb (double sum, int hop) noexcept;

    FrameSeries hf, all, wide;

private:
    double accHf = 0.0, accAll = 0.0, accWide = 0.0;
    int fill = 0;
    long long frameCount = 0;
};

// The positions up to the end of the frame are added in one loop, with the sums in locals.
inline long long FrameHistory::add (const Timing& timing, const BandSplit& split, int channels, long long from, long long to) noexcept
{
    const long long end = std::min (to, from + (timing.hop - fill));
    const auto addPositions = [&] (auto channelCount) __attribute__ ((always_inline)) {
        constexpr int numChannels = decltype (channelCount)::value;
        constexpr float perChannel = 1.0f / static_cast<float> (numChannels); // 1 or 0.5: exact
        double hfSum = accHf, allSum = accAll, wideSum = accWide;
        for (long long n = from; n < end; ++n)
        {
            const int mi = static_cast<int> ((n - timing.filterDelay) & timing.ringMask);
            float sumH1 = 0.0f, sumH2 = 0.0f, inputSum = 0.0f;
            for (int c = 0; c < numChannels; ++c)
            {
                sumH1 += split.bandRing (c, BandSplit::above6000Hz)[mi];
                sumH2 += split.bandRing (c, BandSplit::above2800Hz)[mi];
                inputSum += split.inputRing (c)[mi];
            }
            const float meanH1 = sumH1 * perChannel, meanH2 = sumH2 * perChannel, meanInput = inputSum * perChannel;
            const float wideBand = meanH2 - meanH1;
            hfSum += static_cast<double> (meanH1) * meanH1;
            allSum += static_cast<double> (meanInput) * meanInput;
            wideSum += static_cast<double> (wideBand) * wideBand;
        }
        accHf = hfSum;
        accAll = allSum;
        accWide = wideSum;
    };

    static_assert (BandSplit::maxChannels == 2);
    if (channels == 2)
        addPositions (std::integral_constant<int, 2> {});
    else
        addPositions (std::integral_constant<int, 1> {});
    fill += static_cast<int> (end - from);
    return end;
}

} // namespace tamsel
