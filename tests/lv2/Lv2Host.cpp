#include "Lv2Host.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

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

std::string asString (const LilvNode* node)
{
    return node == nullptr ? std::string() : std::string (lilv_node_as_string (node));
}
} // namespace

UridMap::UridMap()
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

LV2_URID UridMap::map (const std::string& uri)
{
    for (size_t i = 0; i < uris.size(); ++i)
        if (*uris[i] == uri)
            return (LV2_URID) (i + 1);
    uris.push_back (std::make_unique<std::string> (uri));
    return (LV2_URID) uris.size();
}

const char* UridMap::unmap (LV2_URID urid) const
{
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
}

Bundle::Bundle (const std::string& bundlePath, const std::string& uri)
    : world (lilv_world_new())
{
    // A bundle is named by its folder's file URI, with the closing slash.
    LilvNode* bundleUri = lilv_new_file_uri (world, nullptr, (bundlePath + "/").c_str());
    lilv_world_load_specifications (world);
    lilv_world_load_plugin_classes (world);
    lilv_world_load_bundle (world, bundleUri);
    lilv_node_free (bundleUri);

    LilvNode* pluginUri = newUri (uri);
    found = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri);
    lilv_node_free (pluginUri);
}

Bundle::~Bundle()
{
    lilv_world_free (world);
}

std::vector<std::string> Bundle::objectsOf (const std::string& subject, const std::string& predicate) const
{
    LilvNode* s = newUri (subject);
    LilvNode* p = newUri (predicate);
    LilvNodes* nodes = lilv_world_find_nodes (world, s, p, nullptr);
    std::vector<std::string> result;
    LILV_FOREACH (nodes, i, nodes)
        result.push_back (asString (lilv_nodes_get (nodes, i)));
    lilv_nodes_free (nodes);
    lilv_node_free (p);
    lilv_node_free (s);
    return result;
}

std::string Bundle::valueOf (const std::string& subject, const std::string& predicate) const
{
    const auto values = objectsOf (subject, predicate);
    return values.size() == 1 ? values[0] : std::string();
}

Instance::Instance (Bundle& b, double sampleRate, int maxBlockIn)
    : bundle (b), maxBlock (maxBlockIn), blockOption (maxBlockIn)
{
    auto& urids = bundle.urids;
    options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength),
                         sizeof (int32_t), urids.map (LV2_ATOM__Int), &blockOption });
    options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
    mapFeature = { LV2_URID__map, &urids.mapFeature };
    unmapFeature = { LV2_URID__unmap, &urids.unmapFeature };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    const LilvPlugin* plugin = bundle.plugin();
    instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
    if (instance == nullptr)
        throw std::runtime_error ("the plug-in did not instantiate");

    atomIn.assign (atomBytes / sizeof (uint64_t), 0);
    atomOut.assign (atomBytes / sizeof (uint64_t), 0);

    LilvNode* audio = bundle.newUri (LV2_CORE__AudioPort);
    LilvNode* atom = bundle.newUri (LV2_ATOM__AtomPort);
    LilvNode* input = bundle.newUri (LV2_CORE__InputPort);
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
            lilv_instance_connect_port (instance, p, &latency);
        else if (symbol == "freeWheeling")
            lilv_instance_connect_port (instance, p, &freeWheeling);
        else if (symbol == "enabled")
            lilv_instance_connect_port (instance, p, &enabled);
        else
            throw std::runtime_error ("a port this host does not know: " + symbol);
    }
    lilv_node_free (input);
    lilv_node_free (atom);
    lilv_node_free (audio);

    inBuffers.assign (audioIn.size(), std::vector<float> ((size_t) maxBlock));
    outBuffers.assign (audioOut.size(), std::vector<float> ((size_t) maxBlock));
    for (size_t c = 0; c < audioIn.size(); ++c)
        lilv_instance_connect_port (instance, audioIn[c], inBuffers[c].data());
    for (size_t c = 0; c < audioOut.size(); ++c)
        lilv_instance_connect_port (instance, audioOut[c], outBuffers[c].data());

    lilv_instance_activate (instance);
}

Instance::~Instance()
{
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
}

void Instance::setParameter (const std::string& uri, float value)
{
    pending.emplace_back (uri, value);
}

