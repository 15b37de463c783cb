// What a user hears and sees of the block pipeline: what the two meters are fed, the
// sensitivity that reaches the engine, Listen on both channels, the 8 ms bypass fade at
// other rates and block sizes, and gains moved while the plug-in is bypassed.
#include "ProcessorRig.h"

#include <gtest/gtest.h>

using oatest::ProcessorRig;
using Signal = testsignals::Channels;

namespace
{
Signal noise (int channels, int length, unsigned seed, float level = 0.3f)
{
    juce::Random random ((juce::int64) seed);
    Signal x ((size_t) channels, std::vector<float> ((size_t) length));
    for (auto& channel : x)
        for (auto& v : channel)
            v = level * (random.nextFloat() * 2.0f - 1.0f);
    return x;
}

Signal slice (const Signal& x, int from, int n)
{
    Signal part;
    for (const auto& channel : x)
        part.emplace_back (channel.begin() + from, channel.begin() + from + n);
    return part;
}

Signal scaled (Signal x, float gain)
{
    for (auto& channel : x)
        for (auto& v : channel)
            v *= gain;
    return x;
}

// The input of `delay` samples ago at every position from `from` on (0 before the start).
Signal delayed (const Signal& x, int from, int n, int delay)
{
    Signal part ((size_t) x.size(), std::vector<float> ((size_t) n, 0.0f));
    for (size_t c = 0; c < x.size(); ++c)
        for (int i = 0; i < n; ++i)
            if (from + i >= delay)
                part[c][(size_t) i] = x[c][(size_t) (from + i - delay)];
    return part;
}

// A meter reading is the highest level and the sum of squares of exactly the samples it
// was fed, per channel.
void expectReadingOf (const family::IoStage::MeterTap::Reading& r, const Signal& fed, const char* tap)
{
    ASSERT_EQ (r.samples, (int) fed[0].size()) << tap;
    ASSERT_EQ (r.channels, (int) fed.size()) << tap;
    for (size_t c = 0; c < fed.size(); ++c)
    {
        float peak = 0.0f;
        double sum = 0.0;
        for (float v : fed[c])
        {
            peak = std::max (peak, std::abs (v));
            sum += (double) v * v;
        }
        EXPECT_EQ (r.peak[c], peak) << tap << " channel " << c;
        EXPECT_NEAR (r.sumSquares[c], sum, 1e-4 * sum + 1e-12) << tap << " channel " << c;
    }
}

// Moves the crossfade one sample towards its target: by one step, or by the distance left.
float moveTowards (float mix, float target, float step)
{
    const float distance = target - mix;
    return std::abs (distance) <= step ? target : mix + std::copysign (step, distance);
}

// The pipeline at sensitivity 0 and unity gains, sample by sample: the engine plays its own
// input `latency` engine samples late and stands still in fully bypassed blocks; the
// bypassed sound is the input `latency` samples late; the two are mixed by a crossfade that
// moves 1 / (8 ms x rate) per sample.
class PipelineModel
{
public:
    PipelineModel (int latencySamples, double rate)
        : latency (latencySamples),
          step (1.0f / (0.008f * (float) rate))
    {
    }

    std::vector<float> block (const std::vector<float>& input, int from, int n, bool bypassOn)
    {
        std::vector<float> out ((size_t) n);
        const bool full = bypassOn && mix >= 1.0f;
        for (int j = 0; j < n; ++j)
        {
            const int t = from + j;
            const float bypassed = t >= latency ? input[(size_t) (t - latency)] : 0.0f;
            if (full)
            {
                out[(size_t) j] = bypassed;
                continue;
            }
            engineInput.push_back (input[(size_t) t]);
            const auto e = (int) engineInput.size() - 1;
            const float processed = e >= latency ? engineInput[(size_t) (e - latency)] : 0.0f;
            mix = moveTowards (mix, bypassOn ? 1.0f : 0.0f, step);
            out[(size_t) j] = processed * (1.0f - mix) + bypassed * mix;
        }
        return out;
    }

