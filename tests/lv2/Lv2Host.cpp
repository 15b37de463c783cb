/*
 * Loads one plug-in's bundle through lilv, reads its description from the bundle's data, and runs
 * instances of it on buffers the host owns. A Bundle's World holds the lilv world and the URID
 * table that its instances share, so a Bundle must outlive them. An Instance connects every port
 * once, when it is built; after that each block is exchanged by filling the same memory, running
 * the plug-in and reading the memory back. Parameter changes wait in a queue until the next block,
 * and values the plug-in announces are collected after each one. Saving and restoring state goes
 * through lilv's text form, with callbacks for the control ports' values.
 */
#include "Lv2Host.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace lv2host
{
namespace
{
// Room for one block's messages on each atom port: the plug-in asks for at least
// 8192 bytes plus 72 per parameter.
constexpr size_t atomBytes = 16384;

const char* const rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";

// Copies the text out, so the result stays good after the node is freed. A null node gives an
// empty string.
std::string asString (const LilvNode* node)
{
    return node == nullptr ? std::string() : std::string (lilv_node_as_string (node));
}

// Strings to numbers and back, for the host and every instance it makes.
class UridMap
{
public:
    // Both features carry this object's address as their handle, so a UridMap must stay where it
    // was built; a copied or moved one would still call back into the old object.
    UridMap()
    {
        mapFeature.handle = this;
        mapFeature.map = [] (LV2_URID_Map_Handle handle, const char* uri) {
            return static_cast<UridMap*> (handle)->map (uri);
        };
        unmapFeature.handle = this;
        unmapFeature.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid) {
            return static_cast<UridMap*> (handle)->unmap (urid);
        };
    }

    // A linear search, then an append, so the same string gets the same number every time. The
    // first string gets 1, the second 2; 0 is never given out, because LV2 keeps it for "no URID".
    LV2_URID map (const std::string& uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (*uris[i] == uri)
                return (LV2_URID) (i + 1);
        // Each string has its own heap allocation, so the pointers unmap() hands out stay valid
        // when the vector grows.
        uris.push_back (std::make_unique<std::string> (uri));
        return (LV2_URID) uris.size();
    }

    const char* unmap (LV2_URID urid) const
    {
        // 0 and numbers not yet given out yield null. With three strings stored, 1 to 3 are valid
        // and 3 reads uris[2].
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
    }

    LV2_URID_Map mapFeature;
    LV2_URID_Unmap unmapFeature;

private:
    std::vector<std::unique_ptr<std::string>> uris; // URID n is uris[n - 1]
};
} // namespace

// What a Bundle and its instances share. The plug-in pointer belongs to the lilv world and goes
// with it, so it is never freed on its own.
struct Bundle::World
{
    LilvWorld* lilv = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    UridMap urids;

    ~World() { lilv_world_free (lilv); }

    LilvNode* newUri (const std::string& uri) const { return lilv_new_uri (lilv, uri.c_str()); }

    // The null object is a wildcard: this collects the object of each statement with this subject
    // and predicate. The nodes are copied to strings, then the collection and both query nodes are
    // freed here.
    std::vector<std::string> objectsOf (const std::string& subject, const std::string& predicate) const
    {
        LilvNode* s = newUri (subject);
        LilvNode* p = newUri (predicate);
        LilvNodes* nodes = lilv_world_find_nodes (lilv, s, p, nullptr);
        std::vector<std::string> result;
        LILV_FOREACH (nodes, i, nodes)
            result.push_back (asString (lilv_nodes_get (nodes, i)));
        lilv_nodes_free (nodes);
        lilv_node_free (p);
        lilv_node_free (s);
        return result;
    }

    // Wants exactly one value; a missing or repeated one gives -1.0e9. Text that is not a number
    // makes std::stof throw.
    float numberOf (const std::string& subject, const std::string& predicate) const
    {
        const auto values = objectsOf (subject, predicate);
        return values.size() == 1 ? std::stof (values[0]) : -1.0e9f;
    }
};

Bundle::Bundle (const std::string& bundlePath, const std::string& uri)
    : world (std::make_unique<World>())
{
    // A bundle is named by its folder's file URI, with the closing slash.
    LilvNode* bundleUri = lilv_new_file_uri (world->lilv, nullptr, (bundlePath + "/").c_str());
    lilv_world_load_specifications (world->lilv);
    lilv_world_load_plugin_classes (world->lilv);
    lilv_world_load_bundle (world->lilv, bundleUri);
    lilv_node_free (bundleUri);

    LilvNode* pluginUri = world->newUri (uri);
    // Null when no loaded plug-in has this URI, which is what found() tests. The list and the
    // plug-in stay owned by the world; only the URI node made for the lookup is freed.
    world->plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world->lilv), pluginUri);
    lilv_node_free (pluginUri);
}

