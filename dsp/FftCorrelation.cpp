#include "FftCorrelation.h"

#include <cmath>
#include <utility>

namespace dsp
{
namespace
{
    // One stage's butterflies over 2 * half samples: a and b are its two halves, which
    // never overlap, so the loop vectorises.
    void butterflies (double* __restrict ar, double* __restrict ai, double* __restrict br, double* __restrict bi,
                      const double* __restrict wr, const double* __restrict wi, int half) noexcept
    {
        for (int k = 0; k < half; ++k)
        {
            const double tr = wr[k] * br[k] - wi[k] * bi[k];
            const double ti = wr[k] * bi[k] + wi[k] * br[k];
            br[k] = ar[k] - tr;
            bi[k] = ai[k] - ti;
            ar[k] += tr;
            ai[k] += ti;
        }
    }
} // namespace

void FftCorrelation::prepare (int longestSignal)
{
    // At least the first two stages, which are written out.
    size = 4;
    stages = 2;
    while (size < longestSignal)
    {
        size *= 2;
        ++stages;
    }
    const auto n = static_cast<size_t> (size);
    const double pi = std::acos (-1.0);
    twiddleReal.assign (n, 0.0);
    twiddleImaginary.assign (n, 0.0);
    // The first two stages are written out in transform() and need none.
    for (int half = 4; half < size; half *= 2)
        for (int k = 0; k < half; ++k)
        {
            twiddleReal[static_cast<size_t> (half + k)] = std::cos (pi * k / half);
            twiddleImaginary[static_cast<size_t> (half + k)] = -std::sin (pi * k / half);
        }
    bitReversed.resize (n);
    for (int i = 0; i < size; ++i)
    {
        int r = 0;
        for (int b = 0; b < stages; ++b)
            r |= ((i >> b) & 1) << (stages - 1 - b);
        bitReversed[static_cast<size_t> (i)] = r;
    }
    for (auto* v : { &signalReal, &signalImaginary, &windowReal, &windowImaginary })
        v->assign (n, 0.0);
}

double FftCorrelation::cost() const noexcept
{
    return 3.0 * 5.0 * 0.5 * size * stages + 12.0 * size;
}

void FftCorrelation::transform (double* re, double* im) const noexcept
{
    for (int i = 0; i < size; ++i)
        if (const int r = bitReversed[static_cast<size_t> (i)]; i < r)
        {
            std::swap (re[i], re[r]);
            std::swap (im[i], im[r]);
        }
    // The first two stages' twiddle factors are 1 and -i: sums and differences alone.
    for (int start = 0; start + 4 <= size; start += 4)
    {
        double* r = re + start;
        double* m = im + start;
        const double r0 = r[0] + r[1], r1 = r[0] - r[1], r2 = r[2] + r[3], r3 = r[2] - r[3];
        const double m0 = m[0] + m[1], m1 = m[0] - m[1], m2 = m[2] + m[3], m3 = m[2] - m[3];
        r[0] = r0 + r2;
        m[0] = m0 + m2;
        r[2] = r0 - r2;
        m[2] = m0 - m2;
        r[1] = r1 + m3;
        m[1] = m1 - r3;
        r[3] = r1 - m3;
        m[3] = m1 + r3;
    }
    for (int half = 4; half < size; half *= 2)
        for (int start = 0; start < size; start += 2 * half)
            butterflies (re + start, im + start, re + start + half, im + start + half, twiddleReal.data() + half,
                         twiddleImaginary.data() + half, half);
}

void FftCorrelation::run (const double* windowA, const double* signalA, const double* windowB, const double* signalB,
                          int windowLength, int signalLength, int lags, double* resultA, double* resultB) noexcept
{
    for (int i = 0; i < size; ++i)
    {
        const auto n = static_cast<size_t> (i);
        signalReal[n] = i < signalLength ? signalA[i] : 0.0;
        signalImaginary[n] = i < signalLength ? signalB[i] : 0.0;
        windowReal[n] = i < windowLength ? windowA[i] : 0.0;
        windowImaginary[n] = i < windowLength ? windowB[i] : 0.0;
    }
    transform (signalReal.data(), signalImaginary.data());
    transform (windowReal.data(), windowImaginary.data());

    // Each pair's spectrum from the packed one: with Z[f] = A[f] + i B[f] for the spectra
    // A and B of real sequences, A[f] = (Z[f] + conj Z[-f]) / 2 and B[f] = (Z[f] - conj
    // Z[-f]) / 2i. The correlation's spectrum is conj(window) * signal; the two real
    // results are packed again as A + i B for the one inverse transform, and since they are
    // real, their spectra at -f are the conjugates of those at f.
    for (int f = 0; f <= size / 2; ++f)
    {
        const auto i = static_cast<size_t> (f), j = static_cast<size_t> ((size - f) % size);
        const double sAr = 0.5 * (signalReal[i] + signalReal[j]), sAi = 0.5 * (signalImaginary[i] - signalImaginary[j]);
        const double sBr = 0.5 * (signalImaginary[i] + signalImaginary[j]), sBi = -0.5 * (signalReal[i] - signalReal[j]);
        const double wAr = 0.5 * (windowReal[i] + windowReal[j]), wAi = 0.5 * (windowImaginary[i] - windowImaginary[j]);
        const double wBr = 0.5 * (windowImaginary[i] + windowImaginary[j]), wBi = -0.5 * (windowReal[i] - windowReal[j]);
        const double ar = wAr * sAr + wAi * sAi, ai = wAr * sAi - wAi * sAr;
        const double br = wBr * sBr + wBi * sBi, bi = wBr * sBi - wBi * sBr;
        signalReal[i] = ar - bi;
        signalImaginary[i] = ai + br;
        signalReal[j] = ar + bi;
        signalImaginary[j] = br - ai;
    }
    transform (signalImaginary.data(), signalReal.data());
    const double scale = 1.0 / size;
    for (int k = 0; k < lags; ++k)
    {
        resultA[k] = signalReal[static_cast<size_t> (k)] * scale;
        resultB[k] = signalImaginary[static_cast<size_t> (k)] * scale;
    }
}
} // namespace dsp
