// The band split: the low-pass kernels against their plain scalar reference, the filters'
// design, and the bands of both entries' paths against a literal band split.

#include "EngineRig.h"

#include "dsp/SymmetricLowpass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace enginetest;

namespace
{
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

std::vector<float> noise (size_t length, unsigned seed, float scale)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-scale, scale);
    std::vector<float> v (length);
    for (auto& x : v)
        x = u (rng);
    return v;
}
} // namespace

// Both kernels add every value up in the reference's order, so all three agree bit for
// bit: at one position and over a run (with a count that ends inside a pass), for one and
// two filters, at every pair count.
TEST (LowpassKernels, GiveTheReferenceBitsAtEveryLength)
{
    for (int pairs = dsp::pairStep; pairs <= dsp::maxPairs; pairs += dsp::pairStep)
    {
        const int taps = 2 * pairs + 1;
        constexpr int count = 37;
        const auto x = noise (static_cast<size_t> (count + taps + dsp::lowpassOverrun), static_cast<unsigned> (pairs), 1.0f);
        const std::vector<float> folded[dsp::maxPassFilters] = { noise (static_cast<size_t> (pairs), 1u, 0.1f),
                                                                 noise (static_cast<size_t> (pairs), 2u, 0.1f) };
        const float outer[dsp::maxPassFilters] = { 0.003f, -0.002f };
        const float* const foldedAt[dsp::maxPassFilters] = { folded[0].data(), folded[1].data() };

        for (const int filters : { 1, dsp::maxPassFilters })
        {
            std::vector<float> over[dsp::maxPassFilters];
            float* results[dsp::maxPassFilters];
            for (int b = 0; b < filters; ++b)
            {
                over[b].assign (count + dsp::lowpassOverrun, 0.0f);
                results[b] = over[b].data();
            }
            dsp::symmetricLowpassOver (x.data(), count, pairs, filters, foldedAt, outer, results);
            for (int k = 0; k < count; ++k)
                for (int b = 0; b < filters; ++b)
                    ASSERT_TRUE (sameBits (over[b][static_cast<size_t> (k)], dsp::lowpassReference (&x[static_cast<size_t> (k)], pairs, foldedAt[b], outer[b])))
                        << pairs << " pairs, " << filters << " filters, position " << k;
        }

        // One position reads the older half forwards and the newer half from a reversed copy.
        for (int k = 0; k < count; ++k)
        {
            const float* const window = &x[static_cast<size_t> (k)]; // oldest first
            std::vector<float> newer (static_cast<size_t> (pairs));
            for (int j = 0; j < pairs; ++j)
                newer[static_cast<size_t> (j)] = window[taps - 2 - j];
            float at[dsp::maxPassFilters];
            dsp::symmetricLowpassAt (window + 1, newer.data(), window[taps - 1] + window[0], pairs, foldedAt, outer, at);
            for (int b = 0; b < dsp::maxPassFilters; ++b)
                ASSERT_TRUE (sameBits (at[b], dsp::lowpassReference (window, pairs, foldedAt[b], outer[b])))
                    << pairs << " pairs, filter " << b << ", position " << k;
        }
    }
}

namespace
{
using tamsel::BandSplit;

struct PreparedSplit
{
    tamsel::Timing timing;
    std::unique_ptr<BandSplit> split = std::make_unique<BandSplit>(); // its rings are large

    explicit PreparedSplit (double fs)
    {
        timing.prepare (fs);
        split->prepare (timing);
    }

    // The three bands of a channel at band position m (H0, H1, H2 in Ring order); the band
    // above 4500 Hz is split first, as a repair would.
    std::array<float, 3> bandsAt (int channel, long long m, int channels)
    {
        split->splitAbove4500Hz (timing, m, m + 1, channels);
        const auto rings = split->rings (timing, channels);
        std::array<float, 3> h {};
        for (int b = 0; b < BandSplit::numRings; ++b)
            h[static_cast<size_t> (b)] = rings.band[channel][b][m & rings.mask];
        return h;
    }
};
} // namespace

