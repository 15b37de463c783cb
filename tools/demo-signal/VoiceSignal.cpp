/*
 * Builds a voice-like signal that is repeatable for a given seed, and mixes clicks with known
 * start samples into it. makeVoice plans the syllables, adds each one's harmonics and optional
 * noise into one mono buffer, and only then normalises that buffer and copies it to the channels.
 * A single generator serves planning, fricatives and breath noise in that order, so an added or
 * reordered draw changes everything drawn after it. addDemoClicks has a generator of its own and
 * expects a buffer already at its final level, as nothing is rescaled afterwards.
 */
#include "VoiceSignal.h"

#include <array>
#include <cmath>

namespace oademo
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

struct Vowel
{
    std::array<double, 3> formantHz;
};

// Syllable::vowel indexes this table and planSyllables draws from its size, so another row takes
// part at once but changes the voice a given seed produces.
constexpr std::array<Vowel, 5> vowels { {
    { { 730.0, 1090.0, 2440.0 } }, // "a"
    { { 270.0, 2290.0, 3010.0 } }, // "i"
    { { 300.0, 870.0, 2240.0 } },  // "u"
    { { 530.0, 1840.0, 2480.0 } }, // "e"
    { { 570.0, 840.0, 2410.0 } },  // "o"
} };

// Half-widths by formant position, shared by the vowels: at this distance from a formant's centre,
// its resonance has half its peak gain.
constexpr std::array<double, 3> formantWidthHz { 90.0, 110.0, 160.0 };

// With pitchScale and the glide this spans about 97 Hz (120 * 0.9 * 0.9) to 145 Hz (120 * 1.1 *
// 1.1).
constexpr double basePitchHz = 120.0;
constexpr double highestHarmonicHz = 5000.0; // voiced sound carries nothing above this
constexpr double harmonicTaperHz = 3500.0;   // harmonics fade out from here up
constexpr double breathNoiseLevel = 0.0006;  // about -64 dBFS
constexpr double fricativeLevel = 0.03;
constexpr double peakLevel = 0.5;  // the loudest voiced sample, about -6 dBFS
constexpr int envelopeUpdate = 32; // samples between harmonic amplitude updates

// One syllable: where it lies and how it sounds.
struct Syllable
{
    // `start` is where the vowel begins; a fricative occupies the fricativeLength samples before
    // it.
    juce::int64 start, length;
    int vowel;
    double loudness, pitchScale;
    juce::int64 fricativeLength; // an "s" before the vowel; 0 for none
};

// Places syllables left to right without overlap and wholly inside totalLength, which is why
// addVoiced and addFricative can index the buffer without checks. The plan is empty when not even
// the first syllable fits.
std::vector<Syllable> planSyllables (double sampleRate, juce::int64 totalLength, juce::Random& random)
{
    const auto samples = [sampleRate] (double seconds) { return (juce::int64) std::llround (seconds * sampleRate); };

    std::vector<Syllable> plan;
    juce::int64 position = samples (0.15);

    while (true)
    {
        const int syllablesInPhrase = 4 + random.nextInt (4);

        for (int i = 0; i < syllablesInPhrase; ++i)
        {
            Syllable syllable;
            // About one syllable in four gets 90 to 140 ms of noise. The length is drawn only in
            // that case, so the number of draws per syllable varies.
            syllable.fricativeLength = random.nextFloat() < 0.25f ? samples (0.09 + 0.05 * random.nextDouble()) : 0;
            syllable.start = position + syllable.fricativeLength;
            syllable.length = samples (0.14 + 0.14 * random.nextDouble());
            syllable.vowel = random.nextInt ((int) vowels.size());
            syllable.loudness = 0.6 + 0.4 * random.nextDouble();
            syllable.pitchScale = 0.9 + 0.2 * random.nextDouble();

            // The only way out of the loop: a syllable that would reach the end is dropped whole,
            // not cut, so its fall is never lost.
            if (syllable.start + syllable.length >= totalLength)
                return plan;

            plan.push_back (syllable);
            position = syllable.start + syllable.length + samples (0.03 + 0.07 * random.nextDouble());
        }

        // Comes on top of the gap after the last syllable, so pauses between phrases last 330 to
        // 700 ms.
        position += samples (0.3 + 0.3 * random.nextDouble());
    }
}

