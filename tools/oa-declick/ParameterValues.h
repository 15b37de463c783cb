#pragma once

#include "family/ParameterDeclarations.h"

#include <map>
#include <string>

namespace oadeclick
{
// The values a run gives the plug-in's parameters, in their own units; a parameter given
// none keeps its declared default.
class ParameterValues
{
public:
    void set (const family::FloatParameterInfo& parameter, float value) { values[parameter.id] = value; }
    void set (const family::BoolParameterInfo& parameter, bool on) { values[parameter.id] = on ? 1.0f : 0.0f; }

    float valueOf (const family::FloatParameterInfo& parameter) const { return find (parameter.id, parameter.defaultValue); }
    bool valueOf (const family::BoolParameterInfo& parameter) const
    {
        return find (parameter.id, parameter.defaultValue ? 1.0f : 0.0f) != 0.0f;
    }

private:
    float find (const char* id, float otherwise) const
    {
        const auto value = values.find (id);
        return value != values.end() ? value->second : otherwise;
    }

    std::map<std::string, float> values; // by parameter ID
};
} // namespace oadeclick
