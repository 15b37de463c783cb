#include "engine/ArClickRepair.h"

#include "dsp/VectorLanes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tamsel
{

namespace
{
constexpr double pi = 3.14159265358979323846;

// Detection models: an autoregressive model of order fs / 2000 (24 at 48 kHz, at least
// 12) fitted every 20 ms on a Hann window over the 40 ms around the frame.
constexpr double modelFrameSeconds = 0.02;
constexpr double orderPerHz = 1.0 / 2000.0;
constexpr int lowestOrder = 12;
// White-noise correction of the autocorrelation (-40 dB): keeps the models stable on
// nearly noiseless or band-limited material.
constexpr double whiteNoiseCorrection = 1e-4;

// Robust scale: the median error magnitude over three 4 ms blocks, centred on the block
// being judged. A click of up to 4 ms fills less than half of that window.
constexpr double scaleBlockSeconds = 0.004;
constexpr int scaleBlocksEachSide = 1;
constexpr float lowestScale = 1e-9f;

// Runs of suspect samples: samples whose score (error over scale, the smaller of forward
// and backward) exceeds the grow threshold and lie closer than 0.5 ms form one run, which
// is a click when one of its samples exceeds the seed threshold (12 - 8 s: 8 at the
// default 50 %). The run is taken 0.1 ms wider on each side. Runs closer than 0.5 ms
// after that are repaired as one while they fit a rebuild.
constexpr double bridgeSeconds = 0.0005;
constexpr double padSeconds = 0.0001;
constexpr double mergeSeconds = 0.0005;
constexpr float seedAtNoSensitivity = 12.0f, seedSensitivityRange = 8.0f;
constexpr float growThresholdValue = 6.0f;

// Voiced speech: a run is a glottal pulse, not a click, when the score one pitch period
// (2.5 to 12.5 ms) before and after it reaches 0.3 of its own peak on both sides, and its
// waveform (with 1 ms either side) repeats, correlated at least 0.75, one period before or
// after.
constexpr double shortestPeriodSeconds = 0.0025, longestPeriodSeconds = 0.0125;
constexpr float repeatedSpike = 0.3f;
constexpr double periodicContextSeconds = 0.001;
constexpr double periodicCorrelation = 0.75;

// Levels around a click: RMS over 2 ms before it (clear of its first 0.5 ms) and over
// 2 ms from 4 ms after it. A ringing click grows while the RMS over the next 0.25 ms stays
// above twice the louder of the two.
constexpr double levelWindowSeconds = 0.002;
constexpr double ringWindowSeconds = 0.00025;
constexpr double ringFactor = 2.0;
// A rebuilt click rings on while the samples after it are predicted with four times the
// usual error power (see interpolate).
constexpr double ringingError = 4.0;

// A click longer than 0.5 ms across a change of level (3 × or more between the two sides)
// is rebuilt whole only when its power is at least twice that of the louder side.
constexpr double transition = 3.0;
constexpr double dominance = 2.0;
constexpr double shortestRiskySeconds = 0.0005;

// A click found only by the onset of its ringing (see scaleBlock) is repaired only where
// its peak reaches five times the louder of the levels around it and the level after it is
// less than three times (`transition`) the level before.
constexpr double ringingOnsetCrest = 5.0;

// Rebuilt across the full band: clicks up to 4 ms. Band-limited: up to 12 ms. Longer
// runs are not clicks and stay as they are.
constexpr double longestInterpolatedSeconds = 0.004;
constexpr double longestRepairedSeconds = 0.012;

// Interpolation models are fitted on 8 ms either side of the click (at least four times
// the model order).
constexpr double contextSeconds = 0.008;
constexpr int contextPerOrder = 4;

// In voiced speech the rebuild's model also predicts each sample from the one a pitch
// period (2.5 to 12.5 ms) earlier: the period at which the short-term prediction error on
// both sides of the click correlates best with itself, when that correlation reaches 0.3
// (well above what noise reaches over these windows).
constexpr double voicedCorrelation = 0.3;

// A rebuild is kept only when the energy it removes is at least eight times the error
// energy it is expected to make (see interpolate).
constexpr double clickSignificance = 8.0;

// What a rebuild takes away is the click: a mouth click or crackle carries its energy high
// in the spectrum, while a burst, a clipped plateau or a voicing onset that the detection
// mistakes for one leaves a slow waveform. A rebuild is kept only when the mean-square
// frequency of the removed waveform reaches 2 kHz, measured by its first difference: for a
// sine of frequency f, E(diff) / E = 4 sin^2(pi f / fs).
constexpr double lowestRemovedHz = 2000.0;

// The band-limited repair runs the engine from 64 ms before the click (its detectors
// judge nothing in the first 22 ms, and then look 20 frames back) and keeps its changes
// within 2 ms of the click.
constexpr double fallbackWarmUpSeconds = 0.064;
constexpr double fallbackReachSeconds = 0.002;

// The buffers keep at least this much before the oldest unread output, and drop what
// lies further back in steps of at least compactStep samples.
constexpr long long compactStep = 1 << 16;

int samplesOf (double seconds, double fs)
{
    return std::max (1, static_cast<int> (std::lround (seconds * fs)));
}

// Levinson-Durbin: the prediction error filter c[0..order] (c[0] = 1) of an
// autocorrelation r[0..order]. A zero autocorrelation gives c = 1, 0, 0, ...
void levinson (const double* r, int order, double* c, double* previous)
{
    std::fill (c, c + order + 1, 0.0);
    c[0] = 1.0;
    double error = r[0] * (1.0 + whiteNoiseCorrection);
    if (! (error > 0.0))
        return;
    for (int i = 1; i <= order; ++i)
    {
        double acc = r[i];
        for (int j = 1; j < i; ++j)
            acc += c[j] * r[i - j];
        const double k = -acc / error;
        std::copy (c, c + i, previous);
        for (int j = 1; j < i; ++j)
            c[j] = previous[j] + k * previous[i - j];
        c[i] = k;
        error *= 1.0 - k * k;
        if (! (error > 0.0))
            break;
    }
}

// The upper median of count error magnitudes (never below lowestScale). The magnitudes are
// not negative, so their bit patterns sort as they do: a histogram of the top twelve bits
// finds the eighth of an octave that holds the median, and only the values in it are
// ordered.
float medianMagnitude (const float* values, int count, std::vector<uint32_t>& inBin)
{
    constexpr int shift = 20;
    std::array<uint32_t, (1u << (32 - shift - 1))> histogram {};
    const auto bitsOf = [values] (int i) {
        uint32_t bits;
        std::memcpy (&bits, values + i, sizeof bits);
        return bits;
    };
    for (int i = 0; i < count; ++i)
        ++histogram[bitsOf (i) >> shift];
    const uint32_t rank = static_cast<uint32_t> (count / 2);
    uint32_t bin = 0, below = 0;
    while (below + histogram[bin] <= rank)
        below += histogram[bin++];
    inBin.clear();
    for (int i = 0; i < count; ++i)
        if (bitsOf (i) >> shift == bin)
            inBin.push_back (bitsOf (i));
    const auto middle = inBin.begin() + static_cast<long> (rank - below);
    std::nth_element (inBin.begin(), middle, inBin.end());
    float median;
    std::memcpy (&median, &*middle, sizeof median);
    return std::max (median, lowestScale);
}
} // namespace

void ArClickRepair::WindowedAutocorrelation::add (const float* x, int length, int order, double* r)
{
    if (window.size() != static_cast<size_t> (length))
    {
        window.resize (static_cast<size_t> (length));
        for (int i = 0; i < length; ++i)
            window[static_cast<size_t> (i)] = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * pi * (i + 0.5) / length));
    }
    windowed.resize (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
        windowed[static_cast<size_t> (i)] = x[i] * window[static_cast<size_t> (i)];

    // Each lag sums in eight lanes, then across them.
    using dsp::Lanes;
    constexpr int lanes = dsp::laneCount;
    const float* w = windowed.data();
    for (int lag = 0; lag <= order; ++lag)
    {
        Lanes sum = {};
        int i = lag;
        for (; i + lanes <= length; i += lanes)
        {
            Lanes a, b;
            std::memcpy (&a, w + i, sizeof (Lanes));
            std::memcpy (&b, w + i - lag, sizeof (Lanes));
            sum += a * b;
        }
        float acc = ((sum[0] + sum[4]) + (sum[1] + sum[5])) + ((sum[2] + sum[6]) + (sum[3] + sum[7]));
        for (; i < length; ++i)
            acc += w[i] * w[i - lag];
        r[lag] += acc;
    }
}

