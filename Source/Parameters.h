#pragma once

#include "family/ParameterDeclarations.h"

#include <tuple>

// The plug-in's parameters, each declared once. The processor builds its layout from
// inHostOrder; the panel and the kit take IDs, ranges and defaults from here, and the
// offline renderer its options, their help and the values it sets from onCommandLine.
namespace parameters
{
// The click finder's sensitivity in percent; 0 switches it off.
inline constexpr family::FloatParameterInfo sensitivity { "sensitivity", "Sensitivity", 0.0f, 100.0f, 1.0f, 50.0f, "%" };
// The output gain in dB (the kit's Out knob).
inline constexpr family::FloatParameterInfo output { "trim", "Output", -12.0f, 12.0f, 0.1f, 0.0f, "dB" };
// On: the output is only what the click repair takes out.
inline constexpr family::BoolParameterInfo listen { "listen", "Listen", false };
// The input gain in dB (the kit's In knob).
inline constexpr family::FloatParameterInfo inGain { family::parameterIds::inGain, "Input Gain", -24.0f, 24.0f, 0.1f, 0.0f, "dB" };
// On: the output is the input, delayed to stay in time; also the host's bypass.
inline constexpr family::BoolParameterInfo bypass { family::parameterIds::bypass, "Bypass", false };

// The order the host lists them in.
inline constexpr auto inHostOrder = std::make_tuple (sensitivity, output, listen, inGain, bypass);

// The options oa-declick sets them with, in the order its help lists them. Bypass has
// none: the renderer always processes.
inline constexpr auto onCommandLine = std::make_tuple (
    family::ValueOption { sensitivity, "--sensitivity", "PCT", "click finder sensitivity", "0 = off", true },
    family::SwitchOption { listen, "--listen", "write only what is removed" },
    family::ValueOption { inGain, "--in-gain", "DB", "input gain", "", false },
    family::ValueOption { output, "--out-gain", "DB", "output gain", "", false });
} // namespace parameters
