#pragma once

// A bare engine that checks every output frame against a record of its input, shared by
// the engine and processor fuzz targets.

#include "FuzzChecks.h"

#include "engine/EngineRig.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace oafuzz
{
inline bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

inline std::string at (long long n, int channel)
{
    return " at output sample " + std::to_string (n) + ", channel " + std::to_string (channel);
}

// A bare engine fed frame by frame, checking each output against the input it keeps a
// record of: dry is that input delayed by the latency, and out is dry exactly wherever
// the engine had no repair scheduled for the sample it plays.
class CheckedEngine
{
public:
    CheckedEngine (double sampleRate, int numChannels) : engine (std::make_unique<tamsel::Declicker>()),
                                                         channels (numChannels)
    {
        engine->prepare (sampleRate);
        latency = engine->latency();
    }

    void setSensitivity (float s) { engine->sensitivity = s; }

    // One frame; returns whether the sample played had no repair scheduled.
    bool process (const float* in, float* out)
    {
        const long long n = (long long) history.size() / channels;
        const long long p = n - latency;
        const tamsel::DeclickerTestAccess access { *engine };
        bool untouched = true;
        if (p >= 0)
            for (const auto band : { tamsel::Removal::band4500To6000Hz, tamsel::Removal::bandAbove6000Hz, tamsel::Removal::band2800To4500Hz })
                untouched = untouched && access.gain (band, p) == 0.0f;

        history.insert (history.end(), in, in + channels);
        float dry[2] {};
        engine->process (in, out, dry, channels);

        for (int c = 0; c < channels; ++c)
        {
            const float delayed = p >= 0 ? history[(size_t) (p * channels + c)] : 0.0f;
            require (sameBits (dry[c], delayed), "dry is not the input delayed by the latency" + at (p, c));
            if (untouched)
                require (sameBits (out[c], dry[c]), "out differs from dry where no repair was scheduled" + at (p, c));
        }
        return untouched;
    }

    int latency = 0; // the engine's delay at the rate it was prepared for

private:
    std::unique_ptr<tamsel::Declicker> engine;
    int channels;
    std::vector<float> history; // every input frame, interleaved
};

// A byte as a value from 0 to 1.
inline float unitOf (std::uint8_t code)
{
    return static_cast<float> (code) / 255.0f;
}
} // namespace oafuzz
