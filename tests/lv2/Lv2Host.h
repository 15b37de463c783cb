#pragma once

// A small LV2 host on Debian's lilv: it finds a bundle's plug-in the way a DAW's scan does,
// gives an instance the features JUCE's LV2 wrapper requires (URID map, options with the
// largest block, bounded block length), connects every port and runs it block by block.
// Parameters go in and come back as patch:Set messages on the plug-in's atom ports, as
// they do between a host and a plug-in of JUCE's wrapper.

#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lv2host
{
// Strings to numbers and back, for the host and every instance it makes.
class UridMap
{
public:
    UridMap();

    LV2_URID map (const std::string& uri);
    const char* unmap (LV2_URID) const;

    LV2_URID_Map mapFeature;
    LV2_URID_Unmap unmapFeature;

private:
    std::vector<std::unique_ptr<std::string>> uris; // URID n is uris[n - 1]
};

// One lilv world holding the bundle, and the plug-in found in it.
class Bundle
{
public:
    // bundlePath: the bundle's folder; uri: the plug-in it should describe.
    Bundle (const std::string& bundlePath, const std::string& uri);
    ~Bundle();

    Bundle (const Bundle&) = delete;
    Bundle& operator= (const Bundle&) = delete;

    const LilvPlugin* plugin() const { return found; }

    // The plug-in's data as lilv answers it.
    LilvNode* newUri (const std::string& uri) const { return lilv_new_uri (world, uri.c_str()); }
    std::vector<std::string> objectsOf (const std::string& subject, const std::string& predicate) const;
    std::string valueOf (const std::string& subject, const std::string& predicate) const;

    LilvWorld* world = nullptr;
    UridMap urids;

private:
    const LilvPlugin* found = nullptr;
};

// One running instance with its ports connected: mono or stereo audio as the plug-in
// declares, the two atom sequences, and the latency, free-wheeling and enabled controls.
class Instance
{
public:
    Instance (Bundle&, double sampleRate, int maxBlock);
    ~Instance();

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    int audioInputs() const { return (int) audioIn.size(); }
    int audioOutputs() const { return (int) audioOut.size(); }

    // Queues a patch:Set of the parameter with this URI, in its own units, for the next block.
    void setParameter (const std::string& uri, float value);

    // The host's enable control (lv2:enabled): 1 runs, 0 bypasses.
    float enabled = 1.0f;

    // Runs the input (one vector per channel) in blocks of `block` samples and returns the
    // output; the parameter values the plug-in announced are collected in `announced`.
    std::vector<std::vector<float>> run (const std::vector<std::vector<float>>& input, int block);

    // The latency port's value after the last block.
    float latency = -1.0f;

    // The last value each parameter announced on the output atom port, by URI.
    std::map<std::string, float> announced;

    // The state as a host saves it with a session (Turtle text), and its restore.
    std::string saveState();
    void restoreState (const std::string&);

private:
    void runBlock (int samples);
    void readAnnouncements();

    Bundle& bundle;
    int maxBlock;
    std::vector<LV2_Options_Option> options;
    int32_t blockOption;
    LV2_Feature mapFeature, unmapFeature, optionsFeature, boundedFeature;
    std::vector<const LV2_Feature*> features;
    LilvInstance* instance = nullptr;

    std::vector<uint32_t> audioIn, audioOut; // port indices
    std::vector<std::vector<float>> inBuffers, outBuffers;
    std::vector<uint64_t> atomIn, atomOut; // 8-byte aligned sequences
    std::vector<std::pair<std::string, float>> pending;
    float freeWheeling = 0.0f;
};
} // namespace lv2host
