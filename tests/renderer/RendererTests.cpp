// The offline renderer, run as a user runs it: the built oa-declick binary on audio
// files generated here.
#include "demo-signal/VoiceSignal.h"
#include "family/LookAndFeel.h"
#include "oa-declick/Options.h"
#include "shared/AudioWriter.h"
#include "support/TempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <vector>

// Makes recordings with clicks at known positions, runs the built command-line program on them in
// a child process, and compares the audio, text and pictures that come back with what went in.
// Each fixture test works in a temporary folder of its own: writeAudio and wavHeader put inputs
// there, runRenderer runs the program to its end, and readAudio, readReport and readLabels turn
// the results into values to compare. Tests that must signal the program or measure its memory
// start it through RendererProcess, which hands on this environment array. Exact sample
// comparisons rest on the same seed giving the same voice and on both sides being read from files
// in the same way.
extern char** environ;

namespace
{
// The sample rate of the tests that do not vary it. Some expected values are written out for this
// rate, such as the 24000 samples of a half-second file, so they must change with it.
constexpr double rate = 48000.0;

// One decoded file with the format its header declares. The defaults are what readAudio returns
// for a file it cannot open: no samples and a rate of 0, so the caller's check of the length fails
// before a sample is indexed.
struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bits = 0;
    bool floatingPoint = false;
};

// One format manager serves the whole binary. It is filled on the first call, and the count check
// keeps later calls from registering the formats again. The manager takes ownership of the format
// objects passed to it.
juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager manager;
    if (manager.getNumKnownFormats() == 0)
    {
        manager.registerFormat (new juce::WavAudioFormat(), true);
        manager.registerFormat (new juce::AiffAudioFormat(), false);
        manager.registerFormat (new juce::FlacAudioFormat(), false);
    }
    return manager;
}

// The file's extension picks the format, so a test chooses WAV, AIFF or FLAC by name alone. The
// assertions return from this helper, not from the test that called it: after a failure here the
// test goes on and meets a missing or incomplete file. The writer is a local, so the file is
// finished and closed by the time the helper returns and the renderer can open it.
void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bits, bool floatingPoint)
{
    auto* format = formats().findFormatForFileExtension (file.getFileExtension());
    ASSERT_NE (format, nullptr);
    ASSERT_TRUE (file.deleteFile()); // a FileOutputStream would append to an existing file
    auto writer = oatools::createAudioWriter (*format, std::make_unique<juce::FileOutputStream> (file), sampleRate,
                                              samples.getNumChannels(), bits, floatingPoint);
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
}

// Integer samples are converted to float while reading. INPUT and OUTPUT pass through the same
// conversion, so equal stored samples compare equal with ==, which the bit-exact checks rely on.
// The whole file is loaded into memory, so very long outputs are checked through a reader's length
// instead.
Audio readAudio (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats().createReaderFor (file));
    Audio audio;
    if (reader == nullptr)
        return audio;
    audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    audio.sampleRate = reader->sampleRate;
    audio.bits = (int) reader->bitsPerSample;
    audio.floatingPoint = reader->usesFloatingPointData;
    return audio;
}

// What a finished run left behind. Both output streams share one list, so a test that counts lines
// also catches an unexpected warning or error.
struct Result
{
    int exitCode;
    juce::StringArray lines; // standard output and standard error
};

// Runs the program to its end and collects what it printed. Indexing a StringArray past its end
// gives an empty string, so a check on lines[0] after a silent run fails as an ordinary
// expectation instead of crashing.
Result runRenderer (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    juce::StringArray command { OA_DECLICK_PATH };
    command.addArray (arguments);
    EXPECT_TRUE (process.start (command));
    // The output is read to its end before the wait. In the other order, a child that had filled
    // the pipe would block on writing while this process waited for it to exit.
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { (int) process.getExitCode(), juce::StringArray::fromLines (output.trimEnd()) };
}

// The part above the speech band (6 kHz by default), or above the lowest repair band
// (2800 Hz): what a click adds and the repair takes away.
std::vector<float> highBand (const juce::AudioBuffer<float>& samples, int channel, double sampleRate,
                             double cutoffHz = 6000.0)
{
    // The filter runs forward once from a silent state over a copy of the channel, so the caller's
    // buffer stays as it was. It delays and shifts the phase of what it passes, but equally for
    // each signal given the same cutoff, so filtered signals can still be subtracted sample by
    // sample.
    juce::IIRFilter filter;
    filter.setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, cutoffHz));
    std::vector<float> out (samples.getReadPointer (channel), samples.getReadPointer (channel) + samples.getNumSamples());
    filter.processSamples (out.data(), (int) out.size());
    return out;
}

// The range is half open, [from, to), and is cut to the samples that exist, so a window around a
// click near either end of the file needs no care from the caller. An empty range gives 0.
float peakOver (const std::vector<float>& x, juce::int64 from, juce::int64 to)
{
    float peak = 0.0f;
    for (auto i = std::max<juce::int64> (0, from); i < std::min<juce::int64> (to, (juce::int64) x.size()); ++i)
        peak = std::max (peak, std::abs (x[(size_t) i]));
    return peak;
}

// The energy of x - y between two positions.
double energyOfDifference (const std::vector<float>& x, const std::vector<float>& y, juce::int64 from, juce::int64 to)
{
    // The sum is not divided by the length, so two results compare only when they cover the same
    // window. The range is cut to the length of x alone: y must be at least as long, which the
    // callers ensure by asserting equal lengths first.
    double sum = 0.0;
    for (auto i = std::max<juce::int64> (0, from); i < std::min<juce::int64> (to, (juce::int64) x.size()); ++i)
    {
        const double d = (double) x[(size_t) i] - (double) y[(size_t) i];
        sum += d * d;
    }
    return sum;
}

// The test framework builds a new fixture for each test, so every test starts with an empty folder
// and can use plain names such as in.wav without meeting another test's files.
class Renderer : public ::testing::Test
{
protected:
    // Builds a path and creates nothing; the same call names inputs, expected outputs and places
    // that must stay missing.
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    // The names directly in the folder, sorted so that two listings compare with ==. Directories
    // are listed by name but not entered.
    juce::StringArray folderContents() const
    {
        juce::StringArray names;
        for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (entry.getFileName()); // hidden temporary files included
        names.sort (false);
        return names;
    }

    // Declared before `folder`, which is initialised from its path; members are initialised in the
    // order of declaration.
    const oatest::TempFolder temporary { "oa-renderer-test" };
    const juce::File folder = temporary.path();
};

// A recording and the sample positions at which its clicks were added, the known truth that
// detections and repairs are measured against.
struct Clicked
{
    juce::AudioBuffer<float> samples;
    std::vector<juce::int64> clicks;
};

// Shared by demoRecording and the tests that rebuild the same voice without clicks. With different
// seeds the "clean" signal would be another voice, and the energies measured against it would mean
// nothing.
constexpr juce::int64 voiceSeed = 11;

// The demo recording (tools/demo-signal) with its clicks at known positions.
Clicked demoRecording (int numChannels, double seconds, double sampleRate = rate)
{
    // The voice comes first and the clicks are then added to it in place, so `clicks` is empty
    // until the second step fills it. Calling makeVoice with the same rate, length, channels and
    // seed gives the same samples without the clicks.
    Clicked signal { oademo::makeVoice (sampleRate, seconds, numChannels, voiceSeed), {} };
    signal.clicks = oademo::addDemoClicks (signal.samples, sampleRate, 5);
    return signal;
}

// Whether sample i is so close to a click that a repair may have changed it. At 48 kHz the margin
// is 960 samples, so a click at 10000 covers 9041 to 10959. Samples outside must come back bit for
// bit, so a wider margin weakens those tests and a narrower one may fail on a proper repair.
bool nearAClick (juce::int64 i, const std::vector<juce::int64>& clicks, double sampleRate)
{
    const auto margin = (juce::int64) (0.02 * sampleRate); // 20 ms either side covers any repair region
    for (const auto c : clicks)
        if (i > c - margin && i < c + margin)
            return true;
    return false;
}
} // namespace

