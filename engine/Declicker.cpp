#include "engine/Declicker.h"

#include "dsp/BlackmanWindow.h"
#include "dsp/VectorLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace tamsel
{

namespace
{
constexpr int analysedFilters = Declicker::numAnalysed;

using dsp::laneCount;
using dsp::Lanes;
using dsp::pi;
using dsp::positionCount;
using dsp::Positions;

// ---------------------------------------------------------------------------------------
// Band split

// The analysed filters' low-pass values at one position n, for filters with T = 2 pairs + 1
// taps, the taps paired by symmetry: older[j] = x[n - (T - 2) + j] and newer[j] =
// x[n - 1 - j] for j < pairs are taps T - 2 - j and 1 + j, which share folded[b][j] (for
// j = pairs - 1 both are the centre tap, whose coefficient is stored halved). The outer taps 0 and T - 1 come
// in as the scalar sum x[n] + x[n - (T - 1)] times outer[b], so no vector load reads the
// sample stored in this very call. The pairs (a multiple of 16) run in eight-float lanes
// with two partial sums per filter to keep the adders busy; wider vector units are chosen
// at run time where the platform supports it.

template <int pairs>
inline __attribute__ ((always_inline)) void lowpassPairs (const float* older, const float* newer, float outerPair,
                                                          const float* const folded[analysedFilters],
                                                          const float outer[analysedFilters], float* result) noexcept
{
    constexpr size_t laneBytes = sizeof (Lanes);
    Lanes even[analysedFilters] = {}, odd[analysedFilters] = {};
    for (int j = 0; j < pairs; j += 2 * laneCount)
    {
        Lanes a0, a1, b0, b1;
        std::memcpy (&a0, older + j, laneBytes);
        std::memcpy (&a1, older + j + laneCount, laneBytes);
        std::memcpy (&b0, newer + j, laneBytes);
        std::memcpy (&b1, newer + j + laneCount, laneBytes);
        const Lanes x0 = a0 + b0, x1 = a1 + b1;
        for (int b = 0; b < analysedFilters; ++b)
        {
            Lanes c0, c1;
            std::memcpy (&c0, folded[b] + j, laneBytes);
            std::memcpy (&c1, folded[b] + j + laneCount, laneBytes);
            even[b] += c0 * x0;
            odd[b] += c1 * x1;
        }
    }
    for (int b = 0; b < analysedFilters; ++b)
    {
        const Lanes v = even[b] + odd[b];
        result[b] = ((v[0] + v[4]) + (v[1] + v[5])) + ((v[2] + v[6]) + (v[3] + v[7]))
                    + outer[b] * outerPair;
    }
}

// Calls f (std::integral_constant<int, P> {}) with P = pairs. The pair count is 64 per
// started 48 kHz of rate; each count gets its own fixed-length loops, which the compiler
// unrolls as it did for the single 48 kHz filter length.
template <typename F>
inline __attribute__ ((always_inline)) void withPairCount (int pairs, F&& f) noexcept
{
    switch (pairs)
    {
        case 64:
            f (std::integral_constant<int, 64> {});
            break;
        case 128:
            f (std::integral_constant<int, 128> {});
            break;
        case 192:
            f (std::integral_constant<int, 192> {});
            break;
        case 256:
            f (std::integral_constant<int, 256> {});
            break;
        case 320:
            f (std::integral_constant<int, 320> {});
            break;
        case 384:
            f (std::integral_constant<int, 384> {});
            break;
        case 448:
            f (std::integral_constant<int, 448> {});
            break;
        default:
            f (std::integral_constant<int, 512> {});
            break;
    }
}

DSP_VECTOR_CLONES ("arch=x86-64-v3", "default")
void lowpassDot (const float* older, const float* newer, float outerPair, int pairs,
                 const float* const folded[analysedFilters], const float outer[analysedFilters], float* result) noexcept
{
    withPairCount (
        pairs, [&](auto count) __attribute__ ((always_inline)) { lowpassPairs<count> (older, newer, outerPair, folded, outer, result); });
}

// The same low-pass values at count consecutive positions, for `filters` filters, with the
// lanes running across positions instead of across taps: each coefficient is one broadcast
// multiply-add over contiguous input, and no sum ends horizontally. Every value is still
// added up in exactly lowpassDot's order (its even and odd partial sums per lane, then the
// same tree), so both give the same bits. x holds the input from T - 1 samples before the
// first position on; position k reads x[k .. k + T - 1]. Sixteen positions are one group,
// and each pass computes `groups` groups, so up to 16 groups - 1 positions past count are
// written (from whatever x holds there).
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
    withPairCount (pairs, [&](auto pairCount) __attribute__ ((always_inline)) {
        if (filters == 1)
            lowpassPositions<1, pairCount, groups> (x, count, folded, outer, result);
        else
            lowpassPositions<analysedFilters, pairCount, groups> (x, count, folded, outer, result);
    });
}

// A 512-bit vector unit holds four groups' partial sums in its 32 registers, so each pass
// reads every coefficient once for four groups instead of once per group: the loads, not
// the multiply-adds, bound the one-group pass there. Narrower units run one group per
// pass; four would not fit their registers.
constexpr int wideGroups = 4;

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

// The low-pass values of 1 or analysedFilters filters over a run of positions (the analysed
// pair over a block; the band above 4500 Hz only where a repair reads it).
void lowpassOverRun (const float* x, int count, int pairs, int filters, const float* const* folded, const float* outer,
                     float* const* result) noexcept
{
    if (dsp::hasWideVectorUnit())
        lowpassWide (x, count, pairs, filters, folded, outer, result);
    else
        lowpassNarrow (x, count, pairs, filters, folded, outer, result);
}

// ---------------------------------------------------------------------------------------
// Frame energies

constexpr float historyStartDb = -120.0f;
constexpr float energyFloor = 1e-14f; // an all-zero frame reads -140 dB
constexpr float silentFrameDb = -140.0f;
constexpr float unmeasuredFrameDb = -200.0f; // below any measured frame

// A frame's mean square in dB. A non-finite energy (non-finite or absurdly large input)
// is stored as a finite mark below any measured value: it keeps the medians' selection
// well ordered, is never hot, and the detectors reject every event near it.
float frameDb (double sum, int hop) noexcept
{
    const float db = 10.0f * std::log10 (static_cast<float> (sum / hop) + energyFloor);
    return std::isfinite (db) ? db : unmeasuredFrameDb;
}

// ---------------------------------------------------------------------------------------
// Detection

constexpr int lagFrames = 8; // the judged frame lies this far behind the newest
constexpr long long firstJudgedFrame = 22;
constexpr long long quietFramesToJudge = 3;
constexpr long long longestEvent = 6;       // frames accepted anywhere
constexpr long long longestQuietEvent = 24; // frames accepted in a quiet passage
constexpr float quietPassageDb = -48.0f;
constexpr float peakStartDb = -200.0f;

// Pre window first-12..first-3 and post window last+3..last+8.
constexpr int preFrom = 12, preTo = 3, postFrom = 3, postTo = 8;
constexpr int maxWindowCount = preFrom - preTo + 1;
// A judgement reads band values from the crest's background window, which begins about
// 14.8 frames before the event, to the end of the post window.
constexpr int readFrom = 15;

// Median by selection: the element at index count / 2 in ascending order. For the few
// values of a frame window, counting each value's rank (a branch-free inner loop) is
// several times quicker than partitioning. The values are finite (see frameDb).
float medianOf (const float* values, int count) noexcept
{
    const int k = count / 2;
    for (int i = 0; i < count; ++i)
    {
        int below = 0, equal = 0;
        for (int j = 0; j < count; ++j)
        {
            below += values[j] < values[i] ? 1 : 0;
            equal += values[j] == values[i] ? 1 : 0;
        }
        if (below <= k && k < below + equal)
            return values[i];
    }
    return values[k];
}

// Median over the frames from..to, both included (at most maxWindowCount frames).
float windowMedian (const float* history, int mask, long long from, long long to) noexcept
{
    float values[maxWindowCount];
    int count = 0;
    for (long long k = from; k <= to; ++k)
        values[count++] = history[k & mask];
    return medianOf (values, count);
}

// True when every frame that judging the event first..last reads was measured.
bool measuredAround (const float* history, int mask, long long first, long long last) noexcept
{
    for (long long k = first - readFrom; k <= last + postTo; ++k)
        if (history[k & mask] < silentFrameDb)
            return false;
    return true;
}

float peakOver (const float* history, int mask, long long from, long long to, float start) noexcept
{
    float peak = start;
    for (long long k = from; k <= to; ++k)
        peak = std::max (peak, history[k & mask]);
    return peak;
}

// ---------------------------------------------------------------------------------------
// Repair

// Per repair band, in RepairBand order (4500 to 6000, above 6000, 2800 to 4500 Hz).
constexpr double softCeiling[3] = { 3.5, 2.0, 4.0 };  // crest <= 6.5
constexpr double sharpCeiling[3] = { 1.2, 1.2, 2.0 }; // crest >= 9.5
constexpr float softCrest = 6.5f, crestRange = 3.0f;
constexpr double lowestCeiling = 1e-6;
constexpr double backgroundFloor = 1e-9;
constexpr long long minSpan = 8;
constexpr float baseStrength = 0.6f, sensitivityStrength = 0.4f;

float sharpnessOf (float crest) noexcept
{
    return std::clamp ((crest - softCrest) / crestRange, 0.0f, 1.0f);
}

// out[k] = the largest of x[k - half .. k + half], the window clipped to 0 .. count - 1, for
// k = from .. count - 1; x must hold values from from - half (or 0) on. Where the window
// is whole, maxima over runs of doubling length (1, 2, 4, ...) are built in place in out,
// and the two runs of the longest such length that cover the window from either end are
// combined: a few operations per position instead of one per window sample, and exactly
// the same value.
void movingMaximum (const float* x, float* out, int from, int count, int half) noexcept
{
    const int window = 2 * half + 1;
    const auto clipped = [&] (int k) { return *std::max_element (x + std::max (0, k - half), x + std::min (k + half, count - 1) + 1); };
    const int wholeFrom = std::max (from, half), wholeTo = count - half; // whole windows: k < wholeTo
    if (wholeFrom < wholeTo)
    {
        const int first = wholeFrom - half;
        std::copy (x + first, x + count, out + first);
        int run = 1;
        for (; 2 * run <= window; run *= 2)
            for (int i = first; i + 2 * run <= count; ++i) // out[i] = max x[i .. i + 2 run - 1]
                out[i] = std::max (out[i], out[i + run]);
        // The window of k starts at i = k - half; combined in place at i, then moved to k.
        const int other = window - run; // the second run starts this far after the first
        for (int i = first; i < wholeTo - half; ++i)
            out[i] = std::max (out[i], out[i + other]);
        std::copy_backward (out + first, out + wholeTo - half, out + wholeTo);
    }
    // Clipped windows at either end, from x itself.
    for (int k = from; k < std::min (wholeFrom, count); ++k)
        out[k] = clipped (k);
    for (int k = std::max (from, wholeTo); k < count; ++k)
        out[k] = clipped (k);
}

// out[k] = the mean of x[k - half .. k + half], the window clipped to 0 .. count - 1, for
// k = from .. count - 1, its values added in order from the window's first. Where the
// window is whole, the sums are built one window offset at a time across all positions,
// a loop the compiler vectorises; each position's additions keep the same order.
void movingMean (const float* x, float* out, int from, int count, int half) noexcept
{
    const auto clipped = [&] (int k) {
        const int first = std::max (0, k - half), last = std::min (k + half, count - 1);
        float sum = 0.0f;
        for (int i = first; i <= last; ++i)
            sum += x[i];
        return sum / static_cast<float> (last - first + 1);
    };
    const int wholeFrom = std::max (from, half), wholeTo = count - half; // whole windows: k < wholeTo
    if (wholeFrom < wholeTo)
    {
        std::fill (out + wholeFrom, out + wholeTo, 0.0f);
        for (int offset = -half; offset <= half; ++offset)
            for (int k = wholeFrom; k < wholeTo; ++k)
                out[k] += x[k + offset];
        const float window = static_cast<float> (2 * half + 1);
        for (int k = wholeFrom; k < wholeTo; ++k)
            out[k] /= window;
    }
    for (int k = from; k < std::min (wholeFrom, count); ++k)
        out[k] = clipped (k);
    for (int k = std::max (from, wholeTo); k < count; ++k)
        out[k] = clipped (k);
}
} // namespace

