// The built LV2 bundle, found, described and run through Debian's lilv as an LV2 host
// does, and its sound compared with the offline renderer's.
#include "Lv2Host.h"

#include "Source/Parameters.h"
#include "VoiceWithClicks.h"
#include "oa-declick/Renderer.h"
#include "shared/AudioWriter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
constexpr int latency48k = 1152;

lv2host::Bundle& bundle()
{
    static lv2host::Bundle instance (OA_LV2_BUNDLE, OA_LV2_URI);
    return instance;
}

std::string uriOf (const char* label)
{
    return bundle().parameterUri (label);
}

using Signal = std::vector<std::vector<float>>;

// The input followed by `latency` samples of silence, so the plug-in plays all of it out.
Signal withTail (const std::vector<float>& x, int latency)
{
    Signal padded { x };
    padded[0].resize (x.size() + (size_t) latency, 0.0f);
    return padded;
}
} // namespace

// A host finds the plug-in by its URI (Debian's lilv refuses a manifest whose addresses
// are not IRIs), and sees an effect with one main input and output, the latency port,
// the enable control and the five parameters with their labels, ranges and defaults.
TEST (Lv2Plugin, IsDescribedWithItsPortsAndParameters)
{
    ASSERT_TRUE (bundle().found()) << OA_LV2_URI << " not found in " << OA_LV2_BUNDLE;
    const auto description = bundle().describe();
    EXPECT_TRUE (description.valid);
    EXPECT_EQ (description.name, "OA De-Click");
    EXPECT_EQ (description.classUri, "http://lv2plug.in/ns/lv2core#Plugin");

    // Audio: the processor's default layout, mono in and mono out.
    EXPECT_EQ (description.audioInputs, 1);
    EXPECT_EQ (description.audioOutputs, 1);
    EXPECT_EQ (description.latencyPort, "latency");
    EXPECT_TRUE (description.hasEnableControl);

    std::map<std::string, lv2host::Parameter> expected;
    std::apply ([&] (const auto&... info) {
        const auto add = [&] (const auto& i) {
            if constexpr (std::is_same_v<std::decay_t<decltype (i)>, family::FloatParameterInfo>)
                expected[i.name] = { {}, i.name, i.lowest, i.highest, i.defaultValue };
            else
                expected[i.name] = { {}, i.name, 0.0f, 1.0f, i.defaultValue ? 1.0f : 0.0f };
        };
        (add (info), ...);
    },
                parameters::inHostOrder);

    ASSERT_EQ (description.parameters.size(), expected.size());
    for (const auto& parameter : description.parameters)
    {
        ASSERT_EQ (expected.count (parameter.label), 1u) << parameter.label;
        const auto& e = expected.at (parameter.label);
        EXPECT_EQ (parameter.minimum, e.minimum) << parameter.label;
        EXPECT_EQ (parameter.maximum, e.maximum) << parameter.label;
        EXPECT_EQ (parameter.defaultValue, e.defaultValue) << parameter.label;
    }
}

// The latency port carries the look-ahead the processor reports: 1152 samples up to
// 48 kHz and the same time above.
TEST (Lv2Plugin, ReportsItsLatencyAtEveryRate)
{
    const std::pair<double, int> cases[] = { { 44100.0, latency48k }, { 48000.0, latency48k },
                                             { 96000.0, 2 * latency48k }, { 192000.0, 4 * latency48k } };
    for (const auto& [rate, latency] : cases)
    {
        lv2host::Instance instance (bundle(), rate, 512);
        instance.run ({ std::vector<float> (512) }, 512);
        EXPECT_EQ (instance.latency, (float) latency) << rate;
    }
}

