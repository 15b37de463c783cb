// Fingerprints of every output bit of tamsel::Declicker: both entries (process frame by
// frame, processBlock in blocks of mixed sizes), mono and stereo, at rates from 22.05 to
// 384 kHz and several sensitivities (and one that switches detection off and on), over clicky speech-like material with hiss, a tone
// burst only the wide-band detector sees, a stretch of silence and non-finite samples.
// Each line hashes out, dry, the click count and the logged onsets of one run; the last
// line hashes all of them. A change meant to keep the engine's output prints the same
// lines before and after: `build/bench/engine_hash > before.txt`, change, diff.

#include "TestSignals.h"
#include "engine/Declicker.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <iterator>
#include <memory>
#include <vector>

namespace
{
using testsignals::Signal;
using testsignals::samplesOf;

class Fnv
{
public:
    void add (const void* data, size_t size) noexcept
    {
        const auto* bytes = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    template <typename T>
    void add (const T& value) noexcept
    {
        add (&value, sizeof value);
    }
    std::uint64_t value() const noexcept { return hash; }

private:
    std::uint64_t hash = 14695981039346656037ull;
};

std::vector<Signal> material (double fs, int channels)
{
    const int length = samplesOf (2.0, fs);
    std::vector<Signal> s;
    for (int c = 0; c < channels; ++c)
    {
        Signal x = testsignals::speechLike (length, fs, 90u + static_cast<unsigned> (c));
        // A quiet stretch, where longer events may pass.
        const Signal quiet = testsignals::quietRoom (samplesOf (0.3, fs), 95u + static_cast<unsigned> (c), 2e-4f);
        std::copy (quiet.begin(), quiet.end(), x.begin() + samplesOf (1.2, fs));
        s.push_back (x);
    }
    for (int k = 0; k < 14; ++k)
    {
        const int at = samplesOf (0.05 + 0.13 * k, fs) + 11 * k;
        auto& x = s[static_cast<size_t> (k % channels)];
        if (k % 4 == 0)
            testsignals::addImpulse (x, at, 0.45f);
        else if (k % 4 == 3)
            testsignals::addGaussianTone (x, at, fs, 4000.0, 0.4, 0.3f);
        else
            testsignals::addDampedBurst (x, at, fs, 5200.0 + 350.0 * k, 0.5 + 0.25 * (k % 5), 0.28f);
    }
    testsignals::addHiss (s[0], samplesOf (0.9, fs), fs, 90.0, 0.3f, 7);
    // A click several frames long in the quiet stretch.
    testsignals::addHiss (s[0], samplesOf (1.35, fs), fs, 9.0, 0.2f, 8);
    const int badAt = samplesOf (1.7, fs);
    for (int i = badAt; i < badAt + 5; ++i)
        s.back()[static_cast<size_t> (i)] = std::numeric_limits<float>::quiet_NaN();
    s[0][static_cast<size_t> (badAt + 400)] = std::numeric_limits<float>::infinity();
    return s;
}

// A negative sensitivity switches detection off and on: each quarter second takes the next
// of these values, set before the sample (by frames) or the block (in blocks) that starts in it.
constexpr float switching[] = { 0.6f, 0.0f, 1.0f, 0.3f, 0.0f, 0.9f };

float sensitivityAt (float sensitivity, int n, double fs)
{
    if (sensitivity >= 0.0f)
        return sensitivity;
    return switching[static_cast<size_t> (n / samplesOf (0.25, fs)) % std::size (switching)];
}

// Runs the material and the delay's worth of zeros after it through one engine, by frames
// (blockSizes empty) or in blocks cycling through blockSizes; returns the run's hash.
std::uint64_t run (double fs, float sensitivity, const std::vector<Signal>& input, const std::vector<int>& blockSizes, int& clicks)
{
    const int channels = static_cast<int> (input.size());
    auto engine = std::make_unique<tamsel::Declicker>();
    engine->sensitivity = sensitivityAt (sensitivity, 0, fs);
    engine->prepare (fs);
    const int total = static_cast<int> (input[0].size()) + engine->latency();
    std::vector<Signal> in (input.size(), Signal (static_cast<size_t> (total), 0.0f));
    for (size_t c = 0; c < input.size(); ++c)
        std::copy (input[c].begin(), input[c].end(), in[c].begin());
    std::vector<Signal> out = in, dry = in;

    if (blockSizes.empty())
        for (int n = 0; n < total; ++n)
        {
            float x[2] {}, o[2] {}, d[2] {};
            engine->sensitivity = sensitivityAt (sensitivity, n, fs);
            for (int c = 0; c < channels; ++c)
                x[c] = in[static_cast<size_t> (c)][static_cast<size_t> (n)];
            engine->process (x, o, d, channels);
            for (int c = 0; c < channels; ++c)
            {
                out[static_cast<size_t> (c)][static_cast<size_t> (n)] = o[c];
                dry[static_cast<size_t> (c)][static_cast<size_t> (n)] = d[c];
            }
        }
    else
        for (int start = 0, b = 0; start < total; ++b)
        {
            const int size = std::min (blockSizes[static_cast<size_t> (b) % blockSizes.size()], total - start);
            engine->sensitivity = sensitivityAt (sensitivity, start, fs);
            const float* inAt[2] {};
            float* outAt[2] {};
            float* dryAt[2] {};
            for (int c = 0; c < channels; ++c)
            {
                inAt[c] = in[static_cast<size_t> (c)].data() + start;
                outAt[c] = out[static_cast<size_t> (c)].data() + start;
                dryAt[c] = dry[static_cast<size_t> (c)].data() + start;
            }
            engine->processBlock (inAt, outAt, dryAt, channels, size);
            start += size;
        }

    Fnv h;
    for (int c = 0; c < channels; ++c)
    {
        h.add (out[static_cast<size_t> (c)].data(), out[static_cast<size_t> (c)].size() * sizeof (float));
        h.add (dry[static_cast<size_t> (c)].data(), dry[static_cast<size_t> (c)].size() * sizeof (float));
    }
    clicks = engine->clickTotal;
    h.add (clicks);
    for (int k = std::max (0, clicks - tamsel::Declicker::clickLogLength); k < clicks; ++k)
        h.add (engine->clickOnset (k));
    return h.value();
}
} // namespace

int main()
{
    const std::vector<int> mixedBlocks = { 1, 37, 256, 512, 1000 };
    Fnv all;
    for (const double fs : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
        for (const int channels : { 1, 2 })
        {
            const auto input = material (fs, channels);
            for (const float sensitivity : { 0.2f, 0.5f, 0.85f, 1.0f, -1.0f })
                for (const bool blocks : { false, true })
                {
                    int clicks = 0;
                    const std::uint64_t h = run (fs, sensitivity, input, blocks ? mixedBlocks : std::vector<int> {}, clicks);
                    all.add (h);
                    std::printf ("%6.0f Hz %d ch s %5.2f %-6s clicks %2d  %016" PRIx64 "\n", fs, channels,
                                 static_cast<double> (sensitivity), blocks ? "blocks" : "frames", clicks, h);
                }
        }
    std::printf ("all %016" PRIx64 "\n", all.value());
    return 0;
}
