// tamsel::ArClickRepair: the offline repair from both sides of each click.

#include "engine/ArClickRepair.h"

#include "EngineRig.h"

#include <gtest/gtest.h>

namespace
{
using namespace enginetest;

constexpr double fs = 48000.0;

struct Repaired
{
    std::vector<Signal> out;
    std::vector<long long> onsets;
};

// Pushes the channels in pieces of `piece` samples, reading whatever is ready after each.
Repaired repairAll (const std::vector<Signal>& channels, float sensitivity, int piece)
{
    const int numChannels = static_cast<int> (channels.size());
    const auto length = static_cast<int> (channels[0].size());
    tamsel::ArClickRepair repair (fs, numChannels, sensitivity);
    Repaired r;
    r.out.assign (channels.size(), Signal());
    Signal block[2] = { Signal (static_cast<size_t> (piece)), Signal (static_cast<size_t> (piece)) };

    const auto drain = [&] {
        while (repair.ready() > 0)
        {
            const int n = static_cast<int> (std::min<long long> (piece, repair.ready()));
            float* dest[2] = { block[0].data(), block[1].data() };
            repair.read (dest, nullptr, n);
            for (int c = 0; c < numChannels; ++c)
                r.out[static_cast<size_t> (c)].insert (r.out[static_cast<size_t> (c)].end(), block[c].begin(), block[c].begin() + n);
        }
    };

    for (int at = 0; at < length; at += piece)
    {
        const float* in[2] = { channels[0].data() + at, channels[static_cast<size_t> (numChannels - 1)].data() + at };
        repair.push (in, std::min (piece, length - at));
        drain();
    }
    repair.finish();
    drain();
    r.onsets = repair.clickOnsets();
    return r;
}

// Sample indices where two signals differ.
std::vector<long long> differences (const Signal& a, const Signal& b)
{
    std::vector<long long> at;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            at.push_back (static_cast<long long> (i));
    return at;
}

double errorDb (const Signal& out, const Signal& clean, const Signal& in, long long from, long long to)
{
    Signal before (in.size()), after (in.size());
    for (size_t i = 0; i < in.size(); ++i)
    {
        before[i] = in[i] - clean[i];
        after[i] = out[i] - clean[i];
    }
    return 10.0 * std::log10 (energy (after, from, to) / energy (before, from, to));
}

// The same, counting only what lies below 2800 Hz: the band that the real-time engine
// never touches.
double errorBelow2800Db (const Signal& out, const Signal& clean, const Signal& in, long long from, long long to)
{
    Signal before (in.size()), after (in.size());
    for (size_t i = 0; i < in.size(); ++i)
    {
        before[i] = in[i] - clean[i];
        after[i] = out[i] - clean[i];
    }
    const auto high = [] (const Signal& x) { return above2800 (x, fs); };
    const Signal beforeHigh = high (before), afterHigh = high (after);
    for (size_t i = 0; i < in.size(); ++i)
    {
        before[i] -= beforeHigh[i];
        after[i] -= afterHigh[i];
    }
    return 10.0 * std::log10 (energy (after, from, to) / energy (before, from, to));
}

// Voiced speech with clicks of three kinds at known places, the loudest in the middle of a
// syllable (the envelope peaks every 250 ms, from 62.5 ms on).
struct VoicedFixture
{
    Signal clean = speechLike (samplesOf (1.2, fs), fs, 7);
    Signal in = clean;
    std::vector<int> clicks { samplesOf (0.3125, fs), samplesOf (0.5625, fs), samplesOf (0.8125, fs) };