ArClickRepair::ArClickRepair (double fs, int channelCount, float sensitivityValue)
    : sampleRate (fs),
      numChannels (channelCount),
      sensitivity (std::clamp (sensitivityValue, 0.0f, 1.0f)),
      order (std::max (lowestOrder, static_cast<int> (std::lround (fs * orderPerHz)))),
      frameLength (samplesOf (modelFrameSeconds, fs)),
      blockLength (samplesOf (scaleBlockSeconds, fs)),
      bridge (samplesOf (bridgeSeconds, fs)),
      pad (samplesOf (padSeconds, fs)),
      longestInterpolated (samplesOf (longestInterpolatedSeconds, fs)),
      longestRepaired (samplesOf (longestRepairedSeconds, fs)),
      context (std::max (samplesOf (contextSeconds, fs), contextPerOrder * order)),
      fallbackReach (samplesOf (fallbackReachSeconds, fs)),
      fallbackWarmUp (samplesOf (fallbackWarmUpSeconds, fs)),
      shortestPeriod (samplesOf (shortestPeriodSeconds, fs)),
      longestPeriod (samplesOf (longestPeriodSeconds, fs)),
      periodicReach (samplesOf (periodicContextSeconds, fs)),
      ringWindow (samplesOf (ringWindowSeconds, fs)),
      mergeGap (samplesOf (mergeSeconds, fs)),
      levelWindow (samplesOf (levelWindowSeconds, fs)),
      shortestRisky (samplesOf (shortestRiskySeconds, fs)),
      rightContext (std::max ({ context, fallbackReach + Declicker::latencyFor (fs),
                                longestPeriod + periodicReach + longestRepaired,
                                2 * longestInterpolated + levelWindow + ringWindow,
                                longestInterpolated + order + context + longestPeriod })),
      history (std::max (fallbackWarmUp + fallbackReach, longestPeriod + periodicReach) + context + frameLength
               + blockLength * (scaleBlocksEachSide + 1)),
      highFrequencyShare (4.0 * std::pow (std::sin (std::min (0.5, lowestRemovedHz / fs) * pi), 2)),
      seedThreshold (seedAtNoSensitivity - seedSensitivityRange * sensitivity),
      growThreshold (std::min (growThresholdValue, seedThreshold)),
      channels (static_cast<size_t> (channelCount)),
      base (-history)
{
    for (auto& c : channels)
        for (auto* v : { &c.input, &c.output, &c.forward, &c.backward, &c.score, &c.impulsive })
            v->assign (static_cast<size_t> (history), 0.0f);
}

