#include "Options.h"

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

constexpr NumberOption sensitivityOption { "--sensitivity", "%", 0.0, 100.0, false };
constexpr NumberOption inGainOption { "--in-gain", "dB", -24.0, 24.0, false };
constexpr NumberOption outGainOption { "--out-gain", "dB", -12.0, 12.0, false };
// Larger blocks than a host would ever send gain nothing offline.
constexpr NumberOption blockOption { "--block", "samples", 1.0, 8192.0, true };

std::string formatNumber (double x)
{
    std::string text = std::to_string (x);
    text.erase (text.find_last_not_of ('0') + 1);
    if (text.back() == '.')
        text.pop_back();
    return text;
}

double parseNumber (const NumberOption& option, const std::string& text)
{
    const auto refuse = [&]
    {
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

        const auto value = [&]() -> std::string
        {
            if (hasInlineValue)
                return inlineValue;
            if (i + 1 >= argc)
                throw UsageError { name + " needs a value" };
            return argv[++i];
        };

        const auto flag = [&]
        {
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
        else if (name == "--report")
        {
            options.report = value();
            if (options.report.empty())
                throw UsageError { "--report needs a file name" };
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

    if (files.size() != 2)
        throw UsageError { files.size() < 2 ? "expected INPUT and OUTPUT files (see --help)"
                                            : "too many files: expected only INPUT and OUTPUT" };

    options.input = files[0];
    options.output = files[1];

    return command;
}

std::string usageText()
{
    return R"(Usage: oa-declick [options] INPUT OUTPUT

Removes mouth clicks, lip noise and small crackles from a voice recording with the
OA De-Click processor. INPUT is a mono or stereo WAV, AIFF or FLAC file; OUTPUT is
written in the format its extension names (.wav, .aif, .aiff, .flac) at INPUT's
sample rate, channel count and bit depth, exactly as long as INPUT and in time with it.

Options:
  --sensitivity PCT   click finder sensitivity, 0 to 100 % (default 50; 0 = off)
  --thorough          offline repair: finds clicks from the audio on both sides of
                      them, also inside voiced speech, and rebuilds them across the
                      full band (slower; every sample outside a repaired click is
                      left exactly as it was)
  --listen            write only what is removed
  --in-gain DB        input gain, -24 to +24 dB (default 0)
  --out-gain DB       output gain, -12 to +12 dB (default 0)
  --block N           samples per processing block, 1 to 8192 (default 512)
  --report FILE.csv   write the time (seconds) and sample index in INPUT of every
                      repaired click, one line per click
  --quiet             no progress bar and no summary
  -h, --help          show this help
  --version           show the version

Sensitivity moves in whole percent and the gains in steps of 0.1 dB, as in the plug-in.
Exit status: 0 on success, 1 when the files cannot be processed, 2 for a wrong command line.
)";
}

} // namespace oadeclick
