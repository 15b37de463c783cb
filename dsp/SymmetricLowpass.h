#pragma once

// Linear-phase FIR low-pass filters with symmetric taps, evaluated two ways: at one position
// with the vector lanes running across the taps (a signal that arrives one sample at a
// time), or over a run of positions with the lanes running across positions (a block).
// Plain C++; no JUCE.
//
// A filter has T = 2 pairs + 1 taps, tap k multiplying x[n - k] and tap k equal to tap
// T - 1 - k. Its folded coefficients hold, for j < pairs, the coefficient shared by taps
// 1 + j and T - 2 - j; the last one is the centre tap's, halved (the centre pairs with
// itself). Tap 0 and tap T - 1 come in separately as the outer coefficient.
//
// The rule that makes both ways give the same bits: every low-pass value is added up in one
// fixed order, the order of lowpassReference below. Pair j of taps contributes
// folded[j] × (x[1 + j] + x[T - 2 - j]) (x oldest first) to the partial sum of lane j mod 16:
// lanes 0 to 7 are the "even" sums, 8 to 15 the "odd" ones, each added up from 0 in
// increasing j. The odd sum of lane l is added to the even sum of lane l, then the eight
// lanes are joined as ((0 + 4) + (1 + 5)) + ((2 + 6) + (3 + 7)), and finally the outer
// coefficient times (x[T - 1] + x[0]) is added. Any other order would round differently.
// All three are compiled for the same vector units (DSP_VECTOR_CLONES, dsp/VectorLanes.h),
// so where the compiler fuses a multiply and the add after it into one instruction, it
// does so in all three alike.

namespace dsp
{
// Filters that run in one pass over the same input.
constexpr int maxPassFilters = 2;

// The pair counts the filters may have: a multiple of 64, from 64 to 512 (129 to 1025 taps).
constexpr int pairStep = 64;
constexpr int maxPairs = 512;

// Positions symmetricLowpassOver may write past `count`, from whatever x holds there: its
// passes cover whole groups of positions.
constexpr int lowpassOverrun = 63;

// The low-pass values at one position n of maxPassFilters filters: older[j] = x[n - (T - 2) + j]
// and newer[j] = x[n - 1 - j] for j < pairs (two runs read forwards, so the second one comes
// from a copy of the signal stored in reverse), outerPair = x[n] + x[n - (T - 1)]. Writes
// one value per filter into result.
void symmetricLowpassAt (const float* older, const float* newer, float outerPair, int pairs,
                         const float* const folded[maxPassFilters], const float outer[maxPassFilters],
                         float result[maxPassFilters]) noexcept;

// The low-pass values of 1 or maxPassFilters filters at count consecutive positions: x holds
// the input from T - 1 samples before the first position on, and position k reads
// x[k .. k + T - 1]. result[b][k] receives filter b's value at position k (up to
// lowpassOverrun further values may be written after count).
void symmetricLowpassOver (const float* x, int count, int pairs, int filters, const float* const* folded,
                           const float* outer, float* const* result) noexcept;

// The same value as both functions above, one filter at one position, in plain scalar
// arithmetic: x[0 .. T - 1] oldest first.
float lowpassReference (const float* x, int pairs, const float* folded, float outer) noexcept;
} // namespace dsp
