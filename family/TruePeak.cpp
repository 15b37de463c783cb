// The true-peak estimator of the meter taps: 4 x oversampling by a windowed-sinc
// interpolator.

#include "family/IoStage.h"

#include "family/StageValues.h"

#include "dsp/BlackmanWindow.h"
#include "dsp/VectorLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace family
{
namespace
{
using stageValues::finiteOrSilence;

// True-peak levels on a line of samples, oldest first. At position i the input sample is
// line[i + 31]; phase 3's estimate is the input 15 samples earlier, line[i + 16] (its only
// tap is the centre; the others are below 1e-16 after normalisation); the estimate of
// phase p < 3 is the dot product of kernels[p] with line[i .. i + 32).
constexpr int delayedTap = TruePeak::taps / 2;
constexpr int newestTap = TruePeak::taps - 1;

// The level at one position, max(|x|, |y0|, |y1|, |y2|, |y3|), with each dot product
// added up tap after tap.
float levelAt (const float* line, const float (*kernels)[TruePeak::taps], int i) noexcept
{
    float level = std::max (std::abs (line[i + delayedTap]), std::abs (line[i + newestTap]));
    for (int p = 0; p < TruePeak::interpolatedPhases; ++p)
    {
        float sum = 0.0f;
        for (int k = 0; k < TruePeak::taps; ++k)
            sum += kernels[p][k] * line[i + k];
        level = std::max (level, std::abs (sum)); // a NaN estimate never wins the comparison
    }
    return level;
}

// The largest level over n consecutive positions. Sixteen positions at a time run in
// eight-float lanes, one tap after the other, so the six sums (three phases, two vectors)
// are independent of each other and every lane adds its terms in the same order as
// levelAt, which takes the last few positions: each estimate is the same straightforward
// sum. Wider vector units are chosen at run time where available: AVX2 alone, without
// fused multiply-add, so every product is rounded before it is added, as in the build for
// any other processor.
using dsp::laneCount;
using dsp::Lanes;

DSP_VECTOR_CLONES ("avx2", "default")
float largestLevel (const float* line, const float (*kernels)[TruePeak::taps], int n) noexcept
{
    constexpr int phases = TruePeak::interpolatedPhases;
    constexpr int group = 2 * laneCount;
    constexpr size_t laneBytes = sizeof (Lanes);

    Lanes peaks {};
    int i = 0;
    for (; i + group <= n; i += group)
    {
        Lanes sums[phases][2] {};
        for (int k = 0; k < TruePeak::taps; ++k)
        {
            Lanes a, b;
            std::memcpy (&a, line + i + k, laneBytes);
            std::memcpy (&b, line + i + k + laneCount, laneBytes);
            for (int p = 0; p < phases; ++p)
            {
                sums[p][0] += kernels[p][k] * a;
                sums[p][1] += kernels[p][k] * b;
            }
        }

        for (int half = 0; half < 2; ++half)
        {
            Lanes levels[phases + 2];
            for (int p = 0; p < phases; ++p)
                levels[p] = sums[p][half];
            std::memcpy (&levels[phases], line + i + half * laneCount + delayedTap, laneBytes);
            std::memcpy (&levels[phases + 1], line + i + half * laneCount + newestTap, laneBytes);
            for (const Lanes& level : levels)
            {
                const Lanes magnitude = level < 0.0f ? -level : level;
                peaks = magnitude > peaks ? magnitude : peaks;
            }
        }
    }

    float peak = 0.0f;
    for (int lane = 0; lane < laneCount; ++lane)
        peak = std::max (peak, peaks[lane]);
    for (; i < n; ++i)
        peak = std::max (peak, levelAt (line, kernels, i));
    return peak;
}
} // namespace

//==============================================================================
TruePeak::TruePeak()
{
    // A 127-point Blackman-windowed sinc at a quarter of the oversampled rate, centred
    // on entry 63; entry 127 pads the fourth phase to 32 taps.
    constexpr int length = 127;
    constexpr int centre = 63;

    for (int i = 0; i < length; ++i)
    {
        const double x = (i - centre) * 0.25 * dsp::pi;
        const double sinc = i == centre ? 1.0 : std::sin (x) / x;
        coeffs[i] = static_cast<float> (dsp::blackman (i, length) * sinc);
    }
    coeffs[length] = 0.0f;

    // Unity gain at 0 Hz for every phase.
    for (int p = 0; p < phases; ++p)
    {
        float sum = 0.0f;
        for (int k = 0; k < taps; ++k)
            sum += coeffs[phases * k + p];
        for (int k = 0; k < taps; ++k)
            coeffs[phases * k + p] /= sum;
    }

    for (int p = 0; p < interpolatedPhases; ++p)
        for (int k = 0; k < taps; ++k)
            kernels[p][taps - 1 - k] = coeffs[phases * k + p];
}

float TruePeak::process (const float* samples, int n) noexcept
{
    float peak = 0.0f;
    for (int done = 0; done < n; done += chunk)
        peak = std::max (peak, processChunk (samples + done, std::min (chunk, n - done)));
    return peak;
}

float TruePeak::processChunk (const float* samples, int n) noexcept
{
    float* const incoming = line + historyLength;
    std::transform (samples, samples + n, incoming, finiteOrSilence);

    const float peak = largestLevel (line, kernels, n);
    std::memmove (line, line + n, historyLength * sizeof (float));
    return peak;
}
} // namespace family
