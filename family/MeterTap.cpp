// The meter taps: what the audio thread adds to a tap from each block (sample or true
// peak, sum of squares, clips), and what a level meter takes out of it.

#include "family/IoStage.h"

#include "family/StageValues.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace family
{
namespace
{
using stageValues::finiteOrSilence;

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
            flatRun = std::min (flatRun + 1, flatSamplesBeforeClip); // capped: no overflow on endless full scale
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
} // namespace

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
    r.channels = channels.load (std::memory_order_relaxed);
    return r;
}

//==============================================================================
void IoStage::feedMeter (MeterTap& tap, const juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const int channels = std::min (buffer.getNumChannels(), 2);
    tap.channels.store (channels, std::memory_order_relaxed);
    if (channels <= 0)
    {
        tap.samples.fetch_add (n, std::memory_order_relaxed);
        return;
    }

    const auto rawScans = scanRaw (buffer, channels);
    bool clippedNow = false;
    for (int c = 0; c < channels; ++c)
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
