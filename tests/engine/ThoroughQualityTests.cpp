// tamsel::ThoroughRepair's figures on generated speech with clicks: how many clicks it cuts
// in pauses, inside vowels and at consonant onsets, that it makes none worse, and how little
// it changes elsewhere; and on held sung notes, that it leaves a note that starts at once
// alone and makes no double click on a note worse. Every safety check of the repair and the
// detection thresholds hold these figures up: the margins below are wide enough for a
// deterministic run, narrow enough that losing one of them shows.

#include "engine/ThoroughRepair.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using namespace testsignals;

// A two-pole resonance (a formant) at `hz` with bandwidth `bw`, unity gain at its peak.
struct Resonator
{
    double a1 = 0.0, a2 = 0.0, gain = 1.0, y1 = 0.0, y2 = 0.0;

    void tune (double hz, double bw, double fs)
    {
        const double r = std::exp (-pi * bw / fs), angle = 2.0 * pi * hz / fs;
        a1 = 2.0 * r * std::cos (angle);
        a2 = -r * r;
        gain = (1.0 - r) * 2.0 * std::sin (angle);
    }
    double operator() (double x)
    {
        const double y = gain * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

using Formants = std::array<double, 5>;
constexpr std::array<Formants, 5> vowels { { { 730, 1090, 2440, 3400, 4500 },
                                             { 270, 2290, 3010, 3700, 4600 },
                                             { 300, 870, 2240, 3400, 4400 },
                                             { 530, 1840, 2480, 3500, 4500 },
                                             { 570, 840, 2410, 3300, 4400 } } };
// The formants' levels: the vocal tract as a bank of resonances side by side.
constexpr Formants formantLevels { 1.0, 0.6, 0.35, 0.2, 0.12 };

enum class Context
{
    pause,
    voiced,
    onset
};

struct Stretch
{
    long long first, last; // both included
    Context context;
};

// Generated speech: words of two or three syllables between pauses. A syllable is a
// consonant (a burst of bright noise, "t" or "k"-like) followed by a vowel: a glottal pulse
// train (the derivative of a Rosenberg flow pulse, with its sharp closure) at a moving pitch
// through five formants side by side. Knows where its pauses, vowels and consonant onsets lie.
struct Voice
{
    double fs;
    Signal clean;
    std::vector<Stretch> stretches;

    Voice (double rate, double seconds, double f0, double snap, unsigned seed) : fs (rate)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        std::normal_distribution<double> gauss (0.0, 1.0);
        const auto length = static_cast<long long> (seconds * fs);
        clean.assign (static_cast<size_t> (length), 0.0f);

        std::array<Resonator, 5> tract;
        double phase = 0.0, flowBefore = 0.0, bright = 0.0, jitter = 1.0, shimmer = 1.0;
        long long at = samplesOf (0.15, fs);
        int syllablesLeft = 0;
        while (at < length - samplesOf (0.5, fs))
        {
            if (syllablesLeft == 0)
            {
                const long long pause = samplesOf (0.12 + 0.12 * unit (rng), fs);
                stretches.push_back ({ at, at + pause - 1, Context::pause });
                at += pause;
                syllablesLeft = 2 + static_cast<int> (unit (rng) * 2.0);
            }
            // The consonant: 15 to 40 ms of bright noise that rises within 6 ms and decays.
            const long long burst = samplesOf (0.015 + 0.025 * unit (rng), fs), rise = samplesOf (0.006, fs);
            const double burstLevel = 0.02 + 0.03 * unit (rng);
            stretches.push_back ({ at, at + burst - 1, Context::onset });
            for (long long i = 0; i < burst; ++i)
            {
                const double white = gauss (rng);
                const double highPassed = white - bright;
                bright = white;
                const double envelope = std::min (1.0, static_cast<double> (i) / rise) * std::exp (-2.5 * static_cast<double> (i) / burst);
                clean[static_cast<size_t> (at + i)] += static_cast<float> (burstLevel * envelope * highPassed);
            }
            at += burst;

            // The vowel: 120 to 220 ms, with a 15 ms attack and a 40 ms release.
            const long long vowel = samplesOf (0.12 + 0.1 * unit (rng), fs);
            const auto& formants = vowels[static_cast<size_t> (unit (rng) * vowels.size())];
            for (size_t k = 0; k < tract.size(); ++k)
                tract[k].tune (formants[k], 60.0 + 30.0 * k, fs);
            const double level = 0.5 + 0.5 * unit (rng), drift = 2.0 * pi * unit (rng);
            const long long attack = samplesOf (0.015, fs), release = samplesOf (0.04, fs);
            stretches.push_back ({ at, at + vowel - 1, Context::voiced });
            for (long long i = 0; i < vowel; ++i)
            {
                const double t = static_cast<double> (at + i) / fs;
                const double pitch = f0 * (1.0 + 0.12 * std::sin (2.0 * pi * 1.7 * t + drift)) * jitter;
                phase += pitch / fs;
                if (phase >= 1.0)
                {
                    // Each period a little longer or shorter, each snap a little stronger or weaker.
                    phase -= 1.0;
                    jitter = 1.0 + 0.03 * gauss (rng);
                    shimmer = 1.0 + 0.3 * gauss (rng);
                }
                // Rosenberg flow: opens over 40 % of the period, closes over 8 %.
                const double flow = phase < 0.4    ? 0.5 - 0.5 * std::cos (pi * phase / 0.4)
                                    : phase < 0.48 ? std::cos (0.5 * pi * (phase - 0.4) / 0.08)
                                                   : 0.0;
                // A pressed voice closes its glottis with a snap: a sharp pulse at the closure.
                const bool closing = flowBefore > 0.0 && flow == 0.0;
                double y = (flow - flowBefore) * 40.0 - (closing ? snap * shimmer : 0.0);
                flowBefore = flow;
                double out = 0.0;
                for (size_t k = 0; k < tract.size(); ++k)
                    out += formantLevels[k] * tract[k] (y);
                y = out;
                const double envelope = std::min ({ 1.0, static_cast<double> (i) / attack, static_cast<double> (vowel - i) / release });
                clean[static_cast<size_t> (at + i)] += static_cast<float> (0.3 * level * envelope * y);
            }
            at += vowel;
            --syllablesLeft;
        }
        stretches.push_back ({ at, length - 1, Context::pause });
        for (auto& v : clean)
            v += static_cast<float> (3e-5 * gauss (rng));
    }
};

struct Click
{
    long long first, last;
    Context context;
};

// A snap ringing at `hz`, decaying to 1/e every `tau` samples, from phase `start` until it
// has decayed by 60 dB.
std::vector<double> ringingSnap (double hz, double tau, double start, double fs)
{
    std::vector<double> wave;
    for (int i = 0; i < static_cast<int> (tau * 6.9) + 1; ++i)
        wave.push_back (std::exp (-i / tau) * std::sin (2.0 * pi * hz * i / fs + start));
    return wave;
}

// A crackle: three to eight ticks of either sign, 0.3 to 1 of its peak, over 4 to 12 ms.
std::vector<double> crackle (std::mt19937& rng, double fs)
{
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::vector<double> wave (static_cast<size_t> ((4.0 + 8.0 * unit (rng)) * samplesOf (0.001, fs)), 0.0);
    for (int i = 0, n = 3 + static_cast<int> (unit (rng) * 6.0); i < n; ++i)
        wave[static_cast<size_t> (1 + unit (rng) * static_cast<double> (wave.size() - 2))] = (0.3 + 0.7 * unit (rng)) * (unit (rng) < 0.5 ? -1.0 : 1.0);
    return wave;
}

// Clicks of four shapes (one to three sharp samples; a ringing snap at 2 to 7 kHz; a short
// burst of noise; a crackle of three to eight ticks over 4 to 12 ms), spaced at least 30 ms apart, in turn in a pause, inside a vowel and at
// the start of a consonant. In a pause a click peaks 30 to 6 dB under the speech's RMS;
// elsewhere 0 to 24 dB over the RMS of the 20 ms around it.
std::vector<Click> addClicks (const Voice& voice, Signal& in, int count, unsigned seed)
{
    const double fs = voice.fs;
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::normal_distribution<double> gauss (0.0, 1.0);
    const auto rms = [&] (long long from, long long to) {
        double sum = 0.0;
        for (long long i = from; i < to; ++i)
            sum += static_cast<double> (voice.clean[static_cast<size_t> (i)]) * voice.clean[static_cast<size_t> (i)];
        return std::sqrt (sum / static_cast<double> (to - from));
    };
    const double speech = rms (0, static_cast<long long> (voice.clean.size()));
    const long long gap = samplesOf (0.03, fs), ms = samplesOf (0.001, fs);
    std::vector<Click> clicks;
    for (int k = 0; k < count; ++k)
    {
        const auto context = static_cast<Context> (k % 3);
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            std::vector<const Stretch*> candidates;
            for (const auto& s : voice.stretches)
                if (s.context == context && (context == Context::onset || s.last - s.first > 12 * ms))
                    candidates.push_back (&s);
            const auto& s = *candidates[static_cast<size_t> (unit (rng) * candidates.size())];
            // Pauses and vowels anywhere clear of their edges; onsets in the first 4 ms.
            const long long at = context == Context::onset ? s.first + static_cast<long long> (unit (rng) * 4 * ms)
                                                           : s.first + 5 * ms + static_cast<long long> (unit (rng) * (s.last - s.first - 10 * ms));
            std::vector<double> wave;
            switch (static_cast<int> (unit (rng) * 4.0))
            {
                case 3:
                    wave = crackle (rng, fs);
                    break;
                case 0:
                    for (int i = 0, n = 1 + static_cast<int> (unit (rng) * 3.0); i < n; ++i)
                        wave.push_back ((i == 0 ? 1.0 : 0.4 + 0.6 * unit (rng)) * (unit (rng) < 0.5 ? -1.0 : 1.0));
                    break;
                case 1:
                {
                    const double hz = 2000.0 + 5000.0 * unit (rng), tau = (0.15 + 0.65 * unit (rng)) * 0.001 * fs, start = pi * unit (rng);
                    wave = ringingSnap (hz, tau, start, fs);
                    break;
                }
                default:
                    for (int i = 0, n = std::max (4, static_cast<int> ((0.3 + 1.7 * unit (rng)) * ms)); i < n; ++i)
                        wave.push_back (gauss (rng) * std::sin (pi * (i + 1) / (n + 1)));
            }
            const double peak = std::abs (*std::max_element (wave.begin(), wave.end(), [] (double a, double b) { return std::abs (a) < std::abs (b); }));
            const auto last = at + static_cast<long long> (wave.size()) - 1;
            const bool clear = std::none_of (clicks.begin(), clicks.end(), [&] (const Click& c) { return at < c.last + gap && last > c.first - gap; });
            if (! clear || at < gap || last + gap >= static_cast<long long> (in.size()))
                continue;
            const double level = context == Context::pause ? speech * std::pow (10.0, (-30.0 + 24.0 * unit (rng)) / 20.0)
                                                           : rms (at - 10 * ms, at + 10 * ms) * std::pow (10.0, 24.0 * unit (rng) / 20.0);
            for (size_t i = 0; i < wave.size(); ++i)
                in[static_cast<size_t> (at) + i] += static_cast<float> (level * wave[i] / peak);
            clicks.push_back ({ at, last, context });
            break;
        }
    }
    return clicks;
}

