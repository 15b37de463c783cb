// What every product of the family does the same way, written once and run over the
// product table (support/Products.h): what hosts see, a latency fixed per rate whatever
// the sensitivity, the output wherever nothing is repaired, the in-time bypass, Listen,
// blocks of any size, the click counter, the saved state and input no host should send.
// Nothing here assumes what a product's engine repairs, only what it must leave alone.
#include "ProcessorRig.h"
#include "Source/Parameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <type_traits>

using oatest::Product;
using oatest::ProductRig;
using testsignals::Channels;

namespace
{
constexpr double everyRate[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };

// How many parameters hosts see, and their IDs in host order, as declared.
constexpr int declaredCount = (int) std::tuple_size_v<std::decay_t<decltype (parameters::inHostOrder)>>;

std::vector<std::string> declaredIds()
{
    std::vector<std::string> ids;
    std::apply ([&ids] (const auto&... parameter) { (ids.push_back (parameter.id), ...); }, parameters::inHostOrder);
    return ids;
}

// Two smooth low tones per channel: nothing in them is a click.
Channels smoothTones (int channels, int length, double rate)
{
    const double twoPi = juce::MathConstants<double>::twoPi;
    Channels x ((size_t) channels, std::vector<float> ((size_t) length));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            x[(size_t) c][(size_t) i] = (float) (0.3 * std::sin (twoPi * 110.0 * t + c) + 0.2 * std::sin (twoPi * 57.0 * t));
        }
    return x;
}

Channels noise (int channels, int length, unsigned seed, float level = 0.3f)
{
    juce::Random random ((juce::int64) seed);
    Channels x ((size_t) channels, std::vector<float> ((size_t) length));
    for (auto& channel : x)
        for (auto& v : channel)
            v = level * (random.nextFloat() * 2.0f - 1.0f);
    return x;
}

// Voice-like material with mouth clicks, different on each channel.
Channels clicky (int channels, int length, double rate)
{
    Channels x;
    for (int c = 0; c < channels; ++c)
    {
        std::vector<int> at;
        for (int i = (int) (0.1 * rate) + c * 300; i < length - (int) (0.01 * rate); i += (int) (0.19 * rate))
            at.push_back (i);
        x.push_back (testsignals::voiceWithClicks (length, rate, at, 0.5f - 0.1f * (float) c, 1u + (unsigned) c));
    }
    return x;
}

// The input of `delay` samples ago at every position (0 before the start).
Channels delayedBy (const Channels& x, int delay)
{
    Channels y (x.size(), std::vector<float> (x[0].size(), 0.0f));
    for (size_t c = 0; c < x.size(); ++c)
        for (size_t i = (size_t) delay; i < x[c].size(); ++i)
            y[c][i] = x[c][i - (size_t) delay];
    return y;
}

std::string describe (double rate, int channels, const std::vector<int>& blocks)
{
    std::string text = std::to_string ((int) rate) + " Hz, " + std::to_string (channels) + " channel(s), blocks";
    for (int b : blocks)
        text += " " + std::to_string (b);
    return text;
}

// Sample for sample the same bits (a NaN equals a NaN of the same pattern).
::testing::AssertionResult sameSamples (const Channels& actual, const Channels& expected)
{
    for (size_t c = 0; c < expected.size(); ++c)
        for (size_t i = 0; i < expected[c].size(); ++i)
            if (std::memcmp (&actual[c][i], &expected[c][i], sizeof (float)) != 0)
                return ::testing::AssertionFailure() << "channel " << c << " sample " << i << ": " << actual[c][i]
                                                     << ", expected " << expected[c][i];
    return ::testing::AssertionSuccess();
}

struct LatencyListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        changes += details.latencyChanged ? 1 : 0;
    }
    int changes = 0;
};

std::vector<float> parameterValues (juce::AudioProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

class ProductTest : public ::testing::TestWithParam<Product>
{
};
} // namespace

