// The weighers of the gain match: K-weighting of a block, for one or two channels.

#include "family/IoStage.h"

#include <algorithm>
#include <cmath>

namespace family
{
namespace
{
// Both channels' values of one quantity, one lane each, in a two-double vector (one SSE2
// register): the weighers run the two channels' independent recursions together.
using ChannelPair = double __attribute__ ((vector_size (16)));

// One biquad of a weigher run over a block, in transposed direct form II, on a pair of
// channels. Coefficients and states sit in locals for the block; every lane does exactly
// the arithmetic of a single channel.
class BiquadRun
{
public:
    using Biquad = IoStage::Weigher::Biquad;

    explicit BiquadRun (const Biquad& filter) noexcept
        : b0 (filter.b0),
          b1 (filter.b1),
          b2 (filter.b2),
          a1 (filter.a1),
          a2 (filter.a2),
          s1 { filter.state[0][0], filter.state[1][0] },
          s2 { filter.state[0][1], filter.state[1][1] }
    {
    }

    // Filters one sample of each lane in place. The recursion runs through y, so the terms
    // that do not depend on it are added first: only a multiply and a subtraction lie
    // between one sample's y and the next sample's state.
    void process (ChannelPair& x) noexcept
    {
        const ChannelPair y = b0 * x + s1;
        s1 = (b1 * x + s2) - a1 * y;
        s2 = b2 * x - a2 * y;
        x = y;
    }

    void storeState (Biquad& filter, int channels) const noexcept
    {
        for (int c = 0; c < channels; ++c)
        {
            filter.state[c][0] = s1[c];
            filter.state[c][1] = s2[c];
        }
    }

private:
    const double b0, b1, b2, a1, a2;
    ChannelPair s1, s2;
};
} // namespace

//==============================================================================
// The K-weighting of ITU-R BS.1770 in the standard's own filter parameters; the design
// below turns them into biquads with the audio-EQ cookbook formulas. The products and sums
// are exact in double precision, so the coefficients come out the same to the last bit
// as from the full decimal expansions.
namespace kWeighting
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// Stage 1, the high shelf (the head's acoustic effect).
constexpr double shelfHz = 1681.97445;
constexpr double shelfQ = 0.70717524;
constexpr double shelfA = 1.258914095721333;         // 10^(gain / 40) for +3.99984385 dB
constexpr double shelfTwoRootA = 2.2440268231207336; // 2 sqrt(A)
constexpr double shelfOmegaTimesRate = twoPi * shelfHz;
constexpr double shelfTwoQ = 2.0 * shelfQ;

// Stage 2, the RLB high-pass.
constexpr double highPassHz = 38.13547;
constexpr double highPassQ = 0.50032704;
constexpr double highPassOmegaTimesRate = twoPi * highPassHz;
constexpr double highPassTwoQ = 2.0 * highPassQ;

static_assert (shelfOmegaTimesRate == 10568.157151291465 && shelfA + 1.0 == 2.258914095721333
               && shelfA - 1.0 == 0.25891409572133295 && shelfTwoQ == 1.41435048
               && highPassOmegaTimesRate == 239.61222478638788 && highPassTwoQ == 1.00065408);
} // namespace kWeighting

void IoStage::Weigher::design (double newRate) noexcept
{
    using namespace kWeighting;
    rate = newRate;

    {
        constexpr double a = shelfA;
        constexpr double aPlus1 = shelfA + 1.0;
        constexpr double aMinus1 = shelfA - 1.0;
        const double w = shelfOmegaTimesRate / newRate;
        const double cosW = std::cos (w);
        const double k = shelfTwoRootA * (std::sin (w) / shelfTwoQ);
        const double a0 = aPlus1 - aMinus1 * cosW + k;
        shelf.b0 = a * (aPlus1 + aMinus1 * cosW + k) / a0;
        shelf.b1 = -2.0 * a * (aMinus1 + aPlus1 * cosW) / a0;
        shelf.b2 = a * (aPlus1 + aMinus1 * cosW - k) / a0;
        shelf.a1 = 2.0 * (aMinus1 - aPlus1 * cosW) / a0;
        shelf.a2 = (aPlus1 - aMinus1 * cosW - k) / a0;
    }

    {
        const double w = highPassOmegaTimesRate / newRate;
        const double cosW = std::cos (w);
        const double alpha = std::sin (w) / highPassTwoQ;
        const double a0 = 1.0 + alpha;
        highPass.b0 = (1.0 + cosW) / 2.0 / a0;
        highPass.b1 = -(1.0 + cosW) / a0;
        highPass.b2 = highPass.b0;
        highPass.a1 = -2.0 * cosW / a0;
        highPass.a2 = (1.0 - alpha) / a0;
    }
}

void IoStage::Weigher::clearState() noexcept
{
    for (auto* biquad : { &shelf, &highPass })
        for (auto& channelState : biquad->state)
            channelState[0] = channelState[1] = 0.0;
}

double IoStage::Weigher::power (const juce::AudioBuffer<float>& buffer, double blockRate) noexcept
{
    if (blockRate != rate) // also true when either is NaN
        design (blockRate);

    const int channels = std::min (buffer.getNumChannels(), 2);
    const int n = buffer.getNumSamples();
    if (channels <= 0 || n <= 0)
        return 0.0;

    const double sum = weightedSquares (buffer, channels);

    // A non-finite sample would otherwise stay in the recursive state for good; the
    // block's result is then non-finite and the caller leaves the match alone.
    if (! std::isfinite (sum))
        clearState();

    return sum / (static_cast<double> (n) * channels);
}

double IoStage::Weigher::weightedSquares (const juce::AudioBuffer<float>& buffer, int channels) noexcept
{
    // In silence the recursions decay into subnormal numbers and then circle there for
    // good, which costs many times the normal arithmetic on some processors; flushing
    // subnormals to zero keeps the states normal (or zero).
    const juce::ScopedNoDenormals noDenormals;

    // A mono block runs its one channel in both lanes and keeps lane 0 only: channel 1's
    // state is neither used nor changed.
    const float* left = buffer.getReadPointer (0);
    const float* right = buffer.getReadPointer (channels - 1);
    BiquadRun shelfRun (shelf);
    BiquadRun highPassRun (highPass);

    ChannelPair sums {};
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        ChannelPair v { left[i], right[i] };
        shelfRun.process (v);
        highPassRun.process (v);
        sums += v * v;
    }

    shelfRun.storeState (shelf, channels);
    highPassRun.storeState (highPass, channels);
    return channels == 2 ? sums[0] + sums[1] : sums[0];
}
} // namespace family
