// The processor as the host sees it: parameters, buses, programs, bypass, state.
#include "ProcessorRig.h"
#include "Source/Parameters.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <iterator>
#include <tuple>
#include <type_traits>

using oatest::ProcessorRig;

namespace
{
struct ParameterRow
{
    const char* id;
    const char* name;
    bool isBool;
    float minimum, maximum, step, defaultValue;
    const char* label;
};

const ParameterRow expectedParameters[] = {
    { "sensitivity", "Sensitivity", false, 0.0f, 100.0f, 1.0f, 50.0f, "%" },
    { "trim", "Output", false, -12.0f, 12.0f, 0.1f, 0.0f, "dB" },
    { "listen", "Listen", true, 0.0f, 1.0f, 1.0f, 0.0f, "" },
    { "inGain", "Input Gain", false, -24.0f, 24.0f, 0.1f, 0.0f, "dB" },
    { "bypass", "Bypass", true, 0.0f, 1.0f, 1.0f, 0.0f, "" },
};

// How many parameters hosts see, as declared.
constexpr int declaredCount = (int) std::tuple_size_v<std::decay_t<decltype (parameters::inHostOrder)>>;
static_assert ((int) std::size (expectedParameters) == declaredCount, "a row per declared parameter");
} // namespace

TEST (ProcessorShell, ListsTheDeclaredParametersInOrderWithTheirRangesDefaultsAndLabels)
{
    TamselAudioProcessor p;
    EXPECT_EQ (p.getName(), "OA De-Click");

    const auto& parameters = p.getParameters();
    ASSERT_EQ (parameters.size(), declaredCount);
    for (int i = 0; i < declaredCount; ++i)
    {
        const auto& row = expectedParameters[i];
        SCOPED_TRACE (row.id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), row.id);
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_EQ (ranged->getLabel(), row.label);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr, row.isBool);
        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.minimum);
        EXPECT_FLOAT_EQ (range.end, row.maximum);
        EXPECT_FLOAT_EQ (range.interval, row.step);
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (ranged->getValue()), row.defaultValue);
    }

    // Value texts come from the parameter types: no decimals for percent, one for dB.
    EXPECT_EQ (parameters[0]->getText (parameters[0]->getDefaultValue(), 16), "50");
    EXPECT_EQ (parameters[1]->getText (0.75f, 16), "6.0");
}

TEST (ProcessorShell, HostBypassIsTheBypassParameter)
{
    TamselAudioProcessor p;
    auto* bypass = p.getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, p.state.getParameter ("bypass"));

    bypass->setValueNotifyingHost (1.0f);
    EXPECT_GT (p.state.getRawParameterValue ("bypass")->load(), 0.5f);
}

TEST (ProcessorShell, AcceptsMonoAndStereoOnlyWithMatchingOutput)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::createLCR(), Set::createLCR(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::disabled(), Set::mono(), false },
    };

    TamselAudioProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (Set::mono());
    EXPECT_FALSE (p.checkBusesLayoutSupported (noInput));

    EXPECT_EQ (p.getMainBusNumInputChannels(), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
}

TEST (ProcessorShell, AnswersTheHostsOtherQuestions)
{
    TamselAudioProcessor p;
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default"); // hosts and validators list programs by name
    EXPECT_EQ (p.getProgramName (7), "Default");

    // The kit's side.
    EXPECT_STREQ (p.ioOutputId(), "trim");
    EXPECT_FALSE (p.ioHasMatch());
    EXPECT_EQ (&p.ioState(), &p.state);
    EXPECT_EQ (&p.ioStage(), &p.stage);
}

namespace
{
struct LatencyListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        changes += details.latencyChanged ? 1 : 0;
    }
    int changes = 0;
};
} // namespace