    VoicedFixture()
    {
        addImpulse (in, clicks[0], 0.6f);
        addDampedBurst (in, clicks[1], fs, 3000.0, 0.6, 0.5f);
        addImpulse (in, clicks[2], -0.5f);
    }
};

TEST (ArClickRepair, RebuildsClicksInVoicedSpeechAcrossTheFullBand)
{
    const VoicedFixture f;
    const auto r = repairAll ({ f.in }, 0.5f, 512);
    const int ms = samplesOf (0.001, fs);

    // A repair limited to the band above 2800 Hz could take nothing below it, and at most
    // about 9 dB from a whole impulse at 48 kHz; these are rebuilt across the full band.
    for (const int at : { f.clicks[0], f.clicks[2] })
    {
        SCOPED_TRACE (at);
        EXPECT_LT (errorDb (r.out[0], f.clean, f.in, at - ms, at + 2 * ms), -20.0);
        EXPECT_LT (errorBelow2800Db (r.out[0], f.clean, f.in, at - ms, at + 2 * ms), -15.0);
    }
    // The ringing burst is taken with its tail.
    EXPECT_LT (errorDb (r.out[0], f.clean, f.in, f.clicks[1] - ms, f.clicks[1] + 2 * ms), -10.0);

    ASSERT_EQ (r.onsets.size(), f.clicks.size());
    for (size_t k = 0; k < f.clicks.size(); ++k)
        EXPECT_NEAR (static_cast<double> (r.onsets[k]), f.clicks[k], 0.001 * fs);
}

TEST (ArClickRepair, RebuildsARingingClickWithItsTailInVoicedSpeech)
{
    // A mouth click inside a syllable: a snap that rings on (decaying to 1/e every 0.6 ms).
    // Within a millisecond its tail is no louder than the voice around it, so the level
    // alone does not tell where it ends, but the voice before it does not predict it.
    // Rebuilt only at its snap, the tail stays and the click's region keeps half of its
    // error or more; with the tail, less than a sixth. Nothing outside the click and its
    // tail changes.
    for (const double hz : { 2500.0, 4000.0, 6000.0 })
    {
        SCOPED_TRACE (hz);
        const Signal clean = speechLike (samplesOf (0.6, fs), fs, 3);
        Signal in = clean;
        const int at = samplesOf (0.3125, fs), ms = samplesOf (0.001, fs);
        addImpulse (in, at, 0.3f);
        for (int i = 0; i < 3 * ms; ++i)
            in[static_cast<size_t> (at + i)] += static_cast<float> (0.3 * std::exp (-i / (0.6 * ms)) * std::sin (2.0 * pi * hz * i / fs));
        const auto r = repairAll ({ in }, 0.5f, 512);

        EXPECT_LT (errorDb (r.out[0], clean, in, at - ms, at + 4 * ms), -8.0);
        for (const long long i : differences (r.out[0], in))
            EXPECT_TRUE (i >= at - ms && i < at + 4 * ms) << "sample " << i << " changed";
    }
}

TEST (ArClickRepair, LeavesEverySampleOutsideTheRepairedClicksBitExact)
{
    const VoicedFixture f;
    const auto r = repairAll ({ f.in }, 1.0f, 512);
    ASSERT_EQ (r.out[0].size(), f.in.size());

    const int reach = samplesOf (0.004, fs); // the longest rebuild
    for (const long long i : differences (r.out[0], f.in))
    {
        const bool nearClick = std::any_of (f.clicks.begin(), f.clicks.end(), [&] (int at) { return i >= at - reach && i <= at + reach; });
        EXPECT_TRUE (nearClick) << "sample " << i << " changed";
    }

    // Clean speech comes through untouched at the highest sensitivity, and at 0 nothing
    // is repaired at all.
    const auto clean = repairAll ({ f.clean }, 1.0f, 512);
    EXPECT_TRUE (differences (clean.out[0], f.clean).empty());
    EXPECT_TRUE (clean.onsets.empty());
    const auto off = repairAll ({ f.in }, 0.0f, 512);
    EXPECT_TRUE (differences (off.out[0], f.in).empty());
    EXPECT_TRUE (off.onsets.empty());
}

TEST (ArClickRepair, KeepsAPulseTrainThatRepeatsAtAPitchPeriod)
{
    // Glottal-like excitation: sharp pulses every 7 ms through a 700 Hz resonance, over a
    // quiet floor, from 50 ms to 450 ms. Each pulse is as unpredictable as a click, but
    // one period before and after it comes another. Only the first and the last pulse
    // have no such neighbour on one side; they may go to the band-limited repair, which
    // reaches 2 ms around the click it finds.
    Signal voice = quietRoom (samplesOf (0.5, fs), 3);
    const int period = samplesOf (0.007, fs), first = samplesOf (0.05, fs), last = samplesOf (0.45, fs);
    const double pole = std::exp (-2.0 * pi * 150.0 / fs), angle = 2.0 * pi * 700.0 / fs;
    double y1 = 0.0, y2 = 0.0;
    int lastPulse = first;
    for (int i = 0; i < static_cast<int> (voice.size()); ++i)
    {
        const bool pulse = i >= first && i <= last && (i - first) % period == 0;
        lastPulse = pulse ? i : lastPulse;
        const double y = (pulse ? 0.2 : 0.0) + 2.0 * pole * std::cos (angle) * y1 - pole * pole * y2;
        y2 = y1;
        y1 = y;
        voice[static_cast<size_t> (i)] += static_cast<float> (y);
    }

    const auto r = repairAll ({ voice }, 0.5f, 512);
    const int reach = samplesOf (0.004, fs);
    for (const long long i : differences (r.out[0], voice))
        EXPECT_TRUE (std::abs (i - first) <= reach || std::abs (i - lastPulse) <= reach) << "sample " << i << " changed";
}

TEST (ArClickRepair, RebuildsTheFirstClickOfAPairFromTheAudioBeforeTheSecond)
{
    // The second click lies inside the context that the first one's rebuild is modelled
    // on. Modelled on the audio before the second click, the first is taken down by more
    // than 23 dB; a model shaped by the second click leaves about -20 dB.
    for (const double gapMs : { 3.0, 5.0 })
    {
        SCOPED_TRACE (gapMs);
        const Signal clean = speechLike (samplesOf (0.6, fs), fs, 5);
        Signal in = clean;
        const int first = samplesOf (0.3125, fs), second = first + samplesOf (gapMs * 0.001, fs);
        addImpulse (in, first, 0.5f);
        addDampedBurst (in, second, fs, 3000.0, 1.0, 0.6f);
        const auto r = repairAll ({ in }, 0.5f, 512);
        const int ms = samplesOf (0.001, fs);
        EXPECT_LT (errorDb (r.out[0], clean, in, first - ms, first + ms), -23.0);
    }
}

TEST (ArClickRepair, RebuildsNothingThatWouldRemoveOnlyASlowWaveform)
{
    // A thump (a burst, a breath pop) stands out of a quiet pause as sharply as a click
    // to the prediction errors, but its energy lies low in the spectrum, where a mouth
    // click has little. Rebuilding it would take away sound, not a click: below 2800 Hz,
    // where the band-limited repair does not reach, the thump stays (less than -30 dB of
    // it taken, what the band split lets through).
    struct Thump
    {
        double hz, cycles;
    };
    for (const Thump t : { Thump { 300.0, 0.5 }, Thump { 800.0, 1.0 }, Thump { 1200.0, 2.0 } })
    {
        SCOPED_TRACE (t.hz);
        Signal in = quietRoom (samplesOf (0.4, fs), 9);
        const int at = samplesOf (0.2, fs), length = samplesOf (t.cycles / t.hz, fs);
        for (int i = 0; i < length; ++i)
            in[static_cast<size_t> (at + i)] += 0.3f * static_cast<float> (std::sin (2.0 * pi * t.hz * i / fs));

        const auto r = repairAll ({ in }, 1.0f, 512);
        Signal removed (in.size()), thump (in.size());
        for (size_t i = 0; i < in.size(); ++i)
            removed[i] = in[i] - r.out[0][i];
        const Signal removedHigh = above2800 (removed, fs);
        for (size_t i = 0; i < in.size(); ++i)
            removed[i] -= removedHigh[i];
        EXPECT_LT (energy (removed, 0, static_cast<long long> (in.size())), 1e-3 * energy (in, at, at + length));
    }
}

TEST (ArClickRepair, GivesTheSameResultHoweverTheInputIsDivided)
{
    // Stereo, with a click in the left channel only and one in both, placed so that the
    // pieces cut through them.
    const VoicedFixture f;
    Signal right = speechLike (static_cast<int> (f.clean.size()), fs, 11);
    addImpulse (right, f.clicks[2], 0.5f);

    const auto whole = repairAll ({ f.in, right }, 0.5f, static_cast<int> (f.in.size()));
    ASSERT_EQ (whole.out[0].size(), f.in.size());
    ASSERT_EQ (whole.out[1].size(), f.in.size());
    EXPECT_FALSE (differences (whole.out[0], f.in).empty());

    for (const int piece : { 1, 7, 480, 4096 })
    {
        SCOPED_TRACE (piece);
        const auto pieces = repairAll ({ f.in, right }, 0.5f, piece);
        EXPECT_TRUE (differences (pieces.out[0], whole.out[0]).empty());
        EXPECT_TRUE (differences (pieces.out[1], whole.out[1]).empty());
        EXPECT_EQ (pieces.onsets, whole.onsets);
    }

    // The click in both channels is listed once.
    EXPECT_EQ (whole.onsets.size(), f.clicks.size());
}

TEST (ArClickRepair, HandlesInputShorterThanItsLookAheadAndSilence)
{
    for (const int length : { 0, 1, 100, samplesOf (0.05, fs) })
    {
        SCOPED_TRACE (length);
        Signal in = quietRoom (length, 5);
        if (length > 50)
            addImpulse (in, length / 2, 0.5f);
        const auto r = repairAll ({ in }, 0.5f, 64);
        EXPECT_EQ (r.out[0].size(), in.size());
    }
    const Signal silence (static_cast<size_t> (samplesOf (0.3, fs)), 0.0f);
    EXPECT_TRUE (differences (repairAll ({ silence }, 1.0f, 512).out[0], silence).empty());
}
} // namespace
