// The block pipeline: in-time bypass, crossfade, gains, the engine drive, Listen,
// the click counter, and input a host should never send but might.
#include "ProcessorRig.h"

#include <gtest/gtest.h>

using oatest::ProcessorRig;
using testsignals::Channels;

namespace
{
// The latency at 44.1 and 48 kHz, for the tests that stay at those rates. Tests that go through
// the higher rates must take the figure from everyRate instead.
constexpr int latency = TamselAudioProcessor::latencySamples;

// The same seed gives the same samples on each run, so a failing index can be reproduced.
// nextFloat lies in [0, 1), which the formula maps to [-level, level).
std::vector<float> noise (int length, unsigned seed, float level = 0.3f)
{
    juce::Random random ((juce::int64) seed);
    std::vector<float> x ((size_t) length);
    for (auto& v : x)
        v = level * (random.nextFloat() * 2.0f - 1.0f);
    return x;
}

// What the output must be at position i when nothing is changed: silence for i = 1151, x[0] for i
// = 1152.
float delayedInput (const std::vector<float>& x, int i)
{
    return i >= latency ? x[(size_t) (i - latency)] : 0.0f;
}

// Processes one block of a constant value and returns the output block.
std::vector<float> constantBlock (ProcessorRig& rig, float value, int n)
{
    return rig.run ({ std::vector<float> ((size_t) n, value) }, n)[0];
}

// With Listen on and nothing removed the processed sound is silence, so from here on the
// output of a constant input of 1 shows the crossfade position itself. Runs the given
// number of blocks first, past the latency.
void showTheCrossfade (ProcessorRig& rig, int blocks, int n)
{
    // At sensitivity 0 the repaired sound equals the delayed input, so Listen, their difference,
    // is 0. The output is then 0 * (1 - mix) + 1 * mix = mix. This holds only once the constant
    // has filled the delay, so blocks * n must exceed the latency, as 4 * 512 = 2048 and 15 * 100
    // = 1500 do.
    rig.set ("sensitivity", 0.0f);
    rig.set ("listen", 1.0f);
    for (int b = 0; b < blocks; ++b)
        constantBlock (rig, 1.0f, n);
}
} // namespace

namespace
{
// The rates of the tables below and the latency the processor reports at each.
struct RateLatency
{
    double rate;
    int latency;
};
// The latency doubles with each doubling of the rate, so it stays the same in time: 1152 / 48000
// and 9216 / 384000 are both 24 ms.
const RateLatency everyRate[] = { { 44100, 1152 }, { 48000, 1152 }, { 88200, 2304 }, { 96000, 2304 }, { 176400, 4608 }, { 192000, 4608 }, { 384000, 9216 } };
} // namespace

// At every rate, mono and stereo, in blocks of 1 to 8192 samples and in the longest blocks
// the bypass rings serve exactly (65536 samples minus the latency).
TEST (ProcessorPipeline, BypassOnFromTheStartIsTheInputDelayedExactly)
{
    struct Case
    {
        RateLatency rate;
        int channels, block;
    };
    // The two longest blocks: 64384 + 1152 and 56320 + 9216 both make 65536. They are listed apart
    // from the loop because the limit depends on the latency of the rate.
    std::vector<Case> cases { { { 48000, 1152 }, 2, 64384 }, { { 384000, 9216 }, 2, 56320 } };
    for (const auto& rate : everyRate)
        for (const int channels : { 1, 2 })
            for (const int block : { 1, 37, 8192 })
                cases.push_back ({ rate, channels, block });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate.rate) + " Hz, " + juce::String (c.channels) + " channel(s), block " + juce::String (c.block));
        ProcessorRig rig (c.channels, c.rate.rate, c.block);
        rig.set ("bypass", 1.0f);
        // The rig was already prepared with bypass off. Preparing again makes the processor start
        // at full bypass; otherwise the first 8 ms would be a crossfade and the engine would run.
        rig.prepare (c.rate.rate, c.block);
        ASSERT_EQ (rig.processor->getLatencySamples(), c.rate.latency);

        // Three blocks make the longest cases run well past the 65536 samples of the rings, so
        // their wrap is covered. The second term gives short blocks 4000 samples of real signal
        // after the initial silence.
        const int length = std::max (3 * c.block, c.rate.latency + 4000);
        Channels in;
        // Each channel gets its own seed, so swapped or duplicated channels would show up as a
        // mismatch.
        for (int ch = 0; ch < c.channels; ++ch)
            in.push_back (noise (length, 1u + (unsigned) ch));
        const auto out = rig.run (in, c.block);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < length; ++i)
            {
                const float expected = i >= c.rate.latency ? in[(size_t) ch][(size_t) (i - c.rate.latency)] : 0.0f;
                ASSERT_EQ (out[(size_t) ch][(size_t) i], expected) << "channel " << ch << " sample " << i;
            }
        // The heartbeat counts blocks that reach the engine, and a fully bypassed block does not.
        EXPECT_EQ (rig.processor->heartbeat.load(), 0);
    }
}