// Runs the repair over one channel in 512-sample blocks at the default sensitivity and
// returns the output aligned with the input.
Signal repaired (const Signal& in, double fs)
{
    auto repair = std::make_unique<tamsel::ThoroughRepair>();
    repair->prepare (fs);
    repair->sensitivity = 0.5f;
    const int latency = repair->latency(), block = 512;
    Signal padded (in.size() + static_cast<size_t> (latency), 0.0f), out (padded.size()), dry (padded.size());
    std::copy (in.begin(), in.end(), padded.begin());
    for (size_t at = 0; at < padded.size(); at += block)
    {
        const int n = static_cast<int> (std::min<size_t> (block, padded.size() - at));
        const float* i[] = { padded.data() + at };
        float* o[] = { out.data() + at };
        float* d[] = { dry.data() + at };
        repair->processBlock (i, o, d, 1, n);
    }
    return Signal (out.begin() + latency, out.end());
}

// What the repair did with the clicks and around them, over all the voices, as the quality
// benchmark counts it: a click's region reaches 1 ms either side of it; it is cut when the
// error left there is 10 dB under the click's, made worse when it grows by 1 dB.
struct Figures
{
    std::array<int, 3> clicks {}, cut {};
    int worse = 0;
    double cleanEnergy = 0.0, errorOutside = 0.0; // outside the click regions
    int windows = 0, changedWindows = 0;          // 10 ms windows of the voices without clicks
    double cutShare (Context c) const { return static_cast<double> (cut[static_cast<size_t> (c)]) / clicks[static_cast<size_t> (c)]; }
    double snrOutside() const { return 10.0 * std::log10 (cleanEnergy / std::max (errorOutside, 1e-30)); }