    float mix = 0.0f;

private:
    const int latency;
    const float step;
    std::vector<float> engineInput;
};
} // namespace

TEST (ProcessorMeters, InputAfterItsGainOutputAsItLeavesAndBothTheDelayedInputInFullBypass)
{
    ProcessorRig rig (2, 48000.0, 512);
    rig.set ("sensitivity", 0.0f);
    rig.set ("inGain", 6.0f);
    rig.set ("trim", -12.0f);
    rig.prepare (48000.0, 512); // the gains are in force from the first sample
    auto& stage = rig.processor->stage;
    const float inGain = juce::Decibels::decibelsToGain (6.0f);
    const int latency = rig.processor->getLatencySamples();

    const int n = 512;
    const auto input = noise (2, 40 * n, 5);
    for (int b = 0; b < 40; ++b)
    {
        SCOPED_TRACE ("block " + std::to_string (b));
        if (b == 10)
            rig.set ("bypass", 1.0f); // fades over this block, fully bypassed from the next
        if (b == 25)
            rig.set ("bypass", 0.0f);
        const bool fullBypass = b > 10 && b < 25;

        stage.inTap.read();
        stage.outTap.read();
        const auto in = slice (input, b * n, n);
        const auto out = rig.run (in, n);

        if (fullBypass)
        {
            const auto delayedInput = delayed (input, b * n, n, latency);
            EXPECT_EQ (out, delayedInput);
            expectReadingOf (stage.inTap.read(), delayedInput, "input tap");
        }
        else
        {
            expectReadingOf (stage.inTap.read(), scaled (in, inGain), "input tap");
        }
        expectReadingOf (stage.outTap.read(), out, "output tap");
        if (b == 8) // the output gain is in what leaves
        {
            const float both = inGain * juce::Decibels::decibelsToGain (-12.0f);
            EXPECT_NEAR (out[1][100], input[1][(size_t) (b * n + 100 - latency)] * both, 1e-6f);
        }
    }
}

TEST (ProcessorEngineDrive, SensitivityPercentReachesTheEngineAsAFraction)
{
    ProcessorRig rig (1, 48000.0, 64);
    const struct
    {
        float percent, engine;
    } cases[] = { { 0.0f, 0.0f }, { 1.0f, 0.01f }, { 37.0f, 0.37f }, { 50.0f, 0.5f }, { 83.0f, 0.83f }, { 100.0f, 1.0f } };
    for (const auto& c : cases)
    {
        rig.set ("sensitivity", c.percent);
        rig.run (noise (1, 64, 1), 64);
        EXPECT_FLOAT_EQ (rig.processor->engine().sensitivity, c.engine) << c.percent << " %";
    }
}

TEST (ProcessorEngineDrive, ListenPlaysWhatIsRemovedOnBothStereoChannels)
{
    const int length = 48000;
    const std::vector<int> clicks { 9000, 21000, 33000 };
    const Signal input { testsignals::voiceWithClicks (length, 48000.0, clicks, 0.5f, 1),
                         testsignals::voiceWithClicks (length, 48000.0, clicks, 0.4f, 2) };

    ProcessorRig normal (2, 48000.0, 512);
    ProcessorRig listening (2, 48000.0, 512);
    listening.set ("listen", 1.0f);
    const auto repaired = normal.run (input, 512);
    const auto removed = listening.run (input, 512);
    const auto dry = delayed (input, 0, length, normal.processor->getLatencySamples());

    ASSERT_GT (normal.processor->clicksShown.load(), 0);
    for (int c = 0; c < 2; ++c)
    {
        double removedEnergy = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const auto k = (size_t) i;
            ASSERT_EQ (removed[(size_t) c][k], dry[(size_t) c][k] - repaired[(size_t) c][k]) << "channel " << c << " sample " << i;
            removedEnergy += (double) removed[(size_t) c][k] * removed[(size_t) c][k];
        }
        EXPECT_GT (removedEnergy, 0.01) << "channel " << c;
    }
}