// 1152 samples before any preparation and up to 48 kHz; above, 1152 per started 48 kHz
// of rate, so that the look-ahead keeps its time. The host hears of every change.
TEST (ProcessorShell, ReportsTheLatencyOfEachRate)
{
    TamselAudioProcessor fresh;
    EXPECT_EQ (fresh.getLatencySamples(), 1152);

    struct Case
    {
        double rate;
        int latency;
    };
    ProcessorRig rig (2, 48000.0, 512);
    LatencyListener listener;
    rig.processor->addListener (&listener);
    int previous = rig.processor->getLatencySamples();
    int changes = 0;
    for (const auto c : { Case { 8000, 1152 }, Case { 44100, 1152 }, Case { 48000, 1152 }, Case { 88200, 2304 },
                          Case { 96000, 2304 }, Case { 176400, 4608 }, Case { 192000, 4608 }, Case { 352800, 9216 },
                          Case { 384000, 9216 }, Case { 44100, 1152 } })
    {
        rig.prepare (c.rate, 512);
        EXPECT_EQ (rig.processor->getLatencySamples(), c.latency) << c.rate;
        changes += c.latency != previous ? 1 : 0;
        previous = c.latency;
        EXPECT_EQ (listener.changes, changes) << c.rate;
    }
    rig.processor->removeListener (&listener);
}

//==============================================================================
namespace
{
juce::MemoryBlock saveState (TamselAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

juce::MemoryBlock blobWithXml (const juce::String& xmlText, int lengthField = -1)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356); // "VC2!"
    const auto utf8 = xmlText.toUTF8();
    const auto length = (int) utf8.sizeInBytes() - 1;
    out.writeInt (lengthField >= 0 ? lengthField : length);
    out.write (utf8.getAddress(), (size_t) length);
    out.writeByte (0);
    return out.getMemoryBlock();
}

std::vector<float> parameterValues (TamselAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());
    return values;
}
} // namespace

TEST (ProcessorState, RoundTripRestoresAllParametersAndTheTheme)
{
    TamselAudioProcessor source;
    ProcessorRig::set (source, "sensitivity", 83.0f);
    ProcessorRig::set (source, "trim", -3.4f);
    ProcessorRig::set (source, "listen", 1.0f);
    ProcessorRig::set (source, "inGain", 7.5f);
    ProcessorRig::set (source, "bypass", 1.0f);
    source.theme.setDark (true);

    const auto blob = saveState (source);
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (std::memcmp (blob.getData(), "VC2!", 4), 0);

    // A new instance starts from the shared file's theme, here light.
    family::storeSharedSetting ("darkMode", false);
    TamselAudioProcessor restored;
    ASSERT_FALSE (restored.theme.isDark());
    restored.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_EQ (parameterValues (restored), parameterValues (source));
    EXPECT_FLOAT_EQ (restored.state.getRawParameterValue ("sensitivity")->load(), 83.0f);
    EXPECT_NEAR (restored.state.getRawParameterValue ("trim")->load(), -3.4f, 1e-5f);
    EXPECT_NEAR (restored.state.getRawParameterValue ("inGain")->load(), 7.5f, 1e-5f);
    EXPECT_TRUE (restored.theme.isDark());
    EXPECT_TRUE (restored.ioDark());
}

TEST (ProcessorState, MalformedBlobsLeaveTheInstanceUnchanged)
{
    TamselAudioProcessor p;
    ProcessorRig::set (p, "sensitivity", 12.0f);
    const auto before = parameterValues (p);

    const char garbage[] = "not a state at all";
    const auto wrongRoot = blobWithXml ("<?xml version=\"1.0\"?><OTHER><PARAM id=\"sensitivity\" value=\"99\"/></OTHER>");
    const auto brokenXml = blobWithXml ("<?xml version=\"1.0\"?><STATE><PARAM id=\"sensitivity\" value=\"99\"");
    const auto zeroLength = blobWithXml ("<STATE><PARAM id=\"sensitivity\" value=\"99\"/></STATE>", 0);
    auto wrongMagic = blobWithXml ("<STATE><PARAM id=\"sensitivity\" value=\"99\"/></STATE>");
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    // Well-formed apart from a byte that is not UTF-8 (JUCE's parser would read past the text).
    auto notUtf8 = blobWithXml ("<STATE><PARAM id=\"sensitivity\" value=\"99\"/><X a=\"?abcdefgh\"/></STATE>");
    *std::find (static_cast<char*> (notUtf8.getData()) + 8, static_cast<char*> (notUtf8.getData()) + notUtf8.getSize(), '?') = '\xff';

    // A processing instruction inside the state, followed by text (JUCE's parser would go
    // round it for ever).
    const auto instruction = blobWithXml ("<?xml version=\"1.0\"?><STATE><PARAM id=\"sensitivity\" value=\"99\"/><?x?>text</STATE>");

    struct Case
    {
        const char* what;
        const void* data;
        int size;
    };
    const Case cases[] = {
        { "null", nullptr, 0 },
        { "zero bytes", garbage, 0 },
        { "eight bytes", wrongRoot.getData(), 8 },
        { "garbage", garbage, (int) sizeof (garbage) },
        { "wrong magic", wrongMagic.getData(), (int) wrongMagic.getSize() },
        { "zero length field", zeroLength.getData(), (int) zeroLength.getSize() },
        { "broken xml", brokenXml.getData(), (int) brokenXml.getSize() },
        { "wrong root", wrongRoot.getData(), (int) wrongRoot.getSize() },
        { "text that is not UTF-8", notUtf8.getData(), (int) notUtf8.getSize() },
        { "instruction before text", instruction.getData(), (int) instruction.getSize() },
    };
    for (const auto& c : cases)
    {
        p.setStateInformation (c.data, c.size);
        EXPECT_EQ (parameterValues (p), before) << c.what;
    }
}