    void addClicked (const Signal& clean, const Signal& in, const Signal& out, const std::vector<Click>& placed, double fs)
    {
        const long long ms = samplesOf (0.001, fs);
        std::vector<bool> inside (clean.size(), false);
        const auto error = [&] (const Signal& x, long long from, long long to) {
            double sum = 0.0;
            for (long long i = from; i < to; ++i)
                sum += std::pow (static_cast<double> (x[static_cast<size_t> (i)]) - clean[static_cast<size_t> (i)], 2);
            return sum;
        };
        for (const auto& c : placed)
        {
            const long long from = c.first - ms, to = c.last + 1 + ms;
            std::fill (inside.begin() + from, inside.begin() + to, true);
            const double db = 10.0 * std::log10 ((error (out, from, to) + 1e-30) / (error (in, from, to) + 1e-30));
            ++clicks[static_cast<size_t> (c.context)];
            cut[static_cast<size_t> (c.context)] += db <= -10.0 ? 1 : 0;
            worse += db > 1.0 ? 1 : 0;
        }
        for (size_t i = 0; i < clean.size(); ++i)
            if (! inside[i])
            {
                cleanEnergy += static_cast<double> (clean[i]) * clean[i];
                errorOutside += std::pow (static_cast<double> (out[i]) - clean[i], 2);
            }
    }

