#pragma once

#include "Renderer.h"

#include <string>
#include <vector>

namespace oadeclick
{
// What the user asked for on the command line. The parameters' values use the plug-in's
// own units and ranges. Either one INPUT goes to the file OUTPUT, or every INPUT goes to
// the folder outputFolder under its own file name.
struct Options
{
    std::vector<std::string> inputs; // one or more
    std::string output;              // OUTPUT file; empty when outputFolder is given
    std::string outputFolder;        // -o DIR; empty for INPUT OUTPUT
    // The side files, empty when not wanted: with INPUT OUTPUT each names a file, with -o
    // a folder that takes one file per INPUT.
    std::string report;  // the click report, CSV
    std::string labels;  // the label track
    std::string picture; // the picture, PNG
    RenderSettings processing;
    bool quiet = false;
    int jobs = 0; // files rendered at once; 0 = one per core
};

// The outcome of reading the command line: run with options, or show help or version.
struct Command
{
    enum class Kind
    {
        run,
        help,
        version
    };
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

// The settings of a run in a few words: "sensitivity 50 %", then whatever differs from the
// plug-in's defaults ("thorough", "in-gain +3 dB", "out-gain -1.5 dB", "listen").
std::string settingsText (const RenderSettings&);

} // namespace oadeclick