// =======================================================================================
// Preparation

int Declicker::rateFactor (double sampleRate) noexcept
{
    if (! (sampleRate > baseRate)) // 48 kHz and below, and rates that are not numbers
        return 1;
    const double factor = std::ceil (sampleRate / baseRate);
    return factor < maxRateFactor ? static_cast<int> (factor) : maxRateFactor;
}

void Declicker::prepare (double newSampleRate) noexcept
{
    // No timing can be derived from a rate that is not a positive number: stay unprepared.
    if (! (newSampleRate > 0.0 && std::isfinite (newSampleRate)))
    {
        hop = 0;
        return;
    }
    sampleRate = newSampleRate;
    const int factor = rateFactor (sampleRate);
    lookAhead = latencySamples * factor;
    spanLimit = baseMaxSpan * factor;
    ringSize = baseRingSize * factor;
    ringMask = ringSize - 1;
    taps = (baseTaps - 1) * factor + 1;
    halfTaps = taps / 2;
    filterDelay = taps / 2;

    for (int b = 0; b < numFilters; ++b)
    {
        const double r = lowpassHz[b] / sampleRate;
        float designed[maxTaps];
        double sum = 0.0;
        for (int k = 0; k < taps; ++k)
        {
            const int s = k - filterDelay;
            const double ideal = s == 0 ? 2.0 * r : std::sin (2.0 * pi * r * s) / (pi * s);
            designed[k] = static_cast<float> (ideal * dsp::blackman (k, taps));
            sum += designed[k];
        }
        // Normalised to unit gain at DC.
        for (int k = 0; k < taps; ++k)
            coefficients[b][k] = static_cast<float> (designed[k] / sum);
        for (int j = 0; j < halfTaps - 1; ++j)
            foldedCoefficients[b][j] = coefficients[b][1 + j];
        foldedCoefficients[b][halfTaps - 1] = 0.5f * coefficients[b][halfTaps];
    }

    const auto samples = [this] (double seconds) { return static_cast<int> (std::lround (seconds * sampleRate)); };
    const auto truncated = [this] (double seconds) { return static_cast<int> (seconds * sampleRate); };
    hop = std::max (8, samples (0.001));
    preMargin = samples (0.0003);
    postMargin = samples (0.0006);
    fade = std::max (1, samples (0.0004));
    window2ms = truncated (0.002);
    window10ms = truncated (0.01);
    window14ms = truncated (0.014);
    widen = std::max (1, samples (0.0002));
    smooth = std::max (1, widen / 2);

    sampleCount = 0;
    frameCount = 0;
    frameFill = 0;
    accHf = accAll = accWide = 0.0;
    clickTotal = 0;
    lastClickPos = beforeFirstClick;
    std::fill (std::begin (clickLog), std::end (clickLog), 0LL);
    std::fill (std::begin (stretchLog), std::end (stretchLog), Stretch {});
    eventReach = {};

    std::fill (&input[0][0], &input[0][0] + maxChannels * inputRingSize, 0.0f);
    std::fill (&reversedInput[0][0], &reversedInput[0][0] + maxChannels * inputRingSize, 0.0f);
    std::fill (&bands[0][0][0], &bands[0][0][0] + maxChannels * numFilters * maxRingSize, 0.0f);
    std::fill (&gains[0][0], &gains[0][0] + numRepairBands * maxRingSize, 0.0f);
    std::fill (std::begin (above4500From), std::end (above4500From), 0LL);
    std::fill (std::begin (above4500To), std::end (above4500To), 0LL);
    std::fill (std::begin (hfDb), std::end (hfDb), historyStartDb);
    std::fill (std::begin (allDb), std::end (allDb), historyStartDb);
    std::fill (std::begin (wideDb), std::end (wideDb), historyStartDb);
    std::fill (std::begin (exH), std::end (exH), 0.0f);
    highEvent = Event {};
    wideEvent = Event {};
    hfReference = ReferenceWindow {};
    wideReference = ReferenceWindow {};
}