TEST (Products, EachHasItsOwnIdentityDeclaredOnce)
{
    EXPECT_STREQ (products::OADeClick.name, "OA De-Click");
    EXPECT_STREQ (products::OADeClick.pluginCode, "Odck");
    EXPECT_STREQ (products::OADeClick.bundleId, "audio.orvane.oadeclick");
    EXPECT_STREQ (products::OADeClickThorough.name, "OA De-Click Thorough");
    EXPECT_STREQ (products::OADeClickThorough.pluginCode, "Odct");
    EXPECT_STREQ (products::OADeClickThorough.bundleId, "audio.orvane.oadeclickthorough");
    EXPECT_STREQ (products::company, "Orvane Audio");
    EXPECT_STREQ (products::manufacturerCode, "Orvn");

    EXPECT_EQ (TamselAudioProcessor().getName(), "OA De-Click");
    EXPECT_EQ (ThoroughAudioProcessor().getName(), "OA De-Click Thorough");
}

TEST_P (ProductTest, AnswersTheHostWithItsNameTheDeclaredParametersAndMonoOrStereo)
{
    const auto& product = GetParam();
    auto p = product.create();
    EXPECT_EQ (p->getName(), product.name);
    EXPECT_STREQ (p->product().panel.title, product.title);

    const auto& hosted = p->getParameters();
    ASSERT_EQ (hosted.size(), declaredCount);
    const auto ids = declaredIds();
    for (int i = 0; i < declaredCount; ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (hosted[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID().toStdString(), ids[(size_t) i]);
    }
    EXPECT_EQ (p->getBypassParameter(), p->state.getParameter (parameters::bypass.id));

    using Set = juce::AudioChannelSet;
    for (const auto& [in, out, accepted] : { std::tuple { Set::mono(), Set::mono(), true }, std::tuple { Set::stereo(), Set::stereo(), true },
                                             std::tuple { Set::mono(), Set::stereo(), false }, std::tuple { Set::stereo(), Set::mono(), false },
                                             std::tuple { Set::createLCR(), Set::createLCR(), false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        EXPECT_EQ (p->checkBusesLayoutSupported (layout), accepted) << in.getDescription() << " -> " << out.getDescription();
    }

    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_TRUE (p->hasEditor());
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getProgramName (0), "Default");
    EXPECT_STREQ (p->ioOutputId(), "trim");
    EXPECT_FALSE (p->ioHasMatch());
}

// The engine's latency at each rate, from prepareToPlay on (the 48 kHz figure before), and
// the same whatever the sensitivity and whatever the audio; the host hears of every change.
TEST_P (ProductTest, ReportsAFixedLatencyPerRateTheSameAtEverySensitivity)
{
    const auto& product = GetParam();
    EXPECT_EQ (product.create()->getLatencySamples(), product.latencyFor (48000.0));

    ProductRig rig (product, 2, 48000.0, 512);
    LatencyListener listener;
    rig.processor->addListener (&listener);
    int previous = rig.processor->getLatencySamples(), changes = 0;
    for (const double rate : everyRate)
    {
        const int expected = product.latencyFor (rate);
        EXPECT_GT (expected, 0) << rate;
        EXPECT_LE (expected, ClickRepairProcessor::bypassRingLimit) << rate; // the bypass can follow it
        const auto audio = clicky (2, (int) (0.3 * rate), rate);
        for (const float sensitivity : { 0.0f, 50.0f, 100.0f })
        {
            rig.set ("sensitivity", sensitivity);
            rig.prepare (rate, 512);
            EXPECT_EQ (rig.processor->getLatencySamples(), expected) << rate << " Hz, sensitivity " << sensitivity;
            changes += expected != previous ? 1 : 0;
            previous = expected;
            EXPECT_EQ (listener.changes, changes) << rate;

            rig.run (audio, 512);
            rig.set ("sensitivity", 100.0f - sensitivity);
            rig.run (audio, 333);
            EXPECT_EQ (rig.processor->getLatencySamples(), expected) << rate << " Hz, after audio";
        }
    }
    EXPECT_EQ (listener.changes, changes);
    rig.processor->removeListener (&listener);
}

// Silence and smooth low tones hold nothing to repair: the output is the input delayed by
// exactly the reported latency, bit for bit, in blocks of 1 to 8192 samples and in blocks
// of changing size; with Listen on it is exactly silent.
TEST_P (ProductTest, WhereNothingIsRepairedTheOutputIsTheInputDelayedExactly)
{
    struct Case
    {
        bool tones;
        double rate;
        int channels;
        std::vector<int> blocks;
        float sensitivity;
    };
    const Case cases[] = {
        { false, 48000.0, 2, { 512 }, 100.0f },
        { true, 44100.0, 1, { 1 }, 50.0f },
        { true, 48000.0, 2, { 8192 }, 100.0f },
        { true, 48000.0, 2, { 1, 37, 8192, 512, 3, 4096, 64 }, 100.0f },
        { true, 22050.0, 1, { 7, 8192 }, 100.0f },
        { true, 96000.0, 1, { 8192, 1, 1000 }, 50.0f },
        { true, 192000.0, 2, { 4096, 17 }, 100.0f },
        { true, 384000.0, 1, { 8192 }, 50.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.tones ? "tones, " : "silence, ") + describe (c.rate, c.channels, c.blocks));
        ProductRig rig (GetParam(), c.channels, c.rate, 8192);
        rig.set ("sensitivity", c.sensitivity);
        rig.prepare (c.rate, 8192);
        const int latency = rig.processor->getLatencySamples();
        ASSERT_EQ (latency, GetParam().latencyFor (c.rate));

        const int length = latency + std::max (3 * *std::max_element (c.blocks.begin(), c.blocks.end()), 6000);
        const auto input = c.tones ? smoothTones (c.channels, length, c.rate) : Channels ((size_t) c.channels, std::vector<float> ((size_t) length, 0.0f));
        EXPECT_TRUE (sameSamples (rig.run (input, c.blocks), delayedBy (input, latency)));
        EXPECT_EQ (rig.processor->clicksShown.load(), 0);

        ProductRig listening (GetParam(), c.channels, c.rate, 8192);
        listening.set ("sensitivity", c.sensitivity);
        listening.set ("listen", 1.0f);
        const Channels nothing ((size_t) c.channels, std::vector<float> ((size_t) length, 0.0f));
        EXPECT_TRUE (sameSamples (listening.run (input, c.blocks), nothing)) << "Listen";
    }
}

// Bypassed from the start, the output is the input delayed by the reported latency, sample
// for sample, and the engine is never run.
TEST_P (ProductTest, BypassOnFromTheStartIsTheInputDelayedByTheLatency)
{
    for (const double rate : { 22050.0, 48000.0, 192000.0, 384000.0 })
        for (const int channels : { 1, 2 })
            for (const int block : { 1, 37, 8192 })
            {
                SCOPED_TRACE (describe (rate, channels, { block }));
                ProductRig rig (GetParam(), channels, rate, block);
                rig.set ("bypass", 1.0f);
                rig.prepare (rate, block);
                const int latency = rig.processor->getLatencySamples();
                ASSERT_EQ (latency, GetParam().latencyFor (rate));

                const auto input = noise (channels, latency + std::max (3 * block, 4000), 1u + (unsigned) channels);
                EXPECT_TRUE (sameSamples (rig.run (input, block), delayedBy (input, latency)));
                EXPECT_EQ (rig.processor->heartbeat.load(), 0);
            }
}

// Switching bypass on (the 8 ms fade, then full bypass) and back before a fade ends: where
// nothing is repaired the processed and the bypassed sound are the same delayed input, so
// the output stays that input throughout, however the switch moves.
TEST_P (ProductTest, BypassSwitchedWhilePlayingStaysInTime)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const int block = 256;
        ProductRig rig (GetParam(), 2, rate, block);
        const int latency = rig.processor->getLatencySamples();
        const int blocks = 2 * latency / block + 40;
        const auto input = smoothTones (2, blocks * block, rate);
        const auto expected = delayedBy (input, latency);

        const int onBriefly = 2 * latency / block + 2, onToStay = onBriefly + 10;
        for (int b = 0; b < blocks; ++b)
        {
            if (b == onBriefly || b == onToStay)
                rig.set ("bypass", 1.0f);
            if (b == onBriefly + 1) // back before the fade (8 ms, more than a block) ends
                rig.set ("bypass", 0.0f);

            Channels part;
            for (const auto& channel : input)
                part.emplace_back (channel.begin() + b * block, channel.begin() + (b + 1) * block);
            const auto out = rig.run (part, block);
            for (size_t c = 0; c < 2; ++c)
                for (int j = 0; j < block; ++j)
                    ASSERT_NEAR (out[c][(size_t) j], expected[c][(size_t) (b * block + j)], 1.0e-6f) << "block " << b << ", sample " << j;
        }
        EXPECT_EQ (rig.processor->stage.bypassMix, 1.0f);
    }
}