ArClickRepair::~ArClickRepair() = default;

void ArClickRepair::push (const float* const* in, int numSamples)
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& c = channels[static_cast<size_t> (ch)];
        c.input.insert (c.input.end(), in[ch], in[ch] + numSamples);
        c.output.insert (c.output.end(), in[ch], in[ch] + numSamples);
        for (auto* v : { &c.forward, &c.backward, &c.score, &c.impulsive })
            v->resize (c.input.size(), 0.0f);
    }
    received += numSamples;
    available = received;
    advance();
}

void ArClickRepair::finish()
{
    if (ended)
        return;
    ended = true;

    // Zeros after the end let every stage run past the last sample; the scores near the
    // end are not used (see scaleBlock) and the zeros are never output.
    const long long tail = 2LL * frameLength + order + (scaleBlocksEachSide + 2LL) * blockLength + bridge + pad
                           + longestRepaired + fallbackReach + rightContext;
    for (auto& c : channels)
        for (auto* v : { &c.input, &c.output, &c.forward, &c.backward, &c.score, &c.impulsive })
            v->resize (v->size() + static_cast<size_t> (tail), 0.0f);
    available = received + tail;
    advance();
    finalised = received;
}

void ArClickRepair::advance()
{
    // Errors of frame k need the window up to (k + 1.5) frames and, backwards, `order`
    // samples past the frame.
    for (;;)
    {
        const long long k = modelled / frameLength;
        const long long end = (k + 1) * frameLength;
        if (end + std::max<long long> (frameLength / 2, order) > available)
            break;
        modelFrame (k);
        modelled = end;
    }

    for (;;)
    {
        const long long j = scaled / blockLength;
        if ((j + 1 + scaleBlocksEachSide) * blockLength > modelled)
            break;
        scaleBlock (j);
        scaled = (j + 1) * blockLength;
    }

    scan (scaled);

    // Closed runs are repaired once their right-hand context has arrived, in order.
    auto waiting = pending.begin();
    for (; waiting != pending.end() && waiting->last + 1 + rightContext <= available
           && waiting->last + longestPeriod < scanned;
         ++waiting)
        repair (*waiting);
    pending.erase (pending.begin(), waiting);

    // Output is final up to the first sample any repair still to come may write.
    long long limit = std::min (received, scanned - pad - fallbackReach);
    for (const auto& c : channels)
        if (c.runFirst >= 0)
            limit = std::min (limit, c.runFirst - pad - fallbackReach);
    for (const auto& span : pending)
        limit = std::min (limit, span.first - fallbackReach);
    finalised = std::max (finalised, limit);

    compact();
}

void ArClickRepair::modelFrame (long long frame)
{
    const long long start = frame * frameLength;
    const int windowLength = 2 * frameLength;
    std::vector<double> r (static_cast<size_t> (order + 1)), c (static_cast<size_t> (order + 1)),
        previous (static_cast<size_t> (order + 1));
    std::vector<float> coefficients (static_cast<size_t> (order + 1));

    for (auto& ch : channels)
    {
        std::fill (r.begin(), r.end(), 0.0);
        frameAutocorrelation.add (&at (ch.input, start - frameLength / 2), windowLength, order, r.data());
        levinson (r.data(), order, c.data(), previous.data());
        std::transform (c.begin(), c.end(), coefficients.begin(), [] (double v) { return static_cast<float> (v); });

        const float* x = &at (ch.input, start);
        float* forward = &at (ch.forward, start);
        float* backward = &at (ch.backward, start);
        std::fill (forward, forward + frameLength, 0.0f);
        std::fill (backward, backward + frameLength, 0.0f);
        for (int k = 0; k <= order; ++k)
        {
            const float ck = coefficients[static_cast<size_t> (k)];
            const float* past = x - k;
            const float* future = x + k;
            for (int n = 0; n < frameLength; ++n)
            {
                forward[n] += ck * past[n];
                backward[n] += ck * future[n];
            }
        }
        for (int n = 0; n < frameLength; ++n)
        {
            forward[n] = std::abs (forward[n]);
            backward[n] = std::abs (backward[n]);
        }
    }
}

