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
// phase p < 3 is the dot product of phase p's taps, oldest sample's tap first, with
// line[i .. i + 32).
constexpr int delayedTap = TruePeak::taps / 2;
constexpr int newestTap = TruePeak::taps - 1;

using dsp::positionCount;
using dsp::Positions;

// The largest level, max(|x|, |y0|, |y1|, |y2|, |y3|), over n consecutive positions.
//
// The interpolator is symmetric: phase 1's taps read the same backwards, and phase 2's are
// phase 0's reversed. With the pairs of samples at mirrored taps, p[j] = x[j] + x[31 - j]
// and d[j] = x[j] - x[31 - j] for j < 16 (x = line[i ...]):
//   y1 = sum of phase1[j] p[j]
//   y0 = P + Q and y2 = P - Q, with P = sum of evens[j] p[j] and Q = sum of odds[j] d[j],
// where evens and odds are the even and odd halves of phase 0, (a[j] +- a[31 - j]) / 2.
// That is 48 multiply-adds per position instead of 96. Sixteen positions run at a time, the
// last group too, with the positions past n masked out (the chunk is a whole number of
// groups, so its reads stay on the line): every position's estimate is the same sum
// whatever the block sizes. Where the processor has fused multiply-add, each product is
// added unrounded.
DSP_VECTOR_CLONES ("arch=x86-64-v4", "arch=x86-64-v3", "default")
float largestLevel (const float* line, const TruePeak::FoldedKernels& kernels, int n) noexcept
{
    constexpr int group = positionCount;
    constexpr int pairs = TruePeak::taps / 2;
    constexpr size_t groupBytes = sizeof (Positions);
    // Sixteen samples from `at`, which need no alignment.
    const auto load = [] (Positions& v, const float* at) noexcept { std::memcpy (&v, at, groupBytes); };

    Positions position {};
    for (int k = 0; k < group; ++k)
        position[k] = static_cast<float> (k);

    Positions peaks {};
    for (int i = 0; i < n; i += group)
    {
        const float* const x = line + i;
        // Even and odd pairs in their own sums (a and b), so that the additions overlap.
        Positions evenA {}, evenB {}, oddA {}, oddB {}, phase1A {}, phase1B {};
        const auto addPair = [&] (int j, Positions& even, Positions& odd, Positions& phase1) noexcept {
            Positions older, newer;
            load (older, x + j);
            load (newer, x + newestTap - j);
            const Positions pair = older + newer, difference = older - newer;
            even += kernels.evens[j] * pair;
            odd += kernels.odds[j] * difference;
            phase1 += kernels.phase1[j] * pair;
        };
        for (int j = 0; j < pairs; j += 2)
        {
            addPair (j, evenA, oddA, phase1A);
            addPair (j + 1, evenB, oddB, phase1B);
        }
        const Positions evens = evenA + evenB, odds = oddA + oddB;
        Positions levels[] = { evens + odds, phase1A + phase1B, evens - odds, {}, {} };
        load (levels[3], x + delayedTap);
        load (levels[4], x + newestTap);
        // Positions at or past n count as silence; a NaN estimate never wins.
        const auto inside = position < static_cast<float> (n - i);
        for (const Positions& level : levels)
        {
            const Positions magnitude = level < 0.0f ? -level : level;
            const Positions counted = inside ? magnitude : Positions {};
            peaks = counted > peaks ? counted : peaks;
        }
    }

    float peak = 0.0f;
    for (int k = 0; k < group; ++k)
        peak = std::max (peak, peaks[k]);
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

    // Phase p's tap for the sample j steps after the oldest is coeffs[phases * (taps - 1 - j) + p].
    const auto tap = [this] (int p, int j) { return coeffs[phases * (taps - 1 - j) + p]; };
    for (int j = 0; j < taps / 2; ++j)
    {
        folded.evens[j] = 0.5f * (tap (0, j) + tap (0, taps - 1 - j));
        folded.odds[j] = 0.5f * (tap (0, j) - tap (0, taps - 1 - j));
        folded.phase1[j] = tap (1, j);
    }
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

    static_assert (chunk % 16 == 0, "the estimator reads whole groups of 16 positions");
    const float peak = largestLevel (line, folded, n);
    std::memmove (line, line + n, historyLength * sizeof (float));
    return peak;
}
} // namespace family