// A clicked voice through the LV2, at a block size hosts use and the renderer does not,
// plays after the reported latency exactly what oa-declick writes for the same file.
TEST (Lv2Plugin, PlaysWhatTheRendererWritesBitForBit)
{
    const double rate = 48000.0;
    const int length = 3 * 48000;
    const auto input = testsignals::voiceWithClicks (length, rate, { 20000, 61000, 61900, 110000 });

    oatest::TempFolder folder ("oa-lv2");
    const auto inFile = folder.path().getChildFile ("voice.wav"), outFile = folder.path().getChildFile ("cleaned.wav");
    {
        juce::AudioBuffer<float> buffer (1, length);
        buffer.copyFrom (0, 0, input.data(), length);
        juce::WavAudioFormat wav;
        auto writer = oatools::createAudioWriter (wav, std::make_unique<juce::FileOutputStream> (inFile), rate, 1, 32, true);
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, length));
    }
    oadeclick::AudioFormats formats;
    std::vector<float> rendered ((size_t) length);
    {
        auto reader = formats.openInput (inFile);
        oadeclick::AudioOutput output (formats, outFile, *reader, 512);
        oadeclick::render (*reader, output, {}, {});
        output.commit();
        auto written = formats.openInput (outFile);
        ASSERT_EQ (written->lengthInSamples, length);
        juce::AudioBuffer<float> buffer (1, length);
        ASSERT_TRUE (written->read (&buffer, 0, length, 0, true, false));
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + length, rendered.begin());
    }

    lv2host::Instance instance (bundle(), rate, 1024);
    const auto played = instance.run (withTail (input, latency48k), 300);
    ASSERT_EQ (instance.latency, (float) latency48k);
    for (int i = 0; i < length; ++i)
        ASSERT_EQ (played[0][(size_t) (i + latency48k)], rendered[(size_t) i]) << "sample " << i;

    // And it is a repair, not the input played back.
    EXPECT_LT (testsignals::highBandEnergy (rendered, 20000, 20100), 0.1 * testsignals::highBandEnergy (input, 20000, 20100));
}

// The host's enable control is the plug-in's in-time bypass: switched off, the plug-in
// plays its input delayed by the reported latency, after an 8 ms fade, and tells the
// host that its Bypass parameter is on; switched on again, Bypass is off.
TEST (Lv2Plugin, EnableControlIsTheInTimeBypass)
{
    const int block = 256;
    lv2host::Instance instance (bundle(), 48000.0, block);
    const auto input = testsignals::voiceWithClicks (48000, 48000.0, { 30000 });
    instance.run ({ std::vector<float> (input.begin(), input.begin() + 8 * block) }, block);

    instance.enabled = 0.0f;
    const auto played = instance.run ({ input }, block);
    const int latency = (int) instance.latency;
    EXPECT_EQ (latency, latency48k);
    for (int i = 384 + latency; i < (int) input.size(); ++i)
        ASSERT_EQ (played[0][(size_t) i], input[(size_t) (i - latency)]) << "sample " << i;
    EXPECT_EQ (instance.announced[uriOf (parameters::bypass.name)], 1.0f);

    instance.enabled = 1.0f;
    instance.run ({ std::vector<float> (block) }, block);
    EXPECT_EQ (instance.announced[uriOf (parameters::bypass.name)], 0.0f);
}

// Parameters a host sets in their own units, saved with the session through LV2 state
// and restored into a fresh instance: the host hears of every value again, and the
// restored instance sounds like the one it was saved from.
TEST (Lv2Plugin, StateSavedThroughTheHostRestores)
{
    const int block = 512;
    const std::pair<const char*, float> values[] = { { parameters::sensitivity.name, 83.0f },
                                                     { parameters::output.name, -6.5f },
                                                     { parameters::listen.name, 1.0f },
                                                     { parameters::inGain.name, 7.2f } };
    lv2host::Instance source (bundle(), 48000.0, block);
    for (const auto& [name, value] : values)
        source.setParameter (uriOf (name), value);
    source.run ({ std::vector<float> (block) }, block);
    const auto saved = source.saveState();
    ASSERT_FALSE (saved.empty());

    lv2host::Instance restored (bundle(), 48000.0, block);
    restored.restoreState (saved);
    restored.run ({ std::vector<float> (block) }, block);
    for (const auto& [name, value] : values)
        EXPECT_NEAR (restored.announced[uriOf (name)], value, 1e-4f) << name;

    const auto input = testsignals::voiceWithClicks (24000, 48000.0, { 9000 });
    EXPECT_EQ (restored.run ({ input }, block), source.run ({ input }, block));
}