    void addClickFree (const Signal& clean, const Signal& out, double fs)
    {
        double power = 0.0;
        for (const float v : clean)
            power += static_cast<double> (v) * v / static_cast<double> (clean.size());
        const size_t hop = static_cast<size_t> (samplesOf (0.01, fs));
        for (size_t w = 0; w + hop <= clean.size(); w += hop)
        {
            double e = 0.0;
            for (size_t i = w; i < w + hop; ++i)
                e += std::pow (static_cast<double> (out[i]) - clean[i], 2) / static_cast<double> (hop);
            ++windows;
            changedWindows += e > power * 1e-6 ? 1 : 0;
        }
    }
};

// Four voices, each once with clicks and once without: low, middle and high pitch at 48 kHz,
// the two lower ones pressed (their glottal pulses snap shut), and a middle one at 22.05 kHz.
const Figures& figures()
{
    static const Figures f = [] {
        struct Speaker
        {
            double fs, f0, snap;
            unsigned seed;
        };
        Figures r;
        for (const Speaker s : { Speaker { 48000.0, 105.0, 6.0, 1 }, Speaker { 48000.0, 190.0, 3.0, 2 }, Speaker { 48000.0, 270.0, 0.0, 3 },
                                 Speaker { 22050.0, 150.0, 3.0, 4 } })
        {
            const Voice voice (s.fs, 3.0, s.f0, s.snap, s.seed);
            Signal in = voice.clean;
            const auto clicks = addClicks (voice, in, 36, s.seed + 100);
            r.addClicked (voice.clean, in, repaired (in, s.fs), clicks, s.fs);
            r.addClickFree (voice.clean, repaired (voice.clean, s.fs), s.fs);
        }
        return r;
    }();
    return f;
}

// A vowel sung on one pitch: the harmonics of f0 up to 4 kHz, each weighted by the vowel's
// formants (resonances of the bandwidths Voice gives them) and at a phase of its own. Its
// spectrum is sharp lines, which an autoregressive model predicts almost exactly.
struct HeldNote
{
    std::vector<double> hz, weight, phase;

    HeldNote (double f0, const Formants& formants, double fs, double rms, std::mt19937& rng)
    {
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        double power = 0.0;
        for (double h = f0; h < std::min (4000.0, 0.4 * fs); h += f0)
        {
            double w = 0.0;
            for (size_t k = 0; k < formants.size(); ++k)
                w += formantLevels[k] / (1.0 + std::pow ((h - formants[k]) / (60.0 + 30.0 * k), 2));
            hz.push_back (h);
            weight.push_back (w);
            phase.push_back (2.0 * pi * unit (rng));
            power += 0.5 * w * w;
        }
        for (auto& w : weight)
            w *= rms / std::sqrt (power);
    }
    double operator() (double t) const
    {
        double y = 0.0;
        for (size_t k = 0; k < hz.size(); ++k)
            y += weight[k] * std::sin (2.0 * pi * hz[k] * t + phase[k]);
        return y;
    }
};

// How sixteen notes start: sung softer for a while, then at full level at once.
struct NoteOnsets
{
    double softerFromDb, softerToDb; // the soft stretch, under the note's level
    double attackFrom = 1.0, attackTo = 1.0; // the first 1.5 ms at full level, over the rest
    double drive = 0.0; // soft clipping of a hot recording: 0.1 tanh (drive x / 0.1); 0 none
};

// Sixteen notes at 110 to 330 Hz, each sung softer for 60 ms (faded in over 15 ms after a
// pause) and then at full level at once, within one sample; held for 120 ms and released
// over 30 ms. To the prediction errors such an onset of a sound out of a quieter one looks
// like the onset of a ringing click, but the sound goes on at its new level.
Signal notesStartingAtOnce (double fs, unsigned seed, const NoteOnsets& how)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::normal_distribution<double> gauss (0.0, 1.0);
    const long long pause = samplesOf (0.06, fs), soft = samplesOf (0.06, fs), fade = samplesOf (0.015, fs),
                    attack = samplesOf (0.0015, fs), hold = samplesOf (0.12, fs), release = samplesOf (0.03, fs);
    constexpr double clipLevel = 0.1;
    Signal x;
    for (int k = 0; k < 16; ++k)
    {
        const HeldNote note (110.0 + 220.0 * unit (rng), vowels[static_cast<size_t> (k) % vowels.size()], fs, 0.05 + 0.05 * unit (rng), rng);
        const double softer = std::pow (10.0, -(how.softerFromDb + (how.softerToDb - how.softerFromDb) * unit (rng)) / 20.0);
        const double louder = how.attackTo > how.attackFrom ? how.attackFrom + (how.attackTo - how.attackFrom) * unit (rng) : how.attackFrom;
        const long long onset = pause + soft, end = onset + hold + release;
        for (long long i = 0; i < end; ++i)
        {
            const double envelope = i < pause            ? 0.0
                                    : i < onset          ? softer * std::min (1.0, static_cast<double> (i - pause) / fade)
                                    : i < onset + attack ? louder
                                    : i < onset + hold   ? 1.0
                                                         : static_cast<double> (end - i) / release;
            const double v = note (static_cast<double> (i) / fs);
            const double recorded = how.drive > 0.0 ? clipLevel * std::tanh (how.drive * v / clipLevel) : v;
            x.push_back (static_cast<float> (envelope * recorded + 3e-5 * gauss (rng)));
        }
    }
    return x;
}

