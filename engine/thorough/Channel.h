#pragma once

#include <cstddef>
#include <vector>

namespace tamsel::thorough
{

// The thorough repair takes mono or stereo.
inline constexpr int maxChannels = 2;

// A stretch of one channel's samples, both ends included, as input sample indices.
struct Span
{
    long long first, last;
    int channel;
};

// What the thorough repair keeps of one channel: its input, the output being repaired, the
// detection model's forward and backward error magnitudes and the scores runs are found
// on, for the samples from `base` on. Index i of each buffer holds sample base + i.
struct Channel
{
    // score: what runs are seeded and grown on; impulsive: its part from the forward and
    // backward errors of the same sample (see ThoroughRepair::scoreBlock); banded: the
    // band-limited engine's repair of the input
    std::vector<float> input, output, forward, backward, score, impulsive, banded;
    long long base = 0;

    float& at (std::vector<float>& v, long long i) noexcept { return v[static_cast<size_t> (i - base)]; }
    const float& at (const std::vector<float>& v, long long i) const noexcept { return v[static_cast<size_t> (i - base)]; }

    // Every buffer, for what is done to all of them alike.
    template <typename Visit>
    void eachBuffer (Visit&& visit)
    {
        for (auto* v : { &input, &output, &forward, &backward, &score, &impulsive, &banded })
            visit (*v);
    }
};

} // namespace tamsel::thorough