// =======================================================================================
// Per-sample step

void Declicker::process (const float* in, float* out, float* dry, int numChannels) noexcept
{
    const int channels = std::min (numChannels, maxChannels);
    if (channels < 1)
        return;

    const long long n = sampleCount;
    if (hop == 0 || n < lookAhead)
        for (int c = 0; c < channels; ++c)
            out[c] = dry[c] = 0.0f;
    if (hop == 0)
        return; // not prepared yet: silence

    activeChannels = channels;
    for (int c = 0; c < channels; ++c)
        storeInput (c, n, in[c]);

    if (n >= filterDelay)
    {
        // Split of the analysed bands at the filters' centre m = n - 64, then the frame
        // analysis there.
        const long long m = n - filterDelay;
        const int mi = static_cast<int> (m & ringMask);
        for (int c = 0; c < channels; ++c)
        {
            float lowpass[numAnalysed];
            lowpassAt (c, n, lowpass);
            for (int b = 0; b < numAnalysed; ++b)
                bands[c][analysedRings[b]][mi] = input[c][mi] - lowpass[b];
        }
        analyseRun (n, n + 1, channels);
    }

    if (n >= lookAhead)
        writeOutput (n - lookAhead, out, dry, channels);

    sampleCount = n + 1;
}

void Declicker::processBlock (const float* const* in, float* const* out, float* const* dry, int numChannels, int numFrames) noexcept
{
    const int channels = std::min (numChannels, maxChannels);
    if (channels < 1)
        return;

    for (int done = 0; done < numFrames; done += blockFrames)
    {
        const float* inAt[maxChannels] {};
        float* outAt[maxChannels] {};
        float* dryAt[maxChannels] {};
        for (int c = 0; c < channels; ++c)
        {
            inAt[c] = in[c] + done;
            outAt[c] = out[c] + done;
            dryAt[c] = dry[c] + done;
        }
        processChunk (inAt, outAt, dryAt, channels, std::min (blockFrames, numFrames - done));
    }
}