// Smooth rise and fall at the ends of a segment of `length` samples.
double segmentEnvelope (juce::int64 i, juce::int64 length, juce::int64 rise, juce::int64 fall)
{
    // Sine squared is flat at both ends and passes 0.5 halfway, so a segment starts and stops
    // without a corner.
    const auto shape = [] (double x) { return std::pow (std::sin (0.5 * juce::MathConstants<double>::pi * x), 2.0); };

    // The two ramps must not overlap, as the rise would win and then jump to the fall. The
    // shortest segments leave room: 140 ms of vowel for 30 + 50 ms, 90 ms of fricative for 25 + 25
    // ms.
    if (i < rise)
        return shape ((double) i / (double) rise);
    if (i >= length - fall)
        return shape ((double) (length - i) / (double) fall);
    return 1.0;
}

// Sums one resonance curve per formant, with peaks of 1, 1/2 and 1/3, over a floor of 0.02 that
// keeps harmonics between formants from vanishing. For "a" at 730 Hz the first formant gives 1,
// the second about 0.043 and the third 0.003, in total about 1.07.
double formantGain (const Vowel& vowel, double frequency)
{
    double gain = 0.02;

    for (size_t f = 0; f < vowel.formantHz.size(); ++f)
    {
        const double detune = (frequency - vowel.formantHz[f]) / formantWidthHz[f];
        gain += 1.0 / (1.0 + detune * detune) / (double) (f + 1);
    }

    return gain;
}

// The voiced part of one syllable, added into `out`: harmonics of the pitch, weighted by
// the source's roll-off and the vowel's formants.
void addVoiced (std::vector<double>& out, const Syllable& syllable, double sampleRate)
{
    const auto rise = (juce::int64) (0.03 * sampleRate), fall = (juce::int64) (0.05 * sampleRate);
    const Vowel& vowel = vowels[(size_t) syllable.vowel];
    // Room for 64 harmonics; the lowest pitch, about 97 Hz, needs 51 to reach highestHarmonicHz.
    std::array<double, 64> amplitude {};
    double phase = 0.0;

    for (juce::int64 i = 0; i < syllable.length; ++i)
    {
        const double progress = (double) i / (double) syllable.length;
        const double pitch = basePitchHz * syllable.pitchScale * (1.1 - 0.2 * progress); // falls through the syllable
        // At 120 Hz this gives 41 harmonics, the top one at 4920 Hz. The count can grow as the
        // pitch falls; a new harmonic stays silent at its initial amplitude of 0 until the next
        // update.
        const int harmonics = juce::jmin ((int) amplitude.size(), (int) (highestHarmonicHz / pitch));

        // The gains change slowly, so they are held between updates. Sample 0 is an update, so
        // amplitudes are set before their first use.
        if (i % envelopeUpdate == 0)
        {
            for (int k = 1; k <= harmonics; ++k)
            {
                const double frequency = k * pitch;
                // The fade is 1 at 3500 Hz, 0.5 at 4250 Hz and 0 at 5000 Hz, so a harmonic
                // entering at the limit makes no audible step.
                const double taper = frequency < harmonicTaperHz
                                         ? 1.0
                                         : 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * (frequency - harmonicTaperHz) / (highestHarmonicHz - harmonicTaperHz));
                amplitude[(size_t) k - 1] = formantGain (vowel, frequency) * taper / k;
            }
        }

        // The phase is accumulated because the pitch changes with each sample; computing it from i
        // * pitch would bend the glide. Wrapping by a full turn leaves sin (k phase) unchanged for
        // whole k.
        phase = std::fmod (phase + twoPi * pitch / sampleRate, twoPi);

        // sin (k phase) by the Chebyshev recurrence: one multiply-add per harmonic.
        const double twoCos = 2.0 * std::cos (phase);
        // Starts from sin (0) and sin (phase). At a phase of 90 degrees twoCos is 0 and the terms
        // run 1, 0, -1, 0.
        double previous = 0.0, current = std::sin (phase), sum = 0.0;

        for (int k = 1; k <= harmonics; ++k)
        {
            sum += amplitude[(size_t) k - 1] * current;
            const double next = twoCos * current - previous;
            previous = current;
            current = next;
        }

        out[(size_t) (syllable.start + i)] += syllable.loudness * segmentEnvelope (i, syllable.length, rise, fall) * sum;
    }
}

