// The block entry against the per-frame step: the same bits on both outputs and the same
// clicks, whatever the block size, including sizes that split a frame and runs that cross
// the block entry's own internal passes.
#include "EngineRig.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using namespace enginetest;

// Several seconds of speech-like material with clicks that both detectors accept, in one
// or two channels.
std::vector<Signal> clickedSpeech (int numChannels, double fs, double seconds)
{
    const int length = samplesOf (seconds, fs);
    std::vector<Signal> channels;
    for (int c = 0; c < numChannels; ++c)
        channels.push_back (speechLike (length, fs, static_cast<unsigned> (11 + c)));
    const int impulseAfter = samplesOf (0.09, fs);
    // The bound keeps 500 samples free after the last impulse. At 48 kHz and 4 seconds, bursts
    // start at 14400 and repeat every 11040 samples, each with an impulse 4320 later, so 16 rounds
    // fit and 32 clicks go in. Neighbours are 90 or 140 ms apart, well beyond the 15 ms within
    // which the engine counts two clicks as one.
    for (int at = samplesOf (0.3, fs); at + impulseAfter < length - 500; at += samplesOf (0.23, fs))
    {
        addDampedBurst (channels[0], at, fs, 7000.0, 1.5, 0.3f);
        // With two channels the impulses go to the second while the bursts stay in the first, so
        // both carry clicks; with one channel both kinds share it.
        addImpulse (channels.back(), at + impulseAfter, 0.4f);
    }
    return channels;
}

// Comparing two of these lists checks the number of clicks and each onset's position at once.
std::vector<long long> onsets (const Declicker& engine)
{
    std::vector<long long> result;
    for (int k = 0; k < engine.clickTotal; ++k)
        result.push_back (engine.clickOnset (k));
    return result;
}

// Both outputs are realigned as render() returns them, with index p for input p, so the two can be
// compared sample by sample.
struct Run
{
    Rendered rendered;
    std::vector<long long> clicks;
};

// Feeds the material, then zeros to flush the delay, through processBlock in blocks whose
// sizes cycle through `sizes`; out is written over the input when inPlace.
Run renderInBlocks (const std::vector<Signal>& channels, double fs, float sensitivity,
                    const std::vector<int>& sizes, bool inPlace)
{
    auto engine = preparedEngine (fs, sensitivity);
    const int numChannels = static_cast<int> (channels.size());
    const int length = static_cast<int> (channels[0].size());
    // The extra latency() samples of zeros push the last input sample out of the engine's delay.
    const int total = length + engine->latency();

    std::vector<Signal> in (channels.size(), Signal (static_cast<size_t> (total), 0.0f));
    for (size_t c = 0; c < channels.size(); ++c)
        std::copy (channels[c].begin(), channels[c].end(), in[c].begin());
    std::vector<Signal> out = in, dry = in;

    size_t next = 0;
    // The step is the size just used, and the last block is cut to what remains. The list { 1,
    // 300, 17, 48, 999, 2 } gives starts 0, 1, 301, 318, 366, 1365, 1367 and so on.
    for (int start = 0; start < total;)
    {
        const int size = std::min (sizes[next++ % sizes.size()], total - start);
        // Two slots, so at most two channels; in mono the second pointer stays null.
        const float* inAt[2] {};
        float* outAt[2] {};
        float* dryAt[2] {};
        for (int c = 0; c < numChannels; ++c)
        {
            inAt[c] = in[static_cast<size_t> (c)].data() + start;
            // In place, this is the same address as inAt[c]. Input from later blocks is still
            // intact because each call is handed only its own range.
            outAt[c] = (inPlace ? in : out)[static_cast<size_t> (c)].data() + start;
            dryAt[c] = dry[static_cast<size_t> (c)].data() + start;
        }
        engine->processBlock (inAt, outAt, dryAt, numChannels, size);
        start += size;
    }

    Run run;
    for (int c = 0; c < numChannels; ++c)
    {
        const auto& written = (inPlace ? in : out)[static_cast<size_t> (c)];
        // Dropping the first latency() samples leaves total - latency() = length samples, the size
        // render() returns.
        const auto delay = static_cast<std::ptrdiff_t> (engine->latency());
        run.rendered.out.emplace_back (written.begin() + delay, written.end());
        run.rendered.dry.emplace_back (dry[static_cast<size_t> (c)].begin() + delay, dry[static_cast<size_t> (c)].end());
    }
    run.clicks = onsets (*engine);
    return run;
}

void expectSameBits (const Signal& actual, const Signal& expected, const char* what)
{
    // The sizes must agree before the loop, which indexes both signals by the expected length.
    ASSERT_EQ (actual.size(), expected.size()) << what;
    // Comparing bytes is stricter than ==, which would let 0.0f pass for -0.0f, and it also
    // accepts a NaN that has the same bits.
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ (std::memcmp (&actual[i], &expected[i], sizeof (float)), 0)
            << what << " sample " << i << ": " << actual[i] << " instead of " << expected[i];
}
} // namespace

