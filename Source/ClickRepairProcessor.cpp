#include "Source/ClickRepairProcessor.h"

#include "Source/Parameters.h"
#include "Source/PluginEditor.h"
#include "family/ParameterLayout.h"
#include "family/ScalingEditor.h"
#include "family/XmlText.h"

#include <algorithm>

ClickRepairProcessor::ClickRepairProcessor (const Product& p)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::mono(), true)
                                .withOutput ("Output", juce::AudioChannelSet::mono(), true)),
      state (*this, nullptr, "STATE", family::makeParameterLayout (parameters::inHostOrder)),
      theme (state.state),
      identity (p)
{
    stage.bindParameters (state, ioOutputId(), parameters::listen.id);
    sensitivityValue = state.getRawParameterValue (parameters::sensitivity.id);
    listenValue = state.getRawParameterValue (parameters::listen.id);
}

ClickRepairProcessor::~ClickRepairProcessor() = default;

const juce::String ClickRepairProcessor::getName() const { return identity.name; }

//==============================================================================
void ClickRepairProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    stage.prepare (sampleRate, samplesPerBlock);
    const int latency = prepareEngine (sampleRate);
    jassert (latency >= 0 && latency <= bypassRingLimit); // the bypass stays in time with it
    setLatencySamples (latency); // tells the host when the rate changed it
    clickBase = 0;
    clicksShown.store (0);
}

void ClickRepairProcessor::releaseResources() {}

void ClickRepairProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int inputChannels = std::min (getMainBusNumInputChannels(), buffer.getNumChannels());
    const int numSamples = buffer.getNumSamples();

    if (numSamples <= 0 || inputChannels <= 0)
    {
        processMain (buffer, midi);
        return;
    }

    // The stage works on the main input bus's channels only; the view refers to the host's
    // channel memory and allocates nothing.
    juce::AudioBuffer<float> io (buffer.getArrayOfWritePointers(), inputChannels, numSamples);
    const int delayed = std::min (inputChannels, 2);

    const int w0 = stage.recordDry (io, delayed);
    const int delay = juce::jlimit (0, bypassRingLimit, getLatencySamples());

    if (stage.fullyBypassed())
    {
        stage.playBypassed (io, delayed, w0, delay);
        stage.feedMeter (stage.inTap, io);
        stage.feedMeter (stage.outTap, io);
        stage.matchShown.store (0.0f);
        return;
    }

    stage.inputStep (io);
    stage.feedMeter (stage.inTap, io);
    processMain (buffer, midi);
    stage.outputStep (io);
    stage.crossfade (io, delayed, w0, delay); // nothing to do unless bypass is on or fading
    stage.feedMeter (stage.outTap, io);
    stage.publishMatch();
}

// Runs the click-repair engine over the block in place and publishes the click count for
// the panel. With Listen on, the block becomes what the engine removed (dry minus out).
void ClickRepairProcessor::processMain (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int n = std::min (getMainBusNumInputChannels(), buffer.getNumChannels());
    if (n <= 0)
        return;

    const int numChannels = std::min (n, 2);
    setEngineSensitivity (juce::jlimit (0.0f, 1.0f, sensitivityValue->load() * 0.01f));
    const bool listen = listenValue->load() > 0.5f;

    if (resetRequested.exchange (false))
    {
        clickBase = engineClickTotal();
        clicksShown.store (0);
    }

    // The engine writes the repaired signal over the block; its dry output goes to a
    // scratch run of fixed size, so long blocks are taken in pieces.
    float* const channels[2] = { buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr };
    for (int start = 0; start < buffer.getNumSamples(); start += engineRunLength)
    {
        const int length = std::min (engineRunLength, buffer.getNumSamples() - start);
        const float* in[2] {};
        float* out[2] {};
        float* dry[2] {};
        for (int c = 0; c < numChannels; ++c)
        {
            in[c] = out[c] = channels[c] + start;
            dry[c] = dryScratch[c];
        }
        runEngine (in, out, dry, numChannels, length);

        if (listen)
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::subtract (out[c], dry[c], out[c], length);
    }

    clicksShown.store (engineClickTotal() - clickBase);
    heartbeat.fetch_add (1);
}

//==============================================================================
bool ClickRepairProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.inputBuses.isEmpty() || layouts.outputBuses.isEmpty())
        return false;

    const auto in = layouts.getMainInputChannelSet();
    if (in != juce::AudioChannelSet::mono() && in != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainOutputChannelSet() == in;
}

double ClickRepairProcessor::getTailLengthSeconds() const { return 0.0; }
bool ClickRepairProcessor::acceptsMidi() const { return false; }
bool ClickRepairProcessor::producesMidi() const { return false; }

juce::AudioProcessorParameter* ClickRepairProcessor::getBypassParameter() const
{
    return state.getParameter (parameters::bypass.id);
}

juce::AudioProcessorEditor* ClickRepairProcessor::createEditor()
{
    return new family::ScalingEditor (*this, std::make_unique<TamselAudioProcessorEditor> (*this));
}

bool ClickRepairProcessor::hasEditor() const { return true; }

int ClickRepairProcessor::getNumPrograms() { return 1; }
int ClickRepairProcessor::getCurrentProgram() { return 0; }
void ClickRepairProcessor::setCurrentProgram (int) {}
const juce::String ClickRepairProcessor::getProgramName (int) { return "Default"; }
void ClickRepairProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void ClickRepairProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto copy = state.copyState();
    if (const auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);
}

namespace
{
// True when the text of a state blob, as getXmlFromBinary reads it (a 4-byte tag, a 4-byte
// length, then at most that many bytes), can be handed to JUCE's XML parser: a host may
// hand back any bytes (a damaged or foreign session).
bool stateTextIsValid (const void* data, int sizeInBytes)
{
    constexpr int headerBytes = 8;
    if (data == nullptr)
        return false;
    if (sizeInBytes <= headerBytes)
        return true; // no text: getXmlFromBinary refuses it itself

    const auto claimed = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const int length = std::min (sizeInBytes - headerBytes, claimed);
    return length <= 0 || family::xmlTextIsParsable (static_cast<const char*> (data) + headerBytes, (size_t) length);
}

// Drops every repeat of an attribute name, here and in every child element, keeping the
// first. JUCE's state tree keeps all of them and reads the first, but writes the last when
// it saves, so a damaged session that names a value twice would restore one value and save
// another.
void keepFirstOfRepeatedAttributes (juce::XmlElement& element)
{
    juce::StringPairArray first (false); // attribute names are case-sensitive
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (! first.containsKey (element.getAttributeName (i)))
            first.set (element.getAttributeName (i), element.getAttributeValue (i));

    if (first.size() < element.getNumAttributes())
    {
        element.removeAllAttributes();
        for (int i = 0; i < first.size(); ++i)
            element.setAttribute (first.getAllKeys()[i], first.getAllValues()[i]);
    }

    for (auto* child : element.getChildIterator())
        keepFirstOfRepeatedAttributes (*child);
}
} // namespace

void ClickRepairProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! stateTextIsValid (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (state.state.getType().toString()))
        return;

    keepFirstOfRepeatedAttributes (*xml);
    state.replaceState (juce::ValueTree::fromXml (*xml));
}

//==============================================================================
juce::AudioProcessorValueTreeState& ClickRepairProcessor::ioState() { return state; }
family::IoStage& ClickRepairProcessor::ioStage() { return stage; }
const char* ClickRepairProcessor::ioOutputId() const { return parameters::output.id; }
bool ClickRepairProcessor::ioHasMatch() const { return false; }
bool ClickRepairProcessor::ioDark() const { return theme.isDark(); }