// The filters are designed exactly as written (bit for bit against a literal design, 129
// taps up to 48 kHz and 128 more per further started 48 kHz) and each passes DC with gain 1.
TEST (BandSplit, FiltersMatchTheDesignAndPassDc)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0, 384000.0 })
    {
        const PreparedSplit s (fs);
        const ReferenceBands reference (fs);
        ASSERT_EQ (s.timing.taps, reference.taps);
        for (int b = 0; b < BandSplit::numRings; ++b)
        {
            double dcGain = 0.0;
            for (int k = 0; k < reference.taps; ++k)
            {
                const float tap = s.split->coefficient (static_cast<BandSplit::Ring> (b), k);
                ASSERT_TRUE (sameBits (tap, reference.coefficients[b][static_cast<size_t> (k)])) << fs << " filter " << b << " tap " << k;
                dcGain += tap;
            }
            EXPECT_NEAR (dcGain, 1.0, 1e-6) << fs << " filter " << b;
        }
    }
}

// Sample by sample (the per-frame entry) the bands are the literal scalar arithmetic's to
// within float rounding, over speech, clicks and hiss in both channels, with the 129 taps of
// 48 kHz and the 513 of 192 kHz; in runs of mixed lengths (the block entry) they are the
// same bits as sample by sample.
TEST (BandSplit, BothPathsMatchThePlainScalarReference)
{
    for (const auto& [fs, seconds] : { std::pair { 48000.0, 2.0 }, std::pair { 192000.0, 0.6 } })
    {
        SCOPED_TRACE (fs);
        const int length = samplesOf (seconds, fs);
        std::vector<Signal> input { speechLike (length, fs, 1), speechLike (length, fs, 2) };
        for (int at = samplesOf (0.1, fs); at < length - 200; at += samplesOf (0.083, fs))
        {
            addDampedBurst (input[0], at, fs, 7000.0, 1.5, 0.3f);
            addImpulse (input[1], at + 20, -0.4f);
        }
        addHiss (input[0], samplesOf (0.3, fs), fs, 300.0, 0.4f, 3);

        PreparedSplit bySample (fs);
        ReferenceBands reference[2] { ReferenceBands (fs), ReferenceBands (fs) };
        const int delay = bySample.timing.filterDelay;
        std::vector<std::array<float, 3>> expected[2];
        double worst = 0.0;
        for (int n = 0; n < length; ++n)
        {
            for (int c = 0; c < 2; ++c)
                bySample.split->storeInput (bySample.timing, c, n, input[static_cast<size_t> (c)][static_cast<size_t> (n)]);
            for (int c = 0; c < 2; ++c)
            {
                const auto literal = reference[c].push (input[static_cast<size_t> (c)][static_cast<size_t> (n)]);
                if (n < delay)
                    continue;
                bySample.split->splitAt (bySample.timing, c, n);
                const auto bands = bySample.bandsAt (c, n - delay, 2);
                expected[c].push_back (bands);
                for (size_t b = 0; b < 3; ++b)
                    worst = std::max (worst, static_cast<double> (std::abs (bands[b] - literal[b])));
            }
        }
        EXPECT_LT (worst, 2e-6) << "largest difference from the scalar reference";

        PreparedSplit inRuns (fs);
        const int runs[] = { 1, 37, BandSplit::maxRun, 100, 7 };
        for (int n0 = 0, r = 0; n0 < length; ++r)
        {
            const int count = std::min (runs[r % 5], length - n0);
            for (int c = 0; c < 2; ++c)
                inRuns.split->storeInputs (inRuns.timing, c, n0, &input[static_cast<size_t> (c)][static_cast<size_t> (n0)], count);
            const long long from = std::max (n0, delay), to = n0 + count;
            for (int c = 0; c < 2 && from < to; ++c)
            {
                inRuns.split->splitRun (inRuns.timing, c, from, to);
                for (long long n = from; n < to; ++n)
                {
                    const auto bands = inRuns.bandsAt (c, n - delay, 2);
                    for (size_t b = 0; b < 3; ++b)
                        ASSERT_TRUE (sameBits (bands[b], expected[c][static_cast<size_t> (n - delay)][b])) << "channel " << c << " position " << n - delay << " band " << b;
                }
            }
            n0 += count;
        }
    }
}
