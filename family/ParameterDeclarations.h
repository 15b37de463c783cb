#pragma once

// How a plug-in of the kit declares a parameter: once, with everything the host, the GUI
// and the command-line tools need to know about it. Plain C++, so tools that only parse
// values can use the same declarations without JUCE.
namespace family
{
// Every parameter of the kit's plug-ins carries this version hint in its juce::ParameterID.
inline constexpr int parameterVersion = 1;

struct FloatParameterInfo
{
    const char* id;
    const char* name;
    float lowest;
    float highest;
    float step; // 0: continuous
    float defaultValue;
    const char* label;
};

struct BoolParameterInfo
{
    const char* id;
    const char* name;
    bool defaultValue;
};

// How a command-line tool offers a float parameter: the option that sets it in the
// parameter's own units, within its range, and what the tool's help says about it.
struct ValueOption
{
    FloatParameterInfo parameter;
    const char* name;        // "--sensitivity"
    const char* valueName;   // the value in the help's option column ("PCT")
    const char* help;        // what it sets, before the range and the default
    const char* defaultNote; // after the default in the help ("0 = off"), or ""
    // The tool's main setting: its help lists it first and a run's settings always name it.
    bool main;
};

// How a command-line tool offers a switch: an option that turns the parameter on.
struct SwitchOption
{
    BoolParameterInfo parameter;
    const char* name; // "--listen"
    const char* help; // what it does when on
};

// The IDs the kit itself looks up: every plug-in of the kit names its input gain, its
// bypass and, where it offers one, its gain-match switch so. The output gain's ID is each
// plug-in's own (IoHost::ioOutputId).
namespace parameterIds
{
inline constexpr const char* inGain = "inGain";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* gainMatch = "gainMatch";
} // namespace parameterIds
} // namespace family