// The per-sample step over a run of frames, reordered where nothing depends on the order:
// all input is stored first (so out may overwrite in), then the bands of every position are
// split at once, then the frames are analysed (and judged) one position after the other,
// each with sampleCount where process would have it, and the outputs come last. A repair
// decided at position n only writes gains for samples after n - latency, so no output of
// this run is changed by a judgement made after its own position.
void Declicker::processChunk (const float* const* in, float* const* out, float* const* dry, int channels, int frames) noexcept
{
    const long long n0 = sampleCount;
    if (hop == 0)
    {
        for (int c = 0; c < channels; ++c)
        {
            std::fill (out[c], out[c] + frames, 0.0f);
            std::fill (dry[c], dry[c] + frames, 0.0f);
        }
        return; // not prepared yet: silence
    }

    activeChannels = channels;
    for (int c = 0; c < channels; ++c)
        storeInputs (c, n0, in[c], frames);

    const long long from = std::max (n0, static_cast<long long> (filterDelay)), to = n0 + frames;
    if (from < to)
    {
        for (int c = 0; c < channels; ++c)
            splitBands (c, from, to);
        analyseRun (from, to, channels);
    }

    // Outputs, in runs that do not cross the ring's end. Where no gain is set the repaired
    // sample is the input sample itself, so such runs are copies; the gains are looked at in
    // short runs, as a repair sets them over a few hundred samples.
    constexpr int gainRun = 32;
    for (int k = 0; k < frames;)
    {
        const long long p = n0 + k - lookAhead;
        if (p < 0)
        {
            const int run = static_cast<int> (std::min (static_cast<long long> (frames - k), -p));
            for (int c = 0; c < channels; ++c)
            {
                std::fill (out[c] + k, out[c] + k + run, 0.0f);
                std::fill (dry[c] + k, dry[c] + k + run, 0.0f);
            }
            k += run;
            continue;
        }
        const int first = static_cast<int> (p & ringMask);
        const int run = std::min ({ frames - k, ringSize - first, gainRun });
        if (gainsClearOver (first, run))
            for (int c = 0; c < channels; ++c)
            {
                std::copy (input[c] + first, input[c] + first + run, dry[c] + k);
                std::copy (input[c] + first, input[c] + first + run, out[c] + k);
            }
        else
            for (int j = 0; j < run; ++j)
            {
                const int i = first + j;
                const Removal removal = removalAt (i);
                for (int c = 0; c < channels; ++c)
                {
                    dry[c][k + j] = input[c][i];
                    out[c][k + j] = repairedAt (c, i, removal);
                }
                consumeGains (i);
            }
        k += run;
    }

    sampleCount = to;
}

// True when all three gain rings hold +0 over the run: any other bit pattern sends the
// run through the per-sample repair, which gives the same result for a zero of either sign.
bool Declicker::gainsClearOver (int first, int count) const noexcept
{
    std::uint32_t bits = 0;
    for (int i = first; i < first + count; ++i)
        for (const auto& ring : gains)
        {
            std::uint32_t b;
            std::memcpy (&b, &ring[i], sizeof (b));
            bits |= b;
        }
    return bits == 0;
}

// storeInput for a run of samples, copied in runs that do not cross the rings' ends; the
// copies of the first positions past the end are refreshed afterwards.
void Declicker::storeInputs (int channel, long long n0, const float* x, int frames) noexcept
{
    for (int k = 0; k < frames;)
    {
        const int i = static_cast<int> ((n0 + k) & ringMask);
        const int run = std::min (frames - k, ringSize - i);
        std::copy (x + k, x + k + run, input[channel] + i);
        std::reverse_copy (x + k, x + k + run, reversedInput[channel] + ringSize - i - run);
        k += run;
    }
    std::copy (input[channel], input[channel] + halfTaps - 1, input[channel] + ringSize);
    std::copy (reversedInput[channel], reversedInput[channel] + halfTaps - 1, reversedInput[channel] + ringSize);
}

// The input of one channel from position oldest on, count + padding samples laid out
// straight: read in place where the ring holds them in one run, else copied.
const float* Declicker::straightInput (int channel, long long oldest, int count) noexcept
{
    const float* const x = input[channel];
    const int first = static_cast<int> (oldest & ringMask);
    const int needed = count + splitPadding;
    if (first + needed <= ringSize)
        return x + first;
    for (int k = 0; k < needed;)
    {
        const int i = static_cast<int> ((oldest + k) & ringMask);
        const int run = std::min (needed - k, ringSize - i);
        std::copy (x + i, x + i + run, splitInput + k);
        k += run;
    }
    return splitInput;
}

// The analysed bands of one channel at the filters' centres m = n - 64 for n = from .. to - 1.
void Declicker::splitBands (int channel, long long from, long long to) noexcept
{
    const int count = static_cast<int> (to - from);
    const float* const x = straightInput (channel, from - (taps - 1), count + taps - 1);

    const float* const folded[numAnalysed] = { foldedCoefficients[ringAbove6000Hz], foldedCoefficients[ringAbove2800Hz] };
    const float outer[numAnalysed] = { coefficients[ringAbove6000Hz][0], coefficients[ringAbove2800Hz][0] };
    float* const lowpass[numAnalysed] = { splitLowpass[0], splitLowpass[1] };
    static_assert (wideGroups * positionCount - 1 <= splitPadding, "room for the last pass");
    lowpassOverRun (x, count, halfTaps, numAnalysed, folded, outer, lowpass);

    // The centres m = from - filterDelay + k are x[k + filterDelay].
    for (int b = 0; b < numAnalysed; ++b)
        storeBand (channel, analysedRings[b], from - filterDelay, x + filterDelay, splitLowpass[b], count);
}

// The band above a filter's edge, the centre sample minus its low-pass value, at the
// positions first .. first + count - 1 of one channel's band ring.
void Declicker::storeBand (int channel, BandRing ring, long long first, const float* centre, const float* lowpass, int count) noexcept
{
    for (int k = 0; k < count;)
    {
        const int i = static_cast<int> ((first + k) & ringMask);
        const int run = std::min (count - k, ringSize - i);
        float* const band = bands[channel][ring] + i;
        for (int j = 0; j < run; ++j)
            band[j] = centre[k + j] - lowpass[k + j];
        k += run;
    }
}