Bundle::~Bundle() = default;

bool Bundle::found() const
{
    return world->plugin != nullptr;
}

Description Bundle::describe() const
{
    Description d;
    const LilvPlugin* plugin = world->plugin;
    if (plugin == nullptr)
        return d;

    d.valid = lilv_plugin_verify (plugin);
    LilvNode* name = lilv_plugin_get_name (plugin);
    d.name = asString (name);
    // The name is a new node the caller must free, while the class URI below belongs to lilv and
    // must not be freed.
    lilv_node_free (name);
    d.classUri = asString (lilv_plugin_class_get_uri (lilv_plugin_get_class (plugin)));

    LilvNode* audio = world->newUri (LV2_CORE__AudioPort);
    LilvNode* input = world->newUri (LV2_CORE__InputPort);
    LilvNode* enabled = world->newUri (LV2_CORE__enabled);
    d.audioInputs = (int) lilv_plugin_get_num_ports_of_class (plugin, audio, input, nullptr);
    // The first count asks for ports that are both audio and input, this one for all audio ports,
    // so the difference is the outputs: 2 audio ports with 1 input leave 1 output.
    d.audioOutputs = (int) lilv_plugin_get_num_ports_of_class (plugin, audio, nullptr) - d.audioInputs;
    d.hasEnableControl = lilv_plugin_get_port_by_designation (plugin, input, enabled) != nullptr;
    lilv_node_free (enabled);
    lilv_node_free (input);
    lilv_node_free (audio);

    if (lilv_plugin_has_latency (plugin))
        d.latencyPort = asString (lilv_port_get_symbol (plugin, lilv_plugin_get_port_by_index (plugin, lilv_plugin_get_latency_port_index (plugin))));

    // Parameters are not ports: they are the objects of the plug-in's patch:writable statements,
    // and each one's label and range are looked up with the parameter's URI as subject.
    const std::string uri = lilv_node_as_uri (lilv_plugin_get_uri (plugin));
    for (const auto& parameter : world->objectsOf (uri, LV2_PATCH__writable))
    {
        const auto labels = world->objectsOf (parameter, rdfsLabel);
        d.parameters.push_back ({ parameter, labels.size() == 1 ? labels[0] : std::string(),
                                  world->numberOf (parameter, LV2_CORE__minimum),
                                  world->numberOf (parameter, LV2_CORE__maximum),
                                  world->numberOf (parameter, LV2_CORE__default) });
    }
    return d;
}

std::string Bundle::parameterUri (const std::string& label) const
{
    // Describes the plug-in afresh on each call and returns the first match, so a label shared by
    // two parameters finds only the earlier one.
    for (const auto& parameter : describe().parameters)
        if (parameter.label == label)
            return parameter.uri;
    return {};
}