// Changed 10 ms windows in such notes at 48, 44.1 and 22.05 kHz, three draws at each.
int windowsChangedAtOnsets (const NoteOnsets& how)
{
    Figures f;
    for (const double fs : { 48000.0, 44100.0, 22050.0 })
        for (const unsigned seed : { 31u, 32u, 33u })
        {
            const Signal notes = notesStartingAtOnce (fs, seed, how);
            f.addClickFree (notes, repaired (notes, fs), fs);
        }
    return f.changedWindows;
}

// Six held notes of 0.5 s at 110 to 330 Hz (faded in and out over 20 ms) with a double snap
// every 40 ms of their steady part: a snap ringing at 2 to 7 kHz and at 1.4 to 1.8 times
// that (below 0.45 fs), decaying 1.4 times faster (two ringingSnaps), and 4.5 to
// 6.5 ms later a second one of half to the full amplitude of either sign, the pair peaking 14
// to 22 dB over the RMS of the 20 ms around it. The second snap lies within the reach of the
// first one's rebuild, and a model of the note's sharp lines, pulled by it, can swing the
// rebuilt stretch far past the note's own peaks.
std::vector<Click> heldNotesWithDoubleClicks (double fs, unsigned seed, Signal& clean, Signal& in)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::normal_distribution<double> gauss (0.0, 1.0);
    const long long length = samplesOf (0.5, fs), fade = samplesOf (0.02, fs), ms = samplesOf (0.001, fs), spacing = samplesOf (0.04, fs);
    clean.clear();
    std::vector<Click> clicks;
    for (int k = 0; k < 6; ++k)
    {
        const HeldNote note (110.0 + 220.0 * unit (rng), vowels[static_cast<size_t> (k) % vowels.size()], fs, 0.05 + 0.05 * unit (rng), rng);
        const auto start = static_cast<long long> (clean.size());
        for (long long i = 0; i < length; ++i)
        {
            const double envelope = std::min ({ 1.0, static_cast<double> (i) / fade, static_cast<double> (length - i) / fade });
            clean.push_back (static_cast<float> (envelope * note (static_cast<double> (i) / fs) + 3e-5 * gauss (rng)));
        }
        for (long long at = start + spacing; at + spacing + 20 * ms < start + length; at += spacing)
            clicks.push_back ({ at, at, Context::voiced });
    }
    in = clean;
    for (auto& c : clicks)
    {
        const double hz = 2000.0 + 5000.0 * unit (rng), tau = (0.15 + 0.45 * unit (rng)) * 0.001 * fs, start = pi * unit (rng);
        // Rung at two resonances, the upper one damped faster: no one sinusoid explains it.
        auto snap = ringingSnap (hz, tau, start, fs);
        const auto upper = ringingSnap (std::min (hz * (1.4 + 0.4 * unit (rng)), 0.45 * fs), 0.7 * tau, start + 1.0, fs);
        for (size_t i = 0; i < upper.size(); ++i)
            snap[i] += upper[i];
        const auto offset = static_cast<size_t> ((4.5 + 2.0 * unit (rng)) * ms);
        const double second = (0.5 + 0.5 * unit (rng)) * (unit (rng) < 0.5 ? -1.0 : 1.0);
        std::vector<double> wave (offset + snap.size(), 0.0);
        for (size_t i = 0; i < snap.size(); ++i)
        {
            wave[i] += snap[i];
            wave[offset + i] += second * snap[i];
        }
        double sum = 0.0, peak = 0.0;
        for (long long i = c.first - 10 * ms; i < c.first + 10 * ms; ++i)
            sum += static_cast<double> (clean[static_cast<size_t> (i)]) * clean[static_cast<size_t> (i)];
        for (const double v : wave)
            peak = std::max (peak, std::abs (v));
        const double level = std::sqrt (sum / static_cast<double> (20 * ms)) * std::pow (10.0, (14.0 + 8.0 * unit (rng)) / 20.0);
        for (size_t i = 0; i < wave.size(); ++i)
            in[static_cast<size_t> (c.first) + i] += static_cast<float> (level * wave[i] / peak);
        c.last = c.first + static_cast<long long> (wave.size()) - 1;
    }
    return clicks;
}