void ArClickRepair::scaleBlock (long long block)
{
    // Only real samples count: before the start and after the end are zeros.
    const long long end = ended ? received : available;
    const long long from = std::max (0LL, (block - scaleBlocksEachSide) * blockLength);
    const long long to = std::min (end, (block + 1 + scaleBlocksEachSide) * blockLength);
    const long long first = block * blockLength, last = first + blockLength;
    for (auto& ch : channels)
    {
        float scale[2];
        const std::vector<float>* errors[2] = { &ch.forward, &ch.backward };
        for (int e = 0; e < 2; ++e)
            scale[e] = to > from ? medianMagnitude (&at (*errors[e], from), static_cast<int> (to - from), medianBin) : lowestScale;
        // The first and last `order` samples of the input are predicted from zeros on one
        // side: they are never suspect. A ringing that starts sharply is predicted well
        // from its own samples: the backward error stands out just before its first
        // sample, the forward error at it. Where the sample before is no suspect itself,
        // the score is the larger of the two pairings.
        for (long long i = first; i < last; ++i)
        {
            const bool judged = i >= order && i < end - order;
            const float forward = at (ch.forward, i) / scale[0];
            const float impulsive = judged ? std::min (forward, at (ch.backward, i) / scale[1]) : 0.0f;
            const float ringingOnset = judged && at (ch.impulsive, i - 1) <= growThreshold ? std::min (forward, at (ch.backward, i - 1) / scale[1]) : 0.0f;
            at (ch.impulsive, i) = impulsive;
            at (ch.score, i) = std::max (impulsive, ringingOnset);
        }
    }
}

void ArClickRepair::scan (long long upTo)
{
    if (sensitivity <= 0.0f)
    {
        scanned = upTo;
        return;
    }

    for (size_t k = 0; k < channels.size(); ++k)
    {
        auto& c = channels[k];
        for (long long n = scanned; n < upTo; ++n)
        {
            const float s = at (c.score, n);
            if (c.runFirst >= 0 && n - c.runLast > bridge)
                closeRun (static_cast<int> (k));
            if (s <= growThreshold)
                continue;
            if (c.runFirst < 0)
            {
                c.runFirst = n;
                c.seeded = false;
                c.tooLong = false;
            }
            c.runLast = n;
            c.seeded = c.seeded || s > seedThreshold;
            // A run that goes on and on is no click: it is dropped when it closes, and
            // meanwhile holds back no output.
            if (n - c.runFirst >= longestRepaired)
            {
                c.tooLong = true;
                c.runFirst = n - longestRepaired;
            }
        }
    }
    scanned = upTo;
}

void ArClickRepair::closeRun (int channel)
{
    auto& c = channels[static_cast<size_t> (channel)];
    if (c.seeded && ! c.tooLong)
    {
        // Pieces of one click (a burst whose errors dip for a moment, a ringing pair) are
        // repaired as one: a rebuild must not lean on the rest of the click.
        const Span span { std::max (0LL, c.runFirst - pad), c.runLast + pad, channel };
        const auto previous = std::find_if (pending.rbegin(), pending.rend(), [&] (const Span& s) { return s.channel == channel; });
        if (previous != pending.rend() && span.first - previous->last <= mergeGap
            && span.last - previous->first < longestInterpolated)
            previous->last = span.last;
        else
            pending.push_back (span);
    }
    c.runFirst = c.runLast = -1;
}

bool ArClickRepair::periodic (const Span& span) const
{
    // Glottal pulses come with pulses of about their own strength one period before and
    // one period after; a click in voiced speech stands far above the pulses around it.
    const auto& score = channels[static_cast<size_t> (span.channel)].score;
    const auto peak = [&] (long long from, long long to) {
        float p = 0.0f;
        for (long long i = std::max (0LL, from); i <= to; ++i)
            p = std::max (p, at (score, i));
        return p;
    };
    const float own = peak (span.first, span.last);
    if (std::min (peak (span.first - longestPeriod, span.first - shortestPeriod),
                  peak (span.last + shortestPeriod, span.last + longestPeriod))
        < repeatedSpike * own)
        return false;
    return repeats (span);
}

double ArClickRepair::rmsOf (const Span& span, long long from, long long to) const
{
    const auto& x = channels[static_cast<size_t> (span.channel)].input;
    double sum = 0.0;
    for (long long i = from; i < to; ++i)
        sum += static_cast<double> (at (x, i)) * at (x, i);
    return std::sqrt (sum / static_cast<double> (std::max (1LL, to - from)));
}

