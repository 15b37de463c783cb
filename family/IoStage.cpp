#include "family/IoStage.h"

#include "family/Preferences.h"

#include <algorithm>
#include <cmath>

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
} // namespace

//==============================================================================
TruePeak::TruePeak()
{
    // A 127-point Blackman-windowed sinc at a quarter of the oversampled rate, centred
    // on entry 63; entry 127 pads the fourth phase to 32 taps.
    constexpr int length = 127;
    constexpr int centre = 63;
    constexpr double pi = juce::MathConstants<double>::pi;

    for (int i = 0; i < length; ++i)
    {
        const double x = (i - centre) * 0.25 * pi;
        const double sinc = i == centre ? 1.0 : std::sin (x) / x;
        const double window = 0.42 - 0.5 * std::cos (2.0 * pi * i / (length - 1))
                              + 0.08 * std::cos (4.0 * pi * i / (length - 1));
        coeffs[i] = static_cast<float> (window * sinc);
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
}

float TruePeak::push (float x) noexcept
{
    pos = (pos + 1) & (taps - 1);
    history[pos] = x;

    // Four partial sums per phase (taps k, k + 4, k + 8, ... each) keep the additions
    // independent of each other; the four phases of one tap sit side by side in coeffs.
    constexpr int lanes = 4;
    float partial[lanes][phases] {};
    for (int k = 0; k < taps; k += lanes)
        for (int lane = 0; lane < lanes; ++lane)
        {
            const float h = history[(pos - k - lane + taps) & (taps - 1)];
            const float* c = coeffs + phases * (k + lane);
            for (int p = 0; p < phases; ++p)
                partial[lane][p] += c[p] * h;
        }

    float level = std::abs (x);
    for (int p = 0; p < phases; ++p)
    {
        const float y = (partial[0][p] + partial[1][p]) + (partial[2][p] + partial[3][p]);
        level = std::max (level, std::abs (y));  // a NaN estimate never wins the comparison
    }
    return level;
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
double IoStage::Weigher::Biquad::process (double x, int channel) noexcept
{
    auto& s = state[channel];
    const double y = b0 * x + s[0];
    s[0] = b1 * x - a1 * y + s[1];
    s[1] = b2 * x - a2 * y;
    return y;
}

void IoStage::Weigher::design (double newRate) noexcept
{
    rate = newRate;

    // High shelf of the ITU-R BS.1770 K-weighting: 1681.97445 Hz, +3.99984 dB, Q 0.70717524.
    {
        constexpr double a = 1.258914095721333;
        constexpr double aPlus1 = 2.258914095721333;
        constexpr double aMinus1 = 0.25891409572133295;
        const double w = 10568.157151291465 / newRate;
        const double cosW = std::cos (w);
        const double k = 2.2440268231207336 * (std::sin (w) / 1.41435048);
        const double a0 = aPlus1 - aMinus1 * cosW + k;
        shelf.b0 = a * (aPlus1 + aMinus1 * cosW + k) / a0;
        shelf.b1 = -2.0 * a * (aMinus1 + aPlus1 * cosW) / a0;
        shelf.b2 = a * (aPlus1 + aMinus1 * cosW - k) / a0;
        shelf.a1 = 2.0 * (aMinus1 - aPlus1 * cosW) / a0;
        shelf.a2 = (aPlus1 - aMinus1 * cosW - k) / a0;
    }

    // RLB high-pass of the same standard: 38.13547 Hz, Q 0.50032704.
    {
        const double w = 239.61222478638788 / newRate;
        const double cosW = std::cos (w);
        const double alpha = std::sin (w) / 1.00065408;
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

double IoStage::Weigher::power (const juce::AudioBuffer<float>& buffer, double sampleRate) noexcept
{
    if (sampleRate != rate)  // also true when either is NaN
        design (sampleRate);

    const int channels = std::min (buffer.getNumChannels(), 2);
    const int n = buffer.getNumSamples();
    if (channels <= 0 || n <= 0)
        return 0.0;

    double sum = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        const float* x = buffer.getReadPointer (c);
        for (int i = 0; i < n; ++i)
        {
            const double y = highPass.process (shelf.process (x[i], c), c);
            sum += y * y;
        }
    }

    // A non-finite sample would otherwise stay in the recursive state for good; the
    // block's result is then non-finite and the caller leaves the match alone.
    if (! std::isfinite (sum))
        clearState();

    return sum / (static_cast<double> (n) * channels);
}

//==============================================================================
IoStage::IoStage()
{
    for (auto& ring : dryRing)
        ring.assign (ringSize, 0.0f);
}

void IoStage::bindParameters (juce::AudioProcessorValueTreeState& state, const juce::String& outputId, const juce::String& listenId)
{
    inGainValue = state.getRawParameterValue ("inGain");
    outGainValue = state.getRawParameterValue (outputId);
    matchValue = state.getRawParameterValue ("gainMatch");
    bypassValue = state.getRawParameterValue ("bypass");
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
    constexpr float fullScale = 1.0f;
    constexpr float flatThreshold = 0.9995f;
    constexpr int flatSamplesBeforeClip = 2;  // the third flat sample in a row clips

    const int numChannels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    tap.channels = std::min (numChannels, 2);

    bool clippedNow = false;
    for (int c = 0; c < tap.channels; ++c)
    {
        const bool truePeak = truePeakMode.load();
        const float* samples = buffer.getReadPointer (c);
        auto& flatRun = tap.flatRun[c];
        float blockPeak = 0.0f;
        float blockSum = 0.0f;

        for (int i = 0; i < n; ++i)
        {
            float x = samples[i];
            const float magnitude = std::abs (x);

            // Clip rule on the sample itself. A non-finite sample counts as over full
            // scale and then as silence, so it shows as a clip without leaving a NaN or
            // an infinity in the tap or in the estimator's history.
            if (! std::isfinite (x))
            {
                clippedNow = true;
                x = 0.0f;
            }
            else if (magnitude > fullScale)
            {
                clippedNow = true;
            }
            else if (magnitude >= flatThreshold)
            {
                clippedNow = clippedNow || flatRun >= flatSamplesBeforeClip;
                flatRun = std::min (flatRun + 1, flatSamplesBeforeClip);  // capped: no overflow on endless full scale
            }
            else
            {
                flatRun = 0;
            }

            const float level = truePeak ? tap.truePeaks[c].push (x) : std::abs (x);
            blockPeak = std::max (blockPeak, level);
            blockSum += x * x;
        }

        raiseTo (tap.peak[c], blockPeak);
        addTo (tap.sumSquares[c], blockSum);
    }

    tap.samples.fetch_add (n, std::memory_order_relaxed);
    if (clippedNow)
        tap.clipped.store (true, std::memory_order_relaxed);
}
} // namespace family
