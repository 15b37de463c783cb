// The engine on fuzzed audio and sensitivity moves.
#include "AudioScript.h"
#include "CheckedEngine.h"

namespace oafuzz
{
// Three header bytes set channels, rate and starting sensitivity; the rest is decoded in full
// before the first frame plays.
void engineAudio (const std::uint8_t* data, std::size_t size)
{
    ByteReader in (data, size);
    const int channels = 1 + in.byte() % 2;
    CheckedEngine engine (sampleRateOf (in.byte()), channels);
    engine.setSensitivity (unitOf (in.byte()));

    std::vector<float> frames;
    while (! in.empty())
    {
        if (in.byte() % 4 == 0)
            engine.setSensitivity (unitOf (in.byte()));
        appendStretch (in, channels, frames);
    }
    const bool finiteInput = allFinite (frames);
    // The latency depends on the prepared rate, so it is read from this engine. With 100 input
    // frames, frame 99 leaves at index 99 + latency, the last one played.
    frames.resize (frames.size() + (size_t) (engine.latency * channels), 0.0f); // plays every input sample

    for (size_t i = 0; i < frames.size(); i += (size_t) channels)
    {
        float out[2] {};
        engine.process (&frames[i], out);
        for (int c = 0; c < channels; ++c)
            require (! finiteInput || std::isfinite (out[c]), "non-finite output for finite input");
    }
}
} // namespace oafuzz
