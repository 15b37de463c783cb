#pragma once

// A small LV2 host on Debian's lilv: it finds a bundle's plug-in the way a DAW's scan does,
// gives an instance the features JUCE's LV2 wrapper requires (URID map, options with the
// largest block, bounded block length), connects every port and runs it block by block.
// Parameters go in and come back as patch:Set messages on the plug-in's atom ports, as
// they do between a host and a plug-in of JUCE's wrapper.
//
// Its interface holds no lilv or LV2 type: the tests that use it also see JUCE's headers,
// and JUCE carries a copy of lilv and LV2 of its own, so only Lv2Host.cpp includes them,
// from Debian.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lv2host
{
// A parameter a host may write, as the plug-in's data describes it.
struct Parameter
{
    std::string uri, label;
    float minimum = 0.0f, maximum = 0.0f, defaultValue = 0.0f;
};

// What a host learns about the plug-in from its bundle, before running it.
struct Description
{
    bool valid = false; // lilv's check of the plug-in's data
    std::string name, classUri;
    int audioInputs = 0, audioOutputs = 0;
    std::string latencyPort;   // symbol of the port that reports latency; empty without one
    bool hasEnableControl = false; // an input control with lv2:enabled
    std::vector<Parameter> parameters; // in the order lilv gives them
};

class Instance;

// One lilv world holding the bundle, and the plug-in found in it.
class Bundle
{
public:
    // bundlePath: the bundle's folder; uri: the plug-in it should describe.
    Bundle (const std::string& bundlePath, const std::string& uri);
    ~Bundle();

    Bundle (const Bundle&) = delete;
    Bundle& operator= (const Bundle&) = delete;

    bool found() const;
    Description describe() const;

    // The URI of the parameter with this label; empty when there is none.
    std::string parameterUri (const std::string& label) const;

private:
    friend class Instance;
    struct World;
    std::unique_ptr<World> world;
};

// One running instance with its ports connected: the audio ports the plug-in declares,
// the two atom sequences, and the latency, free-wheeling and enabled controls.
class Instance
{
public:
    Instance (Bundle&, double sampleRate, int maxBlock);
    ~Instance();

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    // Queues a patch:Set of the parameter with this URI, in its own units, for the next block.
    void setParameter (const std::string& uri, float value);

    // Runs the input (one vector per input channel) in blocks of at most `block` samples and
    // returns the output, one vector per output channel.
    std::vector<std::vector<float>> run (const std::vector<std::vector<float>>& input, int block);

    // The state as a host saves it with a session (Turtle text), and its restore.
    std::string saveState();
    void restoreState (const std::string&);

    // The host's enable control (lv2:enabled): 1 runs, 0 bypasses.
    float enabled = 1.0f;

    // The latency port's value after the last block.
    float latency = -1.0f;

    // The last value each parameter announced on the output atom port, by URI.
    std::map<std::string, float> announced;

private:
    struct Ports;
    std::unique_ptr<Ports> ports;
};
} // namespace lv2host
