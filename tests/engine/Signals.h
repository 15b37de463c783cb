#pragma once

// Synthetic material for the engine tests: a speech-like background, clicks of several
// shapes, "s"-like hiss and consonant-like bursts. Every generator is deterministic.

#include <cmath>
#include <random>
#include <vector>

namespace enginetest
{
constexpr double pi = 3.14159265358979323846;

using Signal = std::vector<float>;

inline int samplesOf (double seconds, double fs)
{
    return static_cast<int> (std::lround (seconds * fs));
}

// Low white noise, as a quiet room would give.
inline Signal quietRoom (int length, unsigned seed, float rms = 1e-4f)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, rms);
    Signal s (static_cast<size_t> (length));
    for (auto& v : s)
        v = noise (rng);
    return s;
}

// Voiced speech stand-in: twelve harmonics of a gliding 120-160 Hz fundamental under a
// 4 Hz syllable envelope, plus noise low-passed at about 1.5 kHz and a quiet noise floor.
inline Signal speechLike (int length, double fs, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    Signal s (static_cast<size_t> (length));
    double phase = 0.0;
    float lowNoise = 0.0f;
    const float lowPole = static_cast<float> (std::exp (-2.0 * pi * 1500.0 / fs));
    for (int i = 0; i < length; ++i)
    {
        const double t = i / fs;
        const double f0 = 140.0 + 20.0 * std::sin (2.0 * pi * 0.7 * t);
        phase += 2.0 * pi * f0 / fs;
        const double envelope = 0.25 + 0.75 * std::pow (std::sin (pi * 4.0 * t), 2.0);
        double voiced = 0.0;
        for (int k = 1; k <= 12; ++k)
            voiced += std::sin (k * phase) / k;
        lowNoise = lowPole * lowNoise + (1.0f - lowPole) * noise (rng);
        s[static_cast<size_t> (i)] = static_cast<float> (0.08 * envelope * voiced) + 0.05f * lowNoise
                                     + 2e-4f * noise (rng);
    }
    return s;
}

// Voiced speech with its upper harmonics: a 120 Hz voice (gliding by 8 %) with harmonics
// up to 5 kHz, tapering from 3.5 kHz, shaped by formants near 700, 1200 and 2500 Hz,
// under a 3 Hz syllable envelope. Its glottal pulses reach well above 2800 Hz.
inline Signal voicedHarmonics (int length, double fs)
{
    Signal s (static_cast<size_t> (length));
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / fs;
        const double f0 = 120.0 * (1.0 + 0.08 * std::sin (2.0 * pi * 0.9 * t));
        phase += 2.0 * pi * f0 / fs;
        double v = 0.0;
        for (int k = 1; k * f0 < 5000.0; ++k)
        {
            const double hz = k * f0;
            const double taper = hz < 3500.0 ? 1.0 : 0.5 + 0.5 * std::cos (pi * (hz - 3500.0) / 1500.0);
            const double formants = 1.0 / (1.0 + std::pow ((hz - 700.0) / 150.0, 2.0))
                                    + 0.5 / (1.0 + std::pow ((hz - 1200.0) / 200.0, 2.0))
                                    + 0.3 / (1.0 + std::pow ((hz - 2500.0) / 300.0, 2.0));
            v += taper * (0.05 + formants) * std::sin (k * phase);
        }
        s[static_cast<size_t> (i)] = static_cast<float> (0.08 * std::pow (std::sin (pi * 3.0 * t), 2.0) * v);
    }
    return s;
}

// A mouth click: a sine burst of `ms` milliseconds whose amplitude decays to 1/e every
// quarter of its length.
inline void addDampedBurst (Signal& s, int at, double fs, double hz, double ms, float amplitude)
{
    const int length = samplesOf (ms * 0.001, fs);
    const double tau = ms * 0.001 / 4.0;
    for (int i = 0; i < length && at + i < static_cast<int> (s.size()); ++i)
    {
        const double t = i / fs;
        s[static_cast<size_t> (at + i)] += static_cast<float> (amplitude * std::exp (-t / tau) * std::sin (2.0 * pi * hz * t));
    }
}

inline void addImpulse (Signal& s, int at, float amplitude)
{
    s[static_cast<size_t> (at)] += amplitude;
}

// A tone burst under a Gaussian envelope (standard deviation sigmaMs): its energy stays
// within a few hundred Hz of the tone, so a 4 kHz burst has practically none above 6 kHz.
inline void addGaussianTone (Signal& s, int centre, double fs, double hz, double sigmaMs, float amplitude)
{
    const double sigma = sigmaMs * 0.001 * fs;
    const int reach = static_cast<int> (6.0 * sigma);
    for (int i = -reach; i <= reach; ++i)
    {
        const size_t k = static_cast<size_t> (centre + i);
        if (k < s.size())
            s[k] += static_cast<float> (amplitude * std::exp (-0.5 * (i / sigma) * (i / sigma))
                                        * std::sin (2.0 * pi * hz * i / fs));
    }
}

// High-frequency noise (first difference of white noise) of `ms` milliseconds with 5 ms
// raised-cosine edges: an "s" or the aspiration after a consonant.
inline void addHiss (Signal& s, int at, double fs, double ms, float amplitude, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    const int length = samplesOf (ms * 0.001, fs);
    const int edge = samplesOf (0.005, fs);
    float previous = 0.0f;
    for (int i = 0; i < length && at + i < static_cast<int> (s.size()); ++i)
    {
        const float white = noise (rng);
        float gain = 1.0f;
        if (i < edge)
            gain = static_cast<float> (0.5 - 0.5 * std::cos (pi * i / edge));
        else if (i >= length - edge)
            gain = static_cast<float> (0.5 - 0.5 * std::cos (pi * (length - i) / edge));
        s[static_cast<size_t> (at + i)] += amplitude * gain * 0.5f * (white - previous);
        previous = white;
    }
}
} // namespace enginetest