// Splits the band above 4500 Hz of every active channel at the positions from .. to - 1
// (from clamped to 0), where it is not split yet. Each position needs the input up to
// filterDelay samples after it.
void Declicker::splitAbove4500Hz (long long from, long long to) noexcept
{
    from = std::max (0LL, from);
    if (from < to)
        for (int c = 0; c < activeChannels; ++c)
            splitAbove4500Hz (c, from, to);
}

void Declicker::splitAbove4500Hz (int channel, long long from, long long to) noexcept
{
    long long& splitFrom = above4500From[channel];
    long long& splitTo = above4500To[channel];
    // The positions split before stay valid while the ring has not come round over them.
    splitFrom = std::max (splitFrom, std::min (splitTo, to - ringSize));
    const bool joins = from <= splitTo && to >= splitFrom && splitFrom < splitTo;
    const long long runs[2][2] = { { from, joins ? std::min (to, splitFrom) : to }, { joins ? std::max (from, splitTo) : to, to } };
    const float* const folded = foldedCoefficients[ringAbove4500Hz];
    const float outer = coefficients[ringAbove4500Hz][0];
    float* const lowpass[1] = { splitLowpass[0] };
    for (const auto& run : runs)
        for (long long n = run[0]; n < run[1]; n += blockFrames)
        {
            const int count = static_cast<int> (std::min (static_cast<long long> (blockFrames), run[1] - n));
            const float* const x = straightInput (channel, n - filterDelay, count + taps - 1);
            lowpassOverRun (x, count, halfTaps, 1, &folded, &outer, lowpass);
            storeBand (channel, ringAbove4500Hz, n, x + filterDelay, splitLowpass[0], count);
        }
    splitFrom = joins ? std::min (splitFrom, from) : from;
    splitTo = joins ? std::max (splitTo, to) : to;
}

inline void Declicker::storeInput (int channel, long long n, float x) noexcept
{
    const int i = static_cast<int> (n & ringMask);
    input[channel][i] = x;
    if (i < halfTaps - 1)
        input[channel][i + ringSize] = x;

    const int r = ringMask - i;
    reversedInput[channel][r] = x;
    if (r < halfTaps - 1)
        reversedInput[channel][r + ringSize] = x;
}

inline void Declicker::lowpassAt (int channel, long long n, float result[numAnalysed]) const noexcept
{
    const float* const x = input[channel];
    const int older = static_cast<int> ((n - (taps - 2)) & ringMask);
    const int newer = ringMask - static_cast<int> ((n - 1) & ringMask);
    const float outerPair = x[n & ringMask] + x[(n - (taps - 1)) & ringMask];
    const float* const folded[numAnalysed] = { foldedCoefficients[ringAbove6000Hz], foldedCoefficients[ringAbove2800Hz] };
    const float outer[numAnalysed] = { coefficients[ringAbove6000Hz][0], coefficients[ringAbove2800Hz][0] };
    lowpassDot (&x[older], &reversedInput[channel][newer], outerPair, halfTaps, folded, outer, result);
}

// For each input position n = from .. to - 1, adds the channel means of the bands and the
// input at the filters' centre n - filterDelay to the current frame, and closes the frame
// when it is full, with sampleCount = n as the per-sample step has it there. The positions
// up to the end of a frame are added in one loop, with the sums in locals.
void Declicker::analyseRun (long long from, long long to, int channels) noexcept
{
    const auto addPositions = [this] (auto channelCount, long long first, long long end) __attribute__ ((always_inline)) {
        constexpr int numChannels = decltype (channelCount)::value;
        constexpr float perChannel = 1.0f / static_cast<float> (numChannels); // 1 or 0.5: exact
        double hf = accHf, all = accAll, wide = accWide;
        for (long long n = first; n < end; ++n)
        {
            const int mi = static_cast<int> ((n - filterDelay) & ringMask);
            float sumH1 = 0.0f, sumH2 = 0.0f, inputSum = 0.0f;
            for (int c = 0; c < numChannels; ++c)
            {
                sumH1 += bands[c][ringAbove6000Hz][mi];
                sumH2 += bands[c][ringAbove2800Hz][mi];
                inputSum += input[c][mi];
            }
            const float meanH1 = sumH1 * perChannel, meanH2 = sumH2 * perChannel, meanInput = inputSum * perChannel;
            const float wideBand = meanH2 - meanH1;
            hf += static_cast<double> (meanH1) * meanH1;
            all += static_cast<double> (meanInput) * meanInput;
            wide += static_cast<double> (wideBand) * wideBand;
        }
        accHf = hf;
        accAll = all;
        accWide = wide;
    };

    static_assert (maxChannels == 2);
    for (long long n = from; n < to;)
    {
        const long long end = std::min (to, n + (hop - frameFill));
        if (channels == 2)
            addPositions (std::integral_constant<int, 2> {}, n, end);
        else
            addPositions (std::integral_constant<int, 1> {}, n, end);
        frameFill += static_cast<int> (end - n);
        n = end;
        if (frameFill == hop)
        {
            sampleCount = end - 1;
            closeFrame();
        }
    }
}

void Declicker::closeFrame() noexcept
{
    const long long frame = frameCount;
    const int k = static_cast<int> (frame & historyMask);
    hfDb[k] = frameDb (accHf, hop);
    allDb[k] = frameDb (accAll, hop);
    wideDb[k] = frameDb (accWide, hop);
    accHf = accAll = accWide = 0.0;
    frameFill = 0;

    const long long f = frame - lagFrames;
    if (sensitivity > 0.0f && f >= firstJudgedFrame)
    {
        detectHighBand (f);
        detectWideBand (f);
    }
    frameCount = frame + 1;
}

inline void Declicker::writeOutput (long long p, float* out, float* dry, int numChannels) noexcept
{
    const int i = static_cast<int> (p & ringMask);
    const Removal removal = removalAt (i);
    for (int c = 0; c < numChannels; ++c)
    {
        dry[c] = input[c][i];
        out[c] = repairedAt (c, i, removal);
    }
    consumeGains (i);
}