// The same figures for held notes at 48 and 22.05 kHz: the double clicks as clicks inside
// vowels, the notes that start at once as audio without clicks.
const Figures& noteFigures()
{
    static const Figures f = [] {
        Figures r;
        for (const double fs : { 48000.0, 22050.0 })
        {
            Signal clean, in;
            const auto clicks = heldNotesWithDoubleClicks (fs, 21, clean, in);
            r.addClicked (clean, in, repaired (in, fs), clicks, fs);
            const Signal notes = notesStartingAtOnce (fs, 22, { 6.0, 14.0 });
            r.addClickFree (notes, repaired (notes, fs), fs);
        }
        return r;
    }();
    return f;
}

// Clicks of one shape (drawn by `shape` at a rate) every 40 ms inside the vowels (or the
// pauses) of the four voices, each `fromDb` to `toDb` over the RMS of the 20 ms around it;
// the share of them whose error is cut by `cutDb`.
double clicksCut (const std::function<std::vector<double> (std::mt19937&, double fs)>& shape, Context where, double fromDb, double toDb,
                  double cutDb, unsigned seedOffset)
{
    int clicks = 0, cut = 0;
    for (const auto& [fs, f0, snap, seed] : { std::tuple { 48000.0, 105.0, 6.0, 1u }, std::tuple { 48000.0, 190.0, 3.0, 2u },
                                              std::tuple { 48000.0, 270.0, 0.0, 3u }, std::tuple { 22050.0, 150.0, 3.0, 4u } })
    {
        const Voice voice (fs, 3.0, f0, snap, seed);
        Signal in = voice.clean;
        std::mt19937 rng (seed + seedOffset);
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        const long long ms = samplesOf (0.001, fs);
        std::vector<Click> placed;
        for (const auto& s : voice.stretches)
            for (long long at = s.first + 20 * ms; s.context == where && at + 30 * ms < s.last; at += 40 * ms)
            {
                const auto wave = shape (rng, fs);
                double sum = 0.0, peak = 0.0;
                for (long long i = at - 10 * ms; i < at + 10 * ms; ++i)
                    sum += static_cast<double> (voice.clean[static_cast<size_t> (i)]) * voice.clean[static_cast<size_t> (i)];
                for (const double v : wave)
                    peak = std::max (peak, std::abs (v));
                const double level = std::sqrt (sum / static_cast<double> (20 * ms)) * std::pow (10.0, (fromDb + (toDb - fromDb) * unit (rng)) / 20.0);
                for (size_t i = 0; i < wave.size(); ++i)
                    in[static_cast<size_t> (at) + i] += static_cast<float> (level * wave[i] / peak);
                placed.push_back ({ at, at + static_cast<long long> (wave.size()) - 1, Context::voiced });
            }
        const Signal out = repaired (in, fs);
        for (const auto& c : placed)
        {
            double error = 0.0, click = 0.0;
            for (long long i = c.first - ms; i <= c.last + ms; ++i)
            {
                error += std::pow (static_cast<double> (out[static_cast<size_t> (i)]) - voice.clean[static_cast<size_t> (i)], 2);
                click += std::pow (static_cast<double> (in[static_cast<size_t> (i)]) - voice.clean[static_cast<size_t> (i)], 2);
            }
            ++clicks;
            cut += error <= std::pow (10.0, -cutDb / 10.0) * click ? 1 : 0;
        }
    }
    return static_cast<double> (cut) / clicks;
}

// Snaps that ring at one resonance (2 to 7 kHz, below 0.4 fs, decaying to 1/e every 0.15
// to 0.8 ms), 6 to 18 dB over the voice around them; the share cut by 20 dB. One damped
// sinusoid explains such a snap: taken out as that sinusoid, the voice under it stays as
// it was, while a rebuild leaves the error of a guess at the voice.
double snapsCutBy20Db()
{
    static const double share = clicksCut (
        [] (std::mt19937& rng, double fs) {
            std::uniform_real_distribution<double> unit (0.0, 1.0);
            const double hz = std::min (2000.0 + 5000.0 * unit (rng), 0.4 * fs), tau = (0.15 + 0.65 * unit (rng)) * samplesOf (0.001, fs);
            return ringingSnap (hz, tau, pi * unit (rng), fs);
        },
        Context::voiced, 6.0, 18.0, 20.0, 50);
    return share;
}

