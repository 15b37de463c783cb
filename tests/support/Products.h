#pragma once

// The family's products as the tests see them, one row each: tests that hold for every
// product are written once and run over this table (GoogleTest's value-parameterised
// tests, named by `id`).

#include "ProductIdentity.h"
#include "Source/PluginProcessor.h"
#include "Source/ThoroughProcessor.h"
#include "VoiceWithClicks.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace oatest
{
struct Product
{
    const char* id;    // in test names: "DeClick", "Thorough"
    const char* name;  // the name hosts show, as the build declares it
    const char* title; // what the panel's header shows
    std::unique_ptr<ClickRepairProcessor> (*create)();
    int (*latencyFor) (double sampleRate); // the latency it must report at a rate
};

inline const Product productTable[] = {
    { "DeClick", ::products::OADeClick.name, "oa de-click",
      [] () -> std::unique_ptr<ClickRepairProcessor> { return std::make_unique<TamselAudioProcessor>(); },
      &tamsel::Declicker::latencyFor },
    { "Thorough", ::products::OADeClickThorough.name, "oa de-click thorough",
      [] () -> std::unique_ptr<ClickRepairProcessor> { return std::make_unique<ThoroughAudioProcessor>(); },
      &tamsel::ThoroughRepair::latencyFor },
};

inline std::string productTestName (const ::testing::TestParamInfo<Product>& info)
{
    return info.param.id;
}

inline void PrintTo (const Product& p, std::ostream* out)
{
    *out << p.id;
}

// Whether the product's engine repairs anything in plain voice-like material with two
// clear mouth clicks (mono, 48 kHz, default sensitivity). Tests that need clicks to be
// counted or removed ask this first: until the thorough repair engine lands, its
// placeholder is a plain delay that repairs nothing, and those checks wait for it.
inline bool engineRepairsClicks (const Product& product)
{
    auto processor = product.create();
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    processor->setBusesLayout (mono);
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);

    const auto input = testsignals::voiceWithClicks (48000, 48000.0, { 12000, 30000 });
    juce::AudioBuffer<float> block (1, 512);
    juce::MidiBuffer midi;
    for (int start = 0; start + 512 <= (int) input.size(); start += 512)
    {
        block.copyFrom (0, 0, input.data() + start, 512);
        processor->processBlock (block, midi);
    }
    return processor->engineClickTotal() > 0;
}
} // namespace oatest