// The output does not depend on how the host divides the audio into blocks: with clicks,
// at two sensitivities, blocks of 1 to 8192 samples and of changing size give the same
// output and the same count.
TEST_P (ProductTest, TheOutputIsTheSameAtEveryBlockSize)
{
    const double rate = 48000.0;
    const auto input = clicky (2, 48000, rate);
    for (const float sensitivity : { 50.0f, 100.0f })
    {
        SCOPED_TRACE (sensitivity);
        Channels first;
        int firstCount = -1;
        for (const auto& blocks : { std::vector<int> { 512 }, std::vector<int> { 1 }, std::vector<int> { 8192 },
                                    std::vector<int> { 1, 37, 8192, 512, 3, 4096, 64 } })
        {
            SCOPED_TRACE (describe (rate, 2, blocks));
            ProductRig rig (GetParam(), 2, rate, 8192);
            rig.set ("sensitivity", sensitivity);
            const auto out = rig.run (input, blocks);
            if (first.empty())
            {
                first = out;
                firstCount = rig.processor->engineClickTotal();
                continue;
            }
            EXPECT_TRUE (sameSamples (out, first));
            EXPECT_EQ (rig.processor->engineClickTotal(), firstCount);
        }
    }
}

// With Listen on, the output is exactly what the repair took out: the delayed input minus
// what the product plays with Listen off.
TEST_P (ProductTest, ListenPlaysExactlyWhatIsRemoved)
{
    const bool repairs = oatest::engineRepairsClicks (GetParam());
    const auto input = clicky (2, 48000, 48000.0);
    for (const int block : { 512, 37 })
    {
        SCOPED_TRACE (block);
        ProductRig normal (GetParam(), 2, 48000.0, block);
        ProductRig listening (GetParam(), 2, 48000.0, block);
        listening.set ("listen", 1.0f);
        const auto repaired = normal.run (input, block);
        const auto removed = listening.run (input, block);
        const auto dry = delayedBy (input, normal.processor->getLatencySamples());

        double removedEnergy = 0.0;
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < dry[c].size(); ++i)
            {
                ASSERT_EQ (removed[c][i], dry[c][i] - repaired[c][i]) << "channel " << c << " sample " << i;
                removedEnergy += (double) removed[c][i] * removed[c][i];
            }
        if (repairs)
        {
            EXPECT_GT (normal.processor->clicksShown.load(), 0);
            EXPECT_GT (removedEnergy, 0.0);
        }
    }
}

