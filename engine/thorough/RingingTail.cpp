#include "engine/thorough/RingingTail.h"

#include "dsp/DotProduct.h"
#include "engine/thorough/Tuning.h"

#include <algorithm>
#include <cmath>

namespace tamsel::thorough
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int frequencySteps = static_cast<int> (tailFrequencySpread / tailFrequencyStep + 0.5);
constexpr int decaySteps = static_cast<int> (std::size (tailTimeConstants));
} // namespace

void RingingTail::prepare()
{
    const auto longest = static_cast<size_t> (timing.longestTail + timing.longestModel + 1);
    errors.assign (longest, 0.0);
    ringing.assign (static_cast<size_t> (timing.longestTail), 0.0);
    partialSums.assign (static_cast<size_t> (timing.longestModel + 1), 0.0);
    saved.assign (static_cast<size_t> (timing.longestTail), 0.0f);
    changedFrom = changedTo = 0;
}

double RingingTail::searchCost (int clear) const noexcept
{
    // The model's errors of the input, then each candidate sinusoid filtered and compared
    // over its length, at most `clear` (eight real multiply-adds a sample) in three
    // sweeps: decay, then frequency, then decay again.
    const double window = clear + order;
    const double candidates = 2.0 * decaySteps + 2.0 * frequencySteps + 1.0;
    return window * (order + 1) + candidates * (8.0 * window + 4.0 * (order + 1));
}

double RingingTail::checkCost (int length) const noexcept
{
    // The sinusoid, and the errors of the tail with and without it.
    return 2.0 * length + 2.0 * (length + order) * (order + 1);
}

double RingingTail::frequencyOf (const Channel& c, const Span& span) const noexcept
{
    // A second-order predictor of the first difference (covariance method), over the
    // differences that lie wholly within the click: the step into its first sample is no
    // part of the ringing. A ringing has complex poles inside the unit circle, not damped
    // away within a sample or two.
    const long long from = span.first + timing.pad;
    double r11 = 0.0, r12 = 0.0, r22 = 0.0, b1 = 0.0, b2 = 0.0;
    const auto difference = [&] (long long n) { return static_cast<double> (c.at (c.input, n)) - c.at (c.input, n - 1); };
    for (long long n = from + 3; n <= span.last; ++n)
    {
        const double d0 = difference (n), d1 = difference (n - 1), d2 = difference (n - 2);
        r11 += d1 * d1;
        r12 += d1 * d2;
        r22 += d2 * d2;
        b1 += d0 * d1;
        b2 += d0 * d2;
    }
    const double det = r11 * r22 - r12 * r12;
    if (! (det > 1e-12 * r11 * r22))
        return 0.0;
    const double p1 = (b1 * r22 - b2 * r12) / det, p2 = (r11 * b2 - r12 * b1) / det;
    const double radius = std::sqrt (std::max (0.0, -p2));
    if (p1 * p1 + 4.0 * p2 >= 0.0 || radius >= 0.999 || radius < 0.3)
        return 0.0;
    return std::acos (std::clamp (p1 / (2.0 * radius), -1.0, 1.0));
}

int RingingTail::lengthOf (double radius) const noexcept
{
    return std::min (timing.longestTail, static_cast<int> (std::ceil (std::log (tailDepth) / std::log (radius))));
}

RingingTail::Fit RingingTail::fitAt (std::complex<double> pole, int longest) noexcept
{
    // The sinusoid s[i] = Re, Im of pole^i for 0 <= i < T: its prediction errors are
    // pole^n times the partial sum of c[k] pole^-k over the k that reach into it, so each
    // candidate costs a pass over its length. Least squares for its two amplitudes.
    Fit fit;
    fit.pole = pole;
    fit.length = std::min (longest, lengthOf (std::abs (pole)));
    const int q = order, T = fit.length;
    const std::complex<double> inverse = 1.0 / pole;
    std::complex<double> power = 1.0, sum = 0.0;
    for (int k = 0; k <= q; ++k)
    {
        sum += filter[q - k] * power;
        partialSums[static_cast<size_t> (k)] = sum;
        power *= inverse;
    }
    double g11 = 0.0, g12 = 0.0, g22 = 0.0, h1 = 0.0, h2 = 0.0, energy = 0.0;
    std::complex<double> zn = 1.0;
    for (int n = 0; n < T + q; ++n)
    {
        std::complex<double> f = zn * partialSums[static_cast<size_t> (std::min (n, q))];
        if (n >= T)
            f -= zn * partialSums[static_cast<size_t> (n - T)];
        const double f1 = f.real(), f2 = f.imag(), e = errors[static_cast<size_t> (n)];
        g11 += f1 * f1;
        g12 += f1 * f2;
        g22 += f2 * f2;
        h1 += e * f1;
        h2 += e * f2;
        energy += e * e;
        zn *= pole;
    }
    const double det = g11 * g22 - g12 * g12;
    if (! (det > 1e-12 * g11 * g22))
        return fit;
    fit.cosine = (h1 * g22 - h2 * g12) / det;
    fit.sine = (g11 * h2 - g12 * h1) / det;
    fit.explained = fit.cosine * h1 + fit.sine * h2;
    fit.errorEnergy = energy;
    return fit;
}

