#pragma once

// Turns fuzzer bytes into audio for the engine and processor targets: stretches of
// ordinary samples at a chosen level, silence, full-scale square waves, denormal-range
// noise, sharp pulses that trigger the detectors, and rarely any raw float bit pattern
// (NaN and infinity included).

#include "ByteReader.h"

#include <cmath>
#include <vector>

namespace oafuzz
{
inline double sampleRateOf (std::uint8_t code)
{
    constexpr double rates[] = { 48000.0, 44100.0, 96000.0, 88200.0, 16000.0, 192000.0, 22050.0, 32000.0 };
    return rates[code % 8];
}

// Appends one stretch of interleaved frames (channels 1 or 2) to `frames`.
inline void appendStretch (ByteReader& in, int channels, std::vector<float>& frames)
{
    const int kind = in.byte() % 8;
    const int length = 1 + in.byte() * 4;
    for (int frame = 0; frame < length && ! in.empty(); ++frame)
        for (int c = 0; c < channels; ++c)
        {
            float v = 0.0f;
            switch (kind)
            {
                case 0:
                    v = 0.0f;
                    break;
                case 1:
                    v = frame % 2 == 0 ? 1.0f : -1.0f;
                    break; // full scale
                case 2:
                    v = 1.0e-41f * static_cast<float> (in.int16());
                    break; // denormals
                case 3:
                    v = frame % 48 == 0 ? static_cast<float> (in.int16()) / 32768.0f : 0.0f;
                    break; // pulses
                case 4:
                    v = frame < 4 ? in.rawFloat() : 0.0f;
                    break; // any bit pattern
                default:
                    v = std::ldexp (static_cast<float> (in.int16()) / 32768.0f, -(kind - 5) * 4);
                    break;
            }
            frames.push_back (v);
        }
}

inline bool allFinite (const std::vector<float>& frames)
{
    for (float v : frames)
        if (! std::isfinite (v))
            return false;
    return true;
}
} // namespace oafuzz
