#include "Options.h"

#include "AudioFiles.h"
#include "shared/AudioWriter.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace oadeclick
{
namespace
{
// A numeric option with the range of the plug-in parameter it sets.
struct NumberOption
{
    const char* name;
    const char* unit;
    double lowest, highest;
    bool wholeNumber;
};

constexpr NumberOption parameterOption (const char* name, const family::FloatParameterInfo& parameter)
{
    return { name, parameter.label, parameter.lowest, parameter.highest, false };
}

constexpr NumberOption sensitivityOption = parameterOption ("--sensitivity", parameters::sensitivity);
constexpr NumberOption inGainOption = parameterOption ("--in-gain", parameters::inGain);
constexpr NumberOption outGainOption = parameterOption ("--out-gain", parameters::output);
// Larger blocks than a host would ever send gain nothing offline.
constexpr NumberOption blockOption { "--block", "samples", 1.0, 8192.0, true };
constexpr NumberOption jobsOption { "--jobs", "files at once", 1.0, 256.0, true };

std::string formatNumber (double x)
{
    std::string text = std::to_string (x);
    text.erase (text.find_last_not_of ('0') + 1);
    if (text.back() == '.')
        text.pop_back();
    return text;
}

// "0 to 100", or "-24 to +24" for a range around zero, as the help text shows it.
std::string rangeText (const NumberOption& option)
{
    return formatNumber (option.lowest) + " to " + (option.lowest < 0.0 ? "+" : "") + formatNumber (option.highest);
}

double parseNumber (const NumberOption& option, const std::string& text)
{
    const auto refuse = [&] {
        return UsageError { std::string (option.name) + " needs a number from " + formatNumber (option.lowest)
                            + " to " + formatNumber (option.highest) + " " + option.unit + ", not '" + text + "'" };
    };

    char* end = nullptr;
    errno = 0;
    const double value = std::strtod (text.c_str(), &end);

    if (text.empty() || *end != '\0' || errno != 0 || ! std::isfinite (value)
        || value < option.lowest || value > option.highest
        || (option.wholeNumber && value != std::floor (value)))
        throw refuse();

    return value;
}

bool isOption (const std::string& arg)
{
    return arg.size() > 1 && arg[0] == '-';
}
} // namespace

Command parseCommandLine (int argc, const char* const* argv)
{
    Command command;
    Options& options = command.options;
    std::vector<std::string> files;

    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];

        if (! isOption (arg))
        {
            files.push_back (arg);
            continue;
        }

        // "--name=value" and "--name value" are the same.
        std::string name = arg, inlineValue;
        bool hasInlineValue = false;

        if (const auto equals = arg.find ('='); equals != std::string::npos)
        {
            name = arg.substr (0, equals);
            inlineValue = arg.substr (equals + 1);
            hasInlineValue = true;
        }

        const auto value = [&]() -> std::string {
            if (hasInlineValue)
                return inlineValue;
            if (i + 1 >= argc)
                throw UsageError { name + " needs a value" };
            return argv[++i];
        };

        const auto flag = [&] {
            if (hasInlineValue)
                throw UsageError { name + " takes no value" };
            return true;
        };

        if (name == "--help" || name == "-h")
            return { Command::Kind::help, {} };
        if (name == "--version")
            return { Command::Kind::version, {} };

        if (name == sensitivityOption.name)
            options.sensitivity = (float) parseNumber (sensitivityOption, value());
        else if (name == inGainOption.name)
            options.inGainDb = (float) parseNumber (inGainOption, value());
        else if (name == outGainOption.name)
            options.outGainDb = (float) parseNumber (outGainOption, value());
        else if (name == blockOption.name)
            options.blockSize = (int) parseNumber (blockOption, value());
        else if (name == jobsOption.name)
            options.jobs = (int) parseNumber (jobsOption, value());
        else if (name == "-o" || name == "--output-dir")
        {
            options.outputFolder = value();
            if (options.outputFolder.empty())
                throw UsageError { name + " needs a folder name" };
        }
        else if (name == "--report" || name == "--labels" || name == "--picture")
        {
            auto& side = name == "--report" ? options.report : name == "--labels" ? options.labels : options.picture;
            side = value();
            if (side.empty())
                throw UsageError { name + " needs a file name (a folder with -o)" };
        }
        else if (name == "--listen")
            options.listen = flag();
        else if (name == "--thorough")
            options.thorough = flag();
        else if (name == "--quiet")
            options.quiet = flag();
        else
            throw UsageError { "unknown option " + name + " (see --help)" };
    }

    if (! options.outputFolder.empty())
    {
        if (files.empty())
            throw UsageError { "expected at least one INPUT file before or after -o DIR (see --help)" };
        options.inputs = files;
        return command;
    }

    if (files.size() != 2)
        throw UsageError { files.size() < 2 ? "expected INPUT and OUTPUT files (see --help)"
                                            : "too many files: expected only INPUT and OUTPUT (or several INPUTs and -o DIR)" };

    options.inputs = { files[0] };
    options.output = files[1];

    return command;
}

