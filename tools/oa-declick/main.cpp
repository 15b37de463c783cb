// oa-declick: runs the OA De-Click processor over an audio file, offline.
#include "AudioFiles.h"
#include "ClickReport.h"
#include "Options.h"
#include "Progress.h"
#include "Renderer.h"
#include "ThoroughRenderer.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <optional>

namespace
{
using namespace oadeclick;

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
constexpr int exitInterrupted = 130;   // the shell's code for a run stopped by Ctrl-C

volatile std::sig_atomic_t interrupted = 0;

void onInterrupt (int)
{
    interrupted = 1;
}

juce::File fileFromArgument (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
}

void run (const Options& options)
{
    const auto inputFile = fileFromArgument (options.input);
    const auto outputFile = fileFromArgument (options.output);

    if (sameFile (inputFile, outputFile))
        throw RunError { "OUTPUT is the same file as INPUT; choose another name for OUTPUT" };

    std::optional<juce::File> reportFile;
    if (! options.report.empty())
    {
        reportFile = fileFromArgument (options.report);
        if (sameFile (*reportFile, inputFile) || sameFile (*reportFile, outputFile))
            throw RunError { "the report must go to a file other than INPUT and OUTPUT" };
    }

    AudioFormats formats;
    const auto reader = formats.openInput (inputFile);
    AudioOutput output (formats, outputFile, *reader, options.blockSize);
    std::optional<PendingFile> report;
    if (reportFile)
        report.emplace (*reportFile);

    const RenderSettings settings { options.sensitivity, options.inGainDb, options.outGainDb, options.listen, options.blockSize };
    ProgressBar progressBar (! options.quiet);
    const auto start = std::chrono::steady_clock::now();

    const ProgressCallback progress = [&] (juce::int64 done, juce::int64 total)
    {
        progressBar.show (done, total);
        return interrupted == 0;
    };
    const auto result = options.thorough ? renderThorough (*reader, output, settings, progress)
                                         : render (*reader, output, settings, progress);

    output.commit();
    if (report)
    {
        writeClickReport (report->getStream(), result.clickOnsets, reader->sampleRate);
        report->commit();
    }

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    progressBar.clear();

    if (! options.quiet)
        std::cout << summaryLine (juce::String (options.output), (double) reader->lengthInSamples / reader->sampleRate,
                                  result.clickOnsets.size(), elapsed.count())
                  << std::endl;
}
} // namespace

int main (int argc, char* argv[])
{
    Command command;

    try
    {
        command = parseCommandLine (argc, argv);
    }
    catch (const UsageError& error)
    {
        std::cerr << "oa-declick: " << error.message << std::endl;
        return exitUsage;
    }

    if (command.kind == Command::Kind::help)
    {
        std::cout << usageText();
        return 0;
    }

    if (command.kind == Command::Kind::version)
    {
        std::cout << "oa-declick " << OA_VERSION << std::endl;
        return 0;
    }

    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);

    // The processor's parameter state expects a message manager, as in any host.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    try
    {
        run (command.options);
        return 0;
    }
    catch (const RunError& error)
    {
        std::cerr << "oa-declick: " << error.message << std::endl;
        return exitFailure;
    }
    catch (const RenderCancelled&)
    {
        std::cerr << "oa-declick: interrupted; OUTPUT was not written" << std::endl;
        return exitInterrupted;
    }
}
