// oa-declick: runs the OA De-Click processor over audio files, offline.
#include "AudioFiles.h"
#include "ClickReport.h"
#include "Options.h"
#include "Progress.h"
#include "Renderer.h"
#include "ThoroughRenderer.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <map>
#include <optional>
#include <thread>

namespace
{
using namespace oadeclick;

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
constexpr int exitInterrupted = 130; // the shell's code for a run stopped by Ctrl-C

volatile std::sig_atomic_t interrupted = 0;

void onInterrupt (int)
{
    interrupted = 1;
}

juce::File fileFromArgument (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
}

std::string quoted (const juce::File& file)
{
    return "'" + file.getFullPathName().toStdString() + "'";
}

// One file to render: where it comes from, where it goes, and how it is named to the user.
struct Job
{
    juce::File input, output;
    std::optional<juce::File> report;
    std::string outputName;
};

// The files of the command line. With -o every INPUT keeps its file name inside DIR; two
// INPUTs of the same name would overwrite each other there, so such a run is refused.
std::vector<Job> planJobs (const Options& options)
{
    if (options.outputFolder.empty())
    {
        Job job { fileFromArgument (options.inputs[0]), fileFromArgument (options.output), {}, options.output };
        if (! options.report.empty())
            job.report = fileFromArgument (options.report);
        return { job };
    }

    const auto folder = fileFromArgument (options.outputFolder);
    if (! folder.isDirectory())
        throw RunError { "the output folder " + quoted (folder) + " does not exist" };

    std::vector<Job> jobs;
    std::map<juce::String, juce::File> byName;
    for (const auto& path : options.inputs)
    {
        const auto input = fileFromArgument (path);
        const auto output = folder.getChildFile (input.getFileName());
        const auto [earlier, added] = byName.emplace (input.getFileName(), input);
        if (! added)
            throw RunError { "INPUT " + quoted (earlier->second) + " and INPUT " + quoted (input)
                             + " would both be written to " + quoted (output) };
        jobs.push_back ({ input, output, {}, output.getFullPathName().toStdString() });
    }
    return jobs;
}

struct Rendered
{
    double audioSeconds = 0.0;
    size_t clicks = 0;
};

// Renders one file; throws RunError or RenderCancelled, leaving OUTPUT and the report
// untouched.
Rendered renderJob (const Job& job, const Options& options, const ProgressCallback& progress)
{
    if (sameFile (job.input, job.output))
        throw RunError { "OUTPUT is the same file as INPUT; choose another name for OUTPUT" };

    if (job.report && (sameFile (*job.report, job.input) || sameFile (*job.report, job.output)))
        throw RunError { "the report must go to a file other than INPUT and OUTPUT" };

    AudioFormats formats;
    const auto reader = formats.openInput (job.input);
    AudioOutput output (formats, job.output, *reader, options.blockSize);
    std::optional<PendingFile> report;
    if (job.report)
        report.emplace (*job.report);

    const RenderSettings settings { options.sensitivity, options.inGainDb, options.outGainDb, options.listen, options.blockSize };
    const auto result = options.thorough ? renderThorough (*reader, output, settings, progress)
                                         : render (*reader, output, settings, progress);

    output.commit();
    if (report)
    {
        writeClickReport (report->getStream(), result.clickOnsets, reader->sampleRate);
        report->commit();
    }

    return { (double) reader->lengthInSamples / reader->sampleRate, result.clickOnsets.size() };
}

int threadsFor (const Options& options, size_t files)
{
    const int wanted = options.jobs > 0 ? options.jobs : (int) std::max (1u, std::thread::hardware_concurrency());
    return (int) std::min<size_t> ((size_t) wanted, files);
}

// Renders every job, several at once, each file on its own: a failure is reported and the
// others go on. Returns the exit status.
int run (const Options& options)
{
    const auto jobs = planJobs (options);
    const bool batch = ! options.outputFolder.empty();
    const auto errorLine = [&] (const Job& job, const std::string& message) {
        return "oa-declick: " + (batch ? job.input.getFullPathName().toStdString() + ": " : std::string()) + message;
    };

    RunProgress progress (! options.quiet, jobs.size());
    std::atomic<size_t> next { 0 };
    std::atomic<int> failed { 0 }, unfinished { 0 };
    std::mutex totalsLock;
    Rendered totals;
    const auto start = std::chrono::steady_clock::now();

    const auto work = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++)
        {
            const auto& job = jobs[i];
            if (interrupted != 0)
            {
                ++unfinished;
                continue;
            }

            try
            {
                const auto fileStart = std::chrono::steady_clock::now();
                juce::int64 reported = 0;
                const auto rendered = renderJob (job, options, [&] (juce::int64 done, juce::int64 total) {
                    progress.update (reported, done, total);
                    return interrupted == 0;
                });
                const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - fileStart;

                if (! options.quiet)
                    progress.print (std::cout, summaryLine (juce::String (job.outputName), rendered.audioSeconds,
                                                            rendered.clicks, elapsed.count()));
                const std::lock_guard<std::mutex> lock (totalsLock);
                totals.audioSeconds += rendered.audioSeconds;
                totals.clicks += rendered.clicks;
            }
            catch (const RunError& error)
            {
                ++failed;
                progress.print (std::cerr, errorLine (job, error.message));
            }
            catch (const RenderCancelled&)
            {
                ++unfinished;
            }
            catch (const std::exception& error)
            {
                ++failed;
                progress.print (std::cerr, errorLine (job, error.what()));
            }
        }
    };

    std::vector<std::thread> helpers;
    for (int t = 1; t < threadsFor (options, jobs.size()); ++t)
        helpers.emplace_back (work);
    work();
    for (auto& helper : helpers)
        helper.join();
    progress.clear();

    if (unfinished > 0)
    {
        std::cerr << "oa-declick: interrupted; "
                  << (batch ? std::to_string (unfinished) + " of " + std::to_string (jobs.size()) + " files were not written"
                            : std::string ("OUTPUT was not written"))
                  << std::endl;
        return exitInterrupted;
    }

    if (batch && ! options.quiet && failed < (int) jobs.size())
    {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        const auto done = jobs.size() - (size_t) failed.load();
        std::cout << summaryLine (juce::String (done) + (done == 1 ? " file" : " files"), totals.audioSeconds,
                                  totals.clicks, elapsed.count())
                  << std::endl;
    }

    if (failed > 0)
    {
        if (batch)
            std::cerr << "oa-declick: " << failed << " of " << jobs.size() << " files failed" << std::endl;
        return exitFailure;
    }
    return 0;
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
        std::cout << "oa-declick " << JucePlugin_VersionString << std::endl;
        return 0;
    }

    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);

    // The parameter state starts a JUCE timer, which expects a message manager to exist
    // (it never runs here: nothing needs its callbacks). Creating one costs about 0.1 ms
    // and opens no window or display connection.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    try
    {
        return run (command.options);
    }
    catch (const RunError& error)
    {
        std::cerr << "oa-declick: " << error.message << std::endl;
        return exitFailure;
    }
}
