// Each product's built VST3 bundle, loaded and driven through JUCE's VST3 hosting as a DAW
// would. The tests run over the table of products; what a product must report (its name,
// its parameters, its latency at each rate) comes from the declarations and the engine.
#include "ProductIdentity.h"
#include "Source/Parameters.h"
#include "engine/Declicker.h"
#include "engine/ThoroughRepair.h"
#include "support/Display.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <tuple>
#include <type_traits>

namespace
{
// One row per product: where its bundle is and what the host must see when it is loaded. The tests
// take their expectations from here, so a further product needs only a further row.
struct Product
{
    const char* id; // in test names
    const char* bundle;
    const char* name;
    // Points to the engine's own static function, so the latency the bundle reports through VST3
    // is compared with a value computed in the test process.
    int (*latencyFor) (double sampleRate);
    // Whether its engine repairs the click of voiceWithClick at 48 kHz (the placeholder of
    // the thorough repair engine is a plain delay that repairs nothing).
    bool (*repairsTheClick)();
};

bool declickerRepairs() { return true; }
// Declared ahead of its body because the table below takes its address, while the body needs
// voiceWithClick and clickAt, which come later.
bool thoroughRepairs();

// HostedPlugin runs once per row; the side-by-side test walks the same rows and relies on
// instances[k] belonging to productTable[k].
const Product productTable[] = {
    { "DeClick", OA_VST3_BUNDLE, products::OADeClick.name, &tamsel::Declicker::latencyFor, &declickerRepairs },
    { "Thorough", OA_THOROUGH_VST3_BUNDLE, products::OADeClickThorough.name, &tamsel::ThoroughRepair::latencyFor, &thoroughRepairs },
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it, a
// failure would show the struct as raw bytes.
void PrintTo (const Product& p, std::ostream* out) { *out << p.id; }

class HostedPlugin : public ::testing::TestWithParam<Product>
{
};

// Taken from the tuple's type at compile time, so that a static_assert can hold the list of test
// values to the same length.
constexpr int declaredCount = (int) std::tuple_size_v<std::decay_t<decltype (parameters::inHostOrder)>>;

// The comma fold adds the names from left to right, so they come out in the order of the tuple,
// which the tests require of the host's list too.
juce::StringArray declaredNames()
{
    juce::StringArray names;
    std::apply ([&names] (const auto&... parameter) { (names.add (parameter.name), ...); }, parameters::inHostOrder);
    return names;
}

struct Hosted
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::PluginDescription description;
};

// Failure is signalled by a null instance, both when the bundle holds no VST3 type and when
// creating the instance fails, so callers assert on it before use. Only the first type found is
// loaded.
Hosted load (const Product& product, double rate = 48000.0, int block = 512)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, product.bundle);
    Hosted hosted;
    if (types.isEmpty())
        return hosted;

    // A copy, because the array owns the descriptions and deletes them when this function returns,
    // while the tests read the description later.
    hosted.description = *types[0];
    juce::String error;
    hosted.instance = format.createInstanceFromDescription (hosted.description, rate, block, error);
    return hosted;
}

// Prepares as a host does and lets the message loop deliver what the plug-in announced
// while preparing: a changed latency reaches the host through the message thread.
void prepareAndSettle (juce::AudioPluginInstance& p, double rate, int block)
{
    p.prepareToPlay (rate, block);
    // Runs the loop for 100 ms. Reading the latency straight after preparing could still give the
    // value from before the change.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
}

// Uses the same channel set for input and output. Returns false when the plug-in refuses it, which
// the 5.1 check relies on; the other tests call this before preparing.
bool setLayout (juce::AudioPluginInstance& p, const juce::AudioChannelSet& set)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return p.setBusesLayout (layout);
}

// Matches the whole name as the host sees it, cut at 100 characters, and returns null when no
// parameter has it.
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* parameter : p.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

