// tamsel::ThoroughRepair: the real-time repair from both sides of each click.

#include "engine/ThoroughRepair.h"
#include "engine/thorough/Prediction.h"
#include "engine/thorough/Tuning.h"
#include "engine/thorough/Vetting.h"
#include "engine/thorough/WorkBudget.h"

#include "EngineRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace
{
using namespace enginetest;

constexpr double fs = 48000.0;

struct Repaired
{
    std::vector<Signal> out;
    std::vector<long long> onsets;
    std::vector<tamsel::ThoroughRepair::Repair> repairs;
};

// Feeds the channels (then `latency` samples of silence) in pieces whose lengths cycle
// through `pieces`, and returns the output aligned with the input: the first `latency`
// output samples are dropped. Checks that the dry output is the input delayed.
Repaired repairAll (const std::vector<Signal>& channels, float sensitivity, std::vector<int> pieces, double rate = fs)
{
    const int numChannels = static_cast<int> (channels.size());
    const auto length = static_cast<long long> (channels[0].size());
    auto repair = std::make_unique<tamsel::ThoroughRepair>(); // its band-limited engine is large
    repair->prepare (rate);
    repair->sensitivity = sensitivity;
    const int latency = repair->latency();
    const long long total = length + latency;

    std::vector<Signal> in (channels.size(), Signal (static_cast<size_t> (total), 0.0f));
    std::vector<Signal> out (channels.size(), Signal (static_cast<size_t> (total))), dry = out;
    for (size_t c = 0; c < channels.size(); ++c)
        std::copy (channels[c].begin(), channels[c].end(), in[c].begin());

    size_t next = 0;
    for (long long at = 0; at < total;)
    {
        const int n = static_cast<int> (std::min<long long> (pieces[next++ % pieces.size()], total - at));
        const float* inputs[2] = { in[0].data() + at, in[static_cast<size_t> (numChannels - 1)].data() + at };
        float* outputs[2] = { out[0].data() + at, out[static_cast<size_t> (numChannels - 1)].data() + at };
        float* dries[2] = { dry[0].data() + at, dry[static_cast<size_t> (numChannels - 1)].data() + at };
        repair->processBlock (inputs, outputs, dries, numChannels, n);
        at += n;
    }

    Repaired r;
    for (size_t c = 0; c < channels.size(); ++c)
    {
        for (long long i = 0; i < total; ++i)
            EXPECT_EQ (dry[c][static_cast<size_t> (i)], i < latency ? 0.0f : in[c][static_cast<size_t> (i - latency)]) << "dry sample " << i;
        r.out.emplace_back (out[c].begin() + latency, out[c].end());
    }
    for (int k = 0; k < repair->clickTotal; ++k)
    {
        r.repairs.push_back (repair->repair (k));
        r.onsets.push_back (r.repairs.back().onset);
    }
    return r;
}

Repaired repairAll (const std::vector<Signal>& channels, float sensitivity, int piece)
{
    return repairAll (channels, sensitivity, std::vector<int> { piece });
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

TEST (ThoroughRepair, RebuildsClicksInVoicedSpeechAcrossTheFullBand)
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

TEST (ThoroughRepair, RebuildsARingingClickWithItsTailInVoicedSpeech)
{
    // A mouth click inside a syllable: a snap that rings on (decaying to 1/e every 0.6 ms).
    // Within a millisecond its tail is no louder than the voice around it, so the level
    // alone does not tell where it ends, but the voice before it does not predict it.
    // Rebuilt only at its snap, the tail stays and the click's region keeps half of its
    // error or more; with the tail, less than a sixth. Nothing outside the click and its
    // tail (as fitted, until it has decayed by 60 dB) changes.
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
            EXPECT_TRUE (i >= at - ms && i < at + 6 * ms) << "sample " << i << " changed";
    }
}

TEST (ThoroughRepair, TakesOutTheTailOfASnapThatRingsOnUnderTheVoice)
{
    // A snap inside a syllable that rings high and decays slowly (to 1/e every 0.7 ms):
    // after a millisecond its tail sinks under the voice, where the rebuild cannot follow
    // it. Rebuilt only where it stands out, the tail from 1 ms on keeps a third of its error
    // or more (4 to 6 dB cut); with a damped sinusoid fitted to the click and taken out
    // beyond the rebuild, the tail is cut by 9 dB or more. Nothing beyond the tail changes.
    for (const double hz : { 5000.0, 7000.0 })
    {
        SCOPED_TRACE (hz);
        const Signal clean = speechLike (samplesOf (0.6, fs), fs, 3);
        Signal in = clean;
        const int at = samplesOf (0.3125, fs), ms = samplesOf (0.001, fs);
        for (int i = 0; i < 6 * ms; ++i)
            in[static_cast<size_t> (at + i)] += static_cast<float> (0.5 * std::exp (-i / (0.7 * ms)) * std::cos (2.0 * pi * hz * i / fs));
        const auto r = repairAll ({ in }, 0.5f, 512);

        EXPECT_LT (errorDb (r.out[0], clean, in, at + ms, at + 6 * ms), -7.5);
        EXPECT_LT (errorDb (r.out[0], clean, in, at - ms, at + 6 * ms), -15.0);
        for (const long long i : differences (r.out[0], in))
            EXPECT_TRUE (i >= at - ms && i < at + 9 * ms) << "sample " << i << " changed";
    }
}

TEST (ThoroughRepair, RebuildsWholeASnapThatRingsOnPastItsSharpSamples)
{
    // A snap inside a syllable that rings at two resonances (the upper one 1.6 times higher
    // and damped faster): only its first samples are suspect, and no one sinusoid explains
    // its tail. Rebuilt at the suspect samples alone, with the ringing samples after them
    // held as they were, it keeps a third of its error or more in some of these cases; the
    // held samples do not fit such a rebuild, and the snap is rebuilt whole.
    for (const double rate : { 22050.0, 48000.0 })
        for (const double hz : { 2500.0, 4000.0, 6000.0 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, ringing at " << hz);
            const Signal clean = speechLike (samplesOf (0.6, rate), rate, 3);
            Signal in = clean;
            const int at = samplesOf (0.3125, rate), ms = samplesOf (0.001, rate);
            const double upper = std::min (1.6 * hz, 0.45 * rate);
            for (int i = 0; i < 6 * ms; ++i)
                in[static_cast<size_t> (at + i)] += static_cast<float> (0.5 * std::exp (-i / (0.5 * ms)) * std::sin (2.0 * pi * hz * i / rate + 0.8)
                                                                        + 0.5 * std::exp (-i / (0.35 * ms)) * std::sin (2.0 * pi * upper * i / rate + 1.8));
            const auto r = repairAll ({ in }, 0.5f, { 512 }, rate);
            EXPECT_LT (errorDb (r.out[0], clean, in, at - ms, at + 6 * ms), -12.0);
        }
}

TEST (ThoroughRepair, RebuildsTheTicksOfACrackleAloneInsideAVowel)
{
    // Crackles of six single-sample ticks over 8 ms inside a syllable. Each tick's span
    // holds clean voice around it, and ticks within half a millisecond of each other share
    // one span with the voice between them. Rebuilt whole, the spans guess that voice along
    // with the ticks, and the crackles are cut by 4 to 9 dB; the ticks rebuilt alone, with
    // the voice around and between them held as it is, by 15 dB or more.
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const Signal clean = speechLike (samplesOf (1.2, rate), rate, 7);
        Signal in = clean;
        std::mt19937 random (3);
        std::uniform_real_distribution<double> uniform (0.0, 1.0);
        const int ms = samplesOf (0.001, rate);
        std::vector<int> crackles;
        for (int k = 0; k < 4; ++k)
        {
            crackles.push_back (samplesOf (0.0625 + 0.25 * k, rate));
            for (int tick = 0; tick < 6; ++tick)
                addImpulse (in, crackles.back() + static_cast<int> (uniform (random) * 8 * ms),
                            static_cast<float> ((0.1 + 0.2 * uniform (random)) * (uniform (random) < 0.5 ? -1.0 : 1.0)));
        }
        const auto r = repairAll ({ in }, 0.5f, { 512 }, rate);
        for (const int at : crackles)
            EXPECT_LT (errorDb (r.out[0], clean, in, at - ms, at + 9 * ms), -15.0) << "crackle at " << at;
    }
}

TEST (ThoroughRepair, TakesOutASlowRingingInAPauseAsTheSinusoidItIs)
{
    // A click that rings low (1.5 to 1.8 kHz) in a quiet pause: rebuilding it would take
    // away a slow waveform, which the rebuild refuses (a voicing onset looks the same), and
    // the band-limited repair reaches nothing below 2.8 kHz. A damped sinusoid explains it
    // all, and is taken out.
    for (const double rate : { 22050.0, 48000.0 })
        for (const double hz : { 1500.0, 1800.0 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, ringing at " << hz);
            const Signal clean = quietRoom (samplesOf (0.5, rate), 3);
            Signal in = clean;
            const int at = samplesOf (0.25, rate), ms = samplesOf (0.001, rate);
            for (int i = 0; i < 8 * ms; ++i)
                in[static_cast<size_t> (at + i)] += static_cast<float> (0.3 * std::exp (-i / (0.8 * ms)) * std::sin (2.0 * pi * hz * i / rate + 0.3));
            const auto r = repairAll ({ in }, 0.5f, { 512 }, rate);

            EXPECT_LT (errorDb (r.out[0], clean, in, at - ms, at + 9 * ms), -20.0);
            for (const long long i : differences (r.out[0], in))
                EXPECT_TRUE (i >= at - ms && i < at + 9 * ms) << "sample " << i << " changed";
        }
}

TEST (ThoroughRepair, LeavesNoHoleWhereARingingClickFallsBackToTheBandLimitedRepair)
{
    // Ringing snaps every few milliseconds inside a voice: more than the work budget
    // rebuilds, so many take the band-limited repair, some with the span grown over their
    // tail. That repair may reach no further than the input already received allows: past
    // it the band-limited engine has produced nothing, and taking its output there would
    // leave samples of silence in the voice.
    for (const double rate : { 22050.0, 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        Signal in = speechLike (samplesOf (2.0, rate), rate, 11);
        std::mt19937 random (5);
        std::uniform_real_distribution<double> uniform (0.0, 1.0);
        for (int at = samplesOf (0.05, rate); at < samplesOf (1.95, rate); at += samplesOf (0.002 + 0.006 * uniform (random), rate))
            addDampedBurst (in, at, rate, 2000.0 + 3000.0 * uniform (random), 1.0 + 2.0 * uniform (random),
                            static_cast<float> (0.3 + 0.6 * uniform (random)));
        const auto r = repairAll ({ in }, 1.0f, std::vector<int> { 512 }, rate);

        int holes = 0;
        for (size_t i = 0; i < in.size(); ++i)
            holes += r.out[0][i] == 0.0f && std::abs (in[i]) > 1e-4f;
        EXPECT_EQ (holes, 0) << "samples of silence where the input is not";
    }
}

TEST (ThoroughRepair, LeavesEverySampleOutsideTheRepairedClicksBitExact)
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

TEST (ThoroughRepair, KeepsAPulseTrainThatRepeatsAtAPitchPeriod)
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

TEST (ThoroughRepair, RebuildsTheFirstClickOfAPairFromTheAudioBeforeTheSecond)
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

TEST (ThoroughRepair, RebuildsNothingThatWouldRemoveOnlyASlowWaveform)
{
    // A thump (a burst, a breath pop) stands out of a quiet pause as sharply as a click
    // to the prediction errors, but its energy lies low in the spectrum, where a mouth
    // click has little. Rebuilding it would take away sound, not a click: below 2800 Hz,
    // where the band-limited repair does not reach, the thump stays (less than -30 dB of
    // it taken, what the band split lets through). At the default sensitivity the
    // band-limited repair does not take its edges either (less than -40 dB above 2800 Hz);
    // at the highest, the room's noise has spent the work budget, and the band-limited
    // repair takes the thump as it takes any click the budget cannot pay for.
    struct Thump
    {
        double hz, cycles;
    };
    struct Setting
    {
        float sensitivity;
        bool edgesKept;
    };
    for (const Setting setting : { Setting { 0.5f, true }, Setting { 1.0f, false } })
        for (const Thump t : { Thump { 300.0, 0.5 }, Thump { 800.0, 1.0 }, Thump { 1200.0, 2.0 } })
        {
            SCOPED_TRACE (testing::Message() << t.hz << " Hz at sensitivity " << setting.sensitivity);
            Signal in = quietRoom (samplesOf (0.4, fs), 9);
            const int at = samplesOf (0.2, fs), length = samplesOf (t.cycles / t.hz, fs);
            for (int i = 0; i < length; ++i)
                in[static_cast<size_t> (at + i)] += 0.3f * static_cast<float> (std::sin (2.0 * pi * t.hz * i / fs));

            const auto r = repairAll ({ in }, setting.sensitivity, 512);
            Signal removed (in.size());
            for (size_t i = 0; i < in.size(); ++i)
                removed[i] = in[i] - r.out[0][i];
            const Signal removedHigh = above2800 (removed, fs);
            for (size_t i = 0; i < in.size(); ++i)
                removed[i] -= removedHigh[i];
            const double thump = energy (in, at, at + length);
            EXPECT_LT (energy (removed, 0, static_cast<long long> (in.size())), 1e-3 * thump);
            const long long reach = samplesOf (0.004, fs);
            if (setting.edgesKept)
            {
                EXPECT_LT (energy (removedHigh, at - reach, at + length + reach), 1e-4 * thump);
            }
        }
}

TEST (ThoroughRepair, GivesTheSameResultHoweverTheInputIsDivided)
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

    for (const auto& sizes : { std::vector<int> { 1 }, { 7 }, { 480 }, { 4096 }, { 8192 }, { 1, 512, 37, 8192, 3000, 64 } })
    {
        SCOPED_TRACE (sizes.size() == 1 ? sizes[0] : -1);
        const auto pieces = repairAll ({ f.in, right }, 0.5f, sizes);
        EXPECT_TRUE (differences (pieces.out[0], whole.out[0]).empty());
        EXPECT_TRUE (differences (pieces.out[1], whole.out[1]).empty());
        EXPECT_EQ (pieces.onsets, whole.onsets);
    }

    // The click in both channels is listed once.
    EXPECT_EQ (whole.onsets.size(), f.clicks.size());
}

TEST (ThoroughRepair, HandlesInputShorterThanItsLookAheadAndSilence)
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
TEST (ThoroughRepair, DelaysByAFixedLatencyOfAtMostSixtyMilliseconds)
{
    // The same delay at every sensitivity and on every input: it depends on the rate only,
    // and keeps about its time at every rate. At 22.05 kHz the band-limited engine's own
    // look-ahead (1152 samples, 52 ms there) takes it a little past 60 ms.
    for (const double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        const int latency = tamsel::ThoroughRepair::latencyFor (rate);
        auto repair = std::make_unique<tamsel::ThoroughRepair>();
        repair->prepare (rate);
        EXPECT_EQ (repair->latency(), latency);
        EXPECT_GT (latency, 0.045 * rate);
        EXPECT_LE (latency, (rate < 44100.0 ? 0.061 : 0.06) * rate);
        EXPECT_LE (latency, 32768); // what the plug-in's bypass delays by at most
    }
}

TEST (ThoroughRepair, RebuildsClearClicksInTimeAtEveryRate)
{
    // Where a click's context after it, rather than the detection models, decides when it
    // is repaired (at low rates the band-limited engine's look-ahead is the longer), the
    // repair must still run in time to rebuild it across the full band.
    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        Signal in = speechLike (samplesOf (1.2, rate), rate, 7);
        const std::vector<int> clicks { samplesOf (0.3125, rate), samplesOf (0.8125, rate) };
        for (const int at : clicks)
            addImpulse (in, at, 0.6f);
        const auto r = repairAll ({ in }, 0.5f, { 512 }, rate);
        ASSERT_EQ (r.repairs.size(), clicks.size());
        for (size_t k = 0; k < clicks.size(); ++k)
        {
            EXPECT_TRUE (r.repairs[k].rebuilt) << "click " << k;
            EXPECT_NEAR (static_cast<double> (r.repairs[k].onset), clicks[k], 0.001 * rate);
        }
    }
}

TEST (ThoroughRepair, LogsEveryChangedSampleInsideARepairedStretch)
{
    // Every sample the repair changed lies inside a logged stretch, and every stretch holds
    // a change; a click in both channels is one stretch. Crackle over speech at a high
    // sensitivity also sends clicks to the band-limited repair.
    const VoicedFixture f;
    Signal right = f.in;
    for (int at = samplesOf (0.1, fs); at < static_cast<int> (right.size()) - 100; at += samplesOf (0.0037, fs))
        addImpulse (right, at, 0.3f);
    const auto r = repairAll ({ f.in, right }, 1.0f, 512);
    ASSERT_FALSE (r.repairs.empty());

    const auto logged = [&] (long long i) {
        return std::any_of (r.repairs.begin(), r.repairs.end(), [i] (const auto& s) { return i >= s.first && i <= s.last; });
    };
    const std::pair<const Signal*, const Signal*> channels[] = { { &r.out[0], &f.in }, { &r.out[1], &right } };
    for (const auto& [out, in] : channels)
        for (const long long i : differences (*out, *in))
            EXPECT_TRUE (logged (i)) << "sample " << i << " changed outside every logged stretch";
    for (const auto& s : r.repairs)
    {
        bool changed = false;
        for (long long i = s.first; i <= s.last; ++i)
            changed = changed || r.out[0][static_cast<size_t> (i)] != f.in[static_cast<size_t> (i)]
                      || r.out[1][static_cast<size_t> (i)] != right[static_cast<size_t> (i)];
        EXPECT_TRUE (changed) << "stretch " << s.first << ".." << s.last << " holds no change";
    }
    for (size_t k = 1; k < r.repairs.size(); ++k)
        EXPECT_FALSE (r.repairs[k].first <= r.repairs[k - 1].last && r.repairs[k].last >= r.repairs[k - 1].first);
    const bool someRebuilt = std::any_of (r.repairs.begin(), r.repairs.end(), [] (const auto& s) { return s.rebuilt; });
    const bool someBandLimited = std::any_of (r.repairs.begin(), r.repairs.end(), [] (const auto& s) { return ! s.rebuilt; });
    EXPECT_TRUE (someRebuilt);
    EXPECT_TRUE (someBandLimited);
}

TEST (ThoroughRepair, RestartsWhenTheChannelCountChanges)
{
    // Mono, then stereo without a new preparation: the stream starts afresh (silence for
    // the latency), with no click of the mono stream waiting in the second channel.
    auto repair = std::make_unique<tamsel::ThoroughRepair>();
    repair->prepare (fs);
    Signal voice = speechLike (samplesOf (1.0, fs), fs, 3);
    for (int at = samplesOf (0.1, fs); at < static_cast<int> (voice.size()) - 100; at += samplesOf (0.011, fs))
        addImpulse (voice, at, 0.5f);
    Signal out (512), dry (512), out2 (512), dry2 (512);
    for (int at = 0; at + 512 <= static_cast<int> (voice.size()); at += 512)
    {
        const float* in[2] = { voice.data() + at, voice.data() + at };
        float* o[2] = { out.data(), out2.data() };
        float* d[2] = { dry.data(), dry2.data() };
        repair->processBlock (in, o, d, at < samplesOf (0.5, fs) ? 1 : 2, 512);
    }
    EXPECT_GT (repair->clickTotal, 0);
}

TEST (ThoroughRepair, TellsAStrongClickInAVoiceFromTheVoicesPulses)
{
    // A voice that repeats every 6 ms (a period a little different each time), with a
    // glottal pulse scored 9 at each period, and runs of suspect samples put on it by hand.
    // A strong run (twice the seed threshold) that falls between the pulses is a click,
    // though the voice around it repeats: no pulse sits one period away from it. So is the
    // second click of a pair, one period after the first: nothing follows it a period later.
    // The same run at a pulse's place is a pulse. A weak run (the pulses' own strength) is
    // judged by the repetition alone, wherever it falls.
    using namespace tamsel::thorough;
    const Timing timing (fs);
    const Vetting vetting (timing);
    const float seed = seedAtNoSensitivity - seedSensitivityRange * 0.5f;
    const int length = samplesOf (0.2, fs), period = samplesOf (0.006, fs);
    Channel c;
    c.eachBuffer ([&] (std::vector<float>& v) { v.assign (static_cast<size_t> (length), 0.0f); });
    std::mt19937 random (4);
    std::normal_distribution<double> gauss (0.0, 1.0);
    std::vector<long long> pulses;
    for (long long at = samplesOf (0.01, fs); at < length - period; at += period + static_cast<long long> (3.0 * gauss (random)))
        pulses.push_back (at);
    for (size_t p = 0; p + 1 < pulses.size(); ++p)
        for (long long i = pulses[p]; i < pulses[p + 1]; ++i)
        {
            const double phase = 2.0 * pi * static_cast<double> (i - pulses[p]) / static_cast<double> (pulses[p + 1] - pulses[p]);
            c.at (c.input, i) = static_cast<float> (0.3 * std::sin (phase) + 0.15 * std::sin (3.0 * phase + 1.0) + 0.01 * gauss (random));
        }
    for (const long long at : pulses)
        c.at (c.score, at) = c.at (c.impulsive, at) = 9.0f;

    struct Case
    {
        float score;
        bool betweenPulses, afterAFirstClick, kept;
    };
    const size_t middle = pulses.size() / 2;
    const long long pulse = pulses[middle];
    for (const Case k : { Case { 2.0f * seed, true, false, true }, Case { 2.0f * seed, true, true, true },
                          Case { 2.0f * seed, false, false, false }, Case { 9.0f, true, false, false } })
    {
        SCOPED_TRACE (testing::Message() << "score " << k.score << (k.betweenPulses ? " between the pulses" : " at a pulse")
                                         << (k.afterAFirstClick ? ", a period after a first click" : ""));
        Channel run = c;
        const long long at = k.betweenPulses ? pulse + period / 2 : pulse;
        run.at (run.score, at) = run.at (run.impulsive, at) = k.score;
        if (k.afterAFirstClick)
        {
            const long long first = at - (pulse - pulses[middle - 1]);
            run.at (run.score, first) = run.at (run.impulsive, first) = k.score;
        }
        WorkBudget ample;
        ample.prepare (0.0, 1e12);
        const auto verdict = vetting.judge (run, { at - timing.pad, at + timing.pad, 0 }, seed, ample, 0);
        EXPECT_EQ (verdict, k.kept ? Vetting::Verdict::click : Vetting::Verdict::notAClick);
    }
}

TEST (ThoroughRepair, WorkBudgetRefillsWithPositionUpToItsCeiling)
{
    struct Step
    {
        long long position;
        double cost;
        bool taken;
    };
    // 10 per sample, at most 1000: full at the start, spent, refilled by position only.
    tamsel::thorough::WorkBudget budget;
    budget.prepare (10.0, 1000.0);
    for (const Step s : { Step { 0, 600.0, true }, Step { 0, 500.0, false }, Step { 10, 500.0, true }, Step { 10, 1.0, false },
                          Step { 1000, 1000.0, true }, Step { 1000, 1.0, false }, Step { 5000, 1001.0, false } })
        EXPECT_EQ (budget.take (s.position, s.cost), s.taken) << "at " << s.position << " taking " << s.cost;
}
} // namespace

