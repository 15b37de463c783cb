#pragma once

// Test seam and helpers for tamsel::Declicker: a view of a running engine's units, a runner
// that feeds whole signals, and a plain scalar reference of the band split that the
// engine's vectorised filters must match.

#include "TestSignals.h"
#include "engine/Declicker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace tamsel
{
// What only a running engine shows: its units' state as the entries left it, and the
// detectors' verdict on an event over the engine's own frames and bands.
struct DeclickerTestAccess
{
    const Declicker& d;

    const Timing& timing() const { return d.timing; }
    long long position() const { return d.sampleCount; } // input positions processed
    const FrameHistory& frames() const { return d.frames; }
    const HighBandDetector& highBand() const { return d.highBand; }
    const WideBandDetector& wideBand() const { return d.wideBand; }
    float gain (Removal::Band band, long long i) const { return d.removal.gain (d.timing, band, i); }

    bool acceptsHighBand (const Event& event) const
    {
        float exHmax = 0.0f;
        return d.highBand.accepts (event, d.frames, exHmax);
    }
    bool acceptsWideBand (const Event& event, float t) const
    {
        const auto rings = d.rings();
        const auto crestOf = [&] (long long first, long long last) {
            return Removal::crestOf (d.timing, rings, first, last, Removal::crest2800To6000Hz);
        };
        float crest = 0.0f;
        return d.wideBand.accepts (event, d.frames, t, crestOf, crest);
    }
};
} // namespace tamsel

namespace enginetest
{
using namespace testsignals;

using tamsel::Declicker;

constexpr int latency = Declicker::latencySamples;

// The engine is large (all rings inside the object): tests keep it on the heap.
inline std::unique_ptr<Declicker> preparedEngine (double fs, float sensitivity)
{
    auto engine = std::make_unique<Declicker>();
    engine->sensitivity = sensitivity;
    engine->prepare (fs);
    return engine;
}

struct Rendered
{
    std::vector<Signal> out, dry; // per channel, aligned with the input (index p = input p)
};

// Feeds the channels through the engine, then enough zeros to flush its delay, and
// returns both outputs realigned with the input.
inline Rendered render (Declicker& engine, const std::vector<Signal>& channels)
{
    const int numChannels = static_cast<int> (channels.size());
    const int length = static_cast<int> (channels[0].size());
    Rendered r;
    r.out.assign (channels.size(), Signal (static_cast<size_t> (length)));
    r.dry.assign (channels.size(), Signal (static_cast<size_t> (length)));
    const int delay = engine.latency();
    for (int n = 0; n < length + delay; ++n)
    {
        float in[2] = { 0.0f, 0.0f }, out[2] = {}, dry[2] = {};
        for (int c = 0; c < numChannels; ++c)
            in[c] = n < length ? channels[static_cast<size_t> (c)][static_cast<size_t> (n)] : 0.0f;
        engine.process (in, out, dry, numChannels);
        if (n >= delay)
            for (int c = 0; c < numChannels; ++c)
            {
                r.out[static_cast<size_t> (c)][static_cast<size_t> (n - delay)] = out[c];
                r.dry[static_cast<size_t> (c)][static_cast<size_t> (n - delay)] = dry[c];
            }
    }
    return r;
}

// The band split written literally: the filters designed as described (128 taps per
// started 48 kHz of rate, plus one) and applied as plain scalar dot products over a
// modulo-indexed ring (tap k times x[n - k], in float).
class ReferenceBands
{
public:
    static constexpr int ringSize = 4096;

    explicit ReferenceBands (double fs)
        : taps (128 * Declicker::rateFactor (fs) + 1),
          delay (taps / 2)
    {
        const double cutoffs[3] = { 4500.0, 6000.0, 2800.0 };
        for (int b = 0; b < 3; ++b)
        {
            const double r = cutoffs[b] / fs;
            double sum = 0.0;
            coefficients[b].resize (static_cast<size_t> (taps));
            for (int k = 0; k < taps; ++k)
            {
                const int s = k - delay;
                const double h = s == 0 ? 2.0 * r : std::sin (2.0 * pi * r * s) / (pi * s);
                const double w = 0.42 - 0.5 * std::cos (2.0 * pi * k / (taps - 1.0)) + 0.08 * std::cos (4.0 * pi * k / (taps - 1.0));
                coefficients[b][static_cast<size_t> (k)] = static_cast<float> (h * w);
                sum += coefficients[b][static_cast<size_t> (k)];
            }
            for (auto& c : coefficients[b])
                c = static_cast<float> (c / sum);
        }
    }

    // Feeds x[n]; returns H0, H1, H2 at n - delay (zeros while n < delay).
    std::array<float, 3> push (float x)
    {
        ring[n & (ringSize - 1)] = x;
        std::array<float, 3> h {};
        if (n >= delay)
            for (int b = 0; b < 3; ++b)
            {
                float lowpass = 0.0f;
                for (int k = 0; k < taps; ++k)
                    lowpass += coefficients[b][static_cast<size_t> (k)] * ring[(n - k) & (ringSize - 1)];
                h[static_cast<size_t> (b)] = ring[(n - delay) & (ringSize - 1)] - lowpass;
            }
        ++n;
        return h;
    }

    const int taps, delay;
    std::vector<float> coefficients[3];

private:
    float ring[ringSize] {};
    long long n = 0;
};

// Content above 2800 Hz (H2) of a signal, aligned with it.
inline Signal above2800 (const Signal& x, double fs)
{
    ReferenceBands reference (fs);
    const auto delay = static_cast<size_t> (reference.delay);
    Signal h (x.size(), 0.0f);
    for (size_t n = 0; n < x.size() + delay; ++n)
    {
        const auto bands = reference.push (n < x.size() ? x[n] : 0.0f);
        if (n >= delay)
            h[n - delay] = bands[2];
    }
    return h;
}

// Frames between a logged onset and the sample where a test put the click. The filters
// spread a click over half their length (1.3 ms) either side, so its first hot frame may be
// the one before.
inline long long framesBetween (long long onset, long long at, int hop)
{
    return std::abs (onset / hop - at / hop);
}

inline double energy (const Signal& x, long long from, long long to)
{
    double sum = 0.0;
    for (long long i = std::max (0LL, from); i < to && i < static_cast<long long> (x.size()); ++i)
        sum += static_cast<double> (x[static_cast<size_t> (i)]) * x[static_cast<size_t> (i)];
    return sum;
}
} // namespace enginetest
