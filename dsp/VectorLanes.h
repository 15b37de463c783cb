#pragma once

// The vector types of the hand-vectorised loops, and the run-time choice of the vector unit
// they are compiled for. Plain C++ with the GCC and Clang vector extension; no JUCE.

namespace dsp
{
// Eight floats in one vector value. Loads and stores go through std::memcpy, so the data
// need no particular alignment.
using Lanes = float __attribute__ ((vector_size (32)));
constexpr int laneCount = 8;

// Sixteen floats in one vector value, for loops whose elements are consecutive positions
// of a signal: a single register where the vector unit is 512 bits wide, two or four halves
// otherwise. Each element's arithmetic is the same whatever the unit makes of it.
constexpr int positionCount = 2 * laneCount;
using Positions = float __attribute__ ((vector_size (positionCount * sizeof (float))));
} // namespace dsp

// DSP_VECTOR_CLONES ("target", ..., "default") before a function definition compiles the
// function once for each target and lets the loader pick the best one the processor runs
// (GCC on x86-64 ELF platforms); elsewhere the function is built once, for the compiler's
// own target. Sanitizer builds take the single build too: the loader runs the choosing
// function before the sanitizer's runtime is set up, and its instrumented code crashes.
//
// DSP_WIDE_VECTOR_VERSION before a definition compiles it for 512-bit vector units
// (x86-64-v4) where DSP_VECTOR_CLONES builds several versions; dsp::hasWideVectorUnit()
// says whether this processor runs such a definition, and is false wherever there is none.
// A loop whose best shape differs with the number of registers takes this way: one
// definition for the wide unit, one (with DSP_VECTOR_CLONES) for the others.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__ELF__) \
    && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
#define DSP_VECTOR_CLONES(...) __attribute__ ((target_clones (__VA_ARGS__)))
#define DSP_WIDE_VECTOR_VERSION __attribute__ ((target ("arch=x86-64-v4")))
namespace dsp
{
inline bool hasWideVectorUnit() noexcept
{
    return __builtin_cpu_supports ("x86-64-v4");
}
} // namespace dsp
#else
#define DSP_VECTOR_CLONES(...)
#define DSP_WIDE_VECTOR_VERSION
namespace dsp
{
constexpr bool hasWideVectorUnit() noexcept
{
    return false;
}
} // namespace dsp
#endif
