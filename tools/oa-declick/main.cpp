// oa-declick: runs the OA De-Click processor over audio files, offline.
#include "AudioFiles.h"
#include "ClickReport.h"
#include "Options.h"
#include "Progress.h"
#include "Renderer.h"
#include "RepairPicture.h"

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
// 128 plus 2, the number of SIGINT. A run stopped by SIGTERM returns it too, since both signals
// share one handler.
constexpr int exitInterrupted = 130; // the shell's code for a run stopped by Ctrl-C

// The handler does nothing but set this flag. It is polled before each file and at each progress
// call during one, and is never reset, so one signal stops the whole batch.
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt (int)
{
    interrupted = 1;
}

juce::File fileFromArgument (const std::string& path)
{
    // A relative path is resolved against the working directory; getChildFile takes an absolute
    // path as it is.
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));
}

std::string quoted (const juce::File& file)
{
    return "'" + file.getFullPathName().toStdString() + "'";
}

// The files written beside OUTPUT about the repairs, by their option.
struct SideFileKind
{
    const char* option;
    // A pointer to the member of Options that holds this option's value, so that one loop can
    // serve every kind through `options.*name`. An empty value means the option was not given.
    std::string Options::*name;
    const char* extension; // of the file each INPUT gets with -o
    const char* plural;    // for the batch summary
};
// The order matters: renderJob unpacks its side files by position as report, labels and picture. A
// new row needs a new name there.
const SideFileKind sideFileKinds[] = {
    { "--report", &Options::report, ".csv", "reports" },
    { "--labels", &Options::labels, ".txt", "labels" },
    { "--picture", &Options::picture, ".png", "pictures" },
};
constexpr size_t numSideFiles = std::size (sideFileKinds);

// One file to render: where it comes from, where it and its side files go, and how it is
// named to the user.
struct Job
{
    juce::File input, output;
    // An entry without a value means that side file was not asked for.
    std::optional<juce::File> sideFiles[numSideFiles]; // by sideFileKinds
    std::string outputName;
};

// The files of the command line. With -o every INPUT keeps its file name inside DIR, and
// its side files take its name with their own extension inside theirs; two INPUTs whose
// files would overwrite each other there are refused.
std::vector<Job> planJobs (const Options& options)
{
    // Without an output folder there is one job, made from the first INPUT, and the side options
    // name files. With one, they name folders.
    if (options.outputFolder.empty())
    {
        Job job { fileFromArgument (options.inputs[0]), fileFromArgument (options.output), {}, options.output };
        for (size_t k = 0; k < numSideFiles; ++k)
            if (const auto& name = options.*sideFileKinds[k].name; ! name.empty())
                job.sideFiles[k] = fileFromArgument (name);
        return { job };
    }

    const auto folderOf = [] (const std::string& name, const std::string& what) {
        const auto folder = fileFromArgument (name);
        // Folders must already exist; none is created here. This is checked before any job is
        // planned, so a mistyped folder stops the run before anything is rendered.
        if (! folder.isDirectory())
            throw RunError { "the " + what + " folder " + quoted (folder) + " does not exist" };
        return folder;
    };
    const auto folder = folderOf (options.outputFolder, "output");
    std::optional<juce::File> sideFolders[numSideFiles];
    for (size_t k = 0; k < numSideFiles; ++k)
        if (const auto& name = options.*sideFileKinds[k].name; ! name.empty())
            sideFolders[k] = folderOf (name, sideFileKinds[k].option);

    std::vector<Job> jobs;
    std::map<juce::String, juce::File> written; // every file to be written, by the INPUT it belongs to
    const auto claim = [&] (const juce::File& input, const juce::File& target) {
        // emplace leaves an existing entry in place and returns it, which gives the message the
        // earlier INPUT. a/x.wav and b/x.wav clash on x.wav; x.wav and x.aiff have different
        // outputs but clash on x.csv when reports are wanted.
        const auto [earlier, added] = written.emplace (target.getFullPathName(), input);
        if (! added)
            throw RunError { "INPUT " + quoted (earlier->second) + " and INPUT " + quoted (input)
                             + " would both be written to " + quoted (target) };
    };
    for (const auto& path : options.inputs)
    {
        const auto input = fileFromArgument (path);
        Job job { input, folder.getChildFile (input.getFileName()), {}, {} };
        job.outputName = job.output.getFullPathName().toStdString();
        claim (input, job.output);
        for (size_t k = 0; k < numSideFiles; ++k)
            if (sideFolders[k])
            {
                job.sideFiles[k] = sideFolders[k]->getChildFile (input.getFileNameWithoutExtension() + sideFileKinds[k].extension);
                claim (input, *job.sideFiles[k]);
            }
        jobs.push_back (job);
    }
    return jobs;
}

