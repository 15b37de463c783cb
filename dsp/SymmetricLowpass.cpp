#include "dsp/SymmetricLowpass.h"

#include "dsp/VectorLanes.h"

#include <cstring>
#include <type_traits>

namespace dsp
{
namespace
{
// One position: the pairs (a multiple of 16) run in eight-float lanes with the even and odd
// partial sums as two accumulators per filter, which also keeps the adders busy. The outer
// taps come in as one scalar sum, so no vector load reads the sample stored in this very
// call.
template <int pairs>
inline __attribute__ ((always_inline)) void lowpassPairs (const float* older, const float* newer, float outerPair,
                                                          const float* const folded[maxPassFilters],
                                                          const float outer[maxPassFilters], float* result) noexcept
{
    constexpr size_t laneBytes = sizeof (Lanes);
    Lanes even[maxPassFilters] = {}, odd[maxPassFilters] = {};
    for (int j = 0; j < pairs; j += 2 * laneCount)
    {
        Lanes a0, a1, b0, b1;
        std::memcpy (&a0, older + j, laneBytes);
        std::memcpy (&a1, older + j + laneCount, laneBytes);
        std::memcpy (&b0, newer + j, laneBytes);
        std::memcpy (&b1, newer + j + laneCount, laneBytes);
        const Lanes x0 = a0 + b0, x1 = a1 + b1;
        for (int b = 0; b < maxPassFilters; ++b)
        {
            Lanes c0, c1;
            std::memcpy (&c0, folded[b] + j, laneBytes);
            std::memcpy (&c1, folded[b] + j + laneCount, laneBytes);
            even[b] += c0 * x0;
            odd[b] += c1 * x1;
        }
    }
    for (int b = 0; b < maxPassFilters; ++b)
    {
        const Lanes v = even[b] + odd[b];
        result[b] = ((v[0] + v[4]) + (v[1] + v[5])) + ((v[2] + v[6]) + (v[3] + v[7])) + outer[b] * outerPair;
    }
}

// Calls f (std::integral_constant<int, P> {}) with P = pairs, so that each pair count gets
// its own fixed-length loops, which the compiler unrolls.
template <typename F>
inline __attribute__ ((always_inline)) void withPairCount (int pairs, F&& f) noexcept
{
    static_assert (maxPairs == 8 * pairStep);
    switch (pairs)
    {
        case pairStep:
            f (std::integral_constant<int, pairStep> {});
            break;
        case 2 * pairStep:
            f (std::integral_constant<int, 2 * pairStep> {});
            break;
        case 3 * pairStep:
            f (std::integral_constant<int, 3 * pairStep> {});
            break;
        case 4 * pairStep:
            f (std::integral_constant<int, 4 * pairStep> {});
            break;
        case 5 * pairStep:
            f (std::integral_constant<int, 5 * pairStep> {});
            break;
        case 6 * pairStep:
            f (std::integral_constant<int, 6 * pairStep> {});
            break;
        case 7 * pairStep:
            f (std::integral_constant<int, 7 * pairStep> {});
            break;
        default:
            f (std::integral_constant<int, maxPairs> {});
            break;
    }
}

// A run of positions: each coefficient is one broadcast multiply-add over contiguous input,
// and no sum ends horizontally. Sixteen positions are one group, and each pass computes
// `groups` groups.
template <int filters, int pairs, int groups>
inline __attribute__ ((always_inline)) void lowpassPositions (const float* x, int count, const float* const folded[filters],
                                                              const float outer[filters], float* const* result) noexcept
{
    constexpr int group = positionCount;
    constexpr size_t groupBytes = sizeof (Positions);
    const int newest = 2 * pairs; // T - 1
    // The sum of two unaligned runs of sixteen samples.
    const auto pairAt = [] (Positions& sum, const float* a, const float* b) __attribute__ ((always_inline)) {
        Positions u, v;
        std::memcpy (&u, a, groupBytes);
        std::memcpy (&v, b, groupBytes);
        sum = u + v;
    };

    for (int k = 0; k < count; k += groups * group)
    {
        const float* const at = x + k;
        Positions sums[groups][filters][laneCount];
        for (int lane = 0; lane < laneCount; ++lane)
        {
            Positions even[groups][filters] = {}, odd[groups][filters] = {};
            for (int j = lane; j < pairs; j += group)
                for (int g = 0; g < groups; ++g)
                {
                    // older[j] = x[k + 1 + j], newer[j] = x[k + T - 2 - j] for the group's first position.
                    const float* const first = at + g * group;
                    Positions x0, x1;
                    pairAt (x0, first + 1 + j, first + newest - 1 - j);
                    pairAt (x1, first + 1 + j + laneCount, first + newest - 1 - j - laneCount);
                    for (int b = 0; b < filters; ++b)
                    {
                        even[g][b] += folded[b][j] * x0;
                        odd[g][b] += folded[b][j + laneCount] * x1;
                    }
                }
            for (int g = 0; g < groups; ++g)
                for (int b = 0; b < filters; ++b)
                    sums[g][b][lane] = even[g][b] + odd[g][b];
        }

        for (int g = 0; g < groups; ++g)
        {
            const float* const first = at + g * group;
            Positions outerPair;
            pairAt (outerPair, first + newest, first);
            for (int b = 0; b < filters; ++b)
            {
                const auto& v = sums[g][b];
                const Positions lowpass = ((v[0] + v[4]) + (v[1] + v[5])) + ((v[2] + v[6]) + (v[3] + v[7])) + outer[b] * outerPair;
                std::memcpy (result[b] + k + g * group, &lowpass, groupBytes);
            }
        }
    }
}

template <int groups>
inline __attribute__ ((always_inline)) void lowpassOver (const float* x, int count, int pairs, int filters, const float* const* folded,
                                                         const float* outer, float* const* result) noexcept
{
    withPairCount (pairs, [&] (auto pairCount) __attribute__ ((always_inline)) {
        if (filters == 1)
            lowpassPositions<1, pairCount, groups> (x, count, folded, outer, result);
        else
            lowpassPositions<maxPassFilters, pairCount, groups> (x, count, folded, outer, result);
    });
}

// A 512-bit vector unit holds four groups' partial sums in its 32 registers, so each pass
// reads every coefficient once for four groups instead of once per group: the loads, not
// the multiply-adds, bound the one-group pass there. Narrower units run one group per
// pass; four would not fit their registers.
constexpr int wideGroups = 4;
static_assert (wideGroups * positionCount - 1 == lowpassOverrun);

DSP_WIDE_VECTOR_VERSION
void lowpassWide (const float* x, int count, int pairs, int filters, const float* const* folded, const float* outer,
                  float* const* result) noexcept
{
    lowpassOver<wideGroups> (x, count, pairs, filters, folded, outer, result);
}

DSP_VECTOR_CLONES ("arch=x86-64-v3", "default")
void lowpassNarrow (const float* x, int count, int pairs, int filters, const float* const* folded, const float* outer,
                    float* const* result) noexcept
{
    lowpassOver<1> (x, count, pairs, filters, folded, outer, result);
}
} // namespace

DSP_VECTOR_CLONES ("arch=x86-64-v3", "default")
void symmetricLowpassAt (const float* older, const float* newer, float outerPair, int pairs,
                         const float* const folded[maxPassFilters], const float outer[maxPassFilters],
                         float result[maxPassFilters]) noexcept
{
    withPairCount (pairs, [&] (auto count) __attribute__ ((always_inline)) {
        lowpassPairs<count> (older, newer, outerPair, folded, outer, result);
    });
}

void symmetricLowpassOver (const float* x, int count, int pairs, int filters, const float* const* folded,
                           const float* outer, float* const* result) noexcept
{
    if (hasWideVectorUnit())
        lowpassWide (x, count, pairs, filters, folded, outer, result);
    else
        lowpassNarrow (x, count, pairs, filters, folded, outer, result);
}

DSP_VECTOR_CLONES ("arch=x86-64-v3", "default")
float lowpassReference (const float* x, int pairs, const float* folded, float outer) noexcept
{
    constexpr int group = 2 * laneCount;
    const int newest = 2 * pairs; // T - 1
    float lane[laneCount];
    for (int l = 0; l < laneCount; ++l)
    {
        float even = 0.0f, odd = 0.0f;
        for (int j = l; j < pairs; j += group)
        {
            even += folded[j] * (x[1 + j] + x[newest - 1 - j]);
            odd += folded[j + laneCount] * (x[1 + j + laneCount] + x[newest - 1 - j - laneCount]);
        }
        lane[l] = even + odd;
    }
    return ((lane[0] + lane[4]) + (lane[1] + lane[5])) + ((lane[2] + lane[6]) + (lane[3] + lane[7])) + outer * (x[newest] + x[0]);
}
} // namespace dsp