TEST (ProcessorState, AcceptsALowerCaseRootAndParsesOnlyTheLengthGiven)
{
    TamselAudioProcessor p;
    const auto lower = blobWithXml ("<state><PARAM id=\"sensitivity\" value=\"20\"/></state>");
    p.setStateInformation (lower.getData(), (int) lower.getSize());
    EXPECT_FLOAT_EQ (p.state.getRawParameterValue ("sensitivity")->load(), 20.0f);

    // The length field covers only the first element; what follows it is not read.
    const juce::String first = "<STATE><PARAM id=\"sensitivity\" value=\"30\"/></STATE>";
    const auto truncated = blobWithXml (first + "<STATE><PARAM id=\"sensitivity\" value=\"90\"/></STATE>",
                                        (int) first.getNumBytesAsUTF8());
    p.setStateInformation (truncated.getData(), (int) truncated.getSize());
    EXPECT_FLOAT_EQ (p.state.getRawParameterValue ("sensitivity")->load(), 30.0f);
}

TEST (ProcessorState, ARepeatedAttributeRestoresItsFirstValueAndSavesThatValueAgain)
{
    // A damaged session can name an attribute twice. The restore reads the first; the
    // next save must hold that same value and not the second, or the session changes on
    // every save and reload.
    const auto damaged = blobWithXml ("<STATE darkMode=\"1\" darkMode=\"0\">"
                                      "<PARAM id=\"trim\" value=\"2.5\" value=\"-6\"/>"
                                      "<PARAM id=\"sensitivity\" value=\"70\" value=\"10\"/></STATE>");
    TamselAudioProcessor restored;
    restored.setStateInformation (damaged.getData(), (int) damaged.getSize());
    EXPECT_FLOAT_EQ (restored.state.getRawParameterValue ("trim")->load(), 2.5f);
    EXPECT_FLOAT_EQ (restored.state.getRawParameterValue ("sensitivity")->load(), 70.0f);
    EXPECT_TRUE (restored.theme.isDark());

    const auto saved = saveState (restored);
    TamselAudioProcessor again;
    again.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (parameterValues (again), parameterValues (restored));
    EXPECT_TRUE (again.theme.isDark());
}

TEST (ProcessorState, RestoringDoesNotResetTheEngineOrTheCount)
{
    ProcessorRig rig (1, 48000.0, 512);
    const auto input = testsignals::voiceWithClicks (48000, 48000.0, { 12000, 30000 });
    rig.run ({ input }, 512);
    const int counted = rig.processor->clicksShown.load();
    ASSERT_GT (counted, 0);

    const auto blob = saveState (*rig.processor);
    rig.processor->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (rig.processor->clicksShown.load(), counted);
    EXPECT_EQ (rig.processor->engine().clickTotal, counted);
}

