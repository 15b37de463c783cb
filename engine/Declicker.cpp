#include "engine/Declicker.h"

#include <algorithm>

namespace tamsel
{

void Declicker::prepare (double sampleRate) noexcept
{
    timing.prepare (sampleRate);
    if (! timing.prepared())
        return; // no timing from a rate that is not a positive number: unprepared, silent

    split.prepare (timing);
    frames.reset();
    highBand.reset();
    wideBand.reset();
    removal.reset (timing);
    clicks.reset();
    clickTotal = 0;
    sampleCount = 0;
}

// =======================================================================================
// The two entries. The block entry is the per-frame step over a run of frames, reordered
// where nothing depends on the order: all input is stored first (so out may overwrite in),
// then the bands of every position are split at once, then the frames are analysed (and
// judged) one position after the other, each with sampleCount where process would have it,
// and the outputs come last. A repair decided at position n only writes gains for samples
// after n - latency, so no output of the run is changed by a judgement made after its own
// position. Each piece of the two has its twin beside it in its unit.

void Declicker::process (const float* in, float* out, float* dry, int numChannels) noexcept
{
    const int channels = std::min (numChannels, maxChannels);
    if (channels < 1)
        return;

    const long long n = sampleCount;
    if (! timing.prepared() || n < timing.lookAhead)
        for (int c = 0; c < channels; ++c)
            out[c] = dry[c] = 0.0f;
    if (! timing.prepared())
        return; // not prepared yet: silence

    activeChannels = channels;
    for (int c = 0; c < channels; ++c)
        split.storeInput (timing, c, n, in[c]);

    if (n >= timing.filterDelay)
    {
        for (int c = 0; c < channels; ++c)
            split.splitAt (timing, c, n);
        analyse (n, n + 1, channels);
    }

    if (n >= timing.lookAhead)
        removal.mixFrame (timing, split, channels, n - timing.lookAhead, out, dry);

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

void Declicker::processChunk (const float* const* in, float* const* out, float* const* dry, int channels, int count) noexcept
{
    const long long n0 = sampleCount;
    if (! timing.prepared())
    {
        for (int c = 0; c < channels; ++c)
        {
            std::fill (out[c], out[c] + count, 0.0f);
            std::fill (dry[c], dry[c] + count, 0.0f);
        }
        return; // not prepared yet: silence
    }

    activeChannels = channels;
    for (int c = 0; c < channels; ++c)
        split.storeInputs (timing, c, n0, in[c], count);

    const long long from = std::max (n0, static_cast<long long> (timing.filterDelay)), to = n0 + count;
    if (from < to)
    {
        for (int c = 0; c < channels; ++c)
            split.splitRun (timing, c, from, to);
        analyse (from, to, channels);
    }

    removal.mixRun (timing, split, channels, n0 - timing.lookAhead, out, dry, count);
    sampleCount = to;
}

// =======================================================================================
// Analysis: each input position n = from .. to - 1 adds the band split's centre to the
// current frame; a full frame is closed with sampleCount = n, as the per-frame step has it
// there, and the frame `lag` frames back is judged.

void Declicker::analyse (long long from, long long to, int channels) noexcept
{
    for (long long n = from; n < to;)
    {
        n = frames.add (timing, split, channels, n, to);
        if (frames.full (timing))
        {
            sampleCount = n - 1;
            closeFrame();
        }
    }
}

void Declicker::closeFrame() noexcept
{
    const long long f = frames.close (timing) - DetectionTuning::lag;
    if (sensitivity > 0.0f && f >= DetectionTuning::firstJudged)
        judge (f);
}

// Where a click is judged (the detectors) and what is repaired for it: the high-band
// detector first, then the wide-band one, each with its repairs and count before the next.
void Declicker::judge (long long f) noexcept
{
    const auto bands = rings();

    HighBandDetector::Click high;
    if (highBand.judge (f, frames, sensitivity, high))
    {
        const Event& e = high.event;
        const float crest = Removal::sharpCrestOf (timing, bands, e.first, e.last);
        Stretch changed;
        bool landed = repair (Removal::band4500To6000Hz, e, 1.0f, crest, changed);
        landed |= repair (Removal::bandAbove6000Hz, e, 1.0f, crest, changed);
        const float level2 = std::max (HighBandDetector::band2800To4500Level (high.exHmax), Removal::sharpnessOf (crest));
        landed |= repair (Removal::band2800To4500Hz, e, level2, crest, changed);
        if (landed)
            count (e, changed);
    }

    const auto crest2800To6000 = [this, &bands] (long long first, long long last) {
        return Removal::crestOf (timing, bands, first, last, Removal::crest2800To6000Hz);
    };
    WideBandDetector::Click wide;
    if (wideBand.judge (f, frames, sensitivity, crest2800To6000, wide))
    {
        const Event& e = wide.event;
        const float crest = std::max (Removal::crestOf (timing, bands, e.first, e.last, Removal::crestAbove6000Hz), wide.crest);
        bool landed = false;
        Stretch changed;
        for (const auto band : { Removal::band4500To6000Hz, Removal::bandAbove6000Hz, Removal::band2800To4500Hz })
            landed |= repair (band, e, 1.0f, crest, changed);
        if (landed)
            count (e, changed);
    }
}

// True when the repair reaches samples not yet output (it landed). The band above 4500 Hz
// is split first where the repair reads it.
bool Declicker::repair (Removal::Band band, const Event& event, float level, float crest, Stretch& changed) noexcept
{
    Removal::Span span;
    if (! Removal::spanOf (timing, event.first, event.last, level, sampleCount, span))
        return false;
    if (band != Removal::bandAbove6000Hz)
        split.splitAbove4500Hz (timing, span.readFrom, span.readTo, activeChannels);
    changed.join (removal.repair (timing, rings(), band, span, level, crest, sensitivity));
    return true;
}

// Only repairs that landed are counted: an event whose repair came too late changed nothing.
void Declicker::count (const Event& event, const Stretch& changed) noexcept
{
    clicks.report (Removal::regionStart (timing, event.first), event.first * timing.hop, changed, timing.sampleRate, clickTotal);
}

} // namespace tamsel