// A quiet voice-like tone with one damped 7 kHz burst (a mouth click) at clickAt.
std::vector<float> voiceWithClick (int length, double rate, int clickAt)
{
    std::vector<float> x ((size_t) length);
    const double twoPi = juce::MathConstants<double>::twoPi;
    // The fixed seed makes each call with the same arguments return the same samples, so
    // thoroughRepairs judges the very signal that the removal test later plays through the
    // plug-in.
    juce::Random random (5);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = (float) (0.08 * std::sin (twoPi * 170.0 * i / rate) + 0.001 * (random.nextDouble() * 2.0 - 1.0));
    // The burst lasts 1.5 ms, about 72 samples at 48 kHz, and fades with a time constant of 0.3 ms
    // (14.4 samples), so it is below 1 % of its start level when it stops. There is no bounds
    // check: clickAt plus that length must fit inside the signal.
    for (int j = 0; j < (int) (0.0015 * rate); ++j)
        x[(size_t) (clickAt + j)] += (float) (0.5 * std::exp (-j / (0.0003 * rate)) * std::sin (twoPi * 7000.0 * j / rate));
    return x;
}

// Plays the input through the plug-in block by block and returns the output at the same positions,
// latency included. Expects at least one channel, all of equal length, and a block no larger than
// the one prepared for.
std::vector<std::vector<float>> run (juce::AudioPluginInstance& p, const std::vector<std::vector<float>>& in, int block)
{
    const int channels = (int) in.size();
    const int length = (int) in[0].size();
    // Starts as a copy of the input, so samples after the last whole block keep their input values
    // and are not plug-in output. With blocks of 512, an input of 1100 samples has 1024 processed
    // and 76 left as they were. Callers use whole blocks or stop comparing in time.
    auto out = in;
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    for (int start = 0; start + block <= length; start += block)
    {
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom (c, 0, in[(size_t) c].data() + start, block);
        p.processBlock (buffer, midi);
        for (int c = 0; c < channels; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + block, out[(size_t) c].begin() + start);
    }
    return out;
}

// Sums the squared differences between neighbouring samples, which weighs high frequencies far
// more than low ones: at 48 kHz a 7 kHz tone counts about 40 times as much in amplitude as a 170
// Hz tone of equal level. The click therefore dominates the sum although the voice runs on beneath
// it. Reads x[from] up to x[to - 1], so both ends must lie inside the signal.
double burstEnergy (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from + 1; i < to; ++i)
    {
        const double d = (double) x[(size_t) i] - x[(size_t) i - 1];
        sum += d * d;
    }
    return sum;
}

// In a signal of 96 * 512 = 49152 samples this leaves 19152 after the click, room for the latency
// and the measured stretch behind it.
constexpr int clickAt = 30000;

// Runs the bare engine over the removal test's input, in mono and in one call, and reports whether
// it counted a repair. Asking the engine itself means the removal test starts checking the click
// as soon as the engine repairs it, with no flag to change.
bool thoroughRepairs()
{
    const auto input = voiceWithClick (96 * 512, 48000.0, clickAt);
    tamsel::ThoroughRepair engine;
    engine.prepare (48000.0);
    std::vector<float> out (input.size()), dry (input.size());
    const float* in[] = { input.data() };
    float* outs[] = { out.data() };
    float* drys[] = { dry.data() };
    engine.processBlock (in, outs, drys, 1, (int) input.size());
    return engine.clickTotal > 0;
}
} // namespace

TEST_P (HostedPlugin, LoadsWithItsNameAndTheDeclaredParametersInOrder)
{
    auto hosted = load (GetParam());
    ASSERT_NE (hosted.instance, nullptr) << "could not load " << GetParam().bundle;
    EXPECT_EQ (hosted.description.name, GetParam().name);
    EXPECT_EQ (hosted.description.manufacturerName, products::company);
    EXPECT_EQ (hosted.description.version, products::version);
    EXPECT_EQ (hosted.description.pluginFormatName, "VST3");
    EXPECT_FALSE (hosted.description.isInstrument);
    EXPECT_TRUE (hosted.description.category.contains ("Fx"));
    EXPECT_EQ (hosted.instance->getName(), GetParam().name);

    juce::StringArray names;
    for (auto* parameter : hosted.instance->getParameters())
        names.add (parameter->getName (100));
    EXPECT_EQ (names.size(), declaredCount);
    EXPECT_EQ (names, declaredNames());
    // The list above comes from the same declarations the plug-in is built from, so a rename or
    // reorder there would change both sides alike. These literals pin the names and order
    // independently.
    EXPECT_EQ (names, juce::StringArray ({ "Sensitivity", "Output", "Listen", "Input Gain", "Bypass" }));

    // The parameter the host uses for its own bypass button must be the very object listed as
    // "Bypass", not a second one beside it.
    auto* bypass = hosted.instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, parameterNamed (*hosted.instance, "Bypass"));
}