// Nested bands: removing a lower band removes at least as much of every band above it.
inline Declicker::Removal Declicker::removalAt (int i) const noexcept
{
    const float g2 = gains[repair2800To4500Hz][i];
    const float g0 = std::max (gains[repair4500To6000Hz][i], g2);
    const float g1 = std::max (gains[repairAbove6000Hz][i], g0);
    return { g0, g1, g2 };
}

inline float Declicker::repairedAt (int channel, int i, const Removal& r) const noexcept
{
    const float x = input[channel][i];
    const float H0 = bands[channel][ringAbove4500Hz][i];
    const float H1 = bands[channel][ringAbove6000Hz][i];
    const float H2 = bands[channel][ringAbove2800Hz][i];
    // Each removal is applied only where its gain is non-zero: 0 times a non-finite band
    // value is not 0, and one bad input sample would otherwise reach the output for the
    // whole filter span.
    float y = x;
    if (r.g2 != 0.0f)
        y -= r.g2 * (H2 - H0);
    if (r.g0 != 0.0f)
        y -= r.g0 * (H0 - H1);
    if (r.g1 != 0.0f)
        y -= r.g1 * H1;
    return y;
}

// Each gain slot is used once and is clean when the ring comes round again.
inline void Declicker::consumeGains (int i) noexcept
{
    for (auto& ring : gains)
        ring[i] = 0.0f;
}

// =======================================================================================
// Detection

// Advances an event by one judged frame; true when the event is complete (three quiet
// frames after its last hot one) and must be judged now.
bool Declicker::Event::completeAfter (long long f, bool hot) noexcept
{
    if (hot)
    {
        if (! open())
            first = f;
        last = f;
        return false;
    }
    return open() && f - last >= quietFramesToJudge;
}

void Declicker::referenceFrames (const float* history, long long f, float values[referenceCount]) noexcept
{
    int count = 0;
    for (long long k = f - referenceBefore; k <= f - referenceBeforeEnd; ++k)
        values[count++] = history[k & historyMask];
    for (long long k = f + referenceAfter; k <= f + referenceAfterEnd; ++k)
        values[count++] = history[k & historyMask];
}

float Declicker::referenceMedian (const float* history, long long f) noexcept
{
    float values[referenceCount];
    referenceFrames (history, f, values);
    return medianOf (values, referenceCount);
}

// The same median as referenceMedian: a window's median does not depend on the order of
// its values, and every value is a finite number whose bits its value fixes.
float Declicker::ReferenceWindow::medianAt (const float* history, long long f) noexcept
{
    const auto at = [history] (long long k) { return history[k & historyMask]; };
    if (judged >= 0 && f == judged + 1)
    {
        values.replace (at (f - 1 - referenceBefore), at (f - referenceBeforeEnd));
        values.replace (at (f - 1 + referenceAfter), at (f + referenceAfterEnd));
    }
    else
    {
        float window[referenceCount];
        referenceFrames (history, f, window);
        values.assign (window);
    }
    judged = f;
    return values.median();
}

void Declicker::detectHighBand (long long f) noexcept
{
    constexpr float hotBase = 12.0f, hotSensitivity = 8.0f;
    constexpr float allowanceDb = 5.0f, allowanceFromDb = -45.0f, allowanceRangeDb = 15.0f;
    constexpr float hotFloorDb = -78.0f;
    constexpr float excessBand2 = 17.0f, excessBand2Range = 4.0f;

    const int fi = static_cast<int> (f & historyMask);
    exH[fi] = hfDb[fi] - hfReference.medianAt (hfDb, f);

    // The loudness allowance only raises the threshold, so its median is needed only for a
    // frame that passes the threshold without it.
    const float threshold = hotBase - hotSensitivity * sensitivity;
    bool hot = hfDb[fi] > hotFloorDb && exH[fi] > threshold;
    if (hot)
    {
        const float allMed = referenceMedian (allDb, f);
        const float allowance = std::clamp ((allMed - allowanceFromDb) / allowanceRangeDb, 0.0f, 1.0f);
        hot = exH[fi] > threshold + allowanceDb * allowance;
    }

    if (! highEvent.completeAfter (f, hot))
        return;

    const Event event = highEvent;
    highEvent = Event {};
    float exHmax = 0.0f;
    if (! acceptHighBand (event, exHmax))
        return;

    const float crest = sharpCrestOf (event.first, event.last);
    bool landed = repairLimited (repair4500To6000Hz, event.first, event.last, 1.0f, crest);
    landed |= repairLimited (repairAbove6000Hz, event.first, event.last, 1.0f, crest);
    const float level2 = std::max (std::clamp ((exHmax - excessBand2) / excessBand2Range, 0.0f, 1.0f),
                                   sharpnessOf (crest));
    landed |= repairLimited (repair2800To4500Hz, event.first, event.last, level2, crest);
    if (landed)
        countClick (event);
}

bool Declicker::acceptHighBand (const Event& event, float& exHmax) const noexcept
{
    constexpr float fellFactor = 0.4f;
    constexpr float standsDb = 8.0f;
    constexpr long long shortEvent = 3;
    constexpr float shortExcessDb = 20.0f;
    constexpr float quietExcessDb = 24.0f;

    const long long frames = event.last - event.first + 1;
    // Longer events can never pass the length test: decide before walking their frames.
    if (frames > longestQuietEvent || ! measuredAround (hfDb, historyMask, event.first, event.last))
        return false;

    const float hfPeak = peakOver (hfDb, historyMask, event.first, event.last, peakStartDb);
    const float hfPre = windowMedian (hfDb, historyMask, event.first - preFrom, event.first - preTo);
    const float hfPost = windowMedian (hfDb, historyMask, event.last + postFrom, event.last + postTo);
    exHmax = peakOver (exH, historyMask, event.first, event.last, 0.0f);
    const float allPre = windowMedian (allDb, historyMask, event.first - preFrom, event.first - preTo);

    const bool lengthOk = frames <= longestEvent
                          || (allPre < quietPassageDb && exHmax >= quietExcessDb);
    const bool fell = fellFactor * (hfPeak - hfPre) > hfPost - hfPre
                      || (frames <= shortEvent && exHmax >= shortExcessDb);
    const bool stands = hfPeak - std::max (hfPre, hfPost) >= standsDb;
    return lengthOk && fell && stands;
}

