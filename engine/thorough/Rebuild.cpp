#include "engine/thorough/Rebuild.h"

#include "dsp/DotProduct.h"
#include "engine/thorough/Tuning.h"

#include <algorithm>
#include <cmath>

namespace tamsel::thorough
{

Rebuild::Rebuild (const Timing& t, const Vetting& v) : timing (t), vetting (v), ringingTail (t) {}

void Rebuild::prepare()
{
    // The longest span that one solve with the shortest model, and its error gain, may
    // take within the budget's ceiling: longer ones are never rebuilt, so their work space
    // is never needed.
    longestSolved = 1;
    while (longestSolved < timing.longestInterpolated
           && solveCost (longestSolved + 1, timing.order, {}) + errorGainCost (longestSolved + 1, timing.order)
                  <= workBurst * timing.workScale)
        ++longestSolved;

    const auto order = static_cast<size_t> (timing.order + 1);
    const auto model = static_cast<size_t> (timing.longestModel + 1);
    const auto span = static_cast<size_t> (longestSolved);
    const auto reach = static_cast<size_t> (timing.context + timing.longestPeriod);
    autocorrelationBefore.prepare (timing.context);
    autocorrelationAfter.prepare (timing.context);
    for (auto* v : { &autocorrelationSum, &shortTerm, &leftModel, &previous })
        v->assign (order, 0.0);
    shortRc.assign (order, 0.0);
    rc.assign (model, 0.0);
    rebuilt.assign (span, 0.0);
    solution.assign (span, 0.0);
    unknown.assign (span, 0);
    solved.assign (span, 0);
    prior.assign (span, 0.0);
    damagedWeight.assign (span, 0.0);
    priorWeight.assign (span, 0.0);
    column.assign (span, 0.0);
    factor.assign (span * span, 0.0);
    sideBefore.assign (reach, 0.0);
    sideAfter.assign (reach, 0.0);
    periodCorrelation.prepare (static_cast<int> (reach));
    crossBefore.assign (static_cast<size_t> (timing.longestPeriod + 1), 0.0);
    crossAfter.assign (static_cast<size_t> (timing.longestPeriod + 1), 0.0);
    reversed.assign (order, 0.0);
    trace.assign (static_cast<size_t> (timing.context + timing.levelWindow) + span + 3 * model, 0.0);
    errors.assign (static_cast<size_t> (timing.context + timing.levelWindow) + span + 3 * model, 0.0);
    ringingTail.prepare();
    restart();
}

void Rebuild::restart() noexcept
{
    recentPitch.fill ({});
}

double Rebuild::fitCost() const noexcept
{
    return 2.0 * timing.context * (timing.order + 2) + timing.order * timing.order;
}

double Rebuild::pitchCost() const noexcept
{
    const double reach = timing.context + timing.longestPeriod;
    return 2.0 * reach * (timing.order + 2) + repetitionCost();
}

double Rebuild::repetitionCost() const noexcept
{
    return periodCorrelation.cost() + 4.0 * (timing.longestPeriod - timing.shortestPeriod + 1);
}

double Rebuild::solveCost (int m, int q, Pitch pitch) const noexcept
{
    // The short-term model's autocorrelation, its errors over the span and its context,
    // the right-hand side, the factor and the two triangular solves; in voiced speech the
    // model's error power before the click and the prior from the periods either side.
    const int period = pitch.stepPeriod();
    const double priorWork = pitch.period == 0 ? 0.0
                                               : (timing.context + period + q) * (q + 1.0) + 8.0 * (m + 2 * timing.periodicReach)
                                                     + 2.0 * (2 * periodSpreadOf (pitch.period) + 1) * 6.0 * timing.periodicReach;
    return 0.5 * (q + 1) * (q + 1) + (m + 2.0 * (q + period)) * (q + 1) + 4.0 * m * (q + 1) + factorCost (m, q + period)
           + 2.0 * m * std::min (m, q + period + 1) + priorWork;
}

double Rebuild::factorCost (int m, int reach) noexcept
{
    // Row i of the factor takes a dot product of each length up to its band's width.
    double work = 0.0;
    for (int i = 0; i < m; ++i)
    {
        const double width = std::min (i, reach);
        work += 0.5 * (width + 1.0) * (width + 2.0);
    }
    return work;
}

double Rebuild::errorGainCost (int m, int reach) noexcept
{
    // Column j of the inverse factor takes, at each of the n = m - j rows from the
    // diagonal down, a dot product as long as the row's distance from it, up to the band's
    // width.
    double work = 0.0;
    for (int n = 1; n <= m; ++n)
    {
        const double width = std::min (n - 1, reach);
        work += 0.5 * width * (width + 1.0) + (n - 1 - width) * reach + n;
    }
    return work;
}

Rebuild::Outcome Rebuild::run (Channel& ch, Span& span, float growThreshold, WorkBudget& budget, long long position) noexcept
{
    removedSlowWaveform = false;
    if (rebuildAt (ch, span, growThreshold, budget, position))
        return Outcome::rebuilt;
    return removedSlowWaveform ? Outcome::notAClick : Outcome::refused;
}

bool Rebuild::rebuildAt (Channel& ch, Span& span, float growThreshold, WorkBudget& budget, long long position) noexcept
{
    const int q = timing.order;
    if (span.first - timing.context < ch.base || dominated (ch, span, growThreshold))
        return false;

    // The model of the audio before the click (as already repaired) predicts what follows
    // a good rebuild about as well as it predicts the audio before the click, or the audio
    // beyond the longest rebuild, whichever it predicts worse; beyond the rebuild, the
    // errors that a later click reaches (the second of a pair) are left out, or that click
    // would pass for the usual error and hide this one's ringing. Where it predicts the
    // samples right after the rebuilt stretch much worse, the click rings on past its sharp
    // part: the stretch grows over that tail.
    // The voice's period holds over a few milliseconds: a click that follows another on the
    // channel that closely (the next tick of a crackle, the second of a pair) shares its
    // pitch rather than paying for the same search again.
    auto& recent = recentPitch[static_cast<size_t> (span.channel)];
    const bool shared = recent.found && span.first >= recent.first && span.first - recent.first <= timing.pitchHeld;
    if (! budget.take (position, fitCost() + (shared ? 0.0 : pitchCost()) + 2.0 * (timing.context + timing.levelWindow) * (q + 1)))
        return false;
    std::fill (autocorrelationSum.begin(), autocorrelationSum.end(), 0.0);
    autocorrelationBefore.add (&ch.at (ch.output, span.first - timing.context), timing.context, q, autocorrelationSum.data());
    levinson (autocorrelationSum.data(), q, leftModel.data(), previous.data());
    const Model left { leftModel.data(), q };
    const long long beyond = span.first + timing.longestInterpolated + q;
    const double usualError = std::max (predictionErrorPower (ch, span, left, span.first - timing.context + q, span.first),
                                        cleanErrorPower (ch, span, left, beyond, beyond + timing.levelWindow, growThreshold));
    if (! shared)
        recent = { pitchAround (ch, span, left, budget, position), span.first, true };
    const auto pitch = recent.pitch;

    // A tail that rings on under the audio after the span is taken out first, so that the
    // rebuild's context after the click is free of it. A click that the sinusoid explains
    // almost wholly is that sinusoid: it is taken out whole, which leaves the audio under it
    // as it was. Where the rebuild fails otherwise (the sinusoid fitted what was no
    // ringing), it is tried again on the audio as it was.
    const bool tailRemoved = ringingTail.remove (ch, span, reverse (left), q, usualError, growThreshold, budget, position);
    const Span found = span;
    if (tailRemoved && ringingTail.explainsWholeClick())
        ringingTail.removeWithin (ch, span);
    else if (! rebuildSpan (ch, span, left, usualError, pitch, growThreshold, budget, position))
    {
        if (! tailRemoved)
            return false;
        span = found;
        ringingTail.undo (ch);
        return rebuildSpan (ch, span, left, usualError, pitch, growThreshold, budget, position);
    }
    if (tailRemoved)
        span.last = std::max (span.last, ringingTail.lastChanged());
    return true;
}

bool Rebuild::rebuildSpan (Channel& ch, Span& span, Model left, double usualError, Pitch pitch, float growThreshold, WorkBudget& budget,
                           long long position) noexcept
{
    const int q = timing.order;
    const long long lastFound = span.last;
    Model model {};
    for (;;)
    {
        // The rebuild's model: from the context either side (the left side as already repaired).
        const int m = static_cast<int> (span.last - span.first + 1);
        if (m > longestSolved
            || ! budget.take (position, fitCost() + solveCost (m, q, pitch) + (timing.ringWindow + pitch.period) * (q + 1.0)))
            return false;
        std::fill (autocorrelationSum.begin(), autocorrelationSum.end(), 0.0);
        autocorrelationBefore.add (&ch.at (ch.output, span.first - timing.context), timing.context, q, autocorrelationSum.data());
        autocorrelationAfter.add (&ch.at (ch.output, span.last + 1), cleanContextAfter (ch, span, growThreshold), q, autocorrelationSum.data());
        levinson (autocorrelationSum.data(), q, shortTerm.data(), previous.data());
        model = { shortTerm.data(), q, pitch.stepPeriod(), pitch.gain };
        // A span that holds clean samples between or around its suspect ones (the ticks of
        // a crackle, an impulse and its margins) is first rebuilt, as found, at the suspect
        // samples alone: every clean sample rebuilt adds to the error.
        if (span.last == lastFound && suspectsOnly (ch, span, growThreshold) < m
            && rebuildSuspects (ch, span, model, left, pitch, growThreshold, budget, position))
            return true;
        solveAll (m);
        if (! solve (ch, span, model, pitch, growThreshold))
            return false;
        if (m + timing.ringWindow > timing.longestInterpolated
            || predictionErrorPower (ch, span, left, span.last + 1, span.last + 1 + timing.ringWindow) <= ringingError * usualError)
            break;
        span.last += timing.ringWindow;
    }
    const int m = static_cast<int> (span.last - span.first + 1);
    if (! (budget.take (position, errorGainCost (m, model.reach()) + (timing.context + model.reach()) * (q + 1.0)
                                      + (pitch.period > 0 ? factorCost (m, model.reach()) : 0.0))
           && acceptable (ch, span, model, pitch, growThreshold)))
        return false;
    keep (ch, span, model, pitch, growThreshold, budget, position);
    return true;
}

void Rebuild::solveAll (int m) noexcept
{
    for (int i = 0; i < m; ++i)
    {
        unknown[static_cast<size_t> (i)] = i;
        solved[static_cast<size_t> (i)] = 1;
    }
    unknownCount = m;
}

int Rebuild::suspectsOnly (const Channel& ch, const Span& span, float growThreshold) noexcept
{
    // The suspect samples and those within the margin of one.
    const int m = static_cast<int> (span.last - span.first + 1), margin = timing.suspectMargin;
    std::fill (solved.begin(), solved.begin() + m, 0);
    for (int i = 0; i < m; ++i)
        if (ch.at (ch.score, span.first + i) > growThreshold)
            std::fill (solved.begin() + std::max (0, i - margin), solved.begin() + std::min (m, i + margin + 1), 1);
    unknownCount = 0;
    for (int i = 0; i < m; ++i)
        if (solved[static_cast<size_t> (i)] != 0)
            unknown[static_cast<size_t> (unknownCount++)] = i;
    return unknownCount;
}

bool Rebuild::rebuildSuspects (Channel& ch, const Span& span, Model model, Model left, Pitch pitch, float growThreshold, WorkBudget& budget,
                               long long position) noexcept
{
    // Each stretch of clean samples held as they are, and the audio right after the span,
    // must be what the model of the audio before the click predicts from the rebuilt
    // samples nearly as well as it predicts that audio (the audio after the click may hold
    // the next one): a stretch that it predicts much worse is damaged too, and the whole
    // span is rebuilt.
    const int m = static_cast<int> (span.last - span.first + 1), n = unknownCount, q = timing.order;
    const double checks = (2.0 * timing.context + m + timing.ringWindow + q + model.reach()) * (q + 1.0);
    if (n == 0
        || ! budget.take (position, solveCost (n, q, pitch) + errorGainCost (n, model.reach()) + checks
                                        + (pitch.period > 0 ? factorCost (n, model.reach()) : 0.0))
        || ! solve (ch, span, model, pitch, growThreshold))
        return false;
    const double errorBefore = predictionErrorPower (ch, span, left, span.first - timing.context + q, span.first);
    const auto fits = [&] (long long from, long long to) {
        return predictionErrorPower (ch, span, left, from, to) <= heldError * errorBefore;
    };
    for (int i = 0; i < m;)
    {
        int end = i;
        while (end < m && solved[static_cast<size_t> (end)] == 0)
            ++end;
        if (end > i && ! fits (span.first + i, span.first + end))
            return false;
        i = end + 1;
    }
    if (! (fits (span.last + 1, span.last + 1 + timing.ringWindow) && acceptable (ch, span, model, pitch, growThreshold)))
        return false;
    keep (ch, span, model, pitch, growThreshold, budget, position);
    return true;
}

bool Rebuild::dominated (const Channel& ch, const Span& span, float growThreshold) const noexcept
{
    // Only a stretch that the click dominates is rebuilt whole: where it is hardly louder
    // than the audio around it, a rebuild would lose more speech than click. That risk is
    // real where the level changes across the click (the onset or end of a sound) and the
    // stretch is not very short; in a steady passage the model carries the audio through.
    // The levels around are the audio's: another click there (the next tick of a crackle,
    // the other of a pair) is left out.
    const int m = static_cast<int> (span.last - span.first + 1);
    const auto levels = vetting.levelsAround (ch, span, growThreshold);
    const double spanLevel = Vetting::rmsOf (ch, span.first, span.last + 1);
    const double louder = levels.louder(), quieter = levels.quieter();
    const double least = louder > steepTransition * quieter ? steepDominance : louder > transition * quieter ? dominance : 0.0;
    return m > timing.shortestRisky && spanLevel * spanLevel < least * louder * louder;
}

bool Rebuild::acceptable (Channel& ch, const Span& span, Model model, Pitch pitch, float growThreshold) noexcept
{
    const int m = static_cast<int> (span.last - span.first + 1);

    // What the rebuild takes away must stand clear of the error the rebuild itself is
    // expected to make: the model's prediction error power before the click times the
    // error gain of the least-squares solution. Otherwise the click cannot be told from
    // that error, and the rebuild is as likely to make the stretch worse as better. The
    // gain counts the periods either side at an eighth of the weight the rebuild gives
    // them: they sharpen the rebuild, but how far they can be trusted is itself only an
    // estimate. Where only the suspect samples are rebuilt, the error expected per sample
    // solved for counts over the whole span, as if all of it were rebuilt at that accuracy:
    // holding its clean samples makes the rebuild closer, not a chance peak of the model's
    // errors more of a click.
    if (pitch.period > 0 && ! factorise (unknownCount, model.reach(), trustedPriorShare))
        return false;
    double removed = 0.0;
    for (int i = 0; i < m; ++i)
    {
        const double d = ch.at (ch.output, span.first + i) - rebuilt[static_cast<size_t> (i)];
        removed += d * d;
    }
    const double expected = predictionErrorPower (ch, span, model, span.first - timing.context, span.first)
                            * errorGain (unknownCount, model.reach()) * m / unknownCount;
    if (removed < clickSignificance * expected)
        return false;

    // A rebuild that does not lower the energy of the damaged stretch (see below), or that
    // peaks above the audio on either side, is no repair. The audio is taken over the
    // longest pitch period, so that in voiced speech it holds a peak of the waveform.
    double peak = 0.0;
    for (long long i = span.first - timing.longestPeriod; i < span.first; ++i)
        peak = std::max (peak, static_cast<double> (std::abs (ch.at (ch.output, i))));
    for (long long i = span.last + 1; i <= span.last + timing.longestPeriod; ++i)
        peak = std::max (peak, static_cast<double> (std::abs (ch.at (ch.output, i))));
    for (int i = 0; i < m; ++i)
        if (std::abs (rebuilt[static_cast<size_t> (i)]) > peak)
            return false;
    double energyBefore = 0.0, energyAfter = 0.0;
    for (int i = 0; i < m; ++i)
    {
        const double y = ch.at (ch.output, span.first + i);
        energyBefore += y * y;
        energyAfter += rebuilt[static_cast<size_t> (i)] * rebuilt[static_cast<size_t> (i)];
    }
    // A click may cancel part of the audio under it, so that the rebuilt stretch holds more
    // energy than the damaged one; only where the click does not dominate the stretch, and
    // what the rebuild takes away does not stand far clear of its expected error either,
    // does a rise in energy show a rebuild that invents sound.
    const double louder = vetting.levelsAround (ch, span, growThreshold).louder();
    const bool clickDominates = energyBefore >= dominance * m * louder * louder || removed >= clearOfError * expected;
    if (! (energyAfter < energyBefore) && ! clickDominates)
        return false;
    if (! removesHighFrequencies (ch, span))
    {
        removedSlowWaveform = true;
        return false;
    }
    return true;
}

void Rebuild::keep (Channel& ch, const Span& span, Model model, Pitch pitch, float growThreshold, WorkBudget& budget,
                    long long position) noexcept
{
    // The rebuild is made once more, drawn to the damaged samples as strongly as the click's
    // power at each allows (see clickEnvelopeSeconds), where the budget pays for it. The
    // first rebuild stays where that solve fails.
    const int m = static_cast<int> (span.last - span.first + 1), q = timing.order;
    if (budget.take (position, solveCost (unknownCount, q, pitch) + (timing.context + model.reach()) * (q + 1.0)
                                   + 3.0 * (2 * timing.clickEnvelope + 1) * m))
    {
        weighDamagedSamples (ch, span, model);
        drawnToDamaged = true;
        solve (ch, span, model, pitch, growThreshold);
        drawnToDamaged = false;
    }
    for (int i = 0; i < m; ++i)
        ch.at (ch.output, span.first + i) = static_cast<float> (rebuilt[static_cast<size_t> (i)]);
}

void Rebuild::weighDamagedSamples (const Channel& ch, const Span& span, Model model) noexcept
{
    // The click's power at each sample: the mean square of what the rebuild takes away at
    // the samples solved for within the envelope's reach of it (a sample held as it is
    // tells nothing of the click). Only the weights of samples solved for count.
    const int m = static_cast<int> (span.last - span.first + 1), reach = timing.clickEnvelope;
    const double trusted = damagedTrust * predictionErrorPower (ch, span, model, span.first - timing.context, span.first);
    for (int i = 0; i < m; ++i)
    {
        double sum = 0.0;
        int count = 0;
        for (int j = std::max (0, i - reach); j <= std::min (m - 1, i + reach); ++j)
            if (solved[static_cast<size_t> (j)] != 0)
            {
                const double d = ch.at (ch.output, span.first + j) - rebuilt[static_cast<size_t> (j)];
                sum += d * d;
                ++count;
            }
        const double power = sum / std::max (1, count);
        damagedWeight[static_cast<size_t> (i)] = trusted > 0.0 ? trusted / std::max (power, trusted * lowestPriorMismatch) : 0.0;
    }
}

Rebuild::Pitch Rebuild::pitchAround (const Channel& ch, const Span& span, Model model, WorkBudget& budget, long long position) noexcept
{
    // The short-term prediction error of the audio before the click, and of the audio
    // beyond the longest rebuild, each compared with itself one period away. A voice so
    // smooth that the model leaves little of its pulses in the errors may still repeat:
    // where the errors show no period, the audio itself is compared so (when the budget
    // pays for it), and a period found there draws the rebuild to the periods either side
    // without a long-term step.
    const int q = model.order;
    const double* filter = reverse (model);
    const int reach = timing.context + timing.longestPeriod;
    const long long before = span.first - reach, after = span.first + timing.longestInterpolated + q;
    for (int i = 0; i < reach; ++i)
    {
        sideBefore[static_cast<size_t> (i)] = dsp::dot (filter, &ch.at (ch.output, before + i - q), q + 1);
        sideAfter[static_cast<size_t> (i)] = dsp::dot (filter, &ch.at (ch.output, after + i - q), q + 1);
    }
    const auto inErrors = strongestRepetition (voicedCorrelation);
    if (inErrors.period > 0 || ! budget.take (position, repetitionCost() + 2.0 * reach))
        return inErrors;
    for (int i = 0; i < reach; ++i)
    {
        sideBefore[static_cast<size_t> (i)] = ch.at (ch.output, before + i);
        sideAfter[static_cast<size_t> (i)] = ch.at (ch.output, after + i);
    }
    return { strongestRepetition (repeatingWaveform).period, 0.0 };
}

Rebuild::Pitch Rebuild::strongestRepetition (double leastCorrelation) noexcept
{
    // The last `context` values before the click, and the first beyond the longest rebuild.
    const int context = timing.context;
    const int reach = context + timing.longestPeriod;
    const double* left = sideBefore.data() + reach - context;
    const double* right = sideAfter.data();
    const double own = dsp::dot (left, left, context) + dsp::dot (right, right, context);

    // Each side against itself one period away, at every period: the window before the
    // click slid back over the values before it, the one beyond the rebuild slid on over
    // the values after it.
    const int longest = timing.longestPeriod;
    periodCorrelation.run (left, sideBefore.data(), right, sideAfter.data(), context, reach, longest + 1, crossBefore.data(),
                           crossAfter.data());
    // The transform's rounding, far below any correlation that counts: where the audio a
    // period away is silent, no rounding is taken for a likeness.
    const double rounding = 1e-12 * std::sqrt (own * (dsp::dot (sideBefore.data(), sideBefore.data(), reach)
                                                      + dsp::dot (sideAfter.data(), sideAfter.data(), reach)));

    // The energy one period away slides with the period: one value leaves, one enters.
    const auto square = [] (double v) { return v * v; };
    const int first = timing.shortestPeriod;
    double energy = dsp::dot (left - first, left - first, context) + dsp::dot (right + first, right + first, context);
    Pitch best;
    double bestCorrelation = leastCorrelation;
    for (int period = first; period <= longest; ++period)
    {
        if (period > first)
            energy += square (left[-period]) - square (left[context - period]) + square (right[context - 1 + period])
                      - square (right[period - 1]);
        const double cross = crossBefore[static_cast<size_t> (longest - period)] + crossAfter[static_cast<size_t> (period)];
        if (cross > rounding && cross > bestCorrelation * std::sqrt (own * energy))
        {
            bestCorrelation = cross / std::sqrt (own * energy);
            best = { period, std::min (1.0, cross / energy) };
        }
    }
    return best;
}

void Rebuild::periodPrior (const Channel& ch, const Span& span, Model model, int period, float growThreshold) noexcept
{
    // In voiced speech the waveform one period before and one period after a sample is a
    // second estimate of it: their mean, where each is known (before the span the audio as
    // already repaired; after it, up to the next suspect sample). The rebuild is drawn to it
    // as strongly as that mean predicts the audio next to the click, against the model's
    // own prediction error power: the weight is their ratio, so the rebuild is the most
    // likely one under both, then halved (see priorShare). The pitch moves: each side's
    // period is the one, within 5 % of the pitch's, at which the audio beside the click
    // best matches that side.
    const int m = static_cast<int> (span.last - span.first + 1);
    std::fill (priorWeight.begin(), priorWeight.begin() + m, 0.0);
    if (period == 0)
        return;
    const int reach = timing.periodicReach;
    // After the span, the scores reach a longest period past it when it is repaired.
    const auto known = [&] (long long i) {
        return i < span.first || (i > span.last && i <= span.last + timing.longestPeriod && ch.at (ch.score, i) <= growThreshold);
    };
    const auto beside = [&] (auto&& visit) {
        for (long long n = span.first - reach; n <= span.last + reach; ++n)
            if (n == span.first)
                n = span.last;
            else if (known (n))
                visit (n);
    };
    int periods[2] = { period, period };
    const int spread = periodSpreadOf (period);
    for (const int side : { 0, 1 })
    {
        double best = -1.0;
        for (int p = std::max (timing.shortestPeriod, period - spread); p <= std::min (timing.longestPeriod, period + spread); ++p)
        {
            const int shift = side == 0 ? -p : p;
            double cross = 0.0, energy = 0.0, own = 0.0;
            beside ([&] (long long n) {
                if (! known (n + shift))
                    return;
                const double x = ch.at (ch.output, n), y = ch.at (ch.output, n + shift);
                cross += x * y;
                energy += y * y;
                own += x * x;
            });
            if (! (own * energy > 0.0))
                continue;
            const double correlation = cross / std::sqrt (own * energy);
            if (correlation > best)
            {
                best = correlation;
                periods[side] = p;
            }
        }
    }
    const auto estimate = [&] (long long n, double& value) {
        int count = 0;
        value = 0.0;
        for (const long long i : { n - periods[0], n + periods[1] })
            if (known (i))
            {
                value += ch.at (ch.output, i);
                ++count;
            }
        value /= std::max (1, count);
        return count > 0;
    };
    double mismatch = 0.0, value = 0.0;
    int compared = 0;
    beside ([&] (long long n) {
        if (estimate (n, value))
        {
            const double d = ch.at (ch.output, n) - value;
            mismatch += d * d;
            ++compared;
        }
    });
    const double modelError = predictionErrorPower (ch, span, model, span.first - timing.context, span.first);
    if (compared == 0 || ! (modelError > 0.0))
        return;
    const double weight = priorShare * modelError / std::max (mismatch / compared, modelError * lowestPriorMismatch);
    for (int i = 0; i < m; ++i)
        if (estimate (span.first + i, value))
        {
            prior[static_cast<size_t> (i)] = value;
            priorWeight[static_cast<size_t> (i)] = weight;
        }
}

void Rebuild::drawToDamaged (const Channel& ch, const Span& span) noexcept
{
    // Two pulls towards two values, with weights w1 and w2, are one pull towards their
    // weighted mean with weight w1 + w2.
    const int m = static_cast<int> (span.last - span.first + 1);
    for (int i = 0; i < m; ++i)
    {
        const auto k = static_cast<size_t> (i);
        const double total = priorWeight[k] + damagedWeight[k];
        if (total > 0.0)
            prior[k] = (priorWeight[k] * prior[k] + damagedWeight[k] * ch.at (ch.output, span.first + i)) / total;
        priorWeight[k] = total;
    }
}

int Rebuild::periodSpreadOf (int period) noexcept
{
    return static_cast<int> (period * periodSpread) + 1;
}

bool Rebuild::solve (const Channel& ch, const Span& span, Model model, Pitch pitch, float growThreshold) noexcept
{
    // Least squares: the missing samples v minimise the sum of squared prediction errors
    // e[n] = sum_k a[k] y[n - k] over n = first .. last + r, where a is the model's whole
    // filter (the short-term filter c followed by 1 - g z^-P) and r its reach. With u[n]
    // the part of e[n] from known samples, the normal equations are M v = b with the
    // banded Toeplitz M[i][j] = sum_k a[k] a[k + |i - j|] and b[i] = -sum_k a[k] u[first + i + k].
    // In voiced speech a weight w[i] draws v[i] towards the prior p[i] (periodPrior): M gets
    // w on its diagonal, b gets w p. Where some of the span's samples are held as they are,
    // they count among the known ones, and M and b keep the rows and columns of the others.
    const double* c = model.c;
    const int m = static_cast<int> (span.last - span.first + 1);
    const int q = model.order, period = model.period, reach = model.reach();
    const double g = model.gain;

    // M's diagonals: the autocorrelation of c times that of 1 - g z^-P (1 + g^2 at 0, -g
    // at +-P).
    for (int lag = 0; lag <= q; ++lag)
        shortRc[static_cast<size_t> (lag)] = dsp::dot (c, c + lag, q + 1 - lag);
    const auto shortAt = [&] (int lag) { return std::abs (lag) <= q ? shortRc[static_cast<size_t> (std::abs (lag))] : 0.0; };
    for (int lag = 0; lag <= reach; ++lag)
        rc[static_cast<size_t> (lag)] = period == 0 ? shortAt (lag)
                                                    : (1.0 + g * g) * shortAt (lag) - g * (shortAt (lag - period) + shortAt (lag + period));

    periodPrior (ch, span, model, pitch.period, growThreshold);
    if (drawnToDamaged)
        drawToDamaged (ch, span);
    for (int i = 0; i < m; ++i)
        if (solved[static_cast<size_t> (i)] == 0)
            rebuilt[static_cast<size_t> (i)] = ch.at (ch.output, span.first + i);
    const double* u = errorsAround (ch, span, model, span.first, span.last + reach + 1, false);
    const int n = unknownCount;
    auto& v = solution;
    for (int j = 0; j < n; ++j)
    {
        const auto i = static_cast<size_t> (unknown[static_cast<size_t> (j)]);
        v[static_cast<size_t> (j)] = -(dsp::dot (c, u + i, q + 1) - (period == 0 ? 0.0 : g * dsp::dot (c, u + i + period, q + 1)))
                                     + priorWeight[i] * prior[i];
    }

    // The two triangular solves in place.
    if (! factorise (n, reach, 1.0))
        return false;
    const auto L = [&] (int i, int j) -> double& { return factor[static_cast<size_t> (i) * static_cast<size_t> (n) + static_cast<size_t> (j)]; };
    for (int i = 0; i < n; ++i)
    {
        const int k0 = std::max (0, i - reach);
        v[static_cast<size_t> (i)] = (v[static_cast<size_t> (i)] - dsp::dot (&L (i, k0), v.data() + k0, i - k0)) / L (i, i);
    }
    for (int i = n - 1; i >= 0; --i)
    {
        double sum = v[static_cast<size_t> (i)];
        for (int k = i + 1; k <= std::min (n - 1, i + reach); ++k)
            sum -= L (k, i) * v[static_cast<size_t> (k)];
        v[static_cast<size_t> (i)] = sum / L (i, i);
    }
    for (int j = 0; j < n; ++j)
        rebuilt[static_cast<size_t> (unknown[static_cast<size_t> (j)])] = v[static_cast<size_t> (j)];
    return true;
}

bool Rebuild::factorise (int m, int reach, double priorShown) noexcept
{
    // Banded Cholesky factor L of M over the samples solved for (M = L L^T), with the
    // prior's weights on its diagonal times `priorShown`, into `factor`.
    const auto L = [&] (int i, int j) -> double& { return factor[static_cast<size_t> (i) * static_cast<size_t> (m) + static_cast<size_t> (j)]; };
    for (int i = 0; i < m; ++i)
    {
        const int k0 = std::max (0, i - reach);
        for (int j = k0; j <= i; ++j)
        {
            const int lag = unknown[static_cast<size_t> (i)] - unknown[static_cast<size_t> (j)];
            const double sum = (lag <= reach ? rc[static_cast<size_t> (lag)] : 0.0)
                               + (i == j ? priorShown * priorWeight[static_cast<size_t> (unknown[static_cast<size_t> (i)])] : 0.0)
                               - dsp::dot (&L (i, k0), &L (j, k0), j - k0);
            if (i == j)
            {
                if (! (sum > 0.0))
                    return false;
                L (i, i) = std::sqrt (sum);
            }
            else
            {
                L (i, j) = sum / L (j, j);
            }
        }
    }
    return true;
}

double Rebuild::errorGain (int m, int bandwidth) noexcept
{
    // The trace of M^-1: the sum of the squares of L^-1 (left in `factor` by solve),
    // column by column.
    const auto L = [&] (int i, int j) { return &factor[static_cast<size_t> (i) * static_cast<size_t> (m) + static_cast<size_t> (j)]; };
    double gain = 0.0;
    for (int j = 0; j < m; ++j)
        for (int i = j; i < m; ++i)
        {
            const int k0 = std::max (j, i - bandwidth);
            const double value = ((i == j ? 1.0 : 0.0) - dsp::dot (L (i, k0), column.data() + k0, i - k0)) / *L (i, i);
            column[static_cast<size_t> (i)] = value;
            gain += value * value;
        }
    return gain;
}

double Rebuild::predictionErrorPower (const Channel& ch, const Span& span, Model model, long long from, long long to) noexcept
{
    // Samples inside the span are taken from the rebuild.
    const double* e = errorsAround (ch, span, model, from, to, true);
    double sum = 0.0;
    for (long long n = 0; n < to - from; ++n)
        sum += e[n] * e[n];
    return sum / static_cast<double> (std::max (1LL, to - from));
}

double Rebuild::cleanErrorPower (const Channel& ch, const Span& span, Model model, long long from, long long to, float growThreshold) noexcept
{
    // A suspect sample at i reaches the errors from i to i + the model's reach.
    const double* e = errorsAround (ch, span, model, from, to, true);
    double sum = 0.0;
    long long count = 0, reachedUntil = from - 1;
    for (long long i = from - model.reach(); i < to; ++i)
    {
        if (ch.at (ch.score, i) > growThreshold)
            reachedUntil = i + model.reach();
        if (i >= from && i > reachedUntil)
        {
            sum += e[i - from] * e[i - from];
            ++count;
        }
    }
    return sum / static_cast<double> (std::max (1LL, count));
}

const double* Rebuild::reverse (Model model) noexcept
{
    std::reverse_copy (model.c, model.c + model.order + 1, reversed.begin());
    return reversed.data();
}

const double* Rebuild::errorsAround (const Channel& ch, const Span& span, Model model, long long from, long long to, bool withRebuild) noexcept
{
    // The output from `from` back by the model's reach, the span's samples taken from the
    // rebuild, or those solved for left out (as zeros); its short-term prediction errors from
    // a period before `from`; then the long-term step, in place from the end back.
    const int q = model.order, period = model.period;
    const long long start = from - period - q;
    for (long long i = start; i < to; ++i)
    {
        const bool inSpan = i >= span.first && i <= span.last;
        const auto offset = static_cast<size_t> (i - span.first);
        trace[static_cast<size_t> (i - start)] = ! inSpan                             ? static_cast<double> (ch.at (ch.output, i))
                                                 : withRebuild || solved[offset] == 0 ? rebuilt[offset]
                                                                                      : 0.0;
    }
    const double* filter = reverse (model);
    const long long count = to - from + period;
    for (long long n = 0; n < count; ++n)
        errors[static_cast<size_t> (n)] = dsp::dot (filter, trace.data() + n, q + 1);
    if (period > 0)
        for (long long n = count - 1; n >= period; --n)
            errors[static_cast<size_t> (n)] -= model.gain * errors[static_cast<size_t> (n - period)];
    return errors.data() + period;
}

int Rebuild::cleanContextAfter (const Channel& ch, const Span& span, float growThreshold) const noexcept
{
    // A click close behind this one (the second of a pair, the next tick of a crackle) is
    // not repaired yet: the model is fitted on the samples before it, down to the shortest
    // context that still carries the model.
    int length = 0;
    while (length < timing.context && ch.at (ch.score, span.last + 1 + length) <= growThreshold)
        ++length;
    return std::max (length, contextPerOrder * timing.order);
}

bool Rebuild::removesHighFrequencies (const Channel& ch, const Span& span) const noexcept
{
    // The removed waveform is zero outside the span, so its first difference includes the
    // steps into and out of it.
    const auto m = static_cast<size_t> (span.last - span.first + 1);
    double energy = 0.0, differenceEnergy = 0.0, previousRemoved = 0.0;
    for (size_t i = 0; i <= m; ++i)
    {
        const double removed = i < m ? ch.at (ch.output, span.first + static_cast<long long> (i)) - rebuilt[i] : 0.0;
        energy += removed * removed;
        differenceEnergy += (removed - previousRemoved) * (removed - previousRemoved);
        previousRemoved = removed;
    }
    return differenceEnergy >= energy * timing.highFrequencyShare;
}

} // namespace tamsel::thorough
