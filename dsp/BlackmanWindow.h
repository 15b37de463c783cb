#pragma once

// The Blackman window of the engine's band filters and of the kit's true-peak
// interpolator. Plain C++; no JUCE.

#include <cmath>

namespace dsp
{
constexpr double pi = 3.14159265358979323846;

// Point i (0 to length - 1) of a Blackman window of length points: 0 at both ends, 1 in
// the middle.
inline double blackman (int i, int length) noexcept
{
    return 0.42 - 0.5 * std::cos (2.0 * pi * i / (length - 1)) + 0.08 * std::cos (4.0 * pi * i / (length - 1));
}
} // namespace dsp