namespace
{
TEST (ThoroughRepair, RobustScaleIsTheMedianMagnitude)
{
    // The scale is found through histograms of the values' bits: values spread over many
    // octaves, crowded into one narrow range (where the first histogram alone decides
    // nothing), tied, zero, or all below the floor.
    std::mt19937 random (9);
    std::exponential_distribution<float> spread (1.0f);
    std::uniform_int_distribution<int> octave (-12, 6), count (1, 700);
    const std::function<float()> kinds[] = {
        [&] { return spread (random) * std::ldexp (1.0f, octave (random)); },
        [&] { return 0.25f + 1e-6f * spread (random); },
        [&] { return random() % 3 == 0 ? 0.0f : 0.5f; },
        [&] { return 1e-12f * spread (random); },
    };
    tamsel::thorough::MedianScale scale;
    scale.prepare (700);
    for (const auto& kind : kinds)
        for (int trial = 0; trial < 200; ++trial)
        {
            std::vector<float> values (static_cast<size_t> (count (random)));
            for (auto& v : values)
                v = kind();
            auto sorted = values;
            const auto middle = sorted.begin() + static_cast<long> (sorted.size() / 2);
            std::nth_element (sorted.begin(), middle, sorted.end());
            ASSERT_EQ (scale.of (values.data(), static_cast<int> (values.size())), std::max (*middle, tamsel::thorough::lowestScale))
                << values.size() << " values";
        }
}
} // namespace