ArClickRepair::Levels ArClickRepair::levelsAround (const Span& span) const
{
    return { rmsOf (span, span.first - 2 * ringWindow - levelWindow, span.first - 2 * ringWindow),
             rmsOf (span, span.last + longestInterpolated, span.last + longestInterpolated + levelWindow) };
}

bool ArClickRepair::foundByRingingOnsetOnly (const Span& span) const
{
    const auto& impulsive = channels[static_cast<size_t> (span.channel)].impulsive;
    for (long long i = span.first; i <= span.last; ++i)
        if (at (impulsive, i) > seedThreshold)
            return false;
    return true;
}

bool ArClickRepair::standsOut (const Span& span) const
{
    // The onset of a sound from a quieter one looks like the onset of a ringing to the
    // prediction errors, and so does many a pulse of a rough voice; a ringing click stands
    // out of the audio on both sides.
    const auto& x = channels[static_cast<size_t> (span.channel)].input;
    float peak = 0.0f;
    for (long long i = span.first; i <= span.last; ++i)
        peak = std::max (peak, std::abs (at (x, i)));
    const auto levels = levelsAround (span);
    return levels.after <= transition * levels.before && peak >= ringingOnsetCrest * levels.louder();
}

ArClickRepair::Span ArClickRepair::withRinging (Span span) const
{
    // A ringing click is found by its sharp onset only: the span grows while the signal
    // after it stays louder than twice the level on either side of the click.
    const double level = levelsAround (span).louder();
    while (span.last - span.first + 1 < longestInterpolated
           && rmsOf (span, span.last + 1, span.last + 1 + ringWindow) > ringFactor * level)
        ++span.last;
    return span;
}

bool ArClickRepair::repeats (const Span& span) const
{
    const auto& x = channels[static_cast<size_t> (span.channel)].input;
    const long long from = span.first - periodicReach, to = span.last + periodicReach;
    const int length = static_cast<int> (to - from + 1);
    const float* here = &at (x, from);
    double own = 0.0;
    for (int i = 0; i < length; ++i)
        own += static_cast<double> (here[i]) * here[i];

    for (const int direction : { -1, 1 })
    {
        const float* there = here + direction * shortestPeriod;
        double cross = 0.0, energy = 0.0;
        for (int i = 0; i < length; ++i)
        {
            cross += static_cast<double> (here[i]) * there[i];
            energy += static_cast<double> (there[i]) * there[i];
        }
        for (int period = shortestPeriod;; ++period)
        {
            if (cross > 0.0 && cross * cross >= periodicCorrelation * periodicCorrelation * own * energy)
                return true;
            if (period == longestPeriod)
                break;
            // Slides the compared window one sample further away.
            there += direction;
            cross = 0.0;
            for (int i = 0; i < length; ++i)
                cross += static_cast<double> (here[i]) * there[i];
            const float leaving = direction < 0 ? there[length] : there[-1];
            const float entering = direction < 0 ? there[0] : there[length - 1];
            energy += static_cast<double> (entering) * entering - static_cast<double> (leaving) * leaving;
        }
    }
    return false;
}

void ArClickRepair::repair (Span span)
{
    if (span.first >= received || periodic (span) || (foundByRingingOnsetOnly (span) && ! standsOut (span)))
        return;
    span = withRinging (span);
    if (span.last - span.first < longestInterpolated && interpolate (span))
        repaired.push_back ({ span, { span.first, span.last, true } });
    else if (const Repair changed = bandLimitedRepair (span); changed.first >= 0)
        repaired.push_back ({ span, changed });
}