struct Rendered
{
    // Holds the figures of one file, and in run() also the sums over all finished files.
    double audioSeconds = 0.0;
    size_t clicks = 0;
};

// Renders one file and writes its side files; throws RunError or RenderCancelled,
// leaving OUTPUT and the side files untouched.
Rendered renderJob (const Job& job, const Options& options, const ProgressCallback& progress)
{
    // This and the side file checks come before anything is opened, so a clash of names is found
    // while every file is still as it was.
    if (sameFile (job.input, job.output))
        throw RunError { "OUTPUT is the same file as INPUT; choose another name for OUTPUT" };

    for (size_t k = 0; k < numSideFiles; ++k)
    {
        const auto& side = job.sideFiles[k];
        if (side && (sameFile (*side, job.input) || sameFile (*side, job.output)))
            throw RunError { std::string (sideFileKinds[k].option) + " must name a file other than INPUT and OUTPUT" };
        // Comparing only with earlier kinds tests each pair once and never a file with itself.
        for (size_t other = 0; other < k; ++other)
            if (side && job.sideFiles[other] && sameFile (*side, *job.sideFiles[other]))
                throw RunError { std::string (sideFileKinds[other].option) + " and " + sideFileKinds[k].option + " name the same file" };
    }

    AudioFormats formats;
    const auto reader = formats.openInput (job.input);
    AudioOutput output (formats, job.output, *reader, options.processing.blockSize);
    std::optional<PendingFile> sideFiles[numSideFiles];
    for (size_t k = 0; k < numSideFiles; ++k)
        if (job.sideFiles[k])
            sideFiles[k].emplace (*job.sideFiles[k]);
    // Names the array's elements in the order of sideFileKinds; the number of names must equal
    // numSideFiles or this does not compile.
    auto& [report, labels, picture] = sideFiles;

    const auto result = render (*reader, output, options.processing, progress);

    // Has to come before the picture, which opens job.output again to read the finished audio
    // back. Each side file is likewise committed only after its contents have been written.
    output.commit();
    if (report)
    {
        writeClickReport (report->getStream(), result.clicks, reader->sampleRate);
        report->commit();
    }
    if (labels)
    {
        writeLabels (labels->getStream(), result.clicks, reader->sampleRate);
        labels->commit();
    }
    if (picture)
    {
        const auto written = formats.openInput (job.output);
        // `reader` has already been read by render() and is read a second time here, so it must
        // stay open until the picture is done.
        writeRepairPicture (picture->getStream(), *reader, *written, result.clicks,
                            { job.input.getFileName(), settingsText (options.processing) });
        picture->commit();
    }

    // For example, 480000 samples at 48000 Hz give 10 seconds.
    return { (double) reader->lengthInSamples / reader->sampleRate, result.clicks.size() };
}

int threadsFor (const Options& options, size_t files)
{
    // hardware_concurrency may return 0 when the number is unknown, so at least one thread is
    // assumed. The result counts the calling thread and never exceeds the number of files: 8 cores
    // and 3 files give 3.
    const int wanted = options.jobs > 0 ? options.jobs : (int) std::max (1u, std::thread::hardware_concurrency());
    return (int) std::min<size_t> ((size_t) wanted, files);
}

