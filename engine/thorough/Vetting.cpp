#include "engine/thorough/Vetting.h"

#include "dsp/DotProduct.h"
#include "engine/thorough/Tuning.h"

#include <algorithm>
#include <cmath>

namespace tamsel::thorough
{

double Vetting::scanCost (const Span& span) const noexcept
{
    // The scores a longest period either side, the span's own, and the levels around it.
    return static_cast<double> (2 * (timing.longestPeriod - timing.shortestPeriod + 1) + 2 * timing.levelWindow
                                + 2 * (span.last - span.first + 1));
}

double Vetting::comparisonCost (const Span& span) const noexcept
{
    // The waveform compared at every period in both directions, and the click's own part
    // twice more.
    const double compared = static_cast<double> (3 * (span.last - span.first + 1) + 2 * timing.periodicReach);
    return 2.0 * (timing.longestPeriod - timing.shortestPeriod + 1) * compared;
}

Vetting::Verdict Vetting::judge (const Channel& c, const Span& span, float seedThreshold, WorkBudget& budget, long long position) const noexcept
{
    if (! budget.take (position, scanCost (span)))
        return Verdict::unpaid;
    if (spikesRepeat (c, span))
    {
        if (! budget.take (position, comparisonCost (span)))
            return Verdict::unpaid;
        if (pulseRepeats (c, span, seedThreshold))
            return Verdict::notAClick;
    }
    return foundByRingingOnsetOnly (c, span, seedThreshold) && ! standsOut (c, span) ? Verdict::notAClick : Verdict::click;
}

float Vetting::peakScore (const Channel& c, long long from, long long to) noexcept
{
    float p = 0.0f;
    for (long long i = std::max (0LL, from); i <= to; ++i)
        p = std::max (p, c.at (c.score, i));
    return p;
}

bool Vetting::spikesRepeat (const Channel& c, const Span& span) const noexcept
{
    // Glottal pulses come with pulses of about their own strength one period before and
    // one period after; a click in voiced speech stands far above the pulses around it.
    return std::min (peakScore (c, span.first - timing.longestPeriod, span.first - timing.shortestPeriod),
                     peakScore (c, span.last + timing.shortestPeriod, span.last + timing.longestPeriod))
           >= repeatedSpike * peakScore (c, span.first, span.last);
}

bool Vetting::pulseRepeats (const Channel& c, const Span& span, float seedThreshold) const noexcept
{
    // A strong run must also have such pulses one period of its waveform's repetition
    // before and after it: the second click of a pair repeats the first, but nothing
    // follows it a period later.
    const float own = peakScore (c, span.first, span.last);
    const bool strong = own >= strongSpike * seedThreshold;
    const auto pulseAt = [&] (int shift) {
        return peakScore (c, std::max (span.first - timing.longestPeriod, span.first + shift - timing.pulseJitter),
                          std::min (span.last + timing.longestPeriod, span.last + shift + timing.pulseJitter))
               >= repeatedSpike * own;
    };
    return repeats (c, span, [&] (int shift) { return ! strong || (pulseAt (shift) && pulseAt (-shift)); });
}

template <typename PulseAt>
bool Vetting::repeats (const Channel& c, const Span& span, PulseAt&& pulseAt) const noexcept
{
    // The waveform with its context repeats, and so does the context alone: a glottal pulse
    // comes with the ringing of the voice around it, one period before as around itself,
    // while the ticks of a crackle in a pause or the two clicks of a pair repeat only their
    // own few samples. And the pulse repeats about as closely as its context does, while a
    // click over voiced speech breaks the likeness of one period to the next: its own
    // samples differ from those a period away far more than the context does.
    const long long from = span.first - timing.periodicReach, to = span.last + timing.periodicReach;
    const int length = static_cast<int> (to - from + 1), inner = static_cast<int> (span.last - span.first + 1);
    const float* here = &c.at (c.input, from);
    const float* click = here + timing.periodicReach;
    const double own = dsp::dot (here, here, length);
    const double ownClick = dsp::dot (click, click, inner), ownContext = own - ownClick;
    const auto correlated = [] (double cross, double a, double b, double least) { return cross > 0.0 && cross * cross >= least * least * a * b; };

    for (const int direction : { -1, 1 })
    {
        const float* there = here + direction * timing.shortestPeriod;
        double cross = dsp::dot (here, there, length);
        double energy = dsp::dot (there, there, length);
        for (int period = timing.shortestPeriod;; ++period)
        {
            if (correlated (cross, own, energy, periodicCorrelation))
            {
                const float* thereClick = there + timing.periodicReach;
                const double crossClick = dsp::dot (click, thereClick, inner), energyClick = dsp::dot (thereClick, thereClick, inner);
                const double crossContext = cross - crossClick, energyContext = energy - energyClick;
                const double differenceClick = ownClick + energyClick - 2.0 * crossClick;
                const double differenceContext = ownContext + energyContext - 2.0 * crossContext;
                if (correlated (crossContext, ownContext, energyContext, periodicContextCorrelation)
                    && differenceClick * (length - inner) <= periodicBreak * differenceContext * inner
                    && pulseAt (direction * period))
                    return true;
            }
            if (period == timing.longestPeriod)
                break;
            // Slides the compared window one sample further away.
            there += direction;
            cross = dsp::dot (here, there, length);
            const float leaving = direction < 0 ? there[length] : there[-1];
            const float entering = direction < 0 ? there[0] : there[length - 1];
            energy += static_cast<double> (entering) * entering - static_cast<double> (leaving) * leaving;
        }
    }
    return false;
}

double Vetting::rmsOf (const Channel& c, long long from, long long to, float suspect, Audio audio) noexcept
{
    // Where every sample is suspect, all of them count.
    double sum = 0.0;
    long long count = 0;
    for (long long i = from; i < to; ++i)
    {
        if (c.at (c.score, i) > suspect)
            continue;
        const double x = c.at (c.*audio, i);
        sum += x * x;
        ++count;
    }
    if (count == 0 && suspect != anyScore)
        return rmsOf (c, from, to, anyScore, audio);
    return std::sqrt (sum / static_cast<double> (std::max (1LL, count)));
}

Vetting::Levels Vetting::levelsAround (const Channel& c, const Span& span, float suspect, Audio audio) const noexcept
{
    return { rmsOf (c, span.first - 2 * timing.ringWindow - timing.levelWindow, span.first - 2 * timing.ringWindow, suspect, audio),
             rmsOf (c, span.last + timing.longestInterpolated, span.last + timing.longestInterpolated + timing.levelWindow, suspect, audio) };
}

bool Vetting::foundByRingingOnsetOnly (const Channel& c, const Span& span, float seedThreshold) const noexcept
{
    for (long long i = span.first; i <= span.last; ++i)
        if (c.at (c.impulsive, i) > seedThreshold)
            return false;
    return true;
}

bool Vetting::standsOut (const Channel& c, const Span& span) const noexcept
{
    // The onset of a sound from a quieter one looks like the onset of a ringing to the
    // prediction errors, and so does many a pulse of a rough voice; a ringing click stands
    // out of the audio on both sides. The audio before it is as repaired: a click there
    // (the first of a pair) is no part of its level.
    float peak = 0.0f;
    for (long long i = span.first; i <= span.last; ++i)
        peak = std::max (peak, std::abs (c.at (c.input, i)));
    const auto levels = levelsAround (c, span, anyScore, &Channel::output);
    return levels.after <= transition * levels.before && peak >= ringingOnsetCrest * levels.louder();
}

Span Vetting::withRinging (const Channel& c, Span span) const noexcept
{
    // A ringing click is found by its sharp onset only: the span grows while the signal
    // after it stays louder than twice the level on either side of the click.
    const double level = levelsAround (c, span).louder();
    while (span.last - span.first + 1 < timing.longestInterpolated
           && rmsOf (c, span.last + 1, span.last + 1 + timing.ringWindow) > ringFactor * level)
        ++span.last;
    return span;
}

} // namespace tamsel::thorough
