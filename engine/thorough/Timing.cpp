#include "engine/thorough/Timing.h"

#include "engine/Declicker.h"
#include "engine/thorough/Tuning.h"

#include <algorithm>
#include <cmath>

namespace tamsel::thorough
{
namespace
{
constexpr double pi = 3.14159265358979323846;

int samplesOf (double seconds, double fs)
{
    return std::max (1, static_cast<int> (std::lround (seconds * fs)));
}
} // namespace

Timing::Timing (double fs)
    : sampleRate (fs),
      order (std::max (lowestOrder, static_cast<int> (std::lround (fs * orderPerHz)))),
      frameLength (samplesOf (modelFrameSeconds, fs)),
      modelAhead (std::max (frameLength / 2, order)),
      blockLength (samplesOf (scaleBlockSeconds, fs)),
      bridge (samplesOf (bridgeSeconds, fs)),
      pad (samplesOf (padSeconds, fs)),
      mergeGap (samplesOf (mergeSeconds, fs)),
      suspectMargin (samplesOf (suspectMarginSeconds, fs)),
      clickEnvelope (samplesOf (clickEnvelopeSeconds, fs)),
      longestInterpolated (samplesOf (longestInterpolatedSeconds, fs)),
      longestRepaired (samplesOf (longestRepairedSeconds, fs)),
      longestTail (samplesOf (longestTailSeconds, fs)),
      context (std::max (samplesOf (contextSeconds, fs), contextPerOrder * order)),
      fallbackReach (samplesOf (fallbackReachSeconds, fs)),
      fallbackWarmUp (samplesOf (fallbackWarmUpSeconds, fs)),
      shortestPeriod (samplesOf (shortestPeriodSeconds, fs)),
      longestPeriod (samplesOf (longestPeriodSeconds, fs)),
      periodicReach (samplesOf (periodicContextSeconds, fs)),
      pulseJitter (samplesOf (pulseJitterSeconds, fs)),
      pitchHeld (samplesOf (pitchHeldSeconds, fs)),
      ringWindow (samplesOf (ringWindowSeconds, fs)),
      levelWindow (samplesOf (levelWindowSeconds, fs)),
      shortestRisky (samplesOf (shortestRiskySeconds, fs)),
      rightContext (std::max ({ context, fallbackReach + Declicker::latencyFor (fs),
                                longestPeriod + periodicReach + longestRepaired,
                                2 * longestInterpolated + levelWindow + ringWindow,
                                longestInterpolated + order + context + longestPeriod, pad + longestTail + order })),
      backReach (std::max ({ context + longestPeriod + order, longestPeriod + periodicReach + longestPeriod,
                             2 * ringWindow + levelWindow })),
      latency (0),
      longestModel (order + longestPeriod),
      keep (0),
      highFrequencyShare (4.0 * std::pow (std::sin (std::min (0.5, lowestRemovedHz / fs) * pi), 2)),
      workScale (std::pow (std::max (1.0, fs / workBaseRate), 2))
{
    // A closed click is repaired once the input `rightContext` past its end has arrived and
    // the scores reach a longest period past it (to see the pulses around it). The scores
    // lag the input in steps of a model frame; the longest lag over one cycle of the frame
    // and block grids bounds when any click is repaired. The output is delayed so that
    // every sample a rebuild may write (up to its longest length before its end, and the
    // band-limited repair's reach before that) is still to be played then.
    // The lag is longest just before the models step on by a frame; the frame grid meets
    // the block grid again within blockLength frames.
    long long lag = 0;
    for (long long k = 0; k <= blockLength; ++k)
    {
        const long long received = (k + 1) * frameLength + modelAhead - 1;
        lag = std::max (lag, received - scoredBy (received));
    }
    const long long repairedBy = std::max<long long> (rightContext + 1, lag + longestPeriod + 1);
    latency = static_cast<int> (repairedBy + longestInterpolated - 1 + fallbackReach);

    // Kept behind the newest input: the output still to be played, the longest click
    // before the position it is repaired at, and what its repair reads before it (its
    // context, or the band-limited repair's warm-up).
    keep = latency + longestRepaired + 2 * pad + std::max (backReach, fallbackReach + fallbackWarmUp) + frameLength;
}

long long Timing::modelledBy (long long received) const noexcept
{
    // Frame k is modelled once its window (half a frame past its end) and the backward
    // errors (`order` samples past its end) have arrived.
    if (received < frameLength + modelAhead)
        return 0;
    return (received - modelAhead) / frameLength * frameLength;
}

long long Timing::scoredBy (long long received) const noexcept
{
    // Block j is scored once the errors of the blocks on either side are known.
    const long long modelled = modelledBy (received);
    const long long blocks = modelled / blockLength - scaleBlocksEachSide;
    return std::max (0LL, blocks) * blockLength;
}

} // namespace tamsel::thorough