// The engine's fixed latency at each rate (OA De-Click: 1152 samples up to 48 kHz, 1152 per
// started 48 kHz above, so the look-ahead keeps its time).
TEST_P (HostedPlugin, ReportsTheLatencyInMonoAndStereoAtEveryRate)
{
    // The loop below compares the plug-in with latencyFor itself, so a wrong formula would agree
    // with itself; these literals hold it to known values. 96 kHz is two started 48 kHz, giving 2
    // * 1152 = 2304, and 352.8 kHz would be eight, giving 9216.
    if (std::string (GetParam().id) == "DeClick")
    {
        EXPECT_EQ (GetParam().latencyFor (44100.0), 1152);
        EXPECT_EQ (GetParam().latencyFor (96000.0), 2304);
        EXPECT_EQ (GetParam().latencyFor (192000.0), 4608);
    }
    for (const auto& set : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() })
        for (const double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 })
        {
            // A fresh instance for each layout and rate, so no latency reported for an earlier
            // combination can carry over.
            auto hosted = load (GetParam(), rate);
            ASSERT_NE (hosted.instance, nullptr);
            ASSERT_TRUE (setLayout (*hosted.instance, set)) << set.getDescription();
            prepareAndSettle (*hosted.instance, rate, 512);
            EXPECT_EQ (hosted.instance->getLatencySamples(), GetParam().latencyFor (rate)) << set.getDescription() << " at " << rate;
            EXPECT_EQ (hosted.instance->getMainBusNumInputChannels(), set.size());
            hosted.instance->releaseResources();
        }

    // Layouts beyond stereo must be refused, not accepted and then processed wrongly.
    auto hosted = load (GetParam());
    ASSERT_NE (hosted.instance, nullptr);
    EXPECT_FALSE (setLayout (*hosted.instance, juce::AudioChannelSet::create5point1()));
}

// At sensitivity 0 the output is the input delayed by the reported latency, bit for bit; at
// the default sensitivity the click is removed and the rest is that delayed input.
TEST_P (HostedPlugin, RemovesAClickAndDelaysByTheLatency)
{
    const double rate = 48000.0;
    const int block = 512, length = 96 * block;
    const auto input = voiceWithClick (length, rate, clickAt);

    auto reference = load (GetParam(), rate, block);
    ASSERT_NE (reference.instance, nullptr);
    ASSERT_TRUE (setLayout (*reference.instance, juce::AudioChannelSet::stereo()));
    // Sensitivity 0 turns the plug-in into a pure delay. Its output serves twice: as the bit-exact
    // check below and as the unrepaired click that the repaired one is measured against.
    parameterNamed (*reference.instance, "Sensitivity")->setValueNotifyingHost (0.0f);
    reference.instance->prepareToPlay (rate, block);
    const int latency = reference.instance->getLatencySamples();
    ASSERT_EQ (latency, GetParam().latencyFor (rate));
    const auto untouched = run (*reference.instance, { input, input }, block);
    // The first latency samples must be silence; from there on, output sample i is input sample i
    // - latency, with no tolerance.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (untouched[(size_t) c][(size_t) i], i >= latency ? input[(size_t) (i - latency)] : 0.0f) << i;

    // Placed after the delay check, so an engine that repairs nothing is still held to its latency
    // and bit-exact output before the rest is skipped.
    if (! GetParam().repairsTheClick())
        GTEST_SKIP() << "the engine repairs nothing yet (the thorough repair's placeholder)";

    // A second instance, left at its default sensitivity and with none of the first one's audio
    // inside it.
    auto hosted = load (GetParam(), rate, block);
    ASSERT_NE (hosted.instance, nullptr);
    ASSERT_TRUE (setLayout (*hosted.instance, juce::AudioChannelSet::stereo()));
    hosted.instance->prepareToPlay (rate, block);
    const auto repaired = run (*hosted.instance, { input, input }, block);

    // The click leaves the plug-in latency samples late. With 1152 the range is 31112 to 31312: 40
    // samples before its start, and 160 after it to cover the burst of about 72 and its
    // surroundings.
    const int from = clickAt + latency - 40, to = clickAt + latency + 160;
    const double before = burstEnergy (untouched[0], from, to);
    const double after = burstEnergy (repaired[0], from, to);
    // Channel 0 is measured here and channel 1 compared below. That loop ends at output sample
    // clickAt, which holds input from a whole latency before the click, so a repair reaching a
    // little ahead of the click does not fail it.
    EXPECT_LT (after, 0.1 * before) << before << " -> " << after;
    // Away from the click the output is the delayed input, untouched.
    for (int i = latency; i < clickAt; ++i)
        ASSERT_EQ (repaired[1][(size_t) i], input[(size_t) (i - latency)]) << i;
}

