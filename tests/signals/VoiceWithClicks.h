#pragma once

// Voice-like material with mouth clicks for the tests of the whole processor, and a
// measure of what a repair left of a click.

#include "TestSignals.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace testsignals
{
// Deterministic material: quiet noise with a speech-like low tone, and short damped
// high-frequency bursts (mouth clicks) at given sample positions.
inline std::vector<float> voiceWithClicks (int length, double rate, const std::vector<int>& clickAt,
                                           float clickLevel = 0.5f, unsigned seed = 1)
{
    std::vector<float> x ((size_t) length);
    juce::Random random ((juce::int64) seed);
    const double twoPi = juce::MathConstants<double>::twoPi;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double envelope = 0.5 + 0.5 * std::sin (twoPi * 3.0 * t);
        x[(size_t) i] = (float) (0.1 * envelope * (std::sin (twoPi * 180.0 * t) + 0.5 * std::sin (twoPi * 360.0 * t))
                                 + 0.001 * (random.nextFloat() * 2.0f - 1.0f));
    }
    const int clickLength = (int) (0.0015 * rate);
    for (int at : clickAt)
        for (int j = 0; j < clickLength && at + j < length; ++j)
            x[(size_t) (at + j)] += clickLevel * (float) (std::exp (-j / (0.0003 * rate)) * std::sin (twoPi * 7000.0 * j / rate));
    return x;
}

// Energy of the part of a signal above roughly 3 kHz between two positions, by a simple
// first difference (enough to compare a click before and after repair).
inline double highBandEnergy (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = std::max (from, 1); i < std::min (to, (int) x.size()); ++i)
    {
        const double d = (double) x[(size_t) i] - (double) x[(size_t) i - 1];
        sum += d * d;
    }
    return sum;
}
} // namespace testsignals