// The count the panel shows: published after every block, restarted by a reset at the next
// block without touching the engine's own total, and afresh after every preparation.
TEST_P (ProductTest, TheCountIsPublishedPerBlockAndResetAtTheNextBlock)
{
    const bool repairs = oatest::engineRepairsClicks (GetParam());
    ProductRig rig (GetParam(), 1, 48000.0, 480);
    auto& p = *rig.processor;
    const auto input = testsignals::voiceWithClicks (96000, 48000.0, { 6000, 18000, 30000, 72000 });
    const auto part = [&input] (int from, int to) { return Channels { std::vector<float> (input.begin() + from, input.begin() + to) }; };

    rig.run (part (0, 48000), 480);
    EXPECT_EQ (p.heartbeat.load(), 100);
    EXPECT_EQ (p.clicksShown.load(), p.engineClickTotal());
    if (repairs)
    {
        EXPECT_GT (p.clicksShown.load(), 0);
    }

    const int totalBefore = p.engineClickTotal();
    p.resetRequested.store (true);
    rig.run (part (48000, 48480), 480);
    EXPECT_FALSE (p.resetRequested.load());
    EXPECT_EQ (p.clicksShown.load(), p.engineClickTotal() - totalBefore);
    EXPECT_GE (p.engineClickTotal(), totalBefore);

    rig.run (part (48480, 96000), 480);
    EXPECT_EQ (p.clicksShown.load(), p.engineClickTotal() - totalBefore);
    if (repairs)
    {
        EXPECT_GT (p.clicksShown.load(), 0); // the click at 72000
    }

    juce::AudioBuffer<float> empty (1, 0);
    juce::MidiBuffer midi;
    p.resetRequested.store (true);
    p.processBlock (empty, midi);
    EXPECT_EQ (p.heartbeat.load(), 201);
    EXPECT_FALSE (p.resetRequested.load());
    EXPECT_EQ (p.clicksShown.load(), 0);

    rig.prepare (48000.0, 480);
    EXPECT_EQ (p.clicksShown.load(), 0);
    EXPECT_EQ (p.engineClickTotal(), 0);
}

