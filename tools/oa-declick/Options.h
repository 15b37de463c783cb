#pragma once

#include <string>

namespace oadeclick
{
// What the user asked for on the command line. The processing values use the plug-in's
// own parameter units and ranges.
struct Options
{
    std::string input, output, report;   // report is empty when no click report is wanted
    float sensitivity = 50.0f;           // percent, 0 ... 100
    float inGainDb = 0.0f;               // -24 ... +24 dB
    float outGainDb = 0.0f;              // -12 ... +12 dB
    bool listen = false;
    bool thorough = false;               // the offline repair from both sides of each click
    int blockSize = 512;                 // samples per processBlock call
    bool quiet = false;
};

// The outcome of reading the command line: run with options, or show help or version.
struct Command
{
    enum class Kind { run, help, version };
    Kind kind = Kind::run;
    Options options;
};

// Thrown for a command line that cannot be run; the message is one line for the user.
struct UsageError
{
    std::string message;
};

// Reads argv[1...]. Values out of their range are refused, never clamped.
Command parseCommandLine (int argc, const char* const* argv);

std::string usageText();

} // namespace oadeclick
