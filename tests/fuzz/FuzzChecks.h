#pragma once

// The properties the fuzz targets check, one function per target. Each takes arbitrary
// bytes and throws Failure when the code under test breaks a property; a crash, a
// sanitizer report or a hang is a failure by itself. The same functions replay the seed
// corpus and every input a fuzzer once failed on as ordinary tests (FuzzRegressionTests).

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace oafuzz
{
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

inline void require (bool condition, const std::string& what)
{
    if (! condition)
        throw Failure (what);
}

using Check = void (*) (const std::uint8_t* data, std::size_t size);

// setStateInformation with arbitrary bytes, then a save and a restore that must round-trip.
void stateBlob (const std::uint8_t*, std::size_t);

// Arbitrary contents of the shared preferences file: a processor and its window open,
// read defaults where they must, and the one write (closing the window) leaves a file
// that holds the scale and every other key it held before.
void preferencesFile (const std::uint8_t*, std::size_t);

// Arbitrary bytes as the renderer's INPUT file: a clear error or an output of the input's
// length, in OUTPUT's folder and nowhere else.
void rendererInput (const std::uint8_t*, std::size_t);

// The engine on arbitrary audio and sensitivity moves: finite output for finite input,
// dry is the input delayed by the latency, and out equals dry bit for bit wherever no
// repair was scheduled.
void engineAudio (const std::uint8_t*, std::size_t);

// The processor on arbitrary audio, block sizes and parameter moves: finite output for
// finite input, and the engine's exact output while the gains stay at 0 dB and Listen and
// Bypass stay off; a fully bypassed block is the input delayed by the reported latency.
void processorAudio (const std::uint8_t*, std::size_t);

// Once per process: HOME in a fresh temporary folder, JUCE's message manager.
void setUpProcess();
} // namespace oafuzz