bool ArClickRepair::interpolate (Span& span)
{
    auto& ch = channels[static_cast<size_t> (span.channel)];
    const int q = order;
    if (span.first - context < base)
        return false;

    // Only a stretch that the click dominates is rebuilt whole: where it is hardly louder
    // than the audio around it, a rebuild would lose more speech than click.
    // That risk is real where the level changes across the click (the onset or end of a
    // sound) and the stretch is not very short; in a steady passage the model carries the
    // audio through.
    {
        const int m = static_cast<int> (span.last - span.first + 1);
        const auto levels = levelsAround (span);
        const double spanLevel = rmsOf (span, span.first, span.last + 1);
        if (m > shortestRisky && levels.louder() > transition * levels.quieter() && spanLevel * spanLevel < dominance * levels.louder() * levels.louder())
            return false;
    }

    // The model of the audio before the click (as already repaired) predicts what follows
    // a good rebuild about as well as it predicts the audio before the click, or the audio
    // beyond the longest rebuild, whichever it predicts worse. Where it predicts the
    // samples right after the rebuilt stretch much worse, the click rings on past its sharp
    // part: the stretch grows over that tail.
    std::vector<double> r (static_cast<size_t> (q + 1), 0.0), c (static_cast<size_t> (q + 1)), previous (c.size()), leftModel (c.size());
    contextAutocorrelation.add (&at (ch.output, span.first - context), context, q, r.data());
    levinson (r.data(), q, leftModel.data(), previous.data());
    std::vector<double> v;
    const long long beyond = span.first + longestInterpolated + q;
    const double usualError = std::max (predictionErrorPower (span, leftModel, v, span.first - context + q, span.first),
                                        predictionErrorPower (span, leftModel, v, beyond, beyond + levelWindow));
    const auto pitch = pitchAround (span, leftModel);
    std::vector<double> model;
    for (;;)
    {
        // The rebuild's model: from the context either side (the left side as already repaired).
        std::fill (r.begin(), r.end(), 0.0);
        contextAutocorrelation.add (&at (ch.output, span.first - context), context, q, r.data());
        contextAutocorrelation.add (&at (ch.output, span.last + 1), cleanContextAfter (span), q, r.data());
        levinson (r.data(), q, c.data(), previous.data());
        model = withPitch (c, pitch);
        if (! solve (span, model, v))
            return false;
        if (span.last - span.first + 1 + ringWindow > longestInterpolated
            || predictionErrorPower (span, leftModel, v, span.last + 1, span.last + 1 + ringWindow) <= ringingError * usualError)
            break;
        span.last += ringWindow;
    }
    const int m = static_cast<int> (v.size());

    // What the rebuild takes away must stand clear of the error the rebuild itself is
    // expected to make: the model's prediction error power before the click times the
    // error gain of the least-squares solution. Otherwise the click cannot be told from
    // that error, and the rebuild is as likely to make the stretch worse as better.
    double removed = 0.0;
    for (int i = 0; i < m; ++i)
    {
        const double d = at (ch.output, span.first + i) - v[static_cast<size_t> (i)];
        removed += d * d;
    }
    if (removed < clickSignificance * predictionErrorPower (span, model, v, span.first - context, span.first)
                      * errorGain (m, static_cast<int> (model.size()) - 1))
        return false;

    // A rebuild that does not lower the energy of the damaged stretch, or that peaks above
    // the audio on either side, is no repair. The audio is taken over the longest pitch
    // period, so that in voiced speech it holds a peak of the waveform.
    double peak = 0.0;
    for (long long i = span.first - longestPeriod; i < span.first; ++i)
        peak = std::max (peak, static_cast<double> (std::abs (at (ch.output, i))));
    for (long long i = span.last + 1; i <= span.last + longestPeriod; ++i)
        peak = std::max (peak, static_cast<double> (std::abs (at (ch.output, i))));
    for (const double value : v)
        if (std::abs (value) > peak)
            return false;
    double energyBefore = 0.0, energyAfter = 0.0;
    for (int i = 0; i < m; ++i)
    {
        const double y = at (ch.output, span.first + i);
        energyBefore += y * y;
        energyAfter += v[static_cast<size_t> (i)] * v[static_cast<size_t> (i)];
    }
    if (! (energyAfter < energyBefore) || ! removesHighFrequencies (span, v))
        return false;

    for (int i = 0; i < m; ++i)
        at (ch.output, span.first + i) = static_cast<float> (v[static_cast<size_t> (i)]);
    return true;
}

ArClickRepair::Pitch ArClickRepair::pitchAround (const Span& span, const std::vector<double>& model) const
{
    // The short-term prediction error of the audio before the click, and of the audio
    // beyond the longest rebuild, each compared with itself one period away.
    const auto& x = channels[static_cast<size_t> (span.channel)].output;
    const int q = static_cast<int> (model.size()) - 1;
    const auto residual = [&] (long long from, int length) {
        std::vector<double> e (static_cast<size_t> (length));
        for (int i = 0; i < length; ++i)
        {
            double sum = 0.0;
            for (int k = 0; k <= q; ++k)
                sum += model[static_cast<size_t> (k)] * at (x, from + i - k);
            e[static_cast<size_t> (i)] = sum;
        }
        return e;
    };
    const int reach = context + longestPeriod;
    const auto left = residual (span.first - reach, reach);
    const auto right = residual (span.first + longestInterpolated + q, reach);
    double own = 0.0;
    for (int i = 0; i < context; ++i)
        own += left[static_cast<size_t> (reach - 1 - i)] * left[static_cast<size_t> (reach - 1 - i)]
               + right[static_cast<size_t> (i)] * right[static_cast<size_t> (i)];

    Pitch best;
    double bestCorrelation = voicedCorrelation;
    for (int period = shortestPeriod; period <= longestPeriod; ++period)
    {
        double cross = 0.0, energy = 0.0;
        for (int i = 0; i < context; ++i)
        {
            const double l = left[static_cast<size_t> (reach - 1 - i)], lp = left[static_cast<size_t> (reach - 1 - i - period)];
            const double r = right[static_cast<size_t> (i)], rp = right[static_cast<size_t> (i + period)];
            cross += l * lp + r * rp;
            energy += lp * lp + rp * rp;
        }
        if (cross > 0.0 && cross > bestCorrelation * std::sqrt (own * energy))
        {
            bestCorrelation = cross / std::sqrt (own * energy);
            best = { period, std::min (1.0, cross / energy) };
        }
    }
    return best;
}

