#include "engine/ThoroughRepair.h"

#include <cmath>

namespace tamsel
{

int ThoroughRepair::latencyFor (double sampleRate) noexcept
{
    return static_cast<int> (std::lround (0.056 * sampleRate));
}

void ThoroughRepair::prepare (double sampleRate)
{
    rate = sampleRate;
    delay = latencyFor (sampleRate);
    written = 0;
    clickTotal = 0;
    for (auto& r : ring)
        r.assign (static_cast<size_t> (delay) + 1, 0.0f);
}

void ThoroughRepair::processBlock (const float* const* in, float* const* out, float* const* dry, int numChannels, int numFrames) noexcept
{
    const auto length = static_cast<long long> (delay) + 1;
    for (int j = 0; j < numFrames; ++j)
    {
        const auto w = static_cast<size_t> ((written + j) % length);
        const auto r = static_cast<size_t> ((written + j + 1) % length);
        for (int c = 0; c < numChannels; ++c)
        {
            const float x = in[c][j];
            ring[c][w] = x;
            const float delayed = delay == 0 ? x : ring[c][r];
            out[c][j] = delayed;
            dry[c][j] = delayed;
        }
    }
    written += numFrames;
}

ThoroughRepair::Repair ThoroughRepair::repair (int) const noexcept { return {}; }

} // namespace tamsel