bool RingingTail::remove (Channel& c, const Span& span, const double* reversedFilter, int q, double usualError, float growThreshold,
                          WorkBudget& budget, long long position) noexcept
{
    changedFrom = changedTo = 0;
    filter = reversedFilter;
    order = q;
    if (! budget.take (position, 5.0 * static_cast<double> (span.last - span.first + 1)))
        return false;
    const double frequency = frequencyOf (c, span);
    if (frequency == 0.0)
        return false;

    // The fit ends the model's reach before the next suspect sample after the span: it
    // must not lean on the next click (the second of a pair, the next tick of a crackle).
    const long long start = span.first + timing.pad;
    int clear = static_cast<int> (span.last + 1 - start);
    while (clear < timing.longestTail + q && c.at (c.score, start + clear) <= growThreshold)
        ++clear;
    if (clear < timing.longestTail + q)
        clear -= q;
    clear = std::min (clear, timing.longestTail);
    if (clear <= 0 || ! budget.take (position, searchCost (clear)))
        return false;

    // The model's errors of the input from the click's first suspect sample on.
    for (int n = 0; n < clear + q; ++n)
        errors[static_cast<size_t> (n)] = dsp::dot (filter, &c.at (c.input, start + n - q), q + 1);

    // The best sinusoid over the decays at the estimated frequency, then over the
    // frequencies around it at that decay, then over the decays at that frequency.
    const auto radiusOf = [this] (int k) { return std::exp (-1.0 / (tailTimeConstants[k] * timing.sampleRate)); };
    Fit best;
    const auto tryPole = [&] (double radius, double w) {
        if (! (w > 0.0 && w < pi))
            return;
        const Fit fit = fitAt (std::polar (radius, w), clear);
        if (fit.explained > best.explained)
            best = fit;
    };
    for (int k = 0; k < decaySteps; ++k)
        tryPole (radiusOf (k), frequency);
    if (best.length == 0)
        return false;
    const double radius = std::abs (best.pole);
    for (int k = -frequencySteps; k <= frequencySteps; ++k)
        tryPole (radius, frequency * (1.0 + tailFrequencyStep * k));
    const double w = std::arg (best.pole);
    for (int k = 0; k < decaySteps; ++k)
        tryPole (radiusOf (k), w);
    if (! (best.explained >= tailExplained * best.errorEnergy))
        return false;

    // What it takes from the tail: the errors there with the whole sinusoid taken out of
    // the input, against those of the input.
    const int T = best.length, from = static_cast<int> (span.last + 1 - start);
    if (from >= T || ! budget.take (position, checkCost (T)))
        return false;
    std::complex<double> zn = 1.0;
    for (int i = 0; i < T; ++i)
    {
        ringing[static_cast<size_t> (i)] = best.cosine * zn.real() + best.sine * zn.imag();
        zn *= best.pole;
    }
    double before = 0.0, after = 0.0;
    for (int n = from; n < T + q; ++n)
    {
        // The sinusoid's errors: the filter's taps k that reach into it, 0 <= n - q + k < T.
        const int k0 = std::max (0, q - n), k1 = std::min (q, T - 1 - n + q);
        const double e = errors[static_cast<size_t> (n)];
        const double f = dsp::dot (filter + k0, ringing.data() + (n - q + k0), k1 - k0 + 1);
        before += e * e;
        after += (e - f) * (e - f);
    }
    if (! (before - after >= tailSignificance * usualError) || ! (after <= tailTaken * before))
        return false;

    changedFrom = span.last + 1;
    changedTo = start + T;
    ringStart = start;
    wholeClick = best.explained >= tailWholeClick * best.errorEnergy;
    for (int i = from; i < T; ++i)
    {
        auto& y = c.at (c.output, start + i);
        saved[static_cast<size_t> (i - from)] = y;
        y -= static_cast<float> (ringing[static_cast<size_t> (i)]);
    }
    return true;
}

void RingingTail::removeWithin (Channel& c, const Span& span) noexcept
{
    for (long long n = ringStart; n <= span.last; ++n)
        c.at (c.output, n) -= static_cast<float> (ringing[static_cast<size_t> (n - ringStart)]);
}

void RingingTail::undo (Channel& c) noexcept
{
    for (long long n = changedFrom; n < changedTo; ++n)
        c.at (c.output, n) = saved[static_cast<size_t> (n - changedFrom)];
    changedFrom = changedTo = 0;
}

} // namespace tamsel::thorough