void Declicker::detectWideBand (long long f) noexcept
{
    // A frame is hot when its wide-band energy lies more than hotBase - hotSensitivity * s
    // dB above the reference median and above the floor.
    constexpr float hotBase = 14.0f, hotSensitivity = 4.0f;
    constexpr float hotFloorDb = -72.0f;
    // The detector runs only above this sensitivity; t rises from 0 there to 1 at
    // sensitivity 1 and loosens the acceptance tests as it rises.
    constexpr float firstSensitivity = 0.7f, sensitivityRange = 0.3f;

    const float t = std::clamp ((sensitivity - firstSensitivity) / sensitivityRange, 0.0f, 1.0f);
    if (! (t > 0.0f))
        return;

    const int fi = static_cast<int> (f & historyMask);
    const bool hot = wideDb[fi] > hotFloorDb
                     && wideDb[fi] - wideReference.medianAt (wideDb, f) > hotBase - hotSensitivity * sensitivity;

    if (! wideEvent.completeAfter (f, hot))
        return;

    const Event event = wideEvent;
    wideEvent = Event {};
    float crest2800To6000 = 0.0f;
    if (! acceptWideBand (event, t, crest2800To6000))
        return;

    const float crest = std::max (crestOf (event.first, event.last, crestAbove6000Hz), crest2800To6000);
    bool landed = false;
    for (int band = 0; band < numRepairBands; ++band)
        landed |= repairLimited (band, event.first, event.last, 1.0f, crest);
    if (landed)
        countClick (event);
}

bool Declicker::acceptWideBand (const Event& event, float t, float& crest) const noexcept
{
    // Each test loosens with t, from its value at t = 0 by the given amount at t = 1: the
    // share of the burst's height that the level after it may keep (fell), the dB by which
    // the peak must stand above both sides (stands), and the crest the burst needs (sharp).
    constexpr float fellFactorBase = 0.4f, fellFactorRise = 0.3f;
    constexpr float standsBaseDb = 12.0f, standsDropDb = 3.0f;
    constexpr float crestBase = 8.0f, crestDrop = 3.0f;

    const float fellFactor = fellFactorBase + fellFactorRise * t;
    const float standsDb = standsBaseDb - standsDropDb * t;
    const float crestNeeded = crestBase - crestDrop * t;

    const long long frames = event.last - event.first + 1;
    // Longer events can never be accepted: decide before walking their frames.
    if (frames > longestQuietEvent || ! measuredAround (wideDb, historyMask, event.first, event.last))
        return false;

    const float peak = peakOver (wideDb, historyMask, event.first, event.last, peakStartDb);
    const float pre = windowMedian (wideDb, historyMask, event.first - preFrom, event.first - preTo);
    const float post = windowMedian (wideDb, historyMask, event.last + postFrom, event.last + postTo);
    crest = crestOf (event.first, event.last, crest2800To6000Hz);

    const bool fell = fellFactor * (peak - pre) > post - pre;
    const bool stands = peak - std::max (pre, post) >= standsDb;
    const bool sharp = crest >= crestNeeded;
    const bool lengthOk = frames <= longestEvent
                          || windowMedian (allDb, historyMask, event.first - preFrom, event.first - preTo) < quietPassageDb;
    return fell && stands && sharp && lengthOk;
}

// Counts an accepted event whose repair landed, unless a click counted within the last
// 15 ms already stands for it. An event whose repair came too late is neither counted nor
// remembered: it changed nothing.
void Declicker::countClick (const Event& event) noexcept
{
    constexpr double separationSeconds = 0.015;
    const long long start = regionStart (event.first);
    if (std::abs (static_cast<double> (start - lastClickPos)) > separationSeconds * sampleRate)
    {
        clickLog[clickTotal & (clickLogLength - 1)] = event.first * hop;
        stretchLog[clickTotal & (clickLogLength - 1)] = eventReach;
        ++clickTotal;
    }
    else if (eventReach.first >= 0)
    {
        // The click that stands for this event is the last one counted.
        Stretch& stretch = stretchLog[(clickTotal - 1) & (clickLogLength - 1)];
        stretch.first = stretch.first < 0 ? eventReach.first : std::min (stretch.first, eventReach.first);
        stretch.last = std::max (stretch.last, eventReach.last);
    }
    lastClickPos = start;
    eventReach = {};
}

long long Declicker::clickOnset (int k) const noexcept
{
    if (k < 0 || k >= clickTotal || k < clickTotal - clickLogLength)
        return -1;
    return clickLog[k & (clickLogLength - 1)];
}

Declicker::Stretch Declicker::clickStretch (int k) const noexcept
{
    if (k < 0 || k >= clickTotal || k < clickTotal - clickLogLength)
        return {};
    return stretchLog[k & (clickLogLength - 1)];
}

// =======================================================================================
// Repair

long long Declicker::regionStart (long long first) const noexcept
{
    return first * hop - hop / 2 - preMargin;
}

long long Declicker::regionEnd (long long last) const noexcept
{
    return (last + 2) * hop + postMargin;
}

Declicker::BandView Declicker::repairBand (int band) const noexcept
{
    BandView v {};
    v.ringSize = ringSize;
    for (int c = 0; c < maxChannels; ++c)
    {
        const auto& b = bands[c];
        switch (band)
        {
            case repair4500To6000Hz:
                v.upper[c] = b[ringAbove4500Hz];
                v.lower[c] = b[ringAbove6000Hz];
                break;
            case repairAbove6000Hz:
                v.upper[c] = b[ringAbove6000Hz];
                v.lower[c] = nullptr;
                break;
            default:
                v.upper[c] = b[ringAbove2800Hz];
                v.lower[c] = b[ringAbove4500Hz];
                break; // repair2800To4500Hz
        }
    }
    return v;
}

Declicker::BandView Declicker::crestBand (int band) const noexcept
{
    BandView v {};
    v.ringSize = ringSize;
    for (int c = 0; c < maxChannels; ++c)
    {
        // crestAbove6000Hz, or else crest2800To6000Hz
        v.upper[c] = band == crestAbove6000Hz ? bands[c][ringAbove6000Hz] : bands[c][ringAbove2800Hz];
        v.lower[c] = band == crestAbove6000Hz ? nullptr : bands[c][ringAbove6000Hz];
    }
    return v;
}

