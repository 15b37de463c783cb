// dsp::FftCorrelation against the sums it stands for, computed directly: both pairs of a
// run (so that unpacking one pair's spectrum from the other's is checked), at the edges of
// its range (one lag, a window of one sample, a signal filling the transform exactly or
// far shorter than the room prepared) and over random data of very different levels.

#include "dsp/FftCorrelation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace
{
struct Case
{
    int room, window, signal, lags;
};

TEST (FftCorrelation, EqualsTheDirectSumsForBothPairs)
{
    const Case cases[] = {
        { 984, 384, 984, 601 },  // the pitch search at 48 kHz
        { 1024, 100, 1024, 925 }, // a signal as long as the transform
        { 2000, 1, 40, 40 },      // a window of one sample, far less signal than room
        { 64, 64, 64, 1 },        // one lag, the whole signal as the window
        { 5, 3, 5, 3 },           // the smallest transform
    };
    std::mt19937 random (3);
    std::normal_distribution<double> normal;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "window " << c.window << ", signal " << c.signal << ", lags " << c.lags);
        std::vector<double> windowA (static_cast<size_t> (c.window)), windowB = windowA;
        std::vector<double> signalA (static_cast<size_t> (c.signal)), signalB = signalA;
        // Pair B is a thousand times quieter: mixed up with pair A's, its result would be off
        // by far more than the transform's rounding, which is shared by both.
        for (auto& v : windowA)
            v = normal (random);
        for (auto& v : signalA)
            v = normal (random);
        for (auto& v : windowB)
            v = 1e-3 * normal (random);
        for (auto& v : signalB)
            v = 1e-3 * normal (random);

        dsp::FftCorrelation correlation;
        correlation.prepare (c.room);
        std::vector<double> a (static_cast<size_t> (c.lags)), b = a;
        correlation.run (windowA.data(), signalA.data(), windowB.data(), signalB.data(), c.window, c.signal, c.lags, a.data(),
                         b.data());

        const auto norm = [] (const std::vector<double>& v) { return std::sqrt (std::inner_product (v.begin(), v.end(), v.begin(), 0.0)); };
        const double rounding = 1e-12 * (norm (windowA) * norm (signalA) + norm (windowB) * norm (signalB));
        for (int k = 0; k < c.lags; ++k)
        {
            double directA = 0.0, directB = 0.0;
            for (int i = 0; i < c.window; ++i)
            {
                directA += windowA[static_cast<size_t> (i)] * signalA[static_cast<size_t> (k + i)];
                directB += windowB[static_cast<size_t> (i)] * signalB[static_cast<size_t> (k + i)];
            }
            ASSERT_NEAR (a[static_cast<size_t> (k)], directA, rounding) << "pair A, lag " << k;
            ASSERT_NEAR (b[static_cast<size_t> (k)], directB, rounding) << "pair B, lag " << k;
        }
    }
}
} // namespace