// Delayed by the latency the host was told, at 44.1 and at 192 kHz.
TEST_P (HostedPlugin, HostBypassPlaysTheInputInTime)
{
    const int block = 256;
    for (const double rate : { 44100.0, 192000.0 })
    {
        auto hosted = load (GetParam(), rate, block);
        ASSERT_NE (hosted.instance, nullptr);
        ASSERT_TRUE (setLayout (*hosted.instance, juce::AudioChannelSet::mono()));
        // Goes through the parameter the host itself gets for bypass, not one looked up by name.
        hosted.instance->getBypassParameter()->setValueNotifyingHost (1.0f);
        prepareAndSettle (*hosted.instance, rate, block);
        run (*hosted.instance, { std::vector<float> ((size_t) block, 0.0f) }, block); // delivers the parameter change

        const int delay = hosted.instance->getLatencySamples();
        EXPECT_EQ (delay, GetParam().latencyFor (rate));
        // Room for two delays, which the comparison leaves out, plus 40 blocks. At 44.1 kHz with a
        // latency of 1152 that is 10240 + 2304 = 12544 samples, or 49 whole blocks.
        std::vector<float> input ((size_t) (40 * block + 2 * delay));
        juce::Random random (11);
        for (auto& v : input)
            v = random.nextFloat() - 0.5f;
        const auto out = run (*hosted.instance, { input }, block);
        // Starting two delays in keeps the earlier silent block and any changeover to bypass out
        // of the comparison. The upper bound stops before any part block at the end, which run
        // leaves unprocessed.
        for (int i = 2 * delay; i + block <= (int) input.size(); ++i)
            ASSERT_EQ (out[0][(size_t) i], input[(size_t) (i - delay)]) << rate << ", " << i;
    }
}

TEST_P (HostedPlugin, StateSavedThroughTheHostRestores)
{
    auto source = load (GetParam());
    ASSERT_NE (source.instance, nullptr);
    // Normalised values in host order, from Sensitivity to Bypass; the static_assert stops the
    // build when a parameter is added without a value here.
    const float values[] = { 0.83f, 0.25f, 1.0f, 0.6f, 0.0f };
    static_assert (std::size (values) == declaredCount);
    auto& parameters = source.instance->getParameters();
    for (int i = 0; i < declaredCount; ++i)
        parameters[i]->setValueNotifyingHost (values[i]);

    juce::MemoryBlock blob;
    source.instance->getStateInformation (blob);
    ASSERT_GT (blob.getSize(), 0u);

    // Restored into a separate instance, so the values can only have come from the blob.
    auto target = load (GetParam());
    ASSERT_NE (target.instance, nullptr);
    target.instance->setStateInformation (blob.getData(), (int) blob.getSize());
    auto& restored = target.instance->getParameters();
    for (int i = 0; i < declaredCount; ++i)
        EXPECT_NEAR (restored[i]->getValue(), parameters[i]->getValue(), 1e-4f) << restored[i]->getName (100);
    // The loop compares the two instances with each other, which would also agree if neither had
    // taken the new values. This ties the result to the value that was set.
    EXPECT_NEAR (restored[0]->getValue(), 0.83f, 1e-4f);
}