TEST (ProcessorPipeline, UnityGainsAndSensitivityZeroPassTheInputBitExactly)
{
    for (int channels : { 1, 2 })
    {
        ProcessorRig rig (channels, 48000.0, 256);
        rig.set ("sensitivity", 0.0f);
        Channels in;
        for (int c = 0; c < channels; ++c)
            in.push_back (noise (20000, 10u + (unsigned) c, 0.9f));
        // Compared with ASSERT_EQ, not a tolerance: at these settings neither the gains nor the
        // engine may even round a sample.
        const auto out = rig.run (in, 256);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 20000; ++i)
                ASSERT_EQ (out[(size_t) c][(size_t) i], delayedInput (in[(size_t) c], i)) << c << ", " << i;
    }
}

TEST (ProcessorPipeline, CrossfadeReachesBypassIn8msAndThenStopsTheEngine)
{
    ProcessorRig rig (1, 48000.0, 512);
    showTheCrossfade (rig, 4, 512);
    const int beatsBefore = rig.processor->heartbeat.load();

    rig.set ("bypass", 1.0f);
    const auto fading = constantBlock (rig, 1.0f, 512);
    // 0.008 * 48000 = 384 samples for the whole fade, so it ends inside this block of 512 and the
    // last 128 samples are pure bypass.
    const float step = 1.0f / (0.008f * 48000.0f);
    float mix = 0.0f;
    for (int j = 0; j < 512; ++j)
    {
        // The mix moves before it is applied, so sample 0 already plays 1/384 and sample 383 is
        // the first at 1.
        mix = std::min (1.0f, mix + step);
        ASSERT_NEAR (fading[(size_t) j], mix, 1e-6f) << j;
    }
    // Exactly 1, not nearly: the engine is only skipped once the mix has truly arrived, so
    // rounding in the summed steps must not leave it short.
    EXPECT_EQ (fading[383], 1.0f);
    EXPECT_EQ (rig.processor->stage.bypassMix, 1.0f);
    // The block in which the fade ends still needs the engine for its first part and counts as a
    // beat. Only the next block, which starts at full bypass, leaves the counter alone.
    EXPECT_EQ (rig.processor->heartbeat.load(), beatsBefore + 1);

    const auto bypassed = constantBlock (rig, 1.0f, 512);
    EXPECT_EQ (bypassed.front(), 1.0f);
    EXPECT_EQ (rig.processor->heartbeat.load(), beatsBefore + 1);
}

TEST (ProcessorPipeline, AFadeReversedMidwayMovesBackWithoutAJump)
{
    ProcessorRig rig (1, 48000.0, 100);
    showTheCrossfade (rig, 15, 100);

    rig.set ("bypass", 1.0f);
    auto out = constantBlock (rig, 1.0f, 100);
    rig.set ("bypass", 0.0f);
    const auto back = constantBlock (rig, 1.0f, 100);
    out.insert (out.end(), back.begin(), back.end());

    const float step = 1.0f / 384.0f;
    // A block of 100 is shorter than the fade of 384, so the switch back comes at a mix of about
    // 0.26.
    EXPECT_NEAR (out[99], 100 * step, 1e-5f);
    // The range includes j = 100, the first sample after the switch, where a fade restarted from
    // an end position would jump.
    for (size_t j = 1; j < out.size(); ++j)
        ASSERT_LE (std::abs (out[j] - out[j - 1]), step + 1e-6f) << j;
    EXPECT_NEAR (out.back(), 0.0f, 1e-5f);
    EXPECT_EQ (rig.processor->stage.bypassMix, 0.0f);
}

TEST (ProcessorPipeline, PreparingWithBypassOnStartsFullyBypassed)
{
    ProcessorRig rig (2, 44100.0, 256);
    rig.set ("bypass", 1.0f);
    rig.prepare (44100.0, 256);
    EXPECT_EQ (rig.processor->stage.bypassMix, 1.0f);
    rig.run ({ noise (256, 3), noise (256, 4) }, 256);
    EXPECT_EQ (rig.processor->heartbeat.load(), 0);
}