// Renders every job, several at once, each file on its own: a failure is reported and the
// others go on. Returns the exit status.
int run (const Options& options)
{
    // Throws before any thread is started, so a bad plan is reported once by main() and no file is
    // rendered.
    const auto jobs = planJobs (options);
    const bool batch = ! options.outputFolder.empty();
    const auto errorLine = [&] (const Job& job, const std::string& message) {
        return "oa-declick: " + (batch ? job.input.getFullPathName().toStdString() + ": " : std::string()) + message;
    };

    RunProgress progress (! options.quiet, jobs.size());
    // Shared by all threads. Each `next++` hands out a different index, so no job is rendered
    // twice and a thread that finishes early simply takes the next one.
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
                // The loop goes on instead of breaking off, so that every job not started is
                // counted in the closing message.
                ++unfinished;
                continue;
            }

            // An exception leaving work() on a helper thread would end the whole program, so a
            // file's failure is caught here and the thread goes on to the next job.
            try
            {
                const auto fileStart = std::chrono::steady_clock::now();
                // One counter per file, passed by reference so that its value carries over from
                // one progress call to the next.
                juce::int64 reported = 0;
                const auto rendered = renderJob (job, options, [&] (juce::int64 done, juce::int64 total) {
                    progress.update (reported, done, total);
                    return interrupted == 0;
                });
                // Taken after renderJob returns, so it includes writing the side files.
                const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - fileStart;

                if (! options.quiet)
                    progress.print (std::cout, summaryLine (juce::String (job.outputName), rendered.audioSeconds,
                                                            rendered.clicks, elapsed.count()));
                // Held only while adding up. Files that failed or were cancelled never get this
                // far, so the totals cover finished files only.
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
                // No message here: the interruption is reported once, after all threads have
                // stopped.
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
    // Starts at 1 because the calling thread does its share through work() below. A single file
    // therefore starts no helper.
    for (int t = 1; t < threadsFor (options, jobs.size()); ++t)
        helpers.emplace_back (work);
    work();
    // The helpers use this function's local variables by reference, so they must end before it
    // returns. Joining also makes the counts and totals final before they are read.
    for (auto& helper : helpers)
        helper.join();
    progress.clear();

    // An interruption outranks failures: the status is 130 even if some files failed, and no
    // totals are printed. A signal that comes too late to stop any file leaves this at 0, and the
    // run ends as usual.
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
        // Time on the clock for the whole batch. With several threads it can be less than the sum
        // of the files' own times.
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        // No job is unfinished at this point, so whatever did not fail was written: 5 jobs with 2
        // failures give "3 files".
        const auto done = jobs.size() - (size_t) failed.load();
        std::string where;
        for (size_t k = 0; k < numSideFiles; ++k)
            if (const auto& name = options.*sideFileKinds[k].name; ! name.empty())
                where += std::string ("; ") + sideFileKinds[k].plural + " in " + quoted (fileFromArgument (name));
        std::cout << summaryLine (juce::String (done) + (done == 1 ? " file" : " files"), totals.audioSeconds,
                                  totals.clicks, elapsed.count())
                  << where << std::endl;
    }

    if (failed > 0)
    {
        // A single file's failure has already been printed in full, so only a batch gets a count.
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
        // A wrong command line ends with status 2, which lets a script tell it from a run that
        // failed.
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

    // Installed only now, so parsing, help and version keep the default behaviour on Ctrl-C. From
    // here on a signal only sets the flag, and the run winds down by itself.
    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);

    // The parameter state starts a JUCE timer, which expects a message manager to exist
    // (it never runs here: nothing needs its callbacks). Creating one costs about 0.1 ms
    // and opens no window or display connection.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    try
    {
        // Errors of single files are handled inside run(); a RunError that arrives here comes from
        // planning the jobs.
        return run (command.options);
    }
    catch (const RunError& error)
    {
        std::cerr << "oa-declick: " << error.message << std::endl;
        return exitFailure;
    }
}