TEST_P (HostedPlugin, OpensItsEditorInARealWindowAtTheStoredScale)
{
    OA_NEEDS_DISPLAY();

    // The shared preferences file of this test's HOME asks for a window 1.5 times the
    // design size of 828 x 382.
    juce::PropertiesFile::Options options;
    // These options must lead to the same file the plug-in reads its scale from; otherwise the
    // stored 1.5 would not reach the editor.
    options.applicationName = "Plugins";
    options.filenameSuffix = ".settings";
    options.folderName = "Halvern";
    options.osxLibrarySubFolder = "Application Support";
    {
        // Saved and closed in its own scope before the plug-in is loaded, so the value is on disk
        // by then and this object cannot write to the file later.
        juce::PropertiesFile settings (options);
        settings.setValue ("scale", 1.5);
        ASSERT_TRUE (settings.saveIfNeeded());
    }

    auto hosted = load (GetParam());
    ASSERT_NE (hosted.instance, nullptr);
    hosted.instance->prepareToPlay (48000.0, 512);
    // The editor is owned here and declared after hosted, so it is destroyed before the plug-in
    // instance even when an assertion leaves the test early.
    std::unique_ptr<juce::AudioProcessorEditor> editor (hosted.instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    // 828 * 1.5 = 1242 and 382 * 1.5 = 573.
    EXPECT_EQ (editor->getWidth(), 1242);
    EXPECT_EQ (editor->getHeight(), 573);

    editor->setVisible (true);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    // Gives the window 400 ms of real events. The width is then checked again, since being placed
    // on the desktop could have resized the editor.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);
    EXPECT_TRUE (editor->isOnDesktop());
    EXPECT_EQ (editor->getWidth(), 1242);

    // Deleted while still on the desktop (removing it first upsets X).
    editor.reset();
    hosted.instance->releaseResources();

    // A new object reads the file afresh, so this sees what closing the editor left on disk: the
    // scale must come through the session unchanged.
    juce::PropertiesFile after (options);
    EXPECT_NEAR (after.getDoubleValue ("scale"), 1.5, 1e-9);
}

// A session with both products on two tracks: both bundles loaded into one process, each
// instance with its own name, latency and audio.
TEST (HostedPlugins, BothProductsRunSideBySideInOneHost)
{
    // Holds both instances to the end of the test, so each one is played while the other is still
    // loaded.
    std::vector<Hosted> instances;
    for (const auto& product : productTable)
    {
        instances.push_back (load (product, 48000.0, 512));
        ASSERT_NE (instances.back().instance, nullptr) << product.bundle;
        ASSERT_TRUE (setLayout (*instances.back().instance, juce::AudioChannelSet::stereo()));
        prepareAndSettle (*instances.back().instance, 48000.0, 512);
    }
    // A host tells plug-ins apart by these; if they were equal, a session could reopen one product
    // in place of the other.
    ASSERT_NE (instances[0].description.uniqueId, instances[1].description.uniqueId);
    ASSERT_NE (instances[0].description.fileOrIdentifier, instances[1].description.fileOrIdentifier);

    std::vector<float> tone (24 * 512);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.2f * (float) std::sin (0.01 * (double) i);
    for (size_t k = 0; k < instances.size(); ++k)
    {
        auto& p = *instances[k].instance;
        EXPECT_EQ (p.getName(), productTable[k].name);
        const int latency = p.getLatencySamples();
        EXPECT_EQ (latency, productTable[k].latencyFor (48000.0));
        // At sensitivity 0 both products are plain delays, so the same exact comparison serves for
        // either, whatever its engine would repair.
        parameterNamed (p, "Sensitivity")->setValueNotifyingHost (0.0f);
        const auto out = run (p, { tone, tone }, 512);
        for (int i = latency; i < (int) tone.size(); ++i)
            ASSERT_EQ (out[0][(size_t) i], tone[(size_t) (i - latency)]) << productTable[k].id << ", " << i;
    }
}

// Test names may hold only letters, digits and underscores, so the row's id is used and not the
// product's name, which has spaces and a hyphen.
INSTANTIATE_TEST_SUITE_P (Family, HostedPlugin, ::testing::ValuesIn (productTable),
                          [] (const ::testing::TestParamInfo<Product>& row) { return std::string (row.param.id); });
