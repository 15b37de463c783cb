#include "family/IoStage.h"

#include "family/ParameterSpec.h"
#include "family/Preferences.h"

#include "dsp/BlackmanWindow.h"
#include "dsp/VectorLanes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace family
{
namespace
{
constexpr int ringMask = IoStage::ringSize - 1;

// Gains and switches are read from the parameters' raw values; an absent parameter is a
// gain of 0 dB or a switch that is off.
float gainOf (const std::atomic<float>* decibels) noexcept
{
    return decibels != nullptr ? juce::Decibels::decibelsToGain (decibels->load()) : 1.0f;
}

bool isOn (const std::atomic<float>* value) noexcept
{
    constexpr float switchThreshold = 0.5f;
    return value != nullptr && value->load() > switchThreshold;
}

// Multiplies the block by a straight ramp from the gain in force to the new one and
// returns the gain now in force. Unity to unity leaves the audio bit-exact.
float rampGain (juce::AudioBuffer<float>& block, float now, float target) noexcept
{
    constexpr float unityTolerance = 0.000001f;
    if (std::abs (now - 1.0f) < unityTolerance && std::abs (target - 1.0f) < unityTolerance)
        return 1.0f;

    if (block.getNumSamples() > 0)
        block.applyGainRamp (0, block.getNumSamples(), now, target);
    return target;
}

// The tap's accumulators have one writer (the audio thread) and one reader that empties
// them with exchanges; compare-exchange keeps a value taken by the reader between our
// load and store from being counted twice.
void raiseTo (std::atomic<float>& value, float candidate) noexcept
{
    auto current = value.load (std::memory_order_relaxed);
    while (candidate > current && ! value.compare_exchange_weak (current, candidate, std::memory_order_relaxed))
    {
    }
}

void addTo (std::atomic<float>& value, float amount) noexcept
{
    auto current = value.load (std::memory_order_relaxed);
    while (! value.compare_exchange_weak (current, current + amount, std::memory_order_relaxed))
    {
    }
}

// Copies n samples into a ring starting at position start, wrapping at its end.
void writeRing (std::vector<float>& ring, int start, const float* source, int n) noexcept
{
    for (int done = 0; done < n;)
    {
        const int position = (start + done) & ringMask;
        const int chunk = std::min (n - done, IoStage::ringSize - position);
        juce::FloatVectorOperations::copy (ring.data() + position, source + done, chunk);
        done += chunk;
    }
}

void readRing (const std::vector<float>& ring, int start, float* destination, int n) noexcept
{
    for (int done = 0; done < n;)
    {
        const int position = (start + done) & ringMask;
        const int chunk = std::min (n - done, IoStage::ringSize - position);
        juce::FloatVectorOperations::copy (destination + done, ring.data() + position, chunk);
        done += chunk;
    }
}

// Ring position of the bypassed sound's first sample: the input of `delay` samples ago.
int bypassReadStart (int w0, int delay) noexcept
{
    return (w0 - juce::jlimit (0, IoStage::ringSize, delay) + IoStage::ringSize) & ringMask;
}

int ringChannels (const juce::AudioBuffer<float>& block, int numChannels) noexcept
{
    return juce::jlimit (0, 2, std::min (numChannels, block.getNumChannels()));
}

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
        : b0 (filter.b0), b1 (filter.b1), b2 (filter.b2), a1 (filter.a1), a2 (filter.a2),
          s1 { filter.state[0][0], filter.state[1][0] },
          s2 { filter.state[0][1], filter.state[1][1] }
    {
    }

    // Filters one sample of each lane in place.
    void process (ChannelPair& x) noexcept
    {
        const ChannelPair y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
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

// A non-finite sample is metered as silence (and counted as a clip), so it leaves no NaN
// or infinity in a tap or in a true-peak estimator's history.
float finiteOrSilence (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

constexpr float fullScale = 1.0f;
constexpr float flatThreshold = 0.9995f;

// The clip rule over one channel's block: a clip is a non-finite sample, a sample over full
// scale, or the third and every further sample in a row sitting flat at full scale;
// flatRun carries that run across blocks.
bool clipsIn (const float* samples, int n, int& flatRun) noexcept
{
    constexpr int flatSamplesBeforeClip = 2;

    bool clipped = false;
    for (int i = 0; i < n; ++i)
    {
        const float magnitude = std::abs (samples[i]);
        if (! std::isfinite (magnitude) || magnitude > fullScale)
        {
            clipped = true;
        }
        else if (magnitude >= flatThreshold)
        {
            clipped = clipped || flatRun >= flatSamplesBeforeClip;
            flatRun = std::min (flatRun + 1, flatSamplesBeforeClip);  // capped: no overflow on endless full scale
        }
        else
        {
            flatRun = 0;
        }
    }
    return clipped;
}

// What one channel's block adds to a meter tap in sample-peak terms.
struct ChannelScan
{
    float peak = 0.0f;
    float sumSquares = 0.0f;
    bool clipped = false;
};

// Sample peak and sum of squares (added in sample order) of the raw samples of the
// block's first one or two channels. The two channels' running sums are independent chains
// and share one loop, so their latencies overlap; a mono block runs its channel in both.
// A peak is only meaningful when its sum is finite (a NaN never wins a comparison).
std::array<ChannelScan, 2> scanRaw (const juce::AudioBuffer<float>& buffer, int channels) noexcept
{
    const float* left = buffer.getReadPointer (0);
    const float* right = buffer.getReadPointer (channels - 1);
    std::array<ChannelScan, 2> scans;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        scans[0].peak = std::max (scans[0].peak, std::abs (left[i]));
        scans[1].peak = std::max (scans[1].peak, std::abs (right[i]));
        scans[0].sumSquares += left[i] * left[i];
        scans[1].sumSquares += right[i] * right[i];
    }
    return scans;
}

// Completes one channel's raw scan. A finite sum means that every sample is finite; if
// moreover no sample comes near full scale, nothing can clip and the clip rule only ends
// any flat run. Otherwise the block is gone through again sample by sample.
ChannelScan completeScan (const ChannelScan& raw, const float* samples, int n, int& flatRun) noexcept
{
    if (std::isfinite (raw.sumSquares) && raw.peak < flatThreshold)
    {
        if (n > 0)
            flatRun = 0;
        return raw;
    }

    ChannelScan scan;
    for (int i = 0; i < n; ++i)
    {
        const float x = finiteOrSilence (samples[i]);
        scan.peak = std::max (scan.peak, std::abs (x));
        scan.sumSquares += x * x;
    }
    scan.clipped = clipsIn (samples, n, flatRun);
    return scan;
}

//==============================================================================
// True-peak levels on a line of samples, oldest first. At position i the input sample is
// line[i + 31]; phase 3's estimate is the input 15 samples earlier, line[i + 16] (its only
// tap is the centre; the others are below 1e-16 after normalisation); the estimate of
// phase p < 3 is the dot product of kernels[p] with line[i .. i + 32).
constexpr int delayedTap = TruePeak::taps / 2;
constexpr int newestTap = TruePeak::taps - 1;

// The level at one position, max(|x|, |y0|, |y1|, |y2|, |y3|), with each dot product
// added up tap after tap.
float levelAt (const float* line, const float (*kernels)[TruePeak::taps], int i) noexcept
{
    float level = std::max (std::abs (line[i + delayedTap]), std::abs (line[i + newestTap]));
    for (int p = 0; p < TruePeak::interpolatedPhases; ++p)
    {
        float sum = 0.0f;
        for (int k = 0; k < TruePeak::taps; ++k)
            sum += kernels[p][k] * line[i + k];
        level = std::max (level, std::abs (sum));  // a NaN estimate never wins the comparison
    }
    return level;
}

// The largest level over n consecutive positions. Sixteen positions at a time run in
// eight-float lanes, one tap after the other, so the six sums (three phases, two vectors)
// are independent of each other and every lane adds its terms in the same order as
// levelAt, which takes the last few positions: each estimate is the same straightforward
// sum. Wider vector units are chosen at run time where available: AVX2 alone, without
// fused multiply-add, so every product is rounded before it is added, as in the build for
// any other processor.
using dsp::Lanes;
using dsp::laneCount;

DSP_VECTOR_CLONES ("avx2", "default")
float largestLevel (const float* line, const float (*kernels)[TruePeak::taps], int n) noexcept
{
    constexpr int phases = TruePeak::interpolatedPhases;
    constexpr int group = 2 * laneCount;
    constexpr size_t laneBytes = sizeof (Lanes);

    Lanes peaks {};
    int i = 0;
    for (; i + group <= n; i += group)
    {
        Lanes sums[phases][2] {};
        for (int k = 0; k < TruePeak::taps; ++k)
        {
            Lanes a, b;
            std::memcpy (&a, line + i + k, laneBytes);
            std::memcpy (&b, line + i + k + laneCount, laneBytes);
            for (int p = 0; p < phases; ++p)
            {
                sums[p][0] += kernels[p][k] * a;
                sums[p][1] += kernels[p][k] * b;
            }
        }

        for (int half = 0; half < 2; ++half)
        {
            Lanes levels[phases + 2];
            for (int p = 0; p < phases; ++p)
                levels[p] = sums[p][half];
            std::memcpy (&levels[phases], line + i + half * laneCount + delayedTap, laneBytes);
            std::memcpy (&levels[phases + 1], line + i + half * laneCount + newestTap, laneBytes);
            for (const Lanes& level : levels)
            {
                const Lanes magnitude = level < 0.0f ? -level : level;
                peaks = magnitude > peaks ? magnitude : peaks;
            }
        }
    }

    float peak = 0.0f;
    for (int lane = 0; lane < laneCount; ++lane)
        peak = std::max (peak, peaks[lane]);
    for (; i < n; ++i)
        peak = std::max (peak, levelAt (line, kernels, i));
    return peak;
}
} // namespace

//==============================================================================
TruePeak::TruePeak()
{
    // A 127-point Blackman-windowed sinc at a quarter of the oversampled rate, centred
    // on entry 63; entry 127 pads the fourth phase to 32 taps.
    constexpr int length = 127;
    constexpr int centre = 63;

    for (int i = 0; i < length; ++i)
    {
        const double x = (i - centre) * 0.25 * dsp::pi;
        const double sinc = i == centre ? 1.0 : std::sin (x) / x;
        coeffs[i] = static_cast<float> (dsp::blackman (i, length) * sinc);
    }
    coeffs[length] = 0.0f;

    // Unity gain at 0 Hz for every phase.
    for (int p = 0; p < phases; ++p)
    {
        float sum = 0.0f;
        for (int k = 0; k < taps; ++k)
            sum += coeffs[phases * k + p];
        for (int k = 0; k < taps; ++k)
            coeffs[phases * k + p] /= sum;
    }

    for (int p = 0; p < interpolatedPhases; ++p)
        for (int k = 0; k < taps; ++k)
            kernels[p][taps - 1 - k] = coeffs[phases * k + p];
}

float TruePeak::process (const float* samples, int n) noexcept
{
    float peak = 0.0f;
    for (int done = 0; done < n; done += chunk)
        peak = std::max (peak, processChunk (samples + done, std::min (chunk, n - done)));
    return peak;
}

float TruePeak::processChunk (const float* samples, int n) noexcept
{
    float* const incoming = line + historyLength;
    std::transform (samples, samples + n, incoming, finiteOrSilence);

    const float peak = largestLevel (line, kernels, n);
    std::memmove (line, line + n, historyLength * sizeof (float));
    return peak;
}

//==============================================================================
IoStage::MeterTap::Reading IoStage::MeterTap::read() noexcept
{
    Reading r;
    r.samples = samples.exchange (0);
    r.clipped = clipped.exchange (false);
    for (int c = 0; c < 2; ++c)
    {
        r.peak[c] = peak[c].exchange (0.0f);
        r.sumSquares[c] = sumSquares[c].exchange (0.0f);
    }
    r.channels = channels;
    return r;
}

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
constexpr double shelfA = 1.258914095721333;            // 10^(gain / 40) for +3.99984385 dB
constexpr double shelfTwoRootA = 2.2440268231207336;    // 2 sqrt(A)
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
    if (blockRate != rate)  // also true when either is NaN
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

//==============================================================================
IoStage::IoStage()
{
    for (auto& ring : dryRing)
        ring.assign (ringSize, 0.0f);
}

void IoStage::bindParameters (juce::AudioProcessorValueTreeState& state, const juce::String& outputId, const juce::String& listenId)
{
    inGainValue = state.getRawParameterValue (parameterIds::inGain);
    outGainValue = state.getRawParameterValue (outputId);
    matchValue = state.getRawParameterValue (parameterIds::gainMatch);
    bypassValue = state.getRawParameterValue (parameterIds::bypass);
    listenValue = state.getRawParameterValue (listenId);
}

void IoStage::prepare (double newSampleRate, int samplesPerBlock)
{
    truePeakMode = truePeakPreferred();

    sampleRate = newSampleRate;
    blockSeconds = std::max (1, samplesPerBlock) / newSampleRate;

    for (auto& ring : dryRing)
        std::fill (ring.begin(), ring.end(), 0.0f);
    dryWrite = 0;

    bypassMix = bypassOn() ? 1.0f : 0.0f;

    inWeigher.clearState();
    outWeigher.clearState();

    matchDb = 0.0f;
    inPower = outPower = 0.0;
    matchPrimed = false;
    blockInPower = 0.0;

    inGainNow = gainOf (inGainValue);
    outGainNow = gainOf (outGainValue);

    matchShown = 0.0f;
}

//==============================================================================
int IoStage::recordDry (const juce::AudioBuffer<float>& block, int numChannels) noexcept
{
    const int w0 = dryWrite;
    const int n = block.getNumSamples();
    for (int k = 0; k < ringChannels (block, numChannels); ++k)
        writeRing (dryRing[k], w0, block.getReadPointer (k), n);
    dryWrite = (w0 + n) & ringMask;
    return w0;
}

bool IoStage::bypassOn() const noexcept
{
    return isOn (bypassValue);
}

bool IoStage::fullyBypassed() const noexcept
{
    return bypassOn() && bypassMix >= 1.0f;
}

bool IoStage::matchApplied() const noexcept
{
    return ! isOn (listenValue) && isOn (matchValue);
}

void IoStage::playBypassed (juce::AudioBuffer<float>& block, int numChannels, int w0, int delay) noexcept
{
    const int start = bypassReadStart (w0, delay);
    for (int k = 0; k < ringChannels (block, numChannels); ++k)
        readRing (dryRing[k], start, block.getWritePointer (k), block.getNumSamples());
}

void IoStage::inputStep (juce::AudioBuffer<float>& block) noexcept
{
    constexpr float gainTolerance = 0.000001f;
    const float target = gainOf (inGainValue);

    // The output follows the input gain, so move its average with it at once instead of
    // letting the match lag behind a move of the input slider.
    if (matchPrimed && inGainNow > gainTolerance && std::abs (target - inGainNow) > gainTolerance)
    {
        const double ratio = static_cast<double> (target) / inGainNow;
        outPower *= ratio * ratio;
    }

    blockInPower = inWeigher.power (block, sampleRate);  // measured before the input gain
    inGainNow = rampGain (block, inGainNow, target);
}

void IoStage::outputStep (juce::AudioBuffer<float>& block) noexcept
{
    constexpr double silenceFloor = 0.0000001;  // -70 dB: quieter input freezes the match
    constexpr double powerFloor = 1e-12;
    constexpr double matchLimitDb = 24.0;

    const double outPow = outWeigher.power (block, sampleRate);  // measured before the output gain

    if (blockInPower >= silenceFloor && std::isfinite (blockInPower) && std::isfinite (outPow))
    {
        const double seconds = block.getNumSamples() / sampleRate;
        if (matchPrimed)
        {
            const double a = 1.0 - std::exp (-seconds);  // 1 s averaging
            inPower += a * (blockInPower - inPower);
            outPower += a * (outPow - outPower);
        }
        else
        {
            inPower = blockInPower;
            outPower = std::max (outPow, powerFloor);
            matchPrimed = true;
        }

        const double correction = juce::jlimit (-matchLimitDb, matchLimitDb,
                                                10.0 * std::log10 (inPower / std::max (outPower, powerFloor)));
        matchDb += static_cast<float> ((1.0 - std::exp (-4.0 * seconds)) * (correction - matchDb));  // 0.25 s smoothing
    }

    const float match = matchApplied() ? juce::Decibels::decibelsToGain (matchDb) : 1.0f;
    outGainNow = rampGain (block, outGainNow, match * gainOf (outGainValue));
}

void IoStage::crossfade (juce::AudioBuffer<float>& block, int numChannels, int w0, int delay) noexcept
{
    const bool on = bypassOn();
    if (! on && bypassMix <= 0.0f)
        return;

    constexpr float fadeSeconds = 0.008f;
    const float step = 1.0f / (fadeSeconds * static_cast<float> (sampleRate));
    const float target = on ? 1.0f : 0.0f;
    const int start = bypassReadStart (w0, delay);
    const int channels = ringChannels (block, numChannels);

    float* out[2] {};
    for (int k = 0; k < channels; ++k)
        out[k] = block.getWritePointer (k);

    for (int j = 0; j < block.getNumSamples(); ++j)
    {
        const float distance = target - bypassMix;
        bypassMix = std::abs (distance) <= step ? target : bypassMix + std::copysign (step, distance);

        const int position = (start + j) & ringMask;
        for (int k = 0; k < channels; ++k)
            out[k][j] = out[k][j] * (1.0f - bypassMix) + dryRing[k][(size_t) position] * bypassMix;
    }
}

void IoStage::publishMatch() noexcept
{
    matchShown = matchApplied() ? matchDb : 0.0f;
}

//==============================================================================
void IoStage::feedMeter (MeterTap& tap, const juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    tap.channels = std::min (buffer.getNumChannels(), 2);
    if (tap.channels <= 0)
    {
        tap.samples.fetch_add (n, std::memory_order_relaxed);
        return;
    }

    const auto rawScans = scanRaw (buffer, tap.channels);
    bool clippedNow = false;
    for (int c = 0; c < tap.channels; ++c)
    {
        const bool truePeak = truePeakMode.load();
        const float* samples = buffer.getReadPointer (c);
        const auto scan = completeScan (rawScans[(size_t) c], samples, n, tap.flatRun[c]);
        const float blockPeak = truePeak ? std::max (scan.peak, tap.truePeaks[c].process (samples, n)) : scan.peak;

        raiseTo (tap.peak[c], blockPeak);
        addTo (tap.sumSquares[c], scan.sumSquares);
        clippedNow = clippedNow || scan.clipped;
    }

    tap.samples.fetch_add (n, std::memory_order_relaxed);
    if (clippedNow)
        tap.clipped.store (true, std::memory_order_relaxed);
}
} // namespace family
