/*
 * Turns the command line into a Command and produces the help and settings texts. The processor's
 * parameters come from one table, parameters::onCommandLine, which forEachParameterOption walks
 * for parsing, help and settings alike, so an entry added there shows up in all three. The
 * remaining options are matched by hand in parseCommandLine and described by hand in usageText,
 * and those two must be kept in step. Parsing stops at the first bad argument by throwing
 * UsageError; files are not looked up here, so a missing one is not noticed at this stage.
 */
#include "Options.h"

#include "AudioFiles.h"
#include "Source/Parameters.h"
#include "shared/AudioWriter.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <type_traits>
#include <vector>

namespace oadeclick
{
namespace
{
// A numeric option with its range.
struct NumberOption
{
    const char* name;
    const char* unit;
    // Both bounds are allowed values.
    double lowest, highest;
    bool wholeNumber;
};

// The option of a float parameter takes any number within the parameter's range.
constexpr NumberOption numberOption (const family::ValueOption& option)
{
    return { option.name, option.parameter.label, option.parameter.lowest, option.parameter.highest, false };
}

// Larger blocks than a host would ever send gain nothing offline.
constexpr NumberOption blockOption { "--block", "samples", 1.0, 8192.0, true };
// The unit completes the error text: "--jobs needs a number from 1 to 256 files at once, not '0'".
constexpr NumberOption jobsOption { "--jobs", "files at once", 1.0, 256.0, true };

// std::to_string gives six decimals, from which trailing zeros and then a bare point are removed:
// 44.1 goes from "44.100000" to "44.1", and 100 from "100.000000" to "100". The point stops the
// trimming, so zeros of the whole part survive.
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

// Accepts the text only if all of it is one number within the range; nothing is clamped or rounded
// to fit.
double parseNumber (const NumberOption& option, const std::string& text)
{
    const auto refuse = [&] {
        return UsageError { std::string (option.name) + " needs a number from " + formatNumber (option.lowest)
                            + " to " + formatNumber (option.highest) + " " + option.unit + ", not '" + text + "'" };
    };

    char* end = nullptr;
    // strtod sets errno on overflow or underflow but does not clear it on success, so an old error
    // would refuse a good number.
    errno = 0;
    const double value = std::strtod (text.c_str(), &end);

    // Each test catches something the others let through: empty text leaves `end` at the
    // terminator, "3dB" leaves it at the "d", and "nan" would pass both range comparisons because
    // they are false for it.
    if (text.empty() || *end != '\0' || errno != 0 || ! std::isfinite (value)
        || value < option.lowest || value > option.highest
        || (option.wholeNumber && value != std::floor (value)))
        throw refuse();

    return value;
}

// A lone "-" counts as a file name. A negative number counts as an option here, but one that
// follows an option as its value is taken by value() without this test.
bool isOption (const std::string& arg)
{
    return arg.size() > 1 && arg[0] == '-';
}

// The decay is needed because the generic lambdas below pass decltype (option), which is a const
// reference.
template <typename Option>
constexpr bool isValueOption = std::is_same_v<std::decay_t<Option>, family::ValueOption>;

// Calls f with the option of each parameter the command line sets, in the help's order.
template <typename Function>
void forEachParameterOption (Function&& f)
{
    // The entries differ in type, so f has to be generic and is instantiated for each. The comma
    // fold keeps the table's order but cannot stop early.
    std::apply ([&f] (const auto&... option) { (f (option), ...); }, parameters::onCommandLine);
}

// The help's option column, padded to where the explanations start (which take a line of
// their own after a longer one).
std::string optionColumn (const std::string& option)
{
    constexpr size_t width = 20;
    // Explanations start at column 22: an option of 12 characters gets 8 spaces, while one of 20
    // or more gets a line break and an indent of 22.
    return "  " + option + (option.size() < width ? std::string (width - option.size(), ' ') : "\n" + std::string (width + 2, ' '));
}

std::string helpLine (const family::ValueOption& option)
{
    const auto& parameter = option.parameter;
    // An entry without a note must hold an empty string, not a null pointer, as the first
    // character is read here.
    const std::string note = *option.defaultNote != '\0' ? std::string ("; ") + option.defaultNote : "";
    return optionColumn (std::string (option.name) + " " + option.valueName) + option.help + ", "
           + rangeText (numberOption (option)) + " " + parameter.label + " (default " + formatNumber (parameter.defaultValue)
           + note + ")\n";
}

std::string helpLine (const family::SwitchOption& option)
{
    return optionColumn (option.name) + option.help + "\n";
}

// Overloads let parameterHelp ask the same question of either type; switches count as not main and
// so land in the second group.
constexpr bool isMain (const family::ValueOption& option) { return option.main; }
constexpr bool isMain (const family::SwitchOption&) { return false; }

// The help lines of the main settings' options, or of the others.
std::string parameterHelp (bool mainSettings)
{
    std::string text;
    forEachParameterOption ([&] (const auto& option) {
        if (isMain (option) == mainSettings)
            text += helpLine (option);
    });
    return text;
}

// A parameter's value as a run's settings name it: "sensitivity 50 %", "in-gain +3 dB"
// (the option's name without its dashes; a sign for ranges around zero).
std::string settingText (const family::ValueOption& option, float value)
{
    // Only positive values need a sign added, since negative ones bring their own and zero has
    // none. Skipping two characters of the name relies on table names starting with "--".
    const bool signedRange = option.parameter.lowest < 0.0f;
    return std::string (option.name + 2) + " " + (signedRange && value > 0.0f ? "+" : "") + formatNumber (value) + " "
           + option.parameter.label;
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

        // Files may stand anywhere among the options; their order is kept, since it decides which
        // is INPUT and which OUTPUT.
        if (! isOption (arg))
        {
            files.push_back (arg);
            continue;
        }

        // "--name=value" and "--name value" are the same.
        std::string name = arg, inlineValue;
        bool hasInlineValue = false;

        // Splits at the first "=", so "--report=a=b.csv" has the value "a=b.csv". "--quiet=" has
        // an inline value too, an empty one, and is refused by flag().
        if (const auto equals = arg.find ('='); equals != std::string::npos)
        {
            name = arg.substr (0, equals);
            inlineValue = arg.substr (equals + 1);
            hasInlineValue = true;
        }

        // Call this at most once per option: without an inline value it moves `i` on to the next
        // argument, which the loop then skips. That argument is taken even if it starts with a
        // dash.
        const auto value = [&]() -> std::string {
            if (hasInlineValue)
                return inlineValue;
            if (i + 1 >= argc)
                throw UsageError { name + " needs a value" };
            return argv[++i];
        };

        // Can only yield true, so a switch can be turned on from the command line but not off.
        const auto flag = [&] {
            if (hasInlineValue)
                throw UsageError { name + " takes no value" };
            return true;
        };

        // Returns a fresh Command, dropping options read so far. Arguments after this one are not
        // checked, but an error before it has already been thrown.
        if (name == "--help" || name == "-h")
            return { Command::Kind::help, {} };
        if (name == "--version")
            return { Command::Kind::version, {} };

        // Records a match, because the walk goes on through the remaining entries and returns
        // nothing.
        bool setsParameter = false;
        forEachParameterOption ([&] (const auto& option) {
            if (name != option.name)
                return;
            setsParameter = true;
            // Decided at compile time, since only a ValueOption has the range that numberOption
            // reads; a switch entry would not compile in the first branch.
            if constexpr (isValueOption<decltype (option)>)
                options.processing.parameters.set (option.parameter, (float) parseNumber (numberOption (option), value()));
            else
                options.processing.parameters.set (option.parameter, flag());
        });

        // Without this, a parameter already handled would run through the chain below and end as
        // an unknown option.
        if (setsParameter)
            continue;
        if (name == blockOption.name)
            options.processing.blockSize = (int) parseNumber (blockOption, value());
        else if (name == jobsOption.name)
            options.jobs = (int) parseNumber (jobsOption, value());
        else if (name == "-o" || name == "--output-dir")
        {
            options.outputFolder = value();
            // An empty folder name later means that -o was not given, so accepting one here would
            // silently switch to the INPUT OUTPUT form.
            if (options.outputFolder.empty())
                throw UsageError { name + " needs a folder name" };
        }
        else if (name == "--report" || name == "--labels" || name == "--picture")
        {
            // Binds to the chosen field, so the three options share one assignment and one check.
            // An empty string is refused because it could not be told apart from an option left
            // out.
            auto& side = name == "--report" ? options.report : name == "--labels" ? options.labels : options.picture;
            side = value();
            if (side.empty())
                throw UsageError { name + " needs a file name (a folder with -o)" };
        }
        else if (name == "--thorough")
            options.processing.thorough = flag();
        else if (name == "--quiet")
            options.quiet = flag();
        else
            throw UsageError { "unknown option " + name + " (see --help)" };
    }