std::string settingsText (const Options& options)
{
    const Options defaults;
    const auto gain = [] (const char* name, float db) { return std::string (", ") + name + " " + (db > 0.0f ? "+" : "") + formatNumber (db) + " dB"; };
    std::string text = "sensitivity " + formatNumber (options.sensitivity) + " %";
    if (options.thorough)
        text += ", thorough";
    if (options.inGainDb != defaults.inGainDb)
        text += gain ("in-gain", options.inGainDb);
    if (options.outGainDb != defaults.outGainDb)
        text += gain ("out-gain", options.outGainDb);
    if (options.listen)
        text += ", listen";
    return text;
}

std::string usageText()
{
    const Options defaults;
    juce::WavAudioFormat wav;
    return R"(Usage: oa-declick [options] INPUT OUTPUT
       oa-declick [options] INPUT... -o DIR

Removes mouth clicks, lip noise and small crackles from a voice recording with the
OA De-Click processor. INPUT is a mono or stereo WAV, AIFF or FLAC file; OUTPUT is
written in the format its extension names (.wav, .aif, .aiff, .flac) at INPUT's
sample rate, channel count and bit depth, exactly as long as INPUT and in time with it.
Sample rates from )" + formatNumber (lowestSampleRate / 1000.0) + " to " + formatNumber (highestSampleRate / 1000.0)
           + R"( kHz are processed. A 32-bit integer WAV INPUT gives a
)" + (oatools::keepsIntegerSamples (wav, 32) ? "32-bit integer" : "32-bit float") + R"( OUTPUT (as the JUCE this was built with writes 32-bit WAV),
with the values its samples were read as.
With -o, every INPUT is written under its own file name into the existing folder DIR,
several files at once; a file that fails does not stop the others.

Options:
  --sensitivity PCT   click finder sensitivity, )"
           + rangeText (sensitivityOption) + " " + sensitivityOption.unit
           + " (default " + formatNumber (defaults.sensitivity) + R"(; 0 = off)
  --thorough          run OA De-Click Thorough's processor: finds clicks from the
                      audio on both sides of them, also inside voiced speech, and
                      rebuilds them across the full band (slower; every sample
                      outside a repaired click is left exactly as it was; the same
                      output as the plug-in's, after its latency)
  --listen            write only what is removed
  --in-gain DB        input gain, )"
           + rangeText (inGainOption) + " " + inGainOption.unit
           + " (default " + formatNumber (defaults.inGainDb) + R"()
  --out-gain DB       output gain, )"
           + rangeText (outGainOption) + " " + outGainOption.unit
           + " (default " + formatNumber (defaults.outGainDb) + R"()
  --block N           samples per processing block, )"
           + rangeText (blockOption)
           + " (default " + std::to_string (defaults.blockSize) + R"()
  --report FILE.csv   write one line per repaired click: its time (seconds) and sample
                      index in INPUT, the first and last sample of the stretch its
                      repair changed, and what was done ("click"; with --thorough
                      "click rebuilt" or "click band-limited")
  --labels FILE.txt   write the same stretches as an Audacity label track (start and
                      end in seconds of INPUT, what was done; tab-separated), to jump
                      to each repair and listen (Audacity: File > Import > Labels)
  --picture FILE.png  draw INPUT's waveform with every repaired stretch marked, the
                      count and the settings, and before/after close-ups of the (up
                      to six) largest repairs, 1600 pixels wide
  -o, --output-dir DIR
                      write each INPUT to DIR under its own file name; with -o,
                      --report, --labels and --picture name folders, where each INPUT
                      gets its own file named after it (take1.wav: take1.csv,
                      take1.txt, take1.png)
  --jobs N            render at most N files at once, 1 to 256 (default: one per core)
  --quiet             no progress bar and no summary
  -h, --help          show this help
  --version           show the version

Examples:
  oa-declick take1.wav take1-clean.wav
  oa-declick --labels take1.txt --picture take1.png take1.wav take1-clean.wav
  oa-declick --thorough --report take1.csv take1.wav take1-clean.wav
  oa-declick season/*.wav -o clean/ --labels clean/ --picture clean/

Sensitivity moves in whole percent and the gains in steps of 0.1 dB, as in the plug-in.
Exit status: 0 on success, 1 when any file cannot be processed, 2 for a wrong command line,
130 when interrupted (files not finished by then are not written).
)";
}

} // namespace oadeclick
