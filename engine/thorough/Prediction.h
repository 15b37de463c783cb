#pragma once

#include <cstdint>
#include <vector>

namespace tamsel::thorough
{

// Levinson-Durbin: the prediction error filter c[0..order] (c[0] = 1) of an
// autocorrelation r[0..order], with the white-noise correction. A zero autocorrelation
// gives c = 1, 0, 0, ... `previous` is work space of order + 1 values.
void levinson (const double* r, int order, double* c, double* previous) noexcept;

// Adds the autocorrelation of a stretch weighted by a Hann window of its length to r (the
// window of the last length is kept).
class WindowedAutocorrelation
{
public:
    void prepare (int longestLength);
    void add (const float* x, int length, int order, double* r) noexcept;

private:
    std::vector<float> window, windowed;
    int windowLength = 0;
};

// The upper median of error magnitudes (never below lowestScale).
class MedianScale
{
public:
    void prepare (int longestCount);
    float of (const float* magnitudes, int count) noexcept;

private:
    std::vector<uint32_t> inBin;
};

// Forward and backward prediction error magnitudes of `length` samples from x: each
// sample predicted from the `order` before it, and from the `order` after it. Reads
// x[-order] to x[length - 1 + order].
void predictionErrors (const float* x, int length, const float* filter, int order, float* forward, float* backward) noexcept;

} // namespace tamsel::thorough