// At every rate from 44.1 to 384 kHz, mono and stereo.
TEST_F (Renderer, FindsClicksAtTheirTimesAndRepairsThemInPlace)
{
    struct Case
    {
        double sampleRate;
        int numChannels;
    };
    const Case cases[] = { { 44100, 2 }, { 48000, 1 }, { 48000, 2 }, { 88200, 1 }, { 96000, 2 }, { 176400, 1 }, { 192000, 2 }, { 384000, 1 } };
    for (const auto [sampleRate, numChannels] : cases)
    {
        SCOPED_TRACE (juce::String (sampleRate) + " Hz, " + juce::String (numChannels) + " channels");
        const auto in = demoRecording (numChannels, 5.0, sampleRate);
        // One millisecond in whole samples, rounded: 48 at 48 kHz, but 44 at 44.1 kHz, where a
        // millisecond is 44.1 samples. The windows below and the comparison of report positions
        // are counted in this unit.
        const auto hop = (juce::int64) std::lround (0.001 * sampleRate); // the engine's frame
        // Stored as 32-bit float so that the file holds the generated samples unrounded. The
        // comparison below is with the buffer in memory, not with the file read back.
        writeAudio (file ("in.wav"), in.samples, sampleRate, 32, true);

        const auto run = runRenderer ({ file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(),
                                        "--report", file ("clicks.csv").getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.lines.joinIntoString ("\n");

        const auto out = readAudio (file ("out.wav"));
        // The size checks are assertions because the loops below index both buffers with the
        // input's dimensions.
        ASSERT_EQ (out.samples.getNumSamples(), in.samples.getNumSamples());
        ASSERT_EQ (out.samples.getNumChannels(), numChannels);
        EXPECT_TRUE (out.floatingPoint);

        // Away from the clicks nothing changes, sample for sample: the output is in time.
        for (int c = 0; c < numChannels; ++c)
            for (juce::int64 i = 0; i < in.samples.getNumSamples(); ++i)
            {
                if (nearAClick (i, in.clicks, sampleRate))
                    continue;
                ASSERT_EQ (out.samples.getSample (c, (int) i), in.samples.getSample (c, (int) i)) << "sample " << i;
            }

        // Each click loses at least half of its peak above 6 kHz over its first 2 ms (a
        // missed or misplaced repair leaves it as it was), and above 2800 Hz, where the
        // repair works, most of what it added to the recording without clicks is gone.
        const auto clean = oademo::makeVoice (sampleRate, 5.0, numChannels, voiceSeed);
        // The two measures catch different failures. The peak check needs no reference and shows
        // that something was taken away at the click. The energy check compares with the voice, so
        // a repair that removes the click but puts something wrong in its place still counts as an
        // error.
        for (int c = 0; c < numChannels; ++c)
        {
            const auto before = highBand (in.samples, c, sampleRate), after = highBand (out.samples, c, sampleRate);
            const auto added = highBand (in.samples, c, sampleRate, 2800.0),
                       left = highBand (out.samples, c, sampleRate, 2800.0),
                       voice = highBand (clean, c, sampleRate, 2800.0);
            for (const auto click : in.clicks)
            {
                // At 48 kHz this looks at the 96 samples from the click onwards; a peak of 0.2
                // before the repair must come down below 0.1.
                EXPECT_LT (peakOver (after, click, click + 2 * hop), 0.5f * peakOver (before, click, click + 2 * hop)) << "click at " << click;
                // The window runs from one millisecond before the click to four after it, 240
                // samples at 48 kHz. In front it takes in a repair that starts early, behind it
                // the click's ringing.
                const double addedEnergy = energyOfDifference (added, voice, click - hop, click + 4 * hop);
                const double leftEnergy = energyOfDifference (left, voice, click - hop, click + 4 * hop);
                EXPECT_LT (leftEnergy, 0.4 * addedEnergy) << "click at " << click << ": energy above 2800 Hz " << addedEnergy << " -> " << leftEnergy;
            }
        }

        // The report: a header, then one line per click, in the click's frame or the one
        // next to it (the band filters spread a click over 64 samples either side per 48 kHz).
        juce::StringArray report;
        report.addLines (file ("clicks.csv").loadFileAsString().trimEnd());
        // One line more than there are clicks, for the header. An assertion, so that a missed or
        // extra click ends the test here instead of pairing the remaining lines with the wrong
        // clicks below.
        ASSERT_EQ (report.size(), (int) in.clicks.size() + 1) << report.joinIntoString ("\n");
        EXPECT_EQ (report[0], "seconds,sample,first,last,repair");
        for (size_t k = 0; k < in.clicks.size(); ++k)
        {
            const auto fields = juce::StringArray::fromTokens (report[(int) k + 1], ",", "");
            const auto sample = fields[1].getLargeIntValue();
            // Both positions are divided down to frame numbers before they are compared. With 48
            // samples to a frame, a click at 1000 is in frame 20; a report of 1010 is in frame 21
            // and passes, while 1060 is in frame 22 and fails.
            EXPECT_LE (std::abs (sample / hop - in.clicks[k] / hop), 1) << report[(int) k + 1]; // frames apart
            // The seconds column must be the sample column divided by the rate; the tolerance
            // leaves room for the rounding of the printed number.
            EXPECT_NEAR (fields[0].getDoubleValue(), (double) sample / sampleRate, 1.0e-6);
        }

        EXPECT_TRUE (run.lines[0].contains (juce::String (in.clicks.size()) + " clicks repaired")) << run.lines[0];
    }
}

TEST_F (Renderer, ListenWritesExactlyWhatTheRepairRemoves)
{
    const auto in = demoRecording (2, 3.0);
    writeAudio (file ("in.wav"), in.samples, rate, 32, true);

    // Two separate runs over one input, one writing the repaired recording and one the removed
    // part. They can be added up only because the same input and settings lead to the same
    // repairs.
    ASSERT_EQ (runRenderer ({ file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--quiet" }).exitCode, 0);
    ASSERT_EQ (runRenderer ({ "--listen", file ("in.wav").getFullPathName(), file ("removed.wav").getFullPathName(), "--quiet" }).exitCode, 0);

    const auto out = readAudio (file ("out.wav")), removed = readAudio (file ("removed.wav"));
    ASSERT_EQ (removed.samples.getNumSamples(), in.samples.getNumSamples());

    float removedPeak = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < in.samples.getNumSamples(); ++i)
        {
            ASSERT_NEAR (out.samples.getSample (c, i) + removed.samples.getSample (c, i), in.samples.getSample (c, i), 1.0e-6f);
            removedPeak = std::max (removedPeak, std::abs (removed.samples.getSample (c, i)));
        }
    // Without this check, a renderer that changed nothing and wrote silence as the removed part
    // would pass the sum above.
    EXPECT_GT (removedPeak, 0.01f);
}

TEST_F (Renderer, ThoroughModeRepairsInPlaceListensReportsAndStreams)
{
    const auto in = demoRecording (2, 4.0);
    writeAudio (file ("in.wav"), in.samples, rate, 32, true);
    // The options are taken by value, so the common ones can be appended for each run. The exit
    // code is checked with EXPECT because a failing ASSERT returns without a value, which a lambda
    // that returns samples cannot do.
    const auto render = [&] (const juce::String& name, juce::StringArray options) {
        options.addArray ({ "--thorough", "--quiet", file ("in.wav").getFullPathName(), file (name).getFullPathName() });
        EXPECT_EQ (runRenderer (options).exitCode, 0) << name;
        return readAudio (file (name)).samples;
    };

    const auto out = render ("out.wav", { "--report", file ("clicks.csv").getFullPathName() });
    const auto removed = render ("removed.wav", { "--listen" });
    // A second render with blocks of 100 samples instead of the default 512. It must match the
    // first bit for bit, so nothing in the mode may depend on where one block ends and the next
    // begins.
    const auto smallBlocks = render ("small.wav", { "--block", "100" });
    ASSERT_EQ (out.getNumSamples(), in.samples.getNumSamples());
    ASSERT_EQ (out.getNumChannels(), 2);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < in.samples.getNumSamples(); ++i)
        {
            // The removed signal is compared with the float difference x - y exactly, not within a
            // tolerance: --listen must write the very subtraction. Where a sample was left alone,
            // this also demands an exact zero.
            const float x = in.samples.getSample (c, i), y = out.getSample (c, i);
            if (! nearAClick (i, in.clicks, rate))
            {
                ASSERT_EQ (y, x) << "sample " << i;
            }
            ASSERT_EQ (removed.getSample (c, i), x - y) << "sample " << i;
            ASSERT_EQ (smallBlocks.getSample (c, i), y) << "sample " << i;
        }

    // The report lists only clicks, each within a millisecond of its start. The mode
    // finds a click by its sharp onset, so a ringing click that starts softly at a zero
    // crossing may go unfound: most of them are found.
    juce::StringArray report;
    report.addLines (file ("clicks.csv").loadFileAsString().trimEnd());
    EXPECT_EQ (report[0], "seconds,sample,first,last,repair");
    // 48 samples at this rate, allowed on either side of a click's start.
    const auto millisecond = (juce::int64) (0.001 * rate);
    size_t found = 0;
    for (int k = 1; k < report.size(); ++k)
    {
        const auto sample = juce::StringArray::fromTokens (report[k], ",", "")[1].getLargeIntValue();
        const bool atAClick = std::any_of (in.clicks.begin(), in.clicks.end(), [&] (juce::int64 c) { return std::abs (sample - c) <= millisecond; });
        EXPECT_TRUE (atAClick) << report[k];
        found += atAClick ? 1 : 0;
    }
    // At least four in five, in whole numbers: with 10 clicks, 8 found gives 40 against 40 and
    // passes, 7 gives 35 and fails.
    EXPECT_GE (5 * found, 4 * in.clicks.size()) << report.joinIntoString ("\n");
}

// Above 48 kHz the band-limited fallback of --thorough plays its repair later (the engine's
// latency grows with the rate); a repair copied back at the 48 kHz latency lands on the
// wrong samples. At each rate the clicks' regions must come out closer to the recording
// without clicks than they went in.
TEST_F (Renderer, ThoroughModeRepairsInTimeAtEveryRate)
{
    // 48 kHz is the reference case; at 96 kHz the latency differs, so a repair placed with a fixed
    // latency shows up there.
    for (const double sampleRate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (juce::String (sampleRate) + " Hz");
        const auto in = demoRecording (2, 4.0, sampleRate);
        const auto clean = oademo::makeVoice (sampleRate, 4.0, 2, voiceSeed);
        writeAudio (file ("in.wav"), in.samples, sampleRate, 32, true);
        const auto run = runRenderer ({ "--thorough", "--quiet", file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.lines.joinIntoString ("\n");
        const auto out = readAudio (file ("out.wav")).samples;
        ASSERT_EQ (out.getNumSamples(), in.samples.getNumSamples());

        const auto millisecond = (juce::int64) (0.001 * sampleRate);
        for (int c = 0; c < 2; ++c)
        {
            const auto channelOf = [c] (const juce::AudioBuffer<float>& b) { return std::vector<float> (b.getReadPointer (c), b.getReadPointer (c) + b.getNumSamples()); };
            const auto x = channelOf (in.samples), y = channelOf (out), voice = channelOf (clean);
            // The energies are summed over the channel's clicks rather than checked click by
            // click, because this mode may leave a softly starting click unfound. One missed click
            // can then be outweighed by the others, while repairs that land on the wrong samples
            // raise the sum as a whole.
            double before = 0.0, after = 0.0;
            for (const auto click : in.clicks)
            {
                // The windows cover 5 ms around each click, 240 samples at 48 kHz and 480 at 96
                // kHz, in the full band. A misplaced repair leaves the click where it was and adds
                // damage beside it, and both count as distance from the clean voice.
                before += energyOfDifference (x, voice, click - millisecond, click + 4 * millisecond);
                after += energyOfDifference (y, voice, click - millisecond, click + 4 * millisecond);
            }
            EXPECT_LT (after, 0.5 * before) << "channel " << c;
        }
    }
}

TEST_F (Renderer, CleanRecordingComesOutSampleIdenticalInEveryFormat)
{
    struct Case
    {
        const char* extension;
        int channels;
        double sampleRate;
        int bits;
        bool floatingPoint;
    };
    // Each container appears with more than one channel count and more than one sample depth, and
    // the float case is a WAV file. Both spellings of the AIFF extension are covered because the
    // extension chooses the format.
    const Case cases[] = {
        { ".wav", 1, 48000.0, 16, false },
        { ".wav", 2, 44100.0, 24, false },
        { ".wav", 2, 96000.0, 32, true },
        { ".aiff", 2, 48000.0, 24, false },
        { ".aif", 1, 44100.0, 16, false },
        { ".flac", 1, 48000.0, 24, false },
        { ".flac", 2, 44100.0, 16, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.extension) + " " + juce::String (c.channels) + " ch " + juce::String (c.sampleRate)
                      + " Hz " + juce::String (c.bits) + " bit");
        const auto inFile = file (juce::String ("in") + c.extension), outFile = file (juce::String ("out") + c.extension);
        writeAudio (inFile, oademo::makeVoice (c.sampleRate, 3.0, c.channels, 3), c.sampleRate, c.bits, c.floatingPoint);

        const auto run = runRenderer ({ inFile.getFullPathName(), outFile.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.lines.joinIntoString ("\n");
        // The space before the 0 matters: without it, "10 clicks repaired" would match as well.
        EXPECT_TRUE (run.lines[0].contains (" 0 clicks repaired")) << run.lines[0];

        // The input is read back from its file rather than compared from memory: writing it with
        // 16 or 24 bits rounded the generated samples, and the renderer can only be held to what
        // the file contains.
        const auto in = readAudio (inFile), out = readAudio (outFile);
        EXPECT_EQ (out.sampleRate, in.sampleRate);
        EXPECT_EQ (out.bits, in.bits);
        EXPECT_EQ (out.floatingPoint, in.floatingPoint);
        ASSERT_EQ (out.samples.getNumChannels(), in.samples.getNumChannels());
        ASSERT_EQ (out.samples.getNumSamples(), in.samples.getNumSamples());
        for (int ch = 0; ch < in.samples.getNumChannels(); ++ch)
            for (int i = 0; i < in.samples.getNumSamples(); ++i)
                ASSERT_EQ (out.samples.getSample (ch, i), in.samples.getSample (ch, i)) << "channel " << ch << " sample " << i;
    }
}

TEST_F (Renderer, GainsHoldFromTheFirstSampleAndBlockSizeChangesNothing)
{
    const auto in = demoRecording (1, 2.0);
    writeAudio (file ("in.wav"), in.samples, rate, 32, true);
    // Each render goes to a file of its own name, so a later run cannot overwrite one that is
    // still to be compared. The options arrive by value and are completed here.
    const auto render = [&] (const juce::String& name, juce::StringArray options) {
        options.addArray ({ "--quiet", file ("in.wav").getFullPathName(), file (name).getFullPathName() });
        EXPECT_EQ (runRenderer (options).exitCode, 0) << name;
        return readAudio (file (name)).samples;
    };

    // Rendered with the default block size, 512, which is where its name comes from. The other
    // block sizes and both gain tests are measured against it.
    const auto reference = render ("512.wav", {});
    // The smallest and the largest block the option accepts, and one that does not divide evenly
    // into the default.
    for (const auto* block : { "1", "100", "8192" })
    {
        const auto other = render (juce::String (block) + ".wav", { "--block", block });
        for (int i = 0; i < reference.getNumSamples(); ++i)
            ASSERT_EQ (other.getSample (0, i), reference.getSample (0, i)) << "block " << block << ", sample " << i;
    }

    // -6 dB out scales every sample, the first included; +6 dB in and -6 dB out cancel.
    const auto quieter = render ("quieter.wav", { "--out-gain", "-6" });
    // Written with "=" while the line above gives the value as a word of its own, so both
    // spellings are exercised.
    const auto cancelled = render ("cancelled.wav", { "--in-gain=6", "--out-gain=-6" });
    // About 0.501. It applies from sample 0, so a gain that faded in from unity at the start of
    // the file would fail on the first samples.
    const float gain = juce::Decibels::decibelsToGain (-6.0f);
    for (int i = 0; i < reference.getNumSamples(); ++i)
    {
        ASSERT_NEAR (quieter.getSample (0, i), gain * reference.getSample (0, i), 1.0e-6f) << "sample " << i;
        // Twice the tolerance used for the single gain, since two multiplications each round. The
        // recording has clicks in it, so this also shows that a cancelled gain pair leaves the
        // repairs as they were.
        ASSERT_NEAR (cancelled.getSample (0, i), reference.getSample (0, i), 2.0e-6f) << "sample " << i;
    }
}

TEST_F (Renderer, RefusesBadRequestsWithOneLineAndWritesNothing)
{
    // These files set the stage for the refusals: one good input, one with too many channels, one
    // that is text in spite of its name, a folder with an audio name and a link to the good input.
    // They exist before the listing is taken, so whatever else appears later was made by the
    // renderer.
    writeAudio (file ("in.wav"), oademo::makeVoice (rate, 0.5, 1, 1), rate, 32, true);
    writeAudio (file ("three.wav"), juce::AudioBuffer<float> (3, 4800), rate, 24, false);
    ASSERT_TRUE (file ("notes.wav").replaceWithText ("these are not samples"));
    ASSERT_TRUE (file ("folder.wav").createDirectory());
    ASSERT_TRUE (file ("in.wav").createSymbolicLink (file ("link.wav"), false));

    const auto in = file ("in.wav").getFullPathName();
    const auto out = file ("out.wav").getFullPathName();

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        const char* message;
    };
    // Exit code 2 goes with a command line that cannot be understood, such as an unknown option, a
    // value out of range or the wrong number of files. Exit code 1 goes with a well-formed request
    // that the files or paths rule out. INPUT is also named through "/./" and through a link, so
    // comparing the path texts would not be enough to notice that OUTPUT is the same file.
    const Case cases[] = {
        { { file ("missing.wav").getFullPathName(), out }, 1, "does not exist" },
        { { file ("folder.wav").getFullPathName(), out }, 1, "is a folder" },
        { { file ("notes.wav").getFullPathName(), out }, 1, "is not a WAV, AIFF or FLAC file" },
        { { file ("three.wav").getFullPathName(), out }, 1, "has 3 channels" },
        { { in, in }, 1, "same file as INPUT" },
        { { in, folder.getFullPathName() + "/./in.wav" }, 1, "same file as INPUT" },
        { { in, file ("link.wav").getFullPathName() }, 1, "same file as INPUT" },
        { { in, file ("no-such-folder/out.wav").getFullPathName() }, 1, "does not exist" },
        { { in, file ("out.mp3").getFullPathName() }, 1, "must end in .wav, .aif, .aiff or .flac" },
        { { in, file ("out.flac").getFullPathName() }, 1, "cannot store INPUT's 32-bit float samples" },
        { { in, out, "--report", file ("no-such-folder/clicks.csv").getFullPathName() }, 1, "does not exist" },
        { { in, out, "--report", in }, 1, "other than INPUT and OUTPUT" },
        { { in, out, "--sensitivity", "101" }, 2, "--sensitivity needs a number from 0 to 100 %" },
        { { in, out, "--sensitivity", "fifty" }, 2, "--sensitivity needs a number" },
        { { in, out, "--in-gain", "-24.5" }, 2, "--in-gain needs a number from -24 to 24 dB" },
        { { in, out, "--out-gain=13" }, 2, "--out-gain needs a number from -12 to 12 dB" },
        { { in, out, "--block", "0" }, 2, "--block needs a number from 1 to 8192" },
        { { in, out, "--block", "64.5" }, 2, "--block needs a number" },
        { { in, out, "--sensitivity" }, 2, "--sensitivity needs a value" },
        { { in, out, "--listen=yes" }, 2, "--listen takes no value" },
        { { in, out, "--loud" }, 2, "unknown option --loud" },
        { { in }, 2, "expected INPUT and OUTPUT" },
        { { in, out, out }, 2, "too many files" },
        { { in, "-o", file ("no-such-folder").getFullPathName() }, 1, "does not exist" },
        { { in, out, "--labels", in }, 1, "--labels must name a file other than INPUT and OUTPUT" },
        { { in, out, "--picture", out }, 1, "--picture must name a file other than INPUT and OUTPUT" },
        { { in, out, "--picture", file ("no-such-folder/in.png").getFullPathName() }, 1, "does not exist" },
        { { in, out, "--labels" }, 2, "--labels needs a value" },
        { { in, out, "--report", file ("side").getFullPathName(), "--picture", file ("side").getFullPathName() }, 1, "--report and --picture name the same file" },
        { { in, "-o", folder.getFullPathName(), "--labels", file ("no-such-folder").getFullPathName() }, 1, "the --labels folder" },
        { { "-o", folder.getFullPathName() }, 2, "expected at least one INPUT" },
        { { in, file ("no-such-folder/in.wav").getFullPathName(), "--output-dir=" + folder.getFullPathName() }, 1, "would both be written" },
        { { in, out, "--jobs", "0" }, 2, "--jobs needs a number from 1 to 256" },
    };

    // Taken once before the loop, so a file left by any case is noticed there and also fails the
    // cases after it. Many of the commands name out.wav, which must not exist at any point.
    const auto before = folderContents();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto run = runRenderer (c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode);
        // An assertion, since the checks below look at the first line. One line means that the
        // usage text is not printed along with the error.
        ASSERT_EQ (run.lines.size(), 1) << run.lines.joinIntoString ("\n");
        EXPECT_TRUE (run.lines[0].startsWith ("oa-declick: ")) << run.lines[0];
        EXPECT_TRUE (run.lines[0].contains (c.message)) << run.lines[0];
        EXPECT_EQ (folderContents(), before) << "a file was left behind";
        // The renderer must report a missing folder, not create it; several other cases in the
        // table rely on this folder staying absent.
        EXPECT_FALSE (file ("no-such-folder").exists());
    }
}

TEST_F (Renderer, ExistingOutputIsReplacedOnlyBySuccess)
{
    writeAudio (file ("in.wav"), oademo::makeVoice (rate, 0.5, 2, 1), rate, 24, false);
    writeAudio (file ("three.wav"), juce::AudioBuffer<float> (3, 4800), rate, 24, false);
    // Text rather than audio, so that the slightest change to the old file is visible when it is
    // read back as a string.
    ASSERT_TRUE (file ("out.wav").replaceWithText ("an earlier take"));

    EXPECT_EQ (runRenderer ({ file ("three.wav").getFullPathName(), file ("out.wav").getFullPathName() }).exitCode, 1);
    EXPECT_EQ (file ("out.wav").loadFileAsString(), "an earlier take");

    EXPECT_EQ (runRenderer ({ "--quiet", file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName() }).exitCode, 0);
    // Half a second at 48 kHz. It proves that the text was replaced by a full render and not
    // merely appended to.
    EXPECT_EQ (readAudio (file ("out.wav")).samples.getNumSamples(), 24000);
    EXPECT_EQ (folderContents(), juce::StringArray ({ "in.wav", "out.wav", "three.wav" }));
}

TEST_F (Renderer, HelpVersionSummaryAndQuiet)
{
    const auto help = runRenderer ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.lines[0].startsWith ("Usage: oa-declick [options] INPUT OUTPUT"));
    EXPECT_TRUE (help.lines.joinIntoString ("\n").contains ("--sensitivity PCT"));

    juce::WavAudioFormat wav;
    // The lines are joined with spaces so that the sentence is found even where the help wraps it.
    // The expected word comes from the same function that the audio writer's library offers, so
    // the help must agree with what this build can write.
    EXPECT_TRUE (help.lines.joinIntoString (" ").contains (juce::String ("A 32-bit integer WAV INPUT gives a 32-bit ")
                                                           + (oatools::keepsIntegerSamples (wav, 32) ? "integer" : "float") + " OUTPUT"));

    const auto version = runRenderer ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_EQ (version.lines, juce::StringArray ("oa-declick 1.0.0"));

    const auto in = demoRecording (1, 2.0);
    writeAudio (file ("in.wav"), in.samples, rate, 24, false);

    // The recording has clicks, so there would be something to report; --quiet must hold back the
    // summary even then.
    const auto quiet = runRenderer ({ "--quiet", file ("in.wav").getFullPathName(), file ("quiet.wav").getFullPathName() });
    EXPECT_EQ (quiet.exitCode, 0);
    EXPECT_TRUE (quiet.lines.joinIntoString ("").isEmpty()) << quiet.lines.joinIntoString ("\n");

    // Standard error is no terminal here, so only the summary is printed.
    const auto summary = runRenderer ({ file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName() });
    ASSERT_EQ (summary.lines.size(), 1);
    // Two seconds of audio read as "0:02.0": minutes, then seconds with one decimal.
    EXPECT_TRUE (summary.lines[0].startsWith (file ("out.wav").getFullPathName() + ": 0:02.0 of audio, "))
        << summary.lines[0];
    EXPECT_TRUE (summary.lines[0].contains (juce::String (in.clicks.size()) + " clicks repaired in "));
    EXPECT_TRUE (summary.lines[0].contains (juce::CharPointer_UTF8 ("\xc3\x97 real time)")));
}

// The options that set the plug-in's parameters, as the help lists them with their ranges
// and defaults: the main setting first, then --thorough, the others, then --block.
TEST_F (Renderer, HelpListsTheParameterOptionsWithTheirRangesAndDefaults)
{
    const auto help = runRenderer ({ "--help" }).lines;
    const char* const expected[] = {
        "  --sensitivity PCT   click finder sensitivity, 0 to 100 % (default 50; 0 = off)",
        "  --thorough          run OA De-Click Thorough's processor: finds clicks from the",
        "  --listen            write only what is removed",
        "  --in-gain DB        input gain, -24 to +24 dB (default 0)",
        "  --out-gain DB       output gain, -12 to +12 dB (default 0)",
        "  --block N           samples per processing block, 1 to 8192 (default 512)",
    };
    // indexOf looks for whole lines and gives -1 for one it does not find. Starting from -1 makes
    // a missing first line fail too.
    int previous = -1;
    for (const auto* line : expected)
    {
        const int index = help.indexOf (line);
        EXPECT_GT (index, previous) << "missing or out of order: " << line;
        // The maximum keeps a missing line from lowering the bar: with positions 5, -1 and 9, the
        // 9 is still held against 5, so one missing line gives one failure and the order of the
        // rest is still checked.
        previous = std::max (previous, index);
    }
}

// A run's settings in a few words, as the picture names them, from the command line that
// set them: the sensitivity always, then what differs from the plug-in's defaults.
TEST (RendererSettings, NameTheSensitivityAndWhatDiffersFromTheDefaults)
{
    struct Case
    {
        std::vector<const char*> options;
        const char* text;
    };
    // The sensitivity is named even at its default or at 0. A gain set to 0 equals its default and
    // is left out, and options that do not affect the sound, such as --block, do not appear. The
    // words come in a fixed order, whatever order the command line used.
    const Case cases[] = {
        { {}, "sensitivity 50 %" },
        { { "--block", "64", "--quiet" }, "sensitivity 50 %" },
        { { "--sensitivity", "0", "--in-gain", "0", "--out-gain=0" }, "sensitivity 0 %" },
        { { "--thorough" }, "sensitivity 50 %, thorough" },
        { { "--listen", "--out-gain=-1.5", "--thorough", "--in-gain", "3", "--sensitivity", "72.5" },
          "sensitivity 72.5 %, thorough, in-gain +3 dB, out-gain -1.5 dB, listen" },
        { { "--in-gain", "-24", "--out-gain", "12" }, "sensitivity 50 %, in-gain -24 dB, out-gain +12 dB" },
    };
    for (const auto& c : cases)
    {
        // Calls the parser in this process, without running the program or touching files. The
        // first word stands where a program's own name would, and the two file names at the end
        // are needed because the parser asks for INPUT and OUTPUT.
        std::vector<const char*> argv { "oa-declick" };
        argv.insert (argv.end(), c.options.begin(), c.options.end());
        argv.insert (argv.end(), { "in.wav", "out.wav" });
        const auto command = oadeclick::parseCommandLine ((int) argv.size(), argv.data());
        EXPECT_EQ (oadeclick::settingsText (command.options.processing), c.text);
    }
}

//==============================================================================
namespace
{
// The header of a PCM WAV file of the given layout and length.
juce::MemoryBlock wavHeader (int channels, int sampleRate, int bits, juce::int64 numSamples)
{
    // The bytes that one sample takes across the channels: 2 for 16-bit mono, 6 for 24-bit stereo.
    const int frameBytes = channels * bits / 8;
    // Worked out in 64 bits and then cut to the 32 bits that the header has room for.
    const auto dataBytes = (juce::uint32) (numSamples * frameBytes);
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk
    // with its own header, and 8 for the data chunk's header make 36, then the samples. For 300
    // samples of 16-bit mono that is 636. The whole header is 44 bytes, which
    // writeLongFileWithClicks counts on.
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    // The length of the format chunk for plain PCM: the six fields that follow.
    out.writeInt (16);
    out.writeShort (1); // integer PCM
    out.writeShort ((short) channels);
    out.writeInt (sampleRate);
    // The product is formed in 64 bits because it can pass what an int holds: 1.28 GHz in 16-bit
    // mono is 2.56 billion bytes per second.
    out.writeInt ((int) (juce::uint32) ((juce::int64) sampleRate * frameBytes)); // wraps as a damaged header may
    out.writeShort ((short) frameBytes);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    return out.getMemoryBlock();
}

// A 32-bit integer WAV file, written by hand (JUCE 7 writes 32-bit WAV only as float).
void writeInt32Wav (const juce::File& file, const juce::AudioBuffer<float>& samples, int sampleRate)
{
    juce::MemoryOutputStream out;
    out << wavHeader (samples.getNumChannels(), sampleRate, 32, samples.getNumSamples());
    // WAV samples are interleaved, so the channels form the inner loop. The scaling is done in
    // double: a full-scale 1.0 becomes 2147483648, one more than an int holds, and the limit of
    // 2147483647 has no exact float.
    for (int i = 0; i < samples.getNumSamples(); ++i)
        for (int c = 0; c < samples.getNumChannels(); ++c)
            out.writeInt ((int) juce::jlimit (-2147483648.0, 2147483647.0, std::round (samples.getSample (c, i) * 2147483648.0)));
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
}

// A 16-bit mono WAV file of digital silence, as long as asked, that takes no room on disk:
// the header, then a hole up to the full length.
void writeLongSilence (const juce::File& file, int sampleRate, juce::int64 numSamples)
{
    const auto header = wavHeader (1, sampleRate, 16, numSamples);
    ASSERT_TRUE (file.replaceWithData (header.getData(), header.getSize()));
    // Growing the file after the header is written leaves bytes that read as zero, which in 16-bit
    // PCM is silence. The length is 2 bytes per sample plus the 44 of the header, to match what
    // the header promises. If the file cannot be resized this throws, and the test fails there.
    std::filesystem::resize_file (file.getFullPathName().toStdString(), header.getSize() + (size_t) numSamples * 2);
}

// The renderer as a process of its own, so a test can signal it and learn what it used.
class RendererProcess
{
public:
    // The starting values describe a process that was not started or could not be waited for, so
    // an expectation on the exit code fails instead of passing by chance.
    struct Finished
    {
        int exitCode = -1; // -1 when it did not exit by itself
        long peakResidentKb = 0;
        juce::String output; // standard output and standard error
    };

    explicit RendererProcess (const juce::StringArray& arguments)
    {
        // Filled completely before pointers into it are taken. Adding a word later could move the
        // strings and leave argv pointing at freed or stale characters.
        std::vector<std::string> words { OA_DECLICK_PATH };
        for (const auto& a : arguments)
            words.push_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back (w.data());
        // The argument array that posix_spawn takes has no length; a null pointer marks its end.
        argv.push_back (nullptr);

        // Standard output is opened onto the log file first, and standard error is then made a
        // copy of it, so both streams land in one file in order. A file, unlike a pipe, does not
        // fill up and block the child while the test is sleeping or waiting.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, log.getFile().getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
        // posix_spawn returns 0 on success and takes argv[0] as a path, with no search through
        // PATH. The pid has a meaning only when `started` is true.
        started = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
    }

    // True from a successful start until wait() has collected the child. It does not notice a
    // child that has already ended by itself.
    bool isRunning() const { return started; }
    // Call it only while isRunning() is true. With the initial pid of 0, kill would signal the
    // test's own process group.
    void interrupt() const { ::kill (pid, SIGINT); }

    // Blocks until the child ends, then collects it. wait4 reports the resources of this one
    // child, whereas the totals over all children would mix in earlier runs. A second call waits
    // for nothing and returns an exit code of -1 with the same log.
    Finished wait()
    {
        Finished f;
        int status = 0;
        rusage usage {};
        if (started && ::wait4 (pid, &status, 0, &usage) == pid)
        {
            // A child ended by a signal has no exit code of its own and gives -1. An interrupted
            // run that reports 130 has therefore handled the signal and exited by itself.
            f.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
            f.peakResidentKb = usage.ru_maxrss;
        }
        // The pid is given back to the system once the child is collected, so the flag must drop
        // here; otherwise the destructor could kill an unrelated process that received the same
        // number.
        started = false;
        f.output = log.getFile().loadFileAsString().trimEnd();
        return f;
    }

    // Covers a test that leaves early through a failed assertion. The child is killed so that it
    // does not go on rendering into a folder that is being removed, and then waited for so that no
    // zombie remains.
    ~RendererProcess()
    {
        if (started)
        {
            ::kill (pid, SIGKILL);
            wait();
        }
    }

private:
    juce::TemporaryFile log { ".txt" };
    pid_t pid = 0;
    bool started = false;
};
} // namespace

TEST_F (Renderer, UnusualFilesComeOutWholeAndUnchanged)
{
    struct Case
    {
        const char* name;
        int channels, sampleRate, length, bits;
    };
    // Up to the latency, the whole file is inside the processor's delay: it comes out only
    // through the silence fed after the end.
    const Case cases[] = {
        { "no samples", 1, 48000, 0, 16 },
        { "shorter than the latency", 2, 48000, 500, 24 },
        { "shorter than the latency at 96 kHz", 1, 96000, 1000, 16 },
        { "8-bit", 1, 44100, 44100, 8 },
        { "8-bit stereo", 2, 48000, 48000, 8 },
        { "32-bit integer", 2, 48000, 48000, 32 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto inFile = file ("in.wav"), outFile = file ("out.wav");
        // The voice is generated with at least one sample and then cut to the wanted length with
        // its content kept, so the case without samples does not ask for a voice of zero seconds.
        auto voice = oademo::makeVoice (c.sampleRate, std::max (c.length, 1) / (double) c.sampleRate, c.channels, 4);
        voice.setSize (c.channels, c.length, true);
        if (c.bits == 32)
            writeInt32Wav (inFile, voice, c.sampleRate);
        else
            writeAudio (inFile, voice, c.sampleRate, c.bits, false);

        const auto run = runRenderer ({ inFile.getFullPathName(), outFile.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.lines.joinIntoString ("\n");
        EXPECT_TRUE (run.lines[0].contains (" 0 clicks repaired")) << run.lines[0];

        const auto in = readAudio (inFile), out = readAudio (outFile);
        // Checks the input itself first: if the file had been written with another length, the
        // comparisons below would not test the case that its name promises.
        ASSERT_EQ (in.samples.getNumSamples(), c.length);
        EXPECT_EQ (out.sampleRate, in.sampleRate);
        EXPECT_EQ (out.bits, c.bits);
        // A 32-bit integer file comes out as integers where this JUCE can write them.
        juce::WavAudioFormat wav;
        // Float output is expected only for the 32-bit case, and there only if the library cannot
        // write 32-bit integers. The samples are then compared after conversion to float on both
        // sides, so they match either way.
        EXPECT_EQ (out.floatingPoint, c.bits == 32 && ! oatools::keepsIntegerSamples (wav, 32));
        ASSERT_EQ (out.samples.getNumChannels(), c.channels);
        ASSERT_EQ (out.samples.getNumSamples(), c.length);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.length; ++i)
                ASSERT_EQ (out.samples.getSample (ch, i), in.samples.getSample (ch, i)) << "channel " << ch << " sample " << i;
        // Both files are removed so that the next case cannot pass on the output of this one.
        ASSERT_TRUE (inFile.deleteFile() && outFile.deleteFile());
    }
}

// A recording of three hours is streamed through in blocks: the renderer needs no more
// memory for it than for one minute, and its output is as long as its input.
TEST_F (Renderer, StreamsHoursOfAudioInFlatMemory)
{
    // The lowest rate the renderer accepts, which keeps three hours down to 86.4 million samples.
    constexpr int sampleRate = 8000;
    // Renders silence of the given length and returns the child's peak memory. The same two file
    // names are used again for the second length, so only the duration differs between the runs.
    const auto peakKbFor = [&] (juce::int64 seconds) {
        writeLongSilence (file ("long.wav"), sampleRate, seconds * sampleRate);
        RendererProcess renderer ({ "--quiet", "--block", "8192", file ("long.wav").getFullPathName(), file ("out.wav").getFullPathName() });
        const auto finished = renderer.wait();
        EXPECT_EQ (finished.exitCode, 0) << finished.output;
        // Only the header is looked at. Loading three hours as float through readAudio would take
        // about 345 MB in the test itself.
        std::unique_ptr<juce::AudioFormatReader> out (formats().createReaderFor (file ("out.wav")));
        EXPECT_TRUE (out != nullptr && out->lengthInSamples == seconds * sampleRate) << seconds << " s";
        return finished.peakResidentKb;
    };

    const long minute = peakKbFor (60);
    const long hours = peakKbFor (3 * 3600);
    // The run over a minute measures what the program needs in any case. Three hours may add at
    // most 16 MB, while holding the 16-bit samples alone would take about 169 MB, so a renderer
    // that keeps the whole file in memory fails clearly.
    EXPECT_LT (hours, minute + 16 * 1024) << "peak memory: " << minute << " kB for a minute, " << hours << " kB for three hours";
}

// Ctrl-C during a render: exit code 130, a message, and no trace in the folder; an existing
// OUTPUT keeps its contents.
TEST_F (Renderer, InterruptedRunLeavesNothingAndKeepsAnExistingOutput)
{
    // Three hours of audio, so that the render is still going when the signal arrives; a short
    // file could be finished before the polling below sees it.
    writeLongSilence (file ("long.wav"), 8000, (juce::int64) 3 * 3600 * 8000);
    ASSERT_TRUE (file ("out.wav").replaceWithText ("an earlier take"));
    const auto before = folderContents();

    RendererProcess renderer ({ file ("long.wav").getFullPathName(), file ("out.wav").getFullPathName(),
                                "--report", file ("clicks.csv").getFullPathName() });
    // interrupt() needs a started child, so the test stops here if the spawn failed.
    ASSERT_TRUE (renderer.isRunning());

    // The hidden output files appear once the render is under way (the handler is set by then).
    for (int waited = 0; waited < 20000 && folderContents().size() < before.size() + 2; waited += 10)
        juce::Thread::sleep (10);
    // Two new entries, one for OUTPUT and one for the report, both still under temporary names.
    // The loop above looks every 10 ms for up to about 20 seconds; this assertion tells a render
    // that began from a wait that ran out.
    ASSERT_EQ (folderContents().size(), before.size() + 2) << folderContents().joinIntoString (", ");
    // Lets the render get some way into the file, so the signal meets it in the middle of its work
    // and not just after the files were opened.
    juce::Thread::sleep (200);
    renderer.interrupt();

    const auto finished = renderer.wait();
    // 130 is 128 plus SIGINT's number, 2, the value a shell reports for a command stopped by
    // Ctrl-C. A child that died from the signal itself would give -1 here.
    EXPECT_EQ (finished.exitCode, 130) << finished.output;
    EXPECT_TRUE (finished.output.endsWith ("oa-declick: interrupted; OUTPUT was not written")) << finished.output;
    // The listing equals the one from before the start, so both temporary files are gone and no
    // report has appeared under its final name.
    EXPECT_EQ (folderContents(), before) << folderContents().joinIntoString (", ");
    EXPECT_EQ (file ("out.wav").loadFileAsString(), "an earlier take");
}

// Several files in one run: each is rendered exactly as on its own, a bad one is reported
// and leaves the others and its own earlier output alone, and the exit status tells.
TEST_F (Renderer, BatchRendersEveryFileAsAloneAndReportsEachFailure)
{
    // The inputs get a folder of their own, so the listings of the output folders hold nothing but
    // what was written there.
    ASSERT_TRUE (file ("in").createDirectory());
    const auto input = [&] (const juce::String& name) { return file ("in").getChildFile (name); };
    writeAudio (input ("mono.wav"), demoRecording (1, 2.0).samples, rate, 24, false);
    writeAudio (input ("stereo.wav"), demoRecording (2, 3.0).samples, rate, 32, true);
    writeAudio (input ("short.flac"), oademo::makeVoice (44100.0, 0.5, 2, 4), 44100.0, 16, false);
    ASSERT_TRUE (input ("notes.wav").replaceWithText ("these are not samples"));
    // In sorted order, because this list is later compared directly with the sorted names in the
    // output folder.
    const juce::StringArray good { "mono.wav", "short.flac", "stereo.wav" };

    // Renders the named inputs into one output folder. The folder may already exist, as "all" does
    // with an earlier file in it; createDirectory then succeeds and leaves its contents alone.
    const auto batch = [&] (const juce::String& outFolder, const juce::StringArray& names, juce::StringArray options) {
        EXPECT_TRUE (file (outFolder).createDirectory());
        for (const auto& name : names)
            options.add (input (name).getFullPathName());
        options.addArray ({ "-o", file (outFolder).getFullPathName() });
        return runRenderer (options);
    };
    const auto outputs = [&] (const juce::String& outFolder) {
        juce::StringArray names;
        for (const auto& entry : file (outFolder).findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (entry.getFileName()); // hidden temporary files included
        names.sort (false);
        return names;
    };

    ASSERT_TRUE (file ("all").createDirectory());
    ASSERT_TRUE (file ("all").getChildFile ("notes.wav").replaceWithText ("an earlier take"));
    // The bad file stands second, so the files after it show that a failure does not end the
    // batch.
    const auto all = batch ("all", { "mono.wav", "notes.wav", "stereo.wav", "short.flac" }, {});
    EXPECT_EQ (all.exitCode, 1);
    // Three summaries, the error, the total and the count of failures.
    EXPECT_EQ (all.lines.size(), 6) << all.lines.joinIntoString ("\n");
    // The newline put in front lets one search string match at the start of any line, the first
    // included. The total counts the three good files only: 2 + 3 + 0.5 seconds make 5.5.
    EXPECT_TRUE (("\n" + all.lines.joinIntoString ("\n")).contains ("\n3 files: 0:05.5 of audio, ")) << all.lines.joinIntoString ("\n");
    EXPECT_TRUE (all.lines.contains ("oa-declick: 1 of 4 files failed")) << all.lines.joinIntoString ("\n");
    bool errorNamed = false;
    // The error is searched for in all lines instead of at a fixed place. It must name the failing
    // input by its full path, since with several files the reason alone would not tell which one
    // is meant.
    for (const auto& line : all.lines)
        errorNamed = errorNamed || (line.startsWith ("oa-declick: " + input ("notes.wav").getFullPathName() + ": ") && line.contains ("is not a WAV, AIFF or FLAC file"));
    EXPECT_TRUE (errorNamed) << all.lines.joinIntoString ("\n");
    // notes.wav is the earlier text put there above; nothing temporary may be left from the failed
    // file.
    EXPECT_EQ (outputs ("all"), juce::StringArray ({ "mono.wav", "notes.wav", "short.flac", "stereo.wav" }));
    EXPECT_EQ (file ("all").getChildFile ("notes.wav").loadFileAsString(), "an earlier take");

    // One at a time gives the same files as all at once, and so does one file on its own.
    const auto serial = batch ("serial", good, { "--jobs", "1", "--quiet" });
    EXPECT_EQ (serial.exitCode, 0);
    EXPECT_TRUE (serial.lines.joinIntoString ("").isEmpty()) << serial.lines.joinIntoString ("\n");
    EXPECT_EQ (outputs ("serial"), good);
    ASSERT_EQ (runRenderer ({ "--quiet", input ("stereo.wav").getFullPathName(), file ("alone.wav").getFullPathName() }).exitCode, 0);

    for (const auto& name : good)
    {
        SCOPED_TRACE (name);
        // The parallel and the serial file are compared sample for sample, which would show any
        // state shared between files rendered at the same time. The original supplies the expected
        // length, channels, rate and depth.
        const auto parallel = readAudio (file ("all").getChildFile (name)), oneByOne = readAudio (file ("serial").getChildFile (name));
        const auto original = readAudio (input (name));
        ASSERT_EQ (parallel.samples.getNumSamples(), original.samples.getNumSamples());
        ASSERT_EQ (parallel.samples.getNumChannels(), original.samples.getNumChannels());
        EXPECT_EQ (parallel.sampleRate, original.sampleRate);
        EXPECT_EQ (parallel.bits, original.bits);
        for (int c = 0; c < original.samples.getNumChannels(); ++c)
            for (int i = 0; i < original.samples.getNumSamples(); ++i)
                ASSERT_EQ (parallel.samples.getSample (c, i), oneByOne.samples.getSample (c, i)) << "channel " << c << " sample " << i;
    }
    // The batch result is also compared with a run that had this single input and a plain OUTPUT
    // argument, which covers the other form of the command line.
    const auto alone = readAudio (file ("alone.wav")), stereo = readAudio (file ("all").getChildFile ("stereo.wav"));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < alone.samples.getNumSamples(); ++i)
            ASSERT_EQ (stereo.samples.getSample (c, i), alone.samples.getSample (c, i)) << "channel " << c << " sample " << i;
}

//==============================================================================
// The repairs as an editor sees them: the click report, the label track, the picture.
namespace
{
// One line of the report. `first` and `last` bound the changed stretch and both belong to it, so
// its length is last - first + 1.
struct Reported
{
    juce::int64 onset, first, last;
    juce::String kind;
};

// Checks the header and skips it. A line with too few fields fails the count check, and the
// missing fields then read as empty strings or 0 instead of stopping the test. The seconds column
// is not kept, since it repeats the sample column.
std::vector<Reported> readReport (const juce::File& csv)
{
    juce::StringArray lines;
    lines.addLines (csv.loadFileAsString().trimEnd());
    EXPECT_EQ (lines[0], "seconds,sample,first,last,repair");
    std::vector<Reported> clicks;
    for (int k = 1; k < lines.size(); ++k)
    {
        const auto fields = juce::StringArray::fromTokens (lines[k], ",", "");
        EXPECT_EQ (fields.size(), 5) << lines[k];
        clicks.push_back ({ fields[1].getLargeIntValue(), fields[2].getLargeIntValue(), fields[3].getLargeIntValue(), fields[4] });
    }
    return clicks;
}

// One line of the label track, with its times in seconds.
struct Label
{
    double start, end;
    juce::String text;
};

// The label track has no header line, so an empty file gives an empty list. That is why blank
// lines are dropped before the fields are counted.
std::vector<Label> readLabels (const juce::File& txt)
{
    juce::StringArray lines;
    lines.addLines (txt.loadFileAsString().trimEnd());
    lines.removeEmptyStrings();
    std::vector<Label> labels;
    for (const auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");
        EXPECT_EQ (fields.size(), 3) << line;
        labels.push_back ({ fields[0].getDoubleValue(), fields[1].getDoubleValue(), fields[2] });
    }
    return labels;
}

// The labels say what the report says: each click's stretch from the start of its first
// sample to the end of its last, in seconds of INPUT, and what was done there.
void expectLabelsMatchReport (const std::vector<Label>& labels, const std::vector<Reported>& clicks, double sampleRate)
{
    // Stops on different counts, since the loop reads both lists at the same index.
    ASSERT_EQ (labels.size(), clicks.size());
    for (size_t k = 0; k < clicks.size(); ++k)
    {
        EXPECT_NEAR (labels[k].start, (double) clicks[k].first / sampleRate, 1.0e-6) << "click " << k;
        // The end is the start of the sample after the last one. A stretch from 4800 to 4847 at 48
        // kHz runs from 0.1 to 0.101 seconds, so even a stretch of one sample has a length.
        EXPECT_NEAR (labels[k].end, (double) (clicks[k].last + 1) / sampleRate, 1.0e-6) << "click " << k;
        EXPECT_EQ (labels[k].text, clicks[k].kind) << "click " << k;
    }
}

// Every INPUT sample whose OUTPUT differs in any channel lies inside a reported stretch,
// and every stretch holds such a sample.
void expectStretchesHoldExactlyTheChanges (const Audio& in, const Audio& out, const std::vector<Reported>& clicks)
{
    ASSERT_EQ (out.samples.getNumSamples(), in.samples.getNumSamples());
    // One counter for each stretch. A sample is added to every stretch that contains it, so where
    // two stretches overlap, both are credited with the change.
    std::vector<int> changedIn (clicks.size(), 0);
    juce::int64 outside = 0, firstOutside = -1;
    for (int i = 0; i < in.samples.getNumSamples(); ++i)
    {
        bool changed = false;
        for (int c = 0; c < in.samples.getNumChannels(); ++c)
            changed = changed || out.samples.getSample (c, i) != in.samples.getSample (c, i);
        if (! changed)
            continue;
        bool inside = false;
        for (size_t k = 0; k < clicks.size(); ++k)
            if (i >= clicks[k].first && i <= clicks[k].last)
            {
                inside = true;
                ++changedIn[k];
            }
        // The counter goes up only for samples outside every stretch, because && stops at the
        // first condition otherwise. The first of them is kept for the failure message: one
        // position says where to look, thousands would not.
        if (! inside && outside++ == 0)
            firstOutside = i;
    }
    EXPECT_EQ (outside, 0) << "changed samples outside every stretch, the first at " << firstOutside;
    for (size_t k = 0; k < clicks.size(); ++k)
    {
        // A stretch without a changed sample would mark a repair that did not happen. Together
        // with the count above, this holds the report to the changes in both directions.
        EXPECT_GT (changedIn[k], 0) << "stretch " << clicks[k].first << " to " << clicks[k].last << " changed nothing";
        EXPECT_LE (clicks[k].first, clicks[k].last);
        EXPECT_GE (clicks[k].first, 0);
        EXPECT_LT (clicks[k].last, in.samples.getNumSamples());
    }
}

// A 16-bit mono WAV file of `seconds` of silence with short stretches of the clicky demo
// recording pasted in at the given seconds; most of it takes no room on disk.
void writeLongFileWithClicks (const juce::File& file, int sampleRate, juce::int64 seconds, std::initializer_list<double> pastedAt)
{
    writeLongSilence (file, sampleRate, seconds * sampleRate);
    const auto snippet = demoRecording (1, 1.0, sampleRate).samples;
    // Opening an existing file for writing keeps its contents and starts at its end. That suits
    // this helper, which moves to each place and overwrites the silence there without shortening
    // the file.
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    // The size of what wavHeader writes; the first sample follows directly.
    constexpr juce::int64 headerBytes = 44;
    for (const double at : pastedAt)
    {
        // Two bytes per mono sample: 3 seconds at 16 kHz lie at byte 44 + 96000 = 96044. Each
        // pasted piece lasts a second, so the given times must leave that much room before the
        // end, or the file would grow past the length in its header.
        ASSERT_TRUE (out.setPosition (headerBytes + 2 * (juce::int64) (at * sampleRate)));
        for (int i = 0; i < snippet.getNumSamples(); ++i)
            out.writeShort ((short) juce::roundToInt (juce::jlimit (-1.0f, 32767.0f / 32768.0f, snippet.getSample (0, i)) * 32768.0f));
    }
}

// The runs of columns in the picture's row `y` drawn exactly in `colour`: [first, last].
std::vector<juce::Range<int>> runsOf (const juce::Image& image, int y, juce::Colour colour)
{
    // Both ends of a range are columns that belong to the run, unlike the usual half-open use of
    // juce::Range: columns 4, 5 and 9 give [4, 5] and [9, 9]. A run of one column therefore counts
    // as an empty Range, so isEmpty() and getLength() say nothing useful about these. The colour
    // must match exactly; a blended edge pixel ends a run.
    std::vector<juce::Range<int>> runs;
    for (int x = 0; x < image.getWidth(); ++x)
        if (image.getPixelAt (x, y).getARGB() == colour.getARGB())
        {
            if (! runs.empty() && runs.back().getEnd() == x - 1)
                runs.back().setEnd (x);
            else
                runs.push_back ({ x, x });
        }
    return runs;
}
} // namespace

// In both modes, at several rates and block sizes: the report and the labels name exactly
// the stretches that the output changed, and agree with each other.
TEST_F (Renderer, ReportAndLabelsNameTheStretchesTheRepairsChanged)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        int channels;
        juce::StringArray options;
    };
    // The block sizes of 100 and 1 make repairs straddle block borders, where a position counted
    // from the start of a block instead of the file would go wrong.
    const Case cases[] = {
        { "48 kHz stereo", 48000.0, 2, {} },
        { "96 kHz mono, blocks of 100", 96000.0, 1, { "--block", "100" } },
        { "44.1 kHz stereo, one sample per block", 44100.0, 2, { "--block", "1" } },
        { "thorough, 48 kHz stereo", 48000.0, 2, { "--thorough" } },
        { "thorough, 96 kHz mono", 96000.0, 1, { "--thorough" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto recording = demoRecording (c.channels, 4.0, c.sampleRate);
        writeAudio (file ("in.wav"), recording.samples, c.sampleRate, 32, true);
        auto arguments = c.options;
        arguments.addArray ({ "--report", file ("clicks.csv").getFullPathName(), "--labels", file ("labels.txt").getFullPathName(),
                              file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName() });
        const auto run = runRenderer (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.lines.joinIntoString ("\n");

        const auto clicks = readReport (file ("clicks.csv"));
        // Keeps the checks below from passing on an empty report. Half is a low bar on purpose:
        // how many clicks are found is the subject of other tests.
        ASSERT_GE (clicks.size(), recording.clicks.size() / 2);
        EXPECT_TRUE (run.lines[0].contains (" " + juce::String (clicks.size()) + " clicks repaired")) << run.lines[0];
        const bool thorough = c.options.contains ("--thorough");
        for (const auto& click : clicks)
            EXPECT_TRUE (thorough ? (click.kind == "click rebuilt" || click.kind == "click band-limited") : click.kind == "click") << click.kind;

        // The changes are taken from the two files, not from anything the program says, so the
        // report is measured against the audio itself.
        expectStretchesHoldExactlyTheChanges (readAudio (file ("in.wav")), readAudio (file ("out.wav")), clicks);
        expectLabelsMatchReport (readLabels (file ("labels.txt")), clicks, c.sampleRate);
    }
}

// The picture marks each repaired stretch below the waveform, at the stretch's place in the
// file: in a recording of seconds and in one of an hour, where a pixel holds 2.4 s.
TEST_F (Renderer, PictureMarksEveryRepairAtItsPlace)
{
    struct Case
    {
        const char* name;
        int sampleRate;
        juce::int64 seconds;
    };
    for (const auto& c : { Case { "8 s at 48 kHz", 48000, 8 }, Case { "an hour at 16 kHz", 16000, 3600 } })
    {
        SCOPED_TRACE (c.name);
        // The short recording is written in the ordinary way. The hour is made mostly of a hole,
        // with one second of clicks at each of four places, the first and last near the ends of
        // the file.
        if (c.seconds < 60)
            writeAudio (file ("in.wav"), demoRecording (2, (double) c.seconds, c.sampleRate).samples, c.sampleRate, 24, false);
        else
            writeLongFileWithClicks (file ("in.wav"), c.sampleRate, c.seconds, { 3.0, 1200.0, 1800.0, 3595.0 });

        const auto run = runRenderer ({ "--quiet", "--report", file ("clicks.csv").getFullPathName(), "--labels", file ("labels.txt").getFullPathName(),
                                        "--picture", file ("picture.png").getFullPathName(), file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.lines.joinIntoString ("\n");
        const auto clicks = readReport (file ("clicks.csv"));
        ASSERT_GE (clicks.size(), 4u);
        // Once the labels agree with the report, comparing the picture with the report covers
        // both.
        expectLabelsMatchReport (readLabels (file ("labels.txt")), clicks, c.sampleRate);

        const auto picture = juce::ImageFileFormat::loadFrom (file ("picture.png"));
        ASSERT_TRUE (picture.isValid());
        EXPECT_EQ (picture.getWidth(), 1600);
        // The picture is also copied to a folder outside the temporary one, which goes away with
        // the test, so that a person can look at it afterwards.
        const juce::File artefacts (OA_RENDERER_ARTEFACTS);
        ASSERT_TRUE (artefacts.createDirectory());
        ASSERT_TRUE (file ("picture.png").copyFileTo (artefacts.getChildFile (juce::String ("picture-") + (c.seconds < 60 ? "seconds" : "hours") + ".png")));

        // The marks: the row with the most pixels in the accent colour, at the foot of the strip.
        const auto accent = FamilyPalette::light().accent;
        // No fixed row is assumed: each row is searched for runs of the accent colour and the one
        // with the most runs wins, the topmost on a tie. A row that merely crosses some other
        // accent-coloured detail has fewer runs than the row of marks.
        std::vector<juce::Range<int>> marks;
        for (int y = 0; y < picture.getHeight(); ++y)
            if (auto runs = runsOf (picture, y, accent); runs.size() > marks.size())
                marks = std::move (runs);

        // Stretches that share a pixel column share a mark. The file runs along the picture's
        // width, so the first and the last mark fix where every other one must be.
        std::vector<std::pair<double, double>> expected; // first and last sample of the stretches of each mark
        // Predicts which stretches merge into one mark. A new mark begins when the gap is wider
        // than a 1400th of the file, a little more than one column: 274 samples for 8 seconds at
        // 48 kHz, about 2.6 seconds for the hour. Each second of pasted clicks in the long file
        // thus becomes one mark. The report must be in order of position for this to work.
        for (const auto& click : clicks)
            if (expected.empty() || (double) click.first - expected.back().second > (double) c.sampleRate * c.seconds / 1400.0)
                expected.push_back ({ (double) click.first, (double) click.last });
            else
                expected.back().second = std::max (expected.back().second, (double) click.last);
        ASSERT_EQ (marks.size(), expected.size());
        const auto centreOf = [] (juce::Range<int> r) { return 0.5 * (r.getStart() + r.getEnd()); };
        const auto middle = [] (const std::pair<double, double>& e) { return 0.5 * (e.first + e.second); };
        // Fits a straight line from samples to columns through the first and the last mark, so the
        // test need not know the picture's margins. The first and last marks must lie at different
        // places.
        const double pixelsPerSample = (centreOf (marks.back()) - centreOf (marks.front())) / (middle (expected.back()) - middle (expected.front()));
        // The column where sample 0 would fall. It and the column of the file's end must lie
        // inside the picture, and the strip between them must be wider than 80 % of it, which is
        // 1280 of the 1600 columns.
        const double x0 = centreOf (marks.front()) - pixelsPerSample * middle (expected.front());
        EXPECT_GE (x0, 0.0);
        EXPECT_GT (pixelsPerSample * (double) c.sampleRate * (double) c.seconds, 0.8 * picture.getWidth());
        EXPECT_LE (x0 + pixelsPerSample * (double) c.sampleRate * (double) c.seconds, picture.getWidth());
        // The first and last marks fit by construction; the ones between them are the real test. A
        // column and a half allows for marks that are drawn in whole pixels.
        for (size_t k = 0; k < marks.size(); ++k)
            EXPECT_NEAR (centreOf (marks[k]), x0 + pixelsPerSample * middle (expected[k]), 1.5) << "mark " << k;
    }
}

// A file without samples still gets its side files: a report with only its header, an
// empty label track and a picture that says so.
TEST_F (Renderer, FileWithoutSamplesGetsEmptySideFiles)
{
    writeAudio (file ("in.wav"), juce::AudioBuffer<float> (2, 0), rate, 16, false);
    const auto run = runRenderer ({ "--quiet", "--report", file ("clicks.csv").getFullPathName(), "--labels", file ("labels.txt").getFullPathName(),
                                    "--picture", file ("picture.png").getFullPathName(), file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.lines.joinIntoString ("\n");
    // The complete text, with the newline that ends the header, so a program reading the report
    // finds a well-formed table without rows.
    EXPECT_EQ (file ("clicks.csv").loadFileAsString(), "seconds,sample,first,last,repair\n");
    // Checked before the size, because a missing file also has a size of 0.
    EXPECT_TRUE (file ("labels.txt").existsAsFile());
    EXPECT_EQ (file ("labels.txt").getSize(), 0);
    const auto picture = juce::ImageFileFormat::loadFrom (file ("picture.png"));
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), 1600);
}

// With -o, each side file option names a folder: every INPUT gets its own file there, named
// after it, with the same contents as from a run of its own; the summary says where they went.
TEST_F (Renderer, BatchWritesSideFilesNamedAfterEachInput)
{
    // The folders are made beforehand because the renderer refuses a side-file folder that does
    // not exist. "in/other" serves the name clash at the end.
    for (const auto* folderName : { "in", "in/other", "out", "reports", "labels", "pictures" })
        ASSERT_TRUE (file (folderName).createDirectory());
    const auto input = [&] (const juce::String& name) { return file ("in").getChildFile (name); };
    writeAudio (input ("take1.wav"), demoRecording (2, 2.0).samples, rate, 24, false);
    writeAudio (input ("take2.flac"), demoRecording (1, 1.5, 44100.0).samples, 44100.0, 16, false);

    const auto run = runRenderer ({ input ("take1.wav").getFullPathName(), input ("take2.flac").getFullPathName(), "-o", file ("out").getFullPathName(),
                                    "--report", file ("reports").getFullPathName(), "--labels", file ("labels").getFullPathName(),
                                    "--picture", file ("pictures").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.lines.joinIntoString ("\n");
    const auto names = [&] (const juce::String& folderName) {
        juce::StringArray found;
        for (const auto& entry : file (folderName).findChildFiles (juce::File::findFilesAndDirectories, false))
            found.add (entry.getFileName());
        found.sort (false);
        return found;
    };
    // The outputs keep their extensions, while each side file takes the input's name with the
    // extension of its own kind.
    EXPECT_EQ (names ("out"), juce::StringArray ({ "take1.wav", "take2.flac" }));
    EXPECT_EQ (names ("reports"), juce::StringArray ({ "take1.csv", "take2.csv" }));
    EXPECT_EQ (names ("labels"), juce::StringArray ({ "take1.txt", "take2.txt" }));
    EXPECT_EQ (names ("pictures"), juce::StringArray ({ "take1.png", "take2.png" }));
    // The places are named once, on the last line, whatever number of files came before it.
    EXPECT_TRUE (run.lines[run.lines.size() - 1].endsWith ("; reports in '" + file ("reports").getFullPathName() + "'; labels in '"
                                                          + file ("labels").getFullPathName() + "'; pictures in '" + file ("pictures").getFullPathName() + "'"))
        << run.lines.joinIntoString ("\n");

    ASSERT_EQ (runRenderer ({ "--quiet", "--labels", file ("alone.txt").getFullPathName(), input ("take2.flac").getFullPathName(),
                              file ("alone.flac").getFullPathName() })
                   .exitCode,
               0);
    // Compared as text, so even the way the numbers are printed must be the same in a batch as
    // alone.
    EXPECT_EQ (file ("labels/take2.txt").loadFileAsString(), file ("alone.txt").loadFileAsString());
    // Two empty files would also be equal; this makes sure that the comparison above had labels in
    // it.
    EXPECT_FALSE (readLabels (file ("alone.txt")).empty());
    for (const auto* take : { "take1", "take2" })
        EXPECT_EQ (readLabels (file ("labels").getChildFile (juce::String (take) + ".txt")).size(),
                   readReport (file ("reports").getChildFile (juce::String (take) + ".csv")).size());

    // Two INPUTs of one name but different formats have outputs of their own, but would share
    // their side files: refused, and nothing is written.
    writeAudio (input ("other/take1.aiff"), demoRecording (1, 0.5).samples, rate, 16, false);
    ASSERT_TRUE (file ("clash").createDirectory());
    // The outputs would be take1.wav and take1.aiff, which do not collide, but both inputs ask for
    // take1.txt. The clash has to be found before rendering, as the empty folder below shows.
    const auto clash = runRenderer ({ input ("take1.wav").getFullPathName(), input ("other/take1.aiff").getFullPathName(), "-o", file ("clash").getFullPathName(),
                                      "--labels", file ("clash").getFullPathName() });
    EXPECT_EQ (clash.exitCode, 1);
    EXPECT_TRUE (clash.lines.joinIntoString ("\n").contains ("would both be written to '" + file ("clash/take1.txt").getFullPathName() + "'"))
        << clash.lines.joinIntoString ("\n");
    EXPECT_EQ (names ("clash"), juce::StringArray());
}

// A header may claim any rate. One outside what the processor is built for (8 to 384 kHz)
// is refused before anything is written, whatever the file holds: 1.28 GHz overflowed the
// bytes per second of the WAV header written for OUTPUT.
TEST_F (Renderer, RefusesSampleRatesTheProcessorIsNotBuiltFor)
{
    // 7999 and 384001 lie one step outside the accepted range, so the limits themselves are tested
    // and not just absurd values.
    for (const int sampleRate : { 4000, 7999, 384001, 1280000000 })
    {
        SCOPED_TRACE (sampleRate);
        // A complete small file with a rising ramp in it, valid but for its rate, so the refusal
        // can come from nothing else. The largest sample, 299 * 37 = 11063, fits 16 bits.
        juce::MemoryOutputStream wav;
        wav << wavHeader (1, sampleRate, 16, 300);
        for (int i = 0; i < 300; ++i)
            wav.writeShort ((short) (i * 37));
        ASSERT_TRUE (file ("in.wav").replaceWithData (wav.getData(), wav.getDataSize()));
        // Asks for a label track as well, so that the listing below covers a side file opened too
        // early and not just OUTPUT.
        const auto run = runRenderer ({ "--labels", file ("labels.txt").getFullPathName(), file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName() });
        EXPECT_EQ (run.exitCode, 1);
        ASSERT_EQ (run.lines.size(), 1) << run.lines.joinIntoString ("\n");
        EXPECT_TRUE (run.lines[0].contains ("has a sample rate of " + juce::String (sampleRate) + " Hz; only 8000 to 384000 Hz can be processed")) << run.lines[0];
        EXPECT_EQ (folderContents(), juce::StringArray ("in.wav"));
    }
}
