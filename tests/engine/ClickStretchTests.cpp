// The stretches Declicker reports as changed by each repaired click: every output sample
// that differs from the input lies inside one, and each holds such a sample. (The thorough
// repair's log has its own test beside the repair's.)

#include "EngineRig.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using namespace enginetest;

struct Stretch
{
    long long first, last;
};

// Speech-like material with lone clicks, clicks in both channels, and pairs of clicks close
// enough (8 ms) that the engine counts the pair once.
std::vector<Signal> clickyMaterial (int numChannels, double fs)
{
    const int length = samplesOf (3.0, fs);
    std::vector<Signal> channels;
    for (int c = 0; c < numChannels; ++c)
        channels.push_back (speechLike (length, fs, static_cast<unsigned> (5 + c)));
    int k = 0;
    for (int at = samplesOf (0.25, fs); at < length - samplesOf (0.1, fs); at += samplesOf (0.19, fs), ++k)
    {
        addDampedBurst (channels[static_cast<size_t> (k) % channels.size()], at, fs, 6500.0, 1.2, 0.25f);
        if (k % 3 == 1)
            addImpulse (channels.back(), at + samplesOf (0.008, fs), 0.35f);
        if (k % 4 == 2)
            addDampedBurst (channels[0], at + samplesOf (0.008, fs), fs, 8000.0, 1.0, 0.2f);
    }
    return channels;
}

void expectStretchesHoldExactlyTheChanges (const std::vector<Signal>& before, const std::vector<Signal>& after,
                                           const std::vector<Stretch>& stretches)
{
    const auto length = static_cast<long long> (before[0].size());
    std::vector<int> changes (stretches.size(), 0);
    long long outside = 0;
    for (long long i = 0; i < length; ++i)
    {
        bool changed = false;
        for (size_t c = 0; c < before.size(); ++c)
            changed = changed || std::memcmp (&before[c][static_cast<size_t> (i)], &after[c][static_cast<size_t> (i)], sizeof (float)) != 0;
        if (! changed)
            continue;
        bool inside = false;
        for (size_t k = 0; k < stretches.size(); ++k)
            if (i >= stretches[k].first && i <= stretches[k].last)
            {
                inside = true;
                ++changes[k];
            }
        outside += inside ? 0 : 1;
    }
    EXPECT_EQ (outside, 0) << "changed samples outside every stretch";
    for (size_t k = 0; k < stretches.size(); ++k)
        EXPECT_GT (changes[k], 0) << "stretch " << k << " (" << stretches[k].first << " to " << stretches[k].last << ") changed nothing";
}
} // namespace

// Per frame and in blocks, at 48 and 96 kHz: the stretch of each counted click (and of the
// events counted with it) is where the output changed, and the stretches read during the
// run, the newest kept up to date, end as those read at the end.
TEST (ClickStretch, DeclickerStretchesHoldExactlyTheChangedSamples)
{
    for (const double fs : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (fs);
        const auto material = clickyMaterial (2, fs);
        auto engine = preparedEngine (fs, 0.8f);
        const auto rendered = render (*engine, material);
        ASSERT_GE (engine->clickTotal, 10);
        std::vector<Stretch> stretches;
        for (int k = 0; k < engine->clickTotal; ++k)
            stretches.push_back ({ engine->clickStretch (k).first, engine->clickStretch (k).last });
        expectStretchesHoldExactlyTheChanges (rendered.dry, rendered.out, stretches);
        EXPECT_EQ (engine->clickStretch (engine->clickTotal).first, -1);
        EXPECT_EQ (engine->clickStretch (-1).last, -1);

        // Block by block, reading the newest stretch again after each block.
        auto blocks = preparedEngine (fs, 0.8f);
        const int length = static_cast<int> (material[0].size()), total = length + blocks->latency();
        std::vector<Signal> in (2, Signal (static_cast<size_t> (total), 0.0f)), out = in, dry = in;
        for (size_t c = 0; c < 2; ++c)
            std::copy (material[c].begin(), material[c].end(), in[c].begin());
        std::vector<Stretch> seen;
        for (int at = 0; at < total; at += 300)
        {
            const int n = std::min (300, total - at);
            const float* i[2] = { in[0].data() + at, in[1].data() + at };
            float* o[2] = { out[0].data() + at, out[1].data() + at };
            float* d[2] = { dry[0].data() + at, dry[1].data() + at };
            blocks->processBlock (i, o, d, 2, n);
            for (int k = std::max (0, static_cast<int> (seen.size()) - 1); k < blocks->clickTotal; ++k)
            {
                const Stretch s { blocks->clickStretch (k).first, blocks->clickStretch (k).last };
                if (k < static_cast<int> (seen.size()))
                    seen[static_cast<size_t> (k)] = s;
                else
                    seen.push_back (s);
            }
        }
        ASSERT_EQ (seen.size(), stretches.size());
        for (size_t k = 0; k < seen.size(); ++k)
        {
            EXPECT_EQ (seen[k].first, stretches[k].first) << "click " << k;
            EXPECT_EQ (seen[k].last, stretches[k].last) << "click " << k;
        }
    }
}