TEST (BlockEntry, GivesTheSameBitsAndClicksAsOneFrameAtATime)
{
    struct Case
    {
        int numChannels;
        double fs;
        float sensitivity;
    };
    // 48 kHz frames are 48 samples: 7, 24 and 100 split them; 256 and 257 meet the block
    // entry's internal passes; the mixed list changes size from block to block.
    const std::vector<std::vector<int>> blockSizes = { { 1 }, { 7 }, { 24 }, { 48 }, { 100 }, { 256 }, { 257 }, { 512 }, { 4096 }, { 1, 300, 17, 48, 999, 2 } };
    // Sensitivity 0.9 is above 0.7, so the wide-band detector runs too; at 0.5 only the high-band
    // one does.
    const Case cases[] = { { 2, 48000.0, 0.9f }, { 1, 48000.0, 0.5f }, { 2, 44100.0, 0.5f }, { 2, 96000.0, 0.9f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.numChannels) + " channels at " + std::to_string (c.fs) + " Hz, sensitivity "
                      + std::to_string (c.sensitivity));
        const auto material = clickedSpeech (c.numChannels, c.fs, 4.0);
        auto reference = preparedEngine (c.fs, c.sensitivity);
        // render() calls process() once per sample position, which makes it the reference for
        // every block size below.
        const auto expected = render (*reference, material);
        const auto expectedClicks = onsets (*reference);
        // Without enough clicks the outputs could match merely because nothing was repaired.
        ASSERT_GE (expectedClicks.size(), 10u) << "the material must exercise the repair";

        for (const auto& sizes : blockSizes)
            for (const bool inPlace : { false, true })
            {
                // In-place runs go ahead for the block size 100 and for the mixed list, the only
                // entry with more than one size.
                if (inPlace && sizes.size() == 1 && sizes[0] != 100)
                    continue; // in place once per case is enough
                SCOPED_TRACE ("first block size " + std::to_string (sizes[0]) + (inPlace ? ", in place" : ""));
                const auto run = renderInBlocks (material, c.fs, c.sensitivity, sizes, inPlace);
                EXPECT_EQ (run.clicks, expectedClicks);
                for (int ch = 0; ch < c.numChannels; ++ch)
                {
                    expectSameBits (run.rendered.dry[static_cast<size_t> (ch)], expected.dry[static_cast<size_t> (ch)], "dry");
                    expectSameBits (run.rendered.out[static_cast<size_t> (ch)], expected.out[static_cast<size_t> (ch)], "out");
                }
            }
    }
}

// Switching between the two entries in the middle of a run changes nothing either.
TEST (BlockEntry, MixesWithTheFrameStep)
{
    constexpr double fs = 48000.0;
    const auto material = clickedSpeech (2, fs, 2.0);
    auto reference = preparedEngine (fs, 0.9f);
    const auto expected = render (*reference, material);

    auto engine = preparedEngine (fs, 0.9f);
    const int length = static_cast<int> (material[0].size());
    const int total = length + engine->latency();
    Signal left (static_cast<size_t> (total), 0.0f), right (static_cast<size_t> (total), 0.0f);
    std::copy (material[0].begin(), material[0].end(), left.begin());
    std::copy (material[1].begin(), material[1].end(), right.begin());
    Signal outL (left.size()), outR (left.size()), dryL (left.size()), dryR (left.size());

    for (int start = 0, block = 0; start < total; ++block)
    {
        // Even blocks send 333 samples through processBlock, odd ones 50 through process. The
        // first switch, at 333 = 6 * 48 + 45, falls inside a frame. A pair takes 383 = 8 * 48 - 1
        // samples, so the switches move back one sample within the frame with each pair and meet
        // every position in it over the run.
        const int size = std::min (block % 2 == 0 ? 333 : 50, total - start);
        const auto at = static_cast<size_t> (start);
        if (block % 2 == 0)
        {
            const float* in[2] = { &left[at], &right[at] };
            float* out[2] = { &outL[at], &outR[at] };
            float* dry[2] = { &dryL[at], &dryR[at] };
            engine->processBlock (in, out, dry, 2, size);
        }
        else
            for (size_t i = at; i < at + static_cast<size_t> (size); ++i)
            {
                // process takes one sample per channel, so this branch gathers and scatters by
                // hand what the pointers do in the other.
                const float in[2] = { left[i], right[i] };
                float out[2], dry[2];
                engine->process (in, out, dry, 2);
                outL[i] = out[0], outR[i] = out[1], dryL[i] = dry[0], dryR[i] = dry[1];
            }
        start += size;
    }

    EXPECT_EQ (onsets (*engine), onsets (*reference));
    // The raw outputs still lag the input by the latency, while those from render() are already
    // realigned.
    const auto delay = static_cast<std::ptrdiff_t> (engine->latency());
    expectSameBits (Signal (outL.begin() + delay, outL.end()), expected.out[0], "out left");
    expectSameBits (Signal (outR.begin() + delay, outR.end()), expected.out[1], "out right");
    expectSameBits (Signal (dryL.begin() + delay, dryL.end()), expected.dry[0], "dry left");
    expectSameBits (Signal (dryR.begin() + delay, dryR.end()), expected.dry[1], "dry right");
}