std::vector<double> ArClickRepair::withPitch (const std::vector<double>& model, const Pitch& pitch)
{
    // (1 - gain z^-period) after the short-term model.
    if (pitch.period == 0)
        return model;
    std::vector<double> combined (model.size() + static_cast<size_t> (pitch.period), 0.0);
    for (size_t k = 0; k < model.size(); ++k)
    {
        combined[k] += model[k];
        combined[k + static_cast<size_t> (pitch.period)] -= pitch.gain * model[k];
    }
    return combined;
}

bool ArClickRepair::solve (const Span& span, const std::vector<double>& c, std::vector<double>& v)
{
    // Least squares: the missing samples v minimise the sum of squared prediction errors
    // e[n] = sum_k c[k] y[n - k] over n = first .. last + q. With u[n] the part of e[n]
    // from known samples, the normal equations are M v = b with the banded Toeplitz
    // M[i][j] = sum_k c[k] c[k + |i - j|] and b[i] = -sum_k c[k] u[first + i + k].
    const auto& ch = channels[static_cast<size_t> (span.channel)];
    const int m = static_cast<int> (span.last - span.first + 1);
    const int q = static_cast<int> (c.size()) - 1;
    std::vector<double> rc (static_cast<size_t> (q + 1), 0.0);
    for (int lag = 0; lag <= q; ++lag)
        for (int k = 0; k + lag <= q; ++k)
            rc[static_cast<size_t> (lag)] += c[static_cast<size_t> (k)] * c[static_cast<size_t> (k + lag)];

    std::vector<double> u (static_cast<size_t> (m + q), 0.0);
    for (int t = 0; t < m + q; ++t)
    {
        const long long n = span.first + t;
        double acc = 0.0;
        for (int k = 0; k <= q; ++k)
            if (n - k < span.first || n - k > span.last)
                acc += c[static_cast<size_t> (k)] * at (ch.output, n - k);
        u[static_cast<size_t> (t)] = acc;
    }
    v.assign (static_cast<size_t> (m), 0.0);
    for (int i = 0; i < m; ++i)
    {
        double acc = 0.0;
        for (int k = 0; k <= q; ++k)
            acc += c[static_cast<size_t> (k)] * u[static_cast<size_t> (i + k)];
        v[static_cast<size_t> (i)] = -acc;
    }

    // Banded Cholesky factor L (M = L L^T), then the two triangular solves in place.
    auto& l = scratch;
    l.assign (static_cast<size_t> (m) * static_cast<size_t> (m), 0.0);
    const auto L = [&] (int i, int j) -> double& { return l[static_cast<size_t> (i) * static_cast<size_t> (m) + static_cast<size_t> (j)]; };
    for (int i = 0; i < m; ++i)
    {
        for (int j = std::max (0, i - q); j <= i; ++j)
        {
            double sum = rc[static_cast<size_t> (i - j)];
            for (int k = std::max (0, i - q); k < j; ++k)
                sum -= L (i, k) * L (j, k);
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
    for (int i = 0; i < m; ++i)
    {
        double sum = v[static_cast<size_t> (i)];
        for (int k = std::max (0, i - q); k < i; ++k)
            sum -= L (i, k) * v[static_cast<size_t> (k)];
        v[static_cast<size_t> (i)] = sum / L (i, i);
    }
    for (int i = m - 1; i >= 0; --i)
    {
        double sum = v[static_cast<size_t> (i)];
        for (int k = i + 1; k <= std::min (m - 1, i + q); ++k)
            sum -= L (k, i) * v[static_cast<size_t> (k)];
        v[static_cast<size_t> (i)] = sum / L (i, i);
    }
    return true;
}

double ArClickRepair::errorGain (int m, int bandwidth)
{
    // The trace of M^-1: the sum of the squares of L^-1 (left in `scratch` by solve),
    // column by column.
    const auto L = [&] (int i, int j) { return scratch[static_cast<size_t> (i) * static_cast<size_t> (m) + static_cast<size_t> (j)]; };
    std::vector<double> column (static_cast<size_t> (m));
    double gain = 0.0;
    for (int j = 0; j < m; ++j)
        for (int i = j; i < m; ++i)
        {
            double sum = i == j ? 1.0 : 0.0;
            for (int k = std::max (j, i - bandwidth); k < i; ++k)
                sum -= L (i, k) * column[static_cast<size_t> (k)];
            column[static_cast<size_t> (i)] = sum / L (i, i);
            gain += column[static_cast<size_t> (i)] * column[static_cast<size_t> (i)];
        }
    return gain;
}

double ArClickRepair::predictionErrorPower (const Span& span, const std::vector<double>& model, const std::vector<double>& rebuilt,
                                            long long from, long long to) const
{
    // Samples inside the span are taken from the rebuild.
    const auto& x = channels[static_cast<size_t> (span.channel)].output;
    const int q = static_cast<int> (model.size()) - 1;
    double sum = 0.0;
    for (long long n = from; n < to; ++n)
    {
        double e = 0.0;
        for (int k = 0; k <= q; ++k)
        {
            const long long i = n - k;
            e += model[static_cast<size_t> (k)]
                 * (i >= span.first && i <= span.last ? rebuilt[static_cast<size_t> (i - span.first)] : static_cast<double> (at (x, i)));
        }
        sum += e * e;
    }
    return sum / static_cast<double> (std::max (1LL, to - from));
}

int ArClickRepair::cleanContextAfter (const Span& span) const
{
    // A click close behind this one (the second of a pair, the next tick of a crackle) is
    // not repaired yet: the model is fitted on the samples before it, down to the shortest
    // context that still carries the model.
    const auto& score = channels[static_cast<size_t> (span.channel)].score;
    int length = 0;
    while (length < context && at (score, span.last + 1 + length) <= growThreshold)
        ++length;
    return std::max (length, contextPerOrder * order);
}

bool ArClickRepair::removesHighFrequencies (const Span& span, const std::vector<double>& rebuilt) const
{
    // The removed waveform is zero outside the span, so its first difference includes the
    // steps into and out of it.
    const auto& x = channels[static_cast<size_t> (span.channel)].output;
    double energy = 0.0, differenceEnergy = 0.0, previous = 0.0;
    for (size_t i = 0; i <= rebuilt.size(); ++i)
    {
        const double removed = i < rebuilt.size() ? at (x, span.first + static_cast<long long> (i)) - rebuilt[i] : 0.0;
        energy += removed * removed;
        differenceEnergy += (removed - previous) * (removed - previous);
        previous = removed;
    }
    return differenceEnergy >= energy * highFrequencyShare;
}

ArClickRepair::Repair ArClickRepair::bandLimitedRepair (const Span& span)
{
    auto& ch = channels[static_cast<size_t> (span.channel)];
    if (fallback == nullptr)
        fallback = std::make_unique<Declicker>();
    fallback->prepare (sampleRate);
    fallback->sensitivity = sensitivity;

    const long long keepFrom = span.first - fallbackReach, keepTo = span.last + fallbackReach;
    const long long start = std::max (base, keepFrom - fallbackWarmUp);
    // The engine plays each sample its latency at this rate later.
    const int latency = fallback->latency();
    const long long end = keepTo + 1 + latency;
    Repair changed;
    for (long long n = start; n < end; ++n)
    {
        const float x = at (ch.input, n);
        float out = 0.0f, dry = 0.0f;
        fallback->process (&x, &out, &dry, 1);
        const long long i = n - latency;
        if (i >= keepFrom && i <= keepTo && i < received && out != dry && at (ch.output, i) == at (ch.input, i))
        {
            at (ch.output, i) = out;
            changed.first = changed.first < 0 ? i : changed.first;
            changed.last = i;
        }
    }
    return changed;
}

void ArClickRepair::compact()
{
    const long long keepFrom = delivered - history;
    if (keepFrom - base < compactStep)
        return;
    const auto drop = static_cast<long> (keepFrom - base);
    for (auto& c : channels)
        for (auto* v : { &c.input, &c.output, &c.forward, &c.backward, &c.score, &c.impulsive })
            v->erase (v->begin(), v->begin() + drop);
    base = keepFrom;
}

void ArClickRepair::read (float* const* repairedOut, float* const* original, int numSamples)
{
    const int n = static_cast<int> (std::min<long long> (numSamples, ready()));
    for (int k = 0; k < numChannels; ++k)
    {
        const auto& c = channels[static_cast<size_t> (k)];
        std::copy_n (&at (c.output, delivered), n, repairedOut[k]);
        if (original != nullptr)
            std::copy_n (&at (c.input, delivered), n, original[k]);
    }
    delivered += n;
    compact();
}

std::vector<ArClickRepair::Click> ArClickRepair::clicks() const
{
    auto done = repaired;
    std::sort (done.begin(), done.end(), [] (const Repaired& a, const Repaired& b) { return a.span.first < b.span.first; });
    std::vector<Click> result;
    long long reach = -1;
    for (const auto& [s, changed] : done)
    {
        if (s.first > reach)
            result.push_back ({ s.first, changed });
        else
        {
            Repair& click = result.back().repair;
            click.first = std::min (click.first, changed.first);
            click.last = std::max (click.last, changed.last);
            click.rebuilt = click.rebuilt && changed.rebuilt;
        }
        reach = std::max (reach, s.last);
    }
    return result;
}

std::vector<long long> ArClickRepair::clickOnsets() const
{
    std::vector<long long> onsets;
    for (const auto& click : clicks())
        onsets.push_back (click.onset);
    return onsets;
}

std::vector<ArClickRepair::Repair> ArClickRepair::repairs() const
{
    std::vector<Repair> result;
    for (const auto& click : clicks())
        result.push_back (click.repair);
    return result;
}

} // namespace tamsel