// Root mean square over sample indices from (clamped to 0) up to, not including, to and
// over all active channels; 0 for an empty range.
double Declicker::rmsOver (long long from, long long to, const BandView& v) const noexcept
{
    from = std::max (0LL, from);
    if (to <= from)
        return 0.0;
    // Four running sums, sample j in sum j mod 4 of its run, so the additions overlap.
    constexpr int sums = 4;
    double sum[sums] {};
    const auto addSquares = [&sum] (int count, auto&& sample) {
        int j = 0;
        for (; j + sums <= count; j += sums)
            for (int k = 0; k < sums; ++k)
            {
                const double x = sample (j + k);
                sum[k] += x * x;
            }
        for (; j < count; ++j)
        {
            const double x = sample (j);
            sum[0] += x * x;
        }
    };
    for (int c = 0; c < activeChannels; ++c)
        v.eachRun (c, from, to, [&addSquares] (const float* u, const float* l, int count, long long) {
            if (l != nullptr)
                addSquares (count, [u, l] (int j) { return u[j] - l[j]; });
            else
                addSquares (count, [u] (int j) { return u[j]; });
        });
    const double total = (sum[0] + sum[1]) + (sum[2] + sum[3]);
    return std::sqrt (total / (static_cast<double> (activeChannels) * static_cast<double> (to - from)));
}

// The burst's sample peak over the level just before it, in a CrestBand.
float Declicker::crestOf (long long first, long long last, int band) const noexcept
{
    const long long start = regionStart (first), end = regionEnd (last);
    const BandView v = crestBand (band);

    float peak = 0.0f;
    for (int c = 0; c < activeChannels; ++c)
        v.eachRun (c, start, end + 1, [&peak] (const float* u, const float* l, int count, long long) {
            for (int j = 0; j < count; ++j)
                peak = std::max (peak, std::abs (l != nullptr ? u[j] - l[j] : u[j]));
        });

    const double background = rmsOver (start - window14ms, start - window2ms, v);
    return peak / static_cast<float> (std::max (background, backgroundFloor));
}

float Declicker::sharpCrestOf (long long first, long long last) const noexcept
{
    return std::max (crestOf (first, last, crestAbove6000Hz), crestOf (first, last, crest2800To6000Hz));
}

bool Declicker::repairLimited (int band, long long first, long long last, float level, float crest) noexcept
{
    if (! (level > 0.0f))
        return false;

    const long long start = regionStart (first), end = regionEnd (last);
    const long long spanStart = start - fade;
    const long long span = end + fade - spanStart + 1;
    if (span < minSpan || span > spanLimit)
        return false;

    // Samples up to n - latency have been output already and are left as they were; only
    // the curve values that reach later samples are computed.
    const long long firstLive = std::max (0LL, sampleCount - lookAhead + 1 - spanStart);
    if (firstLive >= span)
        return false;
    const int count = static_cast<int> (span);
    const int live = static_cast<int> (firstLive);

    // Ceiling from the band's level around the click, lower for sharper clicks.
    const bool afterInReach = end + window10ms <= sampleCount - filterDelay;
    if (band != repairAbove6000Hz)
        splitAbove4500Hz (start - window14ms, std::max (spanStart + span, afterInReach ? end + window10ms : 0LL));
    const BandView v = repairBand (band);
    double reference = rmsOver (start - window14ms, start - window2ms, v);
    if (afterInReach)
        reference = std::max (reference, rmsOver (end + window2ms, end + window10ms, v));
    const double sharpness = sharpnessOf (crest);
    const double factor = softCeiling[band] + (sharpCeiling[band] - softCeiling[band]) * sharpness;
    const float ceiling = static_cast<float> (std::max (lowestCeiling, reference * factor));

    // Raw curve: the fraction of the band that brings its peak over the channels down to
    // the ceiling (the peaks gathered in `widened` first).
    float* const raw = rawCurve;
    const int rawFrom = std::max (0, live - smooth - widen);
    float* const peak = widened + rawFrom;
    std::fill (peak, widened + count, 0.0f);
    for (int c = 0; c < activeChannels; ++c)
        v.eachRun (c, spanStart + rawFrom, spanStart + count, [peak] (const float* u, const float* l, int n, long long at) {
            for (int j = 0; j < n; ++j)
                peak[at + j] = std::max (peak[at + j], std::abs (l != nullptr ? u[j] - l[j] : u[j]));
        });
    for (int j = rawFrom; j < count; ++j)
        raw[j] = ceiling < widened[j] ? 1.0f - ceiling / widened[j] : 0.0f;

    // Widening (moving maximum), then smoothing (moving mean) back into the raw curve.
    movingMaximum (raw, widened, std::max (0, live - smooth), count, widen);
    movingMean (widened, raw, live, count, smooth);

    // Write with raised-cosine fades, keeping the larger gain of overlapping repairs.
    const float strength = level * (baseStrength + sensitivityStrength * sensitivity);
    // The samples given a removal (the outermost ones with a gain above 0) join the event's reach.
    const float piF = static_cast<float> (pi);
    int firstRemoved = -1, lastRemoved = -1;
    for (int j = live; j < count; ++j)
    {
        const long long i = spanStart + j;
        float shape = 1.0f;
        if (i < start)
            shape = 0.5f - 0.5f * std::cos (piF * static_cast<float> (j) / static_cast<float> (fade));
        else if (i > end)
            shape = 0.5f + 0.5f * std::cos (piF * static_cast<float> (i - end) / static_cast<float> (fade));
        const float removal = shape * strength * raw[j];
        if (removal > 0.0f)
        {
            firstRemoved = firstRemoved < 0 ? j : firstRemoved;
            lastRemoved = j;
        }
        float& gain = gains[band][i & ringMask];
        gain = std::max (gain, removal);
    }
    if (firstRemoved >= 0)
    {
        const long long from = spanStart + firstRemoved, to = spanStart + lastRemoved;
        eventReach.first = eventReach.first < 0 ? from : std::min (eventReach.first, from);
        eventReach.last = std::max (eventReach.last, to);
    }
    return true;
}

} // namespace tamsel