// One to three sharp samples of either sign, from 6 dB under to 6 dB over the voice around
// them; the share cut by 10 dB. Half of them cancel part of the voice under them, so that
// the rebuilt stretch holds more energy than the damaged one.
double impulsesCutBy10Db()
{
    static const double share = clicksCut (
        [] (std::mt19937& rng, double) {
            std::uniform_real_distribution<double> unit (0.0, 1.0);
            std::vector<double> wave (static_cast<size_t> (1 + unit (rng) * 3.0));
            for (size_t i = 0; i < wave.size(); ++i)
                wave[i] = (i == 0 ? 1.0 : 0.4 + 0.6 * unit (rng)) * (unit (rng) < 0.5 ? -1.0 : 1.0);
            return wave;
        },
        Context::voiced, -6.0, 6.0, 10.0, 70);
    return share;
}

// Bursts of noise, 1.5 to 2.5 ms long under a Hann window (half of them brightened by
// their first difference), up to 12 dB over the voice around them; the share cut by 10 dB.
// No shape takes such a burst out: it is rebuilt, and over a vowel a rebuild that long
// stands clear of its expected error only where the periods either side of it count. The
// voice under the burst still shows through it where it outweighs the noise.
double burstsCutBy10Db()
{
    static const double share = clicksCut (
        [] (std::mt19937& rng, double fs) {
            std::uniform_real_distribution<double> unit (0.0, 1.0);
            std::normal_distribution<double> gauss;
            const auto n = static_cast<size_t> ((1.5 + unit (rng)) * 0.001 * fs);
            std::vector<double> wave (n);
            for (size_t i = 0; i < n; ++i)
                wave[i] = gauss (rng) * std::pow (std::sin (pi * static_cast<double> (i + 1) / static_cast<double> (n + 1)), 2);
            if (unit (rng) < 0.5)
                for (size_t i = n - 1; i > 0; --i)
                    wave[i] -= wave[i - 1];
            return wave;
        },
        Context::voiced, 0.0, 12.0, 10.0, 90);
    return share;
}

// Two snaps, each ringing at one resonance (1.5 to 7 kHz, below 0.4 fs, decaying to 1/e
// every 0.15 to 0.8 ms), the second `fromMs` to `toMs` after the first at half to full its
// level.
std::vector<double> snapPair (std::mt19937& rng, double fs, double fromMs, double toMs)
{
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const auto snap = [&] {
        const double hz = std::min (1500.0 + 5500.0 * unit (rng), 0.4 * fs), tau = (0.15 + 0.65 * unit (rng)) * samplesOf (0.001, fs);
        return ringingSnap (hz, tau, pi * unit (rng), fs);
    };
    auto wave = snap();
    const auto second = snap();
    const auto offset = static_cast<size_t> ((fromMs + (toMs - fromMs) * unit (rng)) * samplesOf (0.001, fs));
    const double gain = 0.5 + 0.5 * unit (rng);
    wave.resize (std::max (wave.size(), offset + second.size()), 0.0);
    for (size_t i = 0; i < second.size(); ++i)
        wave[offset + i] += gain * second[i];
    return wave;
}

// Pairs 4.5 to 6.5 ms apart, 6 to 18 dB over the voice around them; the share cut by 10 dB.
// The second snap falls where the first one's rebuild measures the audio's usual error
// beyond it.
double snapPairsCutBy10Db()
{
    static const double share = clicksCut ([] (std::mt19937& rng, double fs) { return snapPair (rng, fs, 4.5, 6.5); }, Context::voiced, 6.0,
                                           18.0, 10.0, 110);
    return share;
}

// Pairs 1.5 to 3.5 ms apart in the pauses, 20 to 40 dB over the noise there; the share cut by
// 10 dB. The second snap, found by the onset of its ringing alone, must stand out of the
// audio before it, where the first one rings.
double closePairsInPausesCutBy10Db()
{
    static const double share = clicksCut ([] (std::mt19937& rng, double fs) { return snapPair (rng, fs, 1.5, 3.5); }, Context::pause, 20.0,
                                           40.0, 10.0, 150);
    return share;
}

// Crackles inside vowels, 6 to 12 dB over the voice around them; the share cut by 10 dB.
// Each tick is vetted and rebuilt on its own, within a few milliseconds of the others.
double vowelCracklesCutBy10Db()
{
    static const double share = clicksCut (crackle, Context::voiced, 6.0, 12.0, 10.0, 90);
    return share;
}

// Crackles in the pauses of the four voices, 30 to 50 dB over
// the noise there; the share cut by 20 dB. The ticks either side of one are other clicks,
// not a change in the level of the audio around it.
double pauseCracklesCutBy20Db()
{
    static const double share = clicksCut (crackle, Context::pause, 30.0, 50.0, 20.0, 130);
    return share;
}

TEST (ThoroughRepairQuality, CutsClicksInPausesAndInsideWords)
{
    // About 48 clicks in each of pauses and vowels, 33 at consonant onsets.
    const auto& f = figures();
    EXPECT_GE (f.cutShare (Context::pause), 0.9);
    EXPECT_GE (f.cutShare (Context::voiced), 0.6);
    EXPECT_GE (f.cutShare (Context::onset), 0.06);
}

