// Each product's built LV2 bundle, found, described and run through Debian's lilv as an
// LV2 host does, and its sound compared with the offline renderer's for the same product.
#include "Lv2Host.h"

#include "ProductIdentity.h"
#include "Source/Parameters.h"
#include "VoiceWithClicks.h"
#include "engine/Declicker.h"
#include "engine/ThoroughRepair.h"
#include "oa-declick/Renderer.h"
#include "shared/AudioWriter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace
{
struct Product
{
    const char* id; // in test names
    const char* name;
    const char* bundlePath;
    const char* uri;
    int (*latencyFor) (double sampleRate);
    bool thorough; // what oa-declick renders it with: --thorough
};

const Product productTable[] = {
    { "DeClick", products::OADeClick.name, OA_LV2_BUNDLE, OA_LV2_URI, &tamsel::Declicker::latencyFor, false },
    { "Thorough", products::OADeClickThorough.name, OA_THOROUGH_LV2_BUNDLE, OA_THOROUGH_LV2_URI,
      &tamsel::ThoroughRepair::latencyFor, true },
};

void PrintTo (const Product& p, std::ostream* out) { *out << p.id; }

// Each bundle in a lilv world of its own, loaded once for all its tests.
lv2host::Bundle& bundleOf (const Product& product)
{
    static std::map<std::string, std::unique_ptr<lv2host::Bundle>> loaded;
    auto& bundle = loaded[product.uri];
    if (bundle == nullptr)
        bundle = std::make_unique<lv2host::Bundle> (product.bundlePath, product.uri);
    return *bundle;
}

using Signal = std::vector<std::vector<float>>;

// The input followed by `latency` samples of silence, so the plug-in plays all of it out.
Signal withTail (const std::vector<float>& x, int latency)
{
    Signal padded { x };
    padded[0].resize (x.size() + (size_t) latency, 0.0f);
    return padded;
}

class Lv2Plugin : public ::testing::TestWithParam<Product>
{
protected:
    lv2host::Bundle& bundle() const { return bundleOf (GetParam()); }
    std::string uriOf (const char* label) const { return bundle().parameterUri (label); }
    int latencyAt (double rate) const { return GetParam().latencyFor (rate); }
};
} // namespace

// A host finds the plug-in by its URI (Debian's lilv refuses a manifest whose addresses
// are not IRIs), and sees an effect with one main input and output, the latency port,
// the enable control and the declared parameters with their labels, ranges and defaults.
TEST_P (Lv2Plugin, IsDescribedWithItsPortsAndParameters)
{
    ASSERT_TRUE (bundle().found()) << GetParam().uri << " not found in " << GetParam().bundlePath;
    const auto description = bundle().describe();
    EXPECT_TRUE (description.valid);
    EXPECT_EQ (description.name, GetParam().name);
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

// The latency port carries the look-ahead the product's engine has at each rate.
TEST_P (Lv2Plugin, ReportsItsLatencyAtEveryRate)
{
    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        lv2host::Instance instance (bundle(), rate, 512);
        instance.run ({ std::vector<float> (512) }, 512);
        EXPECT_EQ (instance.latency, (float) latencyAt (rate)) << rate;
    }
}

// A clicked voice through the LV2, at a block size hosts use and the renderer does not,
// plays after the reported latency exactly what oa-declick writes for the same file with
// the same product's processor.
TEST_P (Lv2Plugin, PlaysWhatTheRendererWritesBitForBit)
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
        oadeclick::RenderSettings settings;
        settings.thorough = GetParam().thorough;
        oadeclick::AudioOutput output (formats, outFile, *reader, settings.blockSize);
        oadeclick::render (*reader, output, settings, {});
        output.commit();
        auto written = formats.openInput (outFile);
        ASSERT_EQ (written->lengthInSamples, length);
        juce::AudioBuffer<float> buffer (1, length);
        ASSERT_TRUE (written->read (&buffer, 0, length, 0, true, false));
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + length, rendered.begin());
    }

    const int latency = latencyAt (rate);
    lv2host::Instance instance (bundle(), rate, 1024);
    const auto played = instance.run (withTail (input, latency), 300);
    ASSERT_EQ (instance.latency, (float) latency);
    for (int i = 0; i < length; ++i)
        ASSERT_EQ (played[0][(size_t) (i + latency)], rendered[(size_t) i]) << "sample " << i;

    // And it is a repair, not the input played back.
    EXPECT_LT (testsignals::highBandEnergy (rendered, 20000, 20100), 0.1 * testsignals::highBandEnergy (input, 20000, 20100));
}

// The host's enable control is the plug-in's in-time bypass: switched off, the plug-in
// plays its input delayed by the reported latency, after an 8 ms fade, and tells the
// host that its Bypass parameter is on; switched on again, Bypass is off.
TEST_P (Lv2Plugin, EnableControlIsTheInTimeBypass)
{
    const int block = 256;
    lv2host::Instance instance (bundle(), 48000.0, block);
    const auto input = testsignals::voiceWithClicks (48000, 48000.0, { 30000 });
    instance.run ({ std::vector<float> (input.begin(), input.begin() + 8 * block) }, block);

    instance.enabled = 0.0f;
    const auto played = instance.run ({ input }, block);
    const int latency = (int) instance.latency;
    EXPECT_EQ (latency, latencyAt (48000.0));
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
TEST_P (Lv2Plugin, StateSavedThroughTheHostRestores)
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

INSTANTIATE_TEST_SUITE_P (Family, Lv2Plugin, ::testing::ValuesIn (productTable),
                          [] (const ::testing::TestParamInfo<Product>& row) { return std::string (row.param.id); });