TEST (ProcessorPipeline, AGainMoveRampsOverOneBlock)
{
    ProcessorRig rig (1, 48000.0, 512);
    rig.set ("sensitivity", 0.0f);
    for (int b = 0; b < 4; ++b)
        constantBlock (rig, 0.5f, 512);

    rig.set ("trim", 6.0f);
    const auto ramp = constantBlock (rig, 0.5f, 512);
    const float target = juce::Decibels::decibelsToGain (6.0f);
    // Sample 0 still has the old gain and sample 511 is at 511/512 of the way, so the target is
    // reached only with the next block. Halfway, at j = 256, the gain is about 1.498 and the
    // output about 0.749.
    for (int j = 0; j < 512; ++j)
        ASSERT_NEAR (ramp[(size_t) j], 0.5f * (1.0f + (float) j * (target - 1.0f) / 512.0f), 5e-5f) << j; // the ramp accumulates its step
    EXPECT_LT (ramp.back(), 0.5f * target);

    const auto after = constantBlock (rig, 0.5f, 512);
    for (float v : after)
        ASSERT_NEAR (v, 0.5f * target, 1e-6f);

    // The input gain ramps on the way in and shows 1152 samples later.
    rig.set ("trim", 0.0f);
    // The first of these blocks ramps the trim back to unity; the rest let it settle, so that only
    // the input gain shapes what follows.
    for (int b = 0; b < 4; ++b)
        constantBlock (rig, 0.5f, 512);
    rig.set ("inGain", -6.0f);
    std::vector<float> out;
    // 6 * 512 = 3072 samples, beyond the 1152 + 512 = 1664 at which the delayed ramp has ended, so
    // the last sample shows the settled gain.
    for (int b = 0; b < 6; ++b)
    {
        const auto block = constantBlock (rig, 0.5f, 512);
        out.insert (out.end(), block.begin(), block.end());
    }
    const float down = juce::Decibels::decibelsToGain (-6.0f);
    for (int j = 0; j < 512; ++j)
        ASSERT_NEAR (out[(size_t) (latency + j)], 0.5f * (1.0f + (float) j * (down - 1.0f) / 512.0f), 5e-5f) << j; // the ramp accumulates its step
    EXPECT_NEAR (out.back(), 0.5f * down, 1e-6f);
}

TEST (ProcessorPipeline, ListenPlaysExactlyWhatIsRemoved)
{
    const int length = 48000;
    const auto input = testsignals::voiceWithClicks (length, 48000.0, { 9000, 21000, 33000 });
    std::vector<float> firstRepaired;

    // Blocks shorter than a frame, the usual size, and longer than the drive's pieces: the
    // result is the same at every size.
    for (const int blockSize : { 512, 37, 1500 })
    {
        SCOPED_TRACE ("blocks of " + std::to_string (blockSize));
        ProcessorRig normal (1, 48000.0, blockSize);
        ProcessorRig listening (1, 48000.0, blockSize);
        listening.set ("listen", 1.0f);
        const auto repaired = normal.run ({ input }, blockSize)[0];
        const auto removed = listening.run ({ input }, blockSize)[0];
        // The output at the first block size becomes the reference for the other two.
        if (firstRepaired.empty())
            firstRepaired = repaired;
        ASSERT_EQ (repaired, firstRepaired);

        // Without a repair, the comparison below would hold trivially with silence on the Listen
        // side.
        ASSERT_GT (normal.processor->clicksShown.load(), 0);
        int untouched = 0;
        for (int i = 0; i < length; ++i)
        {
            const float dry = delayedInput (input, i);
            ASSERT_EQ (removed[(size_t) i], dry - repaired[(size_t) i]) << i;
            if (repaired[(size_t) i] == dry)
            {
                ASSERT_EQ (removed[(size_t) i], 0.0f) << i;
                ++untouched;
            }
        }
        // Repairs must stay local: over half of the signal has to come through bit for bit.
        EXPECT_GT (untouched, length / 2);
        for (int i = 0; i < latency; ++i)
            ASSERT_EQ (removed[(size_t) i], 0.0f);
    }
}