TEST_P (ProductTest, StateRoundTripsAndRefusesMalformedBlobs)
{
    auto source = GetParam().create();
    ProductRig::set (*source, "sensitivity", 83.0f);
    ProductRig::set (*source, "trim", -3.4f);
    ProductRig::set (*source, "listen", 1.0f);
    ProductRig::set (*source, "inGain", 7.5f);
    ProductRig::set (*source, "bypass", 1.0f);
    source->theme.setDark (true);

    juce::MemoryBlock blob;
    source->getStateInformation (blob);
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (std::memcmp (blob.getData(), "VC2!", 4), 0);

    family::storeSharedSetting ("darkMode", false);
    auto restored = GetParam().create();
    ASSERT_FALSE (restored->ioDark());
    restored->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (parameterValues (*restored), parameterValues (*source));
    EXPECT_FLOAT_EQ (restored->state.getRawParameterValue ("sensitivity")->load(), 83.0f);
    EXPECT_NEAR (restored->state.getRawParameterValue ("trim")->load(), -3.4f, 1e-5f);
    EXPECT_TRUE (restored->ioDark());

    const auto before = parameterValues (*restored);
    const char garbage[] = "not a state at all";
    auto wrongMagic = blob;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    restored->setStateInformation (garbage, (int) sizeof (garbage));
    restored->setStateInformation (wrongMagic.getData(), (int) wrongMagic.getSize());
    restored->setStateInformation (blob.getData(), 8);
    restored->setStateInformation (nullptr, 0);
    EXPECT_EQ (parameterValues (*restored), before);
}

TEST_P (ProductTest, RestoringAStateDoesNotResetTheEngineOrTheCount)
{
    ProductRig rig (GetParam(), 1, 48000.0, 512);
    rig.run ({ testsignals::voiceWithClicks (48000, 48000.0, { 12000, 30000 }) }, 512);
    const int counted = rig.processor->clicksShown.load();
    const int total = rig.processor->engineClickTotal();

    juce::MemoryBlock blob;
    rig.processor->getStateInformation (blob);
    rig.processor->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (rig.processor->clicksShown.load(), counted);
    EXPECT_EQ (rig.processor->engineClickTotal(), total);
}

// NaN, infinities, huge values and denormals in the input: once they have left, the output
// is finite again and carries the input.
TEST_P (ProductTest, SurvivesInputNoHostShouldSend)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1.0e30f, std::numeric_limits<float>::denorm_min() };
    for (const double rate : { 8000.0, 22050.0, 44100.0, 96000.0, 192000.0, 384000.0 })
        for (const int block : { 1, 333, 4096, 65536 })
        {
            SCOPED_TRACE (describe (rate, 2, { block }));
            ProductRig rig (GetParam(), 2, rate, 512); // hosts may send blocks longer than announced
            rig.set ("sensitivity", 100.0f);
            rig.processor->stage.truePeakMode.store (true);
            const int length = std::max (2 * block, (int) (0.2 * rate));
            Channels in { testsignals::voiceWithClicks (length, rate, { length / 4 }), noise (1, length, 7)[0] };
            for (int k = 0; k < 5; ++k)
                in[(size_t) (k % 2)][(size_t) (length / 3 + k * 17)] = bad[k];
            rig.run (in, block);

            // The latency grows with the rate: the tail is measured in the processor's own.
            const auto delay = (size_t) rig.processor->getLatencySamples();
            const auto tailLength = (int) (4 * delay) + block;
            const auto after = noise (2, tailLength, 8);
            const auto tail = rig.run (after, block);
            for (size_t c = 0; c < 2; ++c)
            {
                double outEnergy = 0.0, inEnergy = 0.0;
                for (size_t i = tail[0].size() - delay; i < tail[0].size(); ++i)
                {
                    ASSERT_TRUE (std::isfinite (tail[c][i])) << c << ", " << i;
                    outEnergy += (double) tail[c][i] * tail[c][i];
                    inEnergy += (double) after[c][i - delay] * after[c][i - delay];
                }
                EXPECT_GT (outEnergy, 0.5 * inEnergy) << "channel " << c;
                EXPECT_LT (outEnergy, 1.001 * inEnergy) << "channel " << c;
            }
        }
}

INSTANTIATE_TEST_SUITE_P (Family, ProductTest, ::testing::ValuesIn (oatest::productTable), oatest::productTestName);