// Bypass switched on after the engine has run, left on until it is full (the engine stands
// still), then off: the engine first plays back what it held, faded in.
TEST (ProcessorBypass, FadeFollowsThePerSampleModelAtEveryRateAndBlockSize)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int block : { 1, 7, 64, 1000, 4096 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (block));
            ProcessorRig rig (1, rate, block);
            rig.set ("sensitivity", 0.0f);
            const int latency = rig.processor->getLatencySamples();
            const int fade = (int) std::ceil (0.008 * rate);
            const auto blocksFor = [block] (int samples) { return (samples + block - 1) / block; };

            // Processing, bypass on (fade, then full for longer than the latency), bypass off.
            const int switchOn = blocksFor (2 * latency);
            const int switchOff = switchOn + blocksFor (fade) + 1 + blocksFor (2 * latency);
            const int end = switchOff + blocksFor (2 * latency + fade);
            const auto input = noise (1, end * block, 3)[0];

            PipelineModel model (latency, rate);
            bool on = false;
            for (int b = 0; b < end; ++b)
            {
                if (b == switchOn || b == switchOff)
                {
                    on = b == switchOn;
                    rig.set ("bypass", on ? 1.0f : 0.0f);
                }
                const auto expected = model.block (input, b * block, block, on);
                const auto out = rig.run ({ std::vector<float> (input.begin() + b * block, input.begin() + (b + 1) * block) }, block)[0];
                for (int j = 0; j < block; ++j)
                    ASSERT_NEAR (out[(size_t) j], expected[(size_t) j], 1e-6f) << "block " << b << " sample " << j;
                ASSERT_EQ (rig.processor->stage.bypassMix, model.mix) << "block " << b;
            }
            EXPECT_EQ (model.mix, 0.0f);
        }
}

// A gain moved while fully bypassed is not in force yet: on leaving the bypass it ramps from
// the gain in force before, over the first processed block (the output gain there, the
// input gain one latency later, when that block leaves the engine).
TEST (ProcessorBypass, AGainMovedDuringFullBypassRampsFromTheGainInForceBefore)
{
    const struct
    {
        const char* id;
        bool showsAfterTheLatency;
    } cases[] = { { "trim", false }, { "inGain", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const int n = 512;
        ProcessorRig rig (1, 48000.0, n);
        rig.set ("sensitivity", 0.0f);
        const int latency = rig.processor->getLatencySamples();
        const auto constant = [&rig, n] { return rig.run ({ std::vector<float> ((size_t) n, 0.5f) }, n)[0]; };

        for (int b = 0; b < 2 * latency / n + 2; ++b)
            constant();
        rig.set ("bypass", 1.0f);
        for (int b = 0; b < 3; ++b)
            constant();
        ASSERT_EQ (rig.processor->stage.bypassMix, 1.0f);
        rig.set (c.id, 6.0f);
        EXPECT_EQ (constant(), std::vector<float> ((size_t) n, 0.5f)); // bypassed: the gain is not heard

        rig.set ("bypass", 0.0f);
        std::vector<float> out;
        for (int b = 0; b < latency / n + 3; ++b)
        {
            const auto block = constant();
            out.insert (out.end(), block.begin(), block.end());
        }

        const float gain = juce::Decibels::decibelsToGain (6.0f);
        const float step = 1.0f / (0.008f * 48000.0f);
        const int rampStart = c.showsAfterTheLatency ? latency : 0;
        float mix = 1.0f;
        for (int i = 0; i < (int) out.size(); ++i)
        {
            mix = moveTowards (mix, 0.0f, step);
            const int j = i - rampStart;
            const float processedGain = j < 0 ? 1.0f : j < n ? 1.0f + (float) j * (gain - 1.0f) / (float) n
                                                             : gain;
            ASSERT_NEAR (out[(size_t) i], 0.5f * processedGain * (1.0f - mix) + 0.5f * mix, 5e-5f) << "sample " << i; // the ramp accumulates its step
        }
    }
}