TEST (ThoroughRepairQuality, MakesNoClickWorseAndLeavesTheSpeechAlone)
{
    // A rebuild of a glottal pulse, of the onset of a sound or of a stretch the click hardly
    // dominates takes speech away: outside the clicks, and in the voices without clicks.
    const auto& f = figures();
    EXPECT_LE (f.worse, 5) << "of " << f.clicks[0] + f.clicks[1] + f.clicks[2] << " clicks";
    EXPECT_GE (f.snrOutside(), 42.0);
    EXPECT_LE (f.changedWindows, 9) << "of " << f.windows << " windows of 10 ms";
}

TEST (ThoroughRepairQuality, LeavesNotesThatStartAtOnceAlone)
{
    // The onset of a sound out of a quieter one is no click, however sharply it starts: the
    // repair changes nothing there (32 onsets in about 860 windows).
    const auto& f = noteFigures();
    EXPECT_LE (f.changedWindows, 3) << "of " << f.windows << " windows of 10 ms";
}

TEST (ThoroughRepairQuality, LeavesTheHardAttackOfANoteOutOfAPauseAlone)
{
    // A hot recording's notes, each starting at once out of a stretch 30 to 38 dB quieter,
    // the first 1.5 ms of full level 1.4 to 1.7 times as loud as the rest: the step looks like
    // a click that the note follows, but the note goes on at nearly the level of its attack.
    // 9 of about 3900 windows change (144 onsets); 44 where a rebuild across so steep a step
    // needs no more than twice the louder side's power.
    const int changed = windowsChangedAtOnsets ({ 30.0, 38.0, 1.4, 1.7, 3.0 });
    EXPECT_LE (changed, 16);
}

TEST (ThoroughRepairQuality, TakesASnapThatRingsAtOneResonanceOutWholeInsideAVowel)
{
    // About 130 snaps: 65 % of them are cut by 20 dB, 57 % when every one is rebuilt.
    EXPECT_GE (snapsCutBy20Db(), 0.62);
}

TEST (ThoroughRepairQuality, RebuildsAClickThatCancelsPartOfTheVoiceUnderIt)
{
    // About 130 impulses: 92 % of them are cut by 10 dB, 85 % where a rebuild that raises
    // the stretch's energy is refused however clear of its expected error it stands.
    EXPECT_GE (impulsesCutBy10Db(), 0.88);
}

TEST (ThoroughRepairQuality, RebuildsABurstInsideAVowelFromThePeriodsAroundIt)
{
    // About 130 bursts: 60 % of them are cut by 10 dB; 52 % where the rebuild is not made
    // again drawn to the damaged samples (it then replaces the voice under the burst with
    // its guess), 53 % where only the prediction errors are searched for the voice's period,
    // 35 % where a rebuild's expected error leaves the periods either side out.
    EXPECT_GE (burstsCutBy10Db(), 0.56);
}

TEST (ThoroughRepairQuality, TakesOutTheRingingOfTheFirstOfTwoSnapsInsideAVowel)
{
    // About 130 pairs: 71 % of them are cut by 10 dB, 42 % where the second snap counts
    // among the errors the first one's ringing is measured against.
    EXPECT_GE (snapPairsCutBy10Db(), 0.62);
}

TEST (ThoroughRepairQuality, TakesOutBothSnapsOfAClosePairInAPause)
{
    // About 90 pairs: 53 % of them are cut by 10 dB, 44 % where the level before the second
    // snap is measured with the first one still in it.
    EXPECT_GE (closePairsInPausesCutBy10Db(), 0.5);
}

TEST (ThoroughRepairQuality, RebuildsEveryTickOfACrackleInAPause)
{
    // About 90 crackles: 99 % of them are cut by 20 dB, 92 % where the ticks either side of
    // one count in the level of the audio it is weighed against.
    EXPECT_GE (pauseCracklesCutBy20Db(), 0.96);
}

TEST (ThoroughRepairQuality, PaysForEveryTickOfACrackleInsideAVowel)
{
    // About 130 crackles: 73 % of them are cut by 10 dB; 66 % where every tick is charged
    // the comparison of its waveform a period away, though only a tick with spikes like its
    // own a period before and after is compared so (the budget then runs out within the
    // crackle).
    EXPECT_GE (vowelCracklesCutBy10Db(), 0.70);
}

TEST (ThoroughRepairQuality, MakesNoDoubleClickOnAHeldNoteWorse)
{
    // A rebuild that swings past the note around it adds more than the click took away
    // (about 126 double clicks: none is made worse, 2 where a rebuild may peak above the
    // audio on either side).
    const auto& f = noteFigures();
    EXPECT_LE (f.worse, 1) << "of " << f.clicks[static_cast<size_t> (Context::voiced)] << " double clicks";
}
} // namespace