    // The folder decides how the files are read: with it they are all inputs and `output` stays
    // unset, without it there must be exactly one of each.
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

// Builds one comma-separated line, in an order independent of how the command line was typed.
std::string settingsText (const RenderSettings& settings)
{
    // The main settings and the processor, then the other values that differ from their
    // defaults, then the switches that are on.
    std::string text;
    const auto add = [&text] (const std::string& words) { text += (text.empty() ? "" : ", ") + words; };
    // Runs once for the main values and once for the others, so that "thorough" can stand between
    // the two groups. Switches are passed over here and added last.
    const auto addValues = [&] (bool mainSettings) {
        forEachParameterOption ([&] (const auto& option) {
            if constexpr (isValueOption<decltype (option)>)
            {
                const float value = settings.parameters.valueOf (option.parameter);
                const bool named = option.main || value != option.parameter.defaultValue;
                if (option.main == mainSettings && named)
                    add (settingText (option, value));
            }
        });
    };

    addValues (true);
    if (settings.thorough)
        add ("thorough");
    addValues (false);
    forEachParameterOption ([&] (const auto& option) {
        // A switch has no value to print, so its name without the dashes is enough.
        if constexpr (! isValueOption<decltype (option)>)
            if (settings.parameters.valueOf (option.parameter))
                add (option.name + 2);
    });
    return text;
}

// Ranges and defaults are mostly filled in from the constants and table that parsing uses, so they
// follow a change there. The "1 to 256" of --jobs is plain text and has to be edited along with
// jobsOption.
std::string usageText()
{
    // Default-constructed settings supply the block size shown, so the help follows a changed
    // default.
    const RenderSettings defaults;
    // Needed only to ask whether 32-bit integer samples are kept; no file is opened with it.
    juce::WavAudioFormat wav;
    // Spaces and line breaks inside the raw strings are printed as they stand. Explanations
    // written by hand start at column 22 to line up with those from optionColumn, and a closing
    // bracket directly before a double quote would end the literal.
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
)" + parameterHelp (true)
           + R"(  --thorough          run OA De-Click Thorough's processor: finds clicks from the
                      audio on both sides of them, also inside voiced speech, and
                      rebuilds them across the full band (slower; every sample
                      outside a repaired click is left exactly as it was; the same
                      output as the plug-in's, after its latency)
)" + parameterHelp (false)
           + R"(  --block N           samples per processing block, )"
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