// The memory behind one running plug-in. lilv and the plug-in hold raw pointers to the features,
// options, buffers and controls in here, so none of them may move or be resized while the instance
// lives.
struct Instance::Ports
{
    Ports (Instance& ownerIn, Bundle::World& worldIn, double sampleRate, int maxBlockIn)
        : owner (ownerIn), world (worldIn), maxBlock (maxBlockIn), blockOption (maxBlockIn)
    {
        auto& urids = world.urids;
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength),
                             sizeof (int32_t), urids.map (LV2_ATOM__Int), &blockOption });
        // The all-zero entry ends the option array. It has to be added before options.data() is
        // taken below, since push_back may move the array.
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
        mapFeature = { LV2_URID__map, &urids.mapFeature };
        unmapFeature = { LV2_URID__unmap, &urids.unmapFeature };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        // The list ends with a null pointer, as lilv and the plug-in count on to find its end.
        features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

        const LilvPlugin* plugin = world.plugin;
        if (plugin == nullptr)
            throw std::runtime_error ("no plug-in to instantiate");
        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
        if (instance == nullptr)
            throw std::runtime_error ("the plug-in did not instantiate");

        // Sized in 8-byte words for alignment: 16384 / 8 = 2048 words each.
        atomIn.assign (atomBytes / sizeof (uint64_t), 0);
        atomOut.assign (atomBytes / sizeof (uint64_t), 0);

        LilvNode* audio = world.newUri (LV2_CORE__AudioPort);
        LilvNode* atom = world.newUri (LV2_ATOM__AtomPort);
        LilvNode* input = world.newUri (LV2_CORE__InputPort);
        // Audio ports are only gathered here, in port order, because their buffers can be sized
        // once the number of ports is known. The other ports have fixed storage and are connected
        // at once.
        std::vector<uint32_t> audioIn, audioOut;
        for (uint32_t p = 0; p < lilv_plugin_get_num_ports (plugin); ++p)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
            const bool isInput = lilv_port_is_a (plugin, port, input);
            const std::string symbol = asString (lilv_port_get_symbol (plugin, port));
            if (lilv_port_is_a (plugin, port, audio))
                (isInput ? audioIn : audioOut).push_back (p);
            else if (lilv_port_is_a (plugin, port, atom))
                lilv_instance_connect_port (instance, p, isInput ? atomIn.data() : atomOut.data());
            else if (symbol == "latency")
                lilv_instance_connect_port (instance, p, &owner.latency);
            else if (symbol == "freeWheeling")
                lilv_instance_connect_port (instance, p, &freeWheeling);
            else if (symbol == "enabled")
                lilv_instance_connect_port (instance, p, &owner.enabled);
            else
                throw std::runtime_error ("a port this host does not know: " + symbol);
        }
        lilv_node_free (input);
        lilv_node_free (atom);
        lilv_node_free (audio);

        // Each channel gets room for the largest block. Both outer vectors reach their final size
        // before any data() pointer is handed to the plug-in.
        inBuffers.assign (audioIn.size(), std::vector<float> ((size_t) maxBlock));
        outBuffers.assign (audioOut.size(), std::vector<float> ((size_t) maxBlock));
        for (size_t c = 0; c < audioIn.size(); ++c)
            lilv_instance_connect_port (instance, audioIn[c], inBuffers[c].data());
        for (size_t c = 0; c < audioOut.size(); ++c)
            lilv_instance_connect_port (instance, audioOut[c], outBuffers[c].data());

        // Activation comes after all ports are connected and before the first run.
        lilv_instance_activate (instance);
    }

    // The plug-in is stopped and freed in the destructor's body, before the members are destroyed,
    // so the buffers and features it points to still exist while it shuts down.
    ~Ports()
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    // Runs one block of at most maxBlock samples. The caller has already filled inBuffers and
    // reads outBuffers afterwards; this adds the atom traffic around the run.
    void runBlock (int samples)
    {
        auto& urids = world.urids;

        // The input sequence: the queued parameter changes, all at the block's first sample.
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &urids.mapFeature);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()), atomBytes);
        LV2_Atom_Forge_Frame sequence;
        // Unit 0 means the event times count in frames.
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& [uri, value] : pending)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urids.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urids.map (uri));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            // Frames nest, so each object is closed before the next event starts, and the sequence
            // after the last one. With nothing pending the sequence is still written, just empty.
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);
        // Each change is sent once; without this, old values would be set again in every block.
        pending.clear();

        // The output sequence: empty, its capacity in the size field, as hosts hand it over.
        auto* out = reinterpret_cast<LV2_Atom*> (atomOut.data());
        out->type = urids.map (LV2_ATOM__Chunk);
        // 16384 less the 8-byte atom header gives 16376. This is set again for each block, since
        // the plug-in overwrites the header with that of its own sequence.
        out->size = (uint32_t) (atomBytes - sizeof (LV2_Atom));

        lilv_instance_run (instance, (uint32_t) samples);
        readAnnouncements();
    }

    void readAnnouncements()
    {
        auto& urids = world.urids;
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (atomOut.data());
        // Still a chunk if the plug-in wrote no sequence in this block; there is then nothing to
        // read.
        if (sequence->atom.type != urids.map (LV2_ATOM__Sequence))
            return;

        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
        {
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            // The atom's type is tested first, so the object type is read only from events that
            // are objects.
            if (event->body.type != urids.map (LV2_ATOM__Object) || object->body.otype != urids.map (LV2_PATCH__Set))
                continue;

            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            // Fills in the pointers for the keys it finds and leaves the others null; the final 0
            // ends the list of keys.
            lv2_atom_object_get (object, urids.map (LV2_PATCH__property), &property, urids.map (LV2_PATCH__value), &value, 0);
            // Only a float value with a URID property is recorded, under the URI the number stands
            // for. A later event for the same parameter replaces the earlier value.
            if (property != nullptr && value != nullptr && property->type == urids.map (LV2_ATOM__URID)
                && value->type == urids.map (LV2_ATOM__Float))
                owner.announced[urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body)]
                    = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }
    }

    Instance& owner;
    Bundle::World& world;
    int maxBlock;
    int32_t blockOption;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature, unmapFeature, optionsFeature, boundedFeature;
    std::vector<const LV2_Feature*> features;
    LilvInstance* instance = nullptr;

    std::vector<std::vector<float>> inBuffers, outBuffers;
    std::vector<uint64_t> atomIn, atomOut; // 8-byte aligned sequences
    std::vector<std::pair<std::string, float>> pending;
    float freeWheeling = 0.0f;
    float portValue = 0.0f; // handed to lilv while it saves the control inputs
};

