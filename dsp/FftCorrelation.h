#pragma once

// Sliding dot products of a window against a longer signal,
//     c[k] = sum over i < windowLength of window[i] * signal[k + i],   k = 0 .. lags - 1,
// for two (window, signal) pairs at once, through the FFT: each pair's real sequences are
// packed into one complex sequence, so two forward transforms and one inverse give both
// results, in O(N log N) instead of lags * windowLength multiply-adds. The transform is a
// radix-2 FFT in double precision on split real and imaginary parts (so that its
// butterflies vectorise); its twiddle factors and work space are made by prepare(), so
// that run() allocates nothing. Plain C++; no JUCE.

#include <vector>

namespace dsp
{
class FftCorrelation
{
public:
    // Room for signals of up to `longestSignal` samples.
    void prepare (int longestSignal);

    // Requires lags - 1 + windowLength <= signalLength <= longestSignal. Each result holds
    // `lags` values; the windows and signals are read, never written.
    void run (const double* windowA, const double* signalA, const double* windowB, const double* signalB, int windowLength,
              int signalLength, int lags, double* resultA, double* resultB) noexcept;

    // Multiply-adds of one run, counting a butterfly's complex multiply and two complex
    // additions as five.
    double cost() const noexcept;

private:
    // The forward transform in place. With the real and imaginary parts passed the other
    // way round it is the inverse transform, not scaled.
    void transform (double* real, double* imaginary) const noexcept;

    int size = 0, stages = 0;
    // The twiddle factors of the stage whose butterflies span 2h samples at [h, 2h).
    std::vector<double> twiddleReal, twiddleImaginary;
    std::vector<double> signalReal, signalImaginary, windowReal, windowImaginary;
    std::vector<int> bitReversed;
};
} // namespace dsp