TEST (ProcessorState, ATreeWithoutDarkModeFollowsTheFallbackAgain)
{
    TamselAudioProcessor p;
    const bool fallback = p.theme.isDark();
    const auto plain = saveState (p);

    p.theme.setDark (! fallback);
    EXPECT_EQ (p.ioDark(), ! fallback);

    // An instance created after the switch starts from the shared file's new theme; a
    // restored tree without "darkMode" drops the theme it had and follows that again.
    TamselAudioProcessor other;
    other.state.state.setProperty ("darkMode", fallback, nullptr);
    ASSERT_EQ (other.ioDark(), fallback);
    other.setStateInformation (plain.getData(), (int) plain.getSize());
    EXPECT_EQ (other.ioDark(), ! fallback);

    p.setStateInformation (plain.getData(), (int) plain.getSize());
    // The fallback was moved by the switch too, so the instance keeps the switched theme.
    EXPECT_EQ (p.ioDark(), ! fallback);
}

//==============================================================================
namespace
{
juce::MemoryBlock fixture (const char* name)
{
    juce::MemoryBlock blob;
    EXPECT_TRUE (juce::File (OA_STATE_FIXTURES).getChildFile (name).loadFileAsData (blob)) << name;
    return blob;
}
} // namespace

// Sessions saved by version 1.0.0, kept as files: a later build that cannot restore them
// would break users' projects. "state-1.0.0.bin" holds sensitivity 83 %, Output -3.4 dB,
// Listen on, Input Gain 7.5 dB, Bypass on and the dark theme; "state-1.0.0-without-inGain.bin"
// is the same without the "inGain" entry, as a build without that parameter would save it.
TEST (ProcessorState, RestoresSessionsSavedByVersion1_0_0)
{
    const struct
    {
        const char* file;
        float inGain;
    } cases[] = { { "state-1.0.0.bin", 7.5f }, { "state-1.0.0-without-inGain.bin", 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        family::storeSharedSetting ("darkMode", false);
        TamselAudioProcessor p;
        ProcessorRig::set (p, "inGain", -5.0f); // a missing entry takes the default, not what was there
        const auto blob = fixture (c.file);
        p.setStateInformation (blob.getData(), (int) blob.getSize());

        const auto value = [&p] (const char* id) { return p.state.getRawParameterValue (id)->load(); };
        EXPECT_FLOAT_EQ (value ("sensitivity"), 83.0f);
        EXPECT_NEAR (value ("trim"), -3.4f, 1e-5f);
        EXPECT_EQ (value ("listen"), 1.0f);
        EXPECT_NEAR (value ("inGain"), c.inGain, 1e-5f);
        EXPECT_EQ (value ("bypass"), 1.0f);
        EXPECT_TRUE (p.ioDark());
    }
}

// Two instances in one host share the preferences file: the theme switch of one does not
// recolour the other, not even when its window is opened again (only instances created
// afterwards start from it), and "truePeak" is read when a processor is prepared.
TEST (ProcessorPreferences, InstancesKeepTheirThemeAndReadTruePeakWhenPrepared)
{
    oatest::TempHome home;
    TamselAudioProcessor first;
    ProcessorRig second (1, 48000.0, 512);
    auto& other = *second.processor;
    ASSERT_FALSE (first.ioDark());
    ASSERT_FALSE (other.ioDark());

    first.theme.setDark (true);
    EXPECT_TRUE (first.ioDark());
    EXPECT_FALSE (other.ioDark());
    std::unique_ptr<juce::AudioProcessorEditor> (other.createEditor()).reset();
    EXPECT_FALSE (other.ioDark());
    EXPECT_TRUE (TamselAudioProcessor().ioDark());

    EXPECT_FALSE (other.stage.truePeakMode.load());
    family::storeSharedSetting ("truePeak", true); // another instance's meter switched to true peak
    second.run ({ std::vector<float> (512, 0.1f) }, 512);
    EXPECT_FALSE (other.stage.truePeakMode.load());
    second.prepare (48000.0, 512);
    EXPECT_TRUE (other.stage.truePeakMode.load());
    family::storeSharedSetting ("truePeak", false);
    second.prepare (44100.0, 512);
    EXPECT_FALSE (other.stage.truePeakMode.load());
}
