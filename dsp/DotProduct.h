#pragma once

// Dot products in double precision, summed in four independent partial sums so that the
// additions overlap instead of each waiting for the one before: the kernels of the
// thorough repair's least-squares rebuild and its pitch and period searches. The sum of a
// given length is always formed in the same order, so a result never depends on where the
// data lie. Plain C++; no JUCE.

namespace dsp
{
template <typename A, typename B>
inline double dot (const A* a, const B* b, int length) noexcept
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;
    for (; i + 4 <= length; i += 4)
    {
        s0 += static_cast<double> (a[i]) * static_cast<double> (b[i]);
        s1 += static_cast<double> (a[i + 1]) * static_cast<double> (b[i + 1]);
        s2 += static_cast<double> (a[i + 2]) * static_cast<double> (b[i + 2]);
        s3 += static_cast<double> (a[i + 3]) * static_cast<double> (b[i + 3]);
    }
    for (; i < length; ++i)
        s0 += static_cast<double> (a[i]) * static_cast<double> (b[i]);
    return (s0 + s1) + (s2 + s3);
}
} // namespace dsp