// Ports connects the plug-in straight to this object's enabled and latency members. They are
// declared before ports, so they have their initial values by then and outlive the plug-in on
// destruction.
Instance::Instance (Bundle& bundle, double sampleRate, int maxBlock)
    : ports (std::make_unique<Ports> (*this, *bundle.world, sampleRate, maxBlock))
{
}

Instance::~Instance() = default;

// Nothing reaches the plug-in until the next runBlock(). Two changes to the same parameter are
// both sent, in the order they were queued.
void Instance::setParameter (const std::string& uri, float value)
{
    ports->pending.emplace_back (uri, value);
}

// Needs an input vector for each audio input of the plug-in, all as long as the first. The plug-in
// keeps running between calls, so a second call continues the stream. Empty input runs no block
// and leaves queued parameters waiting.
std::vector<std::vector<float>> Instance::run (const std::vector<std::vector<float>>& input, int block)
{
    auto& p = *ports;
    // The port buffers hold maxBlock samples, so a larger request is cut down to that.
    block = std::min (block, p.maxBlock);
    const size_t length = input.empty() ? 0 : input[0].size();
    std::vector<std::vector<float>> output (p.outBuffers.size(), std::vector<float> (length));
    for (size_t start = 0; start < length; start += (size_t) block)
    {
        // The last block takes what is left: 1000 samples in blocks of 300 run as 300, 300, 300
        // and 100.
        const auto n = (long) std::min ((size_t) block, length - start);
        for (size_t c = 0; c < p.inBuffers.size(); ++c)
            std::copy (input[c].begin() + (long) start, input[c].begin() + (long) start + n, p.inBuffers[c].begin());
        p.runBlock ((int) n);
        for (size_t c = 0; c < p.outBuffers.size(); ++c)
            std::copy (p.outBuffers[c].begin(), p.outBuffers[c].begin() + n, output[c].begin() + (long) start);
    }
    return output;
}

std::string Instance::saveState()
{
    auto& p = *ports;

    // The host's side of the control inputs it saves with the plug-in's own state.
    const auto portValue = [] (const char* symbol, void* data, uint32_t* size, uint32_t* type) -> const void* {
        auto& self = *static_cast<Ports*> (data);
        const std::string s (symbol);
        // The value goes into a member because lilv gets a pointer to it, and a local would be
        // gone on return. Symbols other than these two are reported as 0.
        self.portValue = s == "enabled" ? self.owner.enabled : s == "freeWheeling" ? self.freeWheeling : 0.0f;
        *size = sizeof (float);
        *type = self.world.urids.map (LV2_ATOM__Float);
        return &self.portValue;
    };

    auto& urids = p.world.urids;
    // The four nulls are the directories lilv would use for files belonging to the state; none are
    // given. lilv asks portValue for the control inputs and the plug-in for its own state.
    LilvState* state = lilv_state_new_from_instance (p.world.plugin, p.instance, &urids.mapFeature,
                                                     nullptr, nullptr, nullptr, nullptr, portValue, &p,
                                                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, p.features.data());
    if (state == nullptr)
        throw std::runtime_error ("the plug-in's state could not be saved");

    // The text form needs a URI to name the state by. lilv allocates the text, so it is copied and
    // released with lilv_free; a null text gives an empty result.
    char* text = lilv_state_to_string (p.world.lilv, &urids.mapFeature, &urids.unmapFeature, state,
                                       "urn:oa-test:session-state", nullptr);
    const std::string result (text == nullptr ? "" : text);
    lilv_free (text);
    lilv_state_free (state);
    return result;
}

// Parses with the same URID table the instance was made with, so the numbers in the state mean the
// same to the plug-in.
void Instance::restoreState (const std::string& text)
{
    auto& p = *ports;
    LilvState* state = lilv_state_new_from_string (p.world.lilv, &p.world.urids.mapFeature, text.c_str());
    if (state == nullptr)
        throw std::runtime_error ("the saved state does not parse");

    // Only the enable control is taken back from the saved ports; the others are ignored. The
    // value arrives as untyped bytes, so its size is checked before it is copied. The plug-in sees
    // it at the next block, through the connected port.
    const auto setPort = [] (const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
        auto& self = *static_cast<Instance*> (data);
        if (size == sizeof (float) && std::strcmp (symbol, "enabled") == 0)
            std::memcpy (&self.enabled, value, sizeof (float));
    };
    lilv_state_restore (state, p.instance, setPort, this, 0, p.features.data());
    lilv_state_free (state);
}
} // namespace lv2host