// At every rate, mono and stereo, in blocks of 1 to 8192 samples: the click is counted and
// removed, and the output is the input delayed by the reported latency, bit for bit,
// everywhere outside the 9 ms around the click.
TEST (ProcessorPipeline, ClicksAreRemovedDelayedByTheLatency)
{
    const int blocks[] = { 1, 64, 441, 512, 4096, 8192, 3000 };
    int k = 0;
    for (const auto& rate : everyRate)
        for (const int channels : { 1, 2 })
        {
            // Fourteen cases go twice round the seven sizes. Seven being odd, each size meets mono
            // once and stereo once.
            const int block = blocks[(size_t) (k++ % 7)];
            SCOPED_TRACE (juce::String (rate.rate) + " Hz, " + juce::String (channels) + " channel(s), block " + juce::String (block));
            const int length = (int) rate.rate;
            const int clickAt = length / 2;
            const auto input = testsignals::voiceWithClicks (length, rate.rate, { clickAt });
            // The same voice without the click. Subtracting its high-band energy leaves what the
            // click itself adds, before and after the repair.
            const auto clean = testsignals::voiceWithClicks (length, rate.rate, {});
            ProcessorRig rig (channels, rate.rate, block);
            const auto out = rig.run (Channels ((size_t) channels, input), block)[0];

            const int d = rate.latency;
            // At 48 kHz the click sits at 24000 and the window is 23856 up to, but not including,
            // 24288.
            const int from = clickAt - (int) (0.003 * rate.rate), to = clickAt + (int) (0.006 * rate.rate);
            const double before = testsignals::highBandEnergy (input, from, to) - testsignals::highBandEnergy (clean, from, to);
            // Dropping the first d samples lines the output up with the input, so one index serves
            // both; the last d input samples are never seen.
            const std::vector<float> aligned (out.begin() + d, out.end());
            const double after = testsignals::highBandEnergy (aligned, from, to) - testsignals::highBandEnergy (clean, from, to);
            // In stereo both channels carry the same click, and it still counts once.
            EXPECT_EQ (rig.processor->clicksShown.load(), 1);
            EXPECT_LT (after, before * 0.1) << "click energy " << before << " -> " << after;
            for (int i = 0; i < length - d; ++i)
                if (i < from || i >= to)
                {
                    ASSERT_EQ (aligned[(size_t) i], input[(size_t) i]) << i;
                }
        }
}

TEST (ProcessorPipeline, CounterPublishesPerBlockAndResetsAtTheNextBlock)
{
    ProcessorRig rig (1, 48000.0, 480);
    const auto input = testsignals::voiceWithClicks (96000, 48000.0, { 6000, 18000, 30000, 72000 });
    const auto part = [&input] (int from, int to) {
        return testsignals::Channels { std::vector<float> (input.begin() + from, input.begin() + to) };
    };

    rig.run (part (0, 48000), 480);
    // 48000 / 480 = 100 blocks, one beat each. The fourth click, at 72000, is still to come.
    EXPECT_EQ (rig.processor->heartbeat.load(), 100);
    EXPECT_EQ (rig.processor->clicksShown.load(), 3);

    rig.processor->resetRequested.store (true);
    EXPECT_EQ (rig.processor->clicksShown.load(), 3); // waits for a block
    rig.run (part (48000, 48480), 480);
    EXPECT_FALSE (rig.processor->resetRequested.load());
    EXPECT_EQ (rig.processor->clicksShown.load(), 0);
    // A reset changes only the number shown. The engine's own total runs on, which is why the next
    // click must show as 1 and not 4.
    EXPECT_EQ (rig.processor->engine().clickTotal, 3);

    rig.run (part (48480, 96000), 480);
    EXPECT_EQ (rig.processor->clicksShown.load(), 1);

    // A new preparation starts the count afresh.
    rig.prepare (48000.0, 480);
    EXPECT_EQ (rig.processor->clicksShown.load(), 0);
}

TEST (ProcessorPipeline, EmptyBlocksStillPublishTheCounterAndTakeAReset)
{
    ProcessorRig rig (2, 48000.0, 512);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    rig.processor->resetRequested.store (true);
    rig.processor->processBlock (empty, midi);
    EXPECT_EQ (rig.processor->heartbeat.load(), 1);
    EXPECT_FALSE (rig.processor->resetRequested.load());

    // A buffer with no channels is not counted as a block, unlike the one above with channels but
    // no samples.
    juce::AudioBuffer<float> noChannels (0, 64);
    rig.processor->processBlock (noChannels, midi);
    EXPECT_EQ (rig.processor->heartbeat.load(), 1);
}

TEST (ProcessorPipeline, ChannelsBeyondTheInputBusAreLeftAlone)
{
    ProcessorRig rig (1, 48000.0, 512);
    rig.set ("sensitivity", 0.0f);
    juce::AudioBuffer<float> buffer (4, 512);
    juce::MidiBuffer midi;
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (c, i, 0.25f * (float) (c + 1));
    // One block of 512 is shorter than the latency, so the processed channel must be silent. The
    // others hold 0.5, 0.75 and 1, distinct values that reveal any write or mix-up.
    rig.processor->processBlock (buffer, midi);
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_EQ (buffer.getSample (0, i), 0.0f); // still inside the latency
        for (int c = 1; c < 4; ++c)
            ASSERT_EQ (buffer.getSample (c, i), 0.25f * (float) (c + 1));
    }
}