std::vector<std::vector<float>> Instance::run (const std::vector<std::vector<float>>& input, int block)
{
    block = std::min (block, maxBlock);
    const size_t length = input.empty() ? 0 : input[0].size();
    std::vector<std::vector<float>> output (audioOut.size(), std::vector<float> (length));
    for (size_t start = 0; start < length; start += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, length - start);
        for (size_t c = 0; c < inBuffers.size(); ++c)
            std::copy (input[c].begin() + (long) start, input[c].begin() + (long) start + n, inBuffers[c].begin());
        runBlock (n);
        for (size_t c = 0; c < outBuffers.size(); ++c)
            std::copy (outBuffers[c].begin(), outBuffers[c].begin() + n, output[c].begin() + (long) start);
    }
    return output;
}

void Instance::runBlock (int samples)
{
    auto& urids = bundle.urids;

    // The input sequence: the queued parameter changes, all at the block's first sample.
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &urids.mapFeature);
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()), atomBytes);
    LV2_Atom_Forge_Frame sequence;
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
        lv2_atom_forge_pop (&forge, &object);
    }
    lv2_atom_forge_pop (&forge, &sequence);
    pending.clear();

    // The output sequence: empty, with its capacity in the size field, as hosts hand it over.
    auto* out = reinterpret_cast<LV2_Atom*> (atomOut.data());
    out->type = urids.map (LV2_ATOM__Chunk);
    out->size = (uint32_t) (atomBytes - sizeof (LV2_Atom));

    lilv_instance_run (instance, (uint32_t) samples);
    readAnnouncements();
}

void Instance::readAnnouncements()
{
    auto& urids = bundle.urids;
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (atomOut.data());
    if (sequence->atom.type != urids.map (LV2_ATOM__Sequence))
        return;

    LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
    {
        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
        if (event->body.type != urids.map (LV2_ATOM__Object) || object->body.otype != urids.map (LV2_PATCH__Set))
            continue;

        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get (object, urids.map (LV2_PATCH__property), &property, urids.map (LV2_PATCH__value), &value, 0);
        if (property != nullptr && value != nullptr && property->type == urids.map (LV2_ATOM__URID)
            && value->type == urids.map (LV2_ATOM__Float))
            announced[urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body)]
                = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
    }
}

std::string Instance::saveState()
{
    struct Ports
    {
        Instance& self;
        float value = 0.0f;
    } ports { *this };

    // The host's side of the control inputs it saves with the plug-in's own state.
    const auto portValue = [] (const char* symbol, void* data, uint32_t* size, uint32_t* type) -> const void* {
        auto& p = *static_cast<Ports*> (data);
        const std::string s (symbol);
        p.value = s == "enabled" ? p.self.enabled : s == "freeWheeling" ? p.self.freeWheeling : 0.0f;
        *size = sizeof (float);
        *type = p.self.bundle.urids.map (LV2_ATOM__Float);
        return &p.value;
    };

    auto& urids = bundle.urids;
    LilvState* state = lilv_state_new_from_instance (bundle.plugin(), instance, &urids.mapFeature,
                                                     nullptr, nullptr, nullptr, nullptr, portValue, &ports,
                                                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
    if (state == nullptr)
        throw std::runtime_error ("the plug-in's state could not be saved");

    char* text = lilv_state_to_string (bundle.world, &urids.mapFeature, &urids.unmapFeature, state,
                                       "urn:oa-test:session-state", nullptr);
    const std::string result (text == nullptr ? "" : text);
    lilv_free (text);
    lilv_state_free (state);
    return result;
}

void Instance::restoreState (const std::string& text)
{
    LilvState* state = lilv_state_new_from_string (bundle.world, &bundle.urids.mapFeature, text.c_str());
    if (state == nullptr)
        throw std::runtime_error ("the saved state does not parse");

    const auto setPort = [] (const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
        auto& self = *static_cast<Instance*> (data);
        if (size == sizeof (float) && std::strcmp (symbol, "enabled") == 0)
            std::memcpy (&self.enabled, value, sizeof (float));
    };
    lilv_state_restore (state, instance, setPort, this, 0, features.data());
    lilv_state_free (state);
}
} // namespace lv2host