// An "s": band-limited noise between about 4 and 9 kHz with soft edges, ending where the
// vowel starts.
void addFricative (std::vector<double>& out, const Syllable& syllable, double sampleRate, juce::Random& random)
{
    // Local to the call, so each fricative starts with empty filter state and no tail from the one
    // before.
    juce::IIRFilter highPass, lowPass;
    highPass.setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, 4000.0));
    // The cap keeps the cutoff below half the sample rate: at 16 kHz it becomes 7200 Hz.
    lowPass.setCoefficients (juce::IIRCoefficients::makeLowPass (sampleRate, juce::jmin (9000.0, 0.45 * sampleRate)));

    const auto length = syllable.fricativeLength;
    const auto edge = (juce::int64) (0.025 * sampleRate);
    const auto start = syllable.start - length;

    for (juce::int64 i = 0; i < length; ++i)
    {
        const float noise = lowPass.processSingleSampleRaw (highPass.processSingleSampleRaw (random.nextFloat() * 2.0f - 1.0f));
        out[(size_t) (start + i)] += fricativeLevel * syllable.loudness * segmentEnvelope (i, length, edge, edge) * noise;
    }
}
} // namespace

juce::AudioBuffer<float> makeVoice (double sampleRate, double seconds, int numChannels, juce::int64 seed)
{
    juce::Random random (seed);
    const auto length = (juce::int64) std::llround (seconds * sampleRate);
    std::vector<double> voice ((size_t) length, 0.0);

    // The whole plan is drawn before the first fricative takes noise from the same generator.
    for (const auto& syllable : planSyllables (sampleRate, length, random))
    {
        addVoiced (voice, syllable, sampleRate);
        if (syllable.fricativeLength > 0)
            addFricative (voice, syllable, sampleRate, random);
    }

    // The small floor avoids a division by zero when no syllable fitted and the voice is silent.
    double peak = 1.0e-9;
    for (const double x : voice)
        peak = std::max (peak, std::abs (x));

    // The channels carry the same voice, the second one a little later and softer, as
    // from a second microphone; each has its own breath noise.
    constexpr int secondChannelDelay = 12;
    constexpr double secondChannelGain = 0.85;

    juce::AudioBuffer<float> buffer (numChannels, (int) length);

    for (int c = 0; c < numChannels; ++c)
    {
        const int delay = c * secondChannelDelay;
        // Both gains derive from the one mono peak, so the first channel's voice peaks at 0.5 and
        // the second's at 0.425, before breath noise is added.
        const double gain = peakLevel / peak * (c == 0 ? 1.0 : secondChannelGain);
        float* out = buffer.getWritePointer (c);

        for (juce::int64 i = 0; i < length; ++i)
        {
            // A delayed channel opens with breath noise alone and loses the last `delay` samples
            // of the voice.
            const double x = i >= delay ? voice[(size_t) (i - delay)] : 0.0;
            out[i] = (float) (gain * x + breathNoiseLevel * (random.nextFloat() * 2.0f - 1.0f));
        }
    }

    return buffer;
}

// Mixes into what is there and stops at the buffer's end. `start` must not be negative, since only
// the upper end is checked.
void addClick (juce::AudioBuffer<float>& buffer, double sampleRate, juce::int64 start, float amplitude, double centreHz)
{
    constexpr double decaySeconds = 0.0003;
    constexpr double lengthSeconds = 0.002;
    const auto length = (juce::int64) (lengthSeconds * sampleRate);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* out = buffer.getWritePointer (c);

        for (juce::int64 i = 0; i < length && start + i < buffer.getNumSamples(); ++i)
        {
            const double t = (double) i / sampleRate;
            // The sine starts at zero, so the click opens without a step; after 2 ms the decay is
            // down to about 0.1 %, so the cut is negligible.
            out[start + i] += (float) (amplitude * std::exp (-t / decaySeconds) * std::sin (twoPi * centreHz * t));
        }
    }
}

std::vector<juce::int64> addDemoClicks (juce::AudioBuffer<float>& buffer, double sampleRate, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<juce::int64> starts;
    double time = 0.4;

    while (true)
    {
        const auto start = (juce::int64) std::llround (time * sampleRate);
        // Keeps 50 ms free after the last click. A buffer too short for the one at 0.4 s gets
        // none, and the list is empty.
        if (start + (juce::int64) (0.05 * sampleRate) >= buffer.getNumSamples())
            return starts;

        addClick (buffer, sampleRate, start, 0.08f + 0.17f * random.nextFloat(), 3000.0 + 4000.0 * random.nextDouble());
        starts.push_back (start);
        time += 0.5 + 0.4 * random.nextDouble();
    }
}

} // namespace oademo
