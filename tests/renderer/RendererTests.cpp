// The offline renderer, run as a user runs it: the built oa-declick binary on audio
// files generated here.
#include "demo-signal/VoiceSignal.h"
#include "shared/AudioWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int latency = 1152;
constexpr int hop = 48;   // the engine's frame at 48 kHz

struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bits = 0;
    bool floatingPoint = false;
};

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

void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bits, bool floatingPoint)
{
    auto* format = formats().findFormatForFileExtension (file.getFileExtension());
    ASSERT_NE (format, nullptr);
    ASSERT_TRUE (file.deleteFile());   // a FileOutputStream would append to an existing file
    auto writer = oatools::createAudioWriter (*format, std::make_unique<juce::FileOutputStream> (file), sampleRate,
                                              samples.getNumChannels(), bits, floatingPoint);
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
}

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

struct Result
{
    int exitCode;
    juce::StringArray lines;   // standard output and standard error
};

Result runRenderer (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    juce::StringArray command { OA_DECLICK_PATH };
    command.addArray (arguments);
    EXPECT_TRUE (process.start (command));
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { (int) process.getExitCode(), juce::StringArray::fromLines (output.trimEnd()) };
}

// Energy above the speech band: what a click adds and the repair takes away.
std::vector<float> highBand (const juce::AudioBuffer<float>& samples, int channel)
{
    juce::IIRFilter filter;
    filter.setCoefficients (juce::IIRCoefficients::makeHighPass (rate, 6000.0));
    std::vector<float> out (samples.getReadPointer (channel), samples.getReadPointer (channel) + samples.getNumSamples());
    filter.processSamples (out.data(), (int) out.size());
    return out;
}

float peakOver (const std::vector<float>& x, juce::int64 from, juce::int64 to)
{
    float peak = 0.0f;
    for (auto i = std::max<juce::int64> (0, from); i < std::min<juce::int64> (to, (juce::int64) x.size()); ++i)
        peak = std::max (peak, std::abs (x[(size_t) i]));
    return peak;
}

class Renderer : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::StringArray folderContents() const
    {
        juce::StringArray names;
        for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (entry.getFileName());   // hidden temporary files included
        names.sort (false);
        return names;
    }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("oa-renderer-test", "", false);
};

struct Clicked
{
    juce::AudioBuffer<float> samples;
    std::vector<juce::int64> clicks;
};

Clicked voiceWithClicks (int numChannels, double seconds)
{
    Clicked signal { oademo::makeVoice (rate, seconds, numChannels, 11), {} };
    signal.clicks = oademo::addDemoClicks (signal.samples, rate, 5);
    return signal;
}

bool nearAClick (juce::int64 i, const std::vector<juce::int64>& clicks)
{
    constexpr juce::int64 margin = 960;   // 20 ms either side covers any repair region
    for (const auto c : clicks)
        if (i > c - margin && i < c + margin)
            return true;
    return false;
}
} // namespace

TEST_F (Renderer, FindsClicksAtTheirTimesAndRepairsThemInPlace)
{
    for (const int numChannels : { 1, 2 })
    {
        SCOPED_TRACE (juce::String (numChannels) + " channels");
        const auto in = voiceWithClicks (numChannels, 5.0);
        writeAudio (file ("in.wav"), in.samples, rate, 32, true);

        const auto run = runRenderer ({ file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName(),
                                        "--report", file ("clicks.csv").getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.lines.joinIntoString ("\n");

        const auto out = readAudio (file ("out.wav"));
        ASSERT_EQ (out.samples.getNumSamples(), in.samples.getNumSamples());
        ASSERT_EQ (out.samples.getNumChannels(), numChannels);
        EXPECT_TRUE (out.floatingPoint);

        // Away from the clicks nothing changes, sample for sample: the output is in time.
        for (int c = 0; c < numChannels; ++c)
            for (juce::int64 i = 0; i < in.samples.getNumSamples(); ++i)
            {
                if (nearAClick (i, in.clicks))
                    continue;
                ASSERT_EQ (out.samples.getSample (c, (int) i), in.samples.getSample (c, (int) i)) << "sample " << i;
            }

        // Each click loses at least half of its peak above 6 kHz (a missed or misplaced
        // repair leaves it as it was).
        for (int c = 0; c < numChannels; ++c)
        {
            const auto before = highBand (in.samples, c), after = highBand (out.samples, c);
            for (const auto click : in.clicks)
                EXPECT_LT (peakOver (after, click, click + 96), 0.5f * peakOver (before, click, click + 96)) << "click at " << click;
        }

        // The report: a header, then one line per click within one frame of its start.
        juce::StringArray report;
        report.addLines (file ("clicks.csv").loadFileAsString().trimEnd());
        ASSERT_EQ (report.size(), (int) in.clicks.size() + 1) << report.joinIntoString ("\n");
        EXPECT_EQ (report[0], "seconds,sample");
        for (size_t k = 0; k < in.clicks.size(); ++k)
        {
            const auto fields = juce::StringArray::fromTokens (report[(int) k + 1], ",", "");
            const auto sample = fields[1].getLargeIntValue();
            EXPECT_LE (std::abs (sample - in.clicks[k]), hop) << report[(int) k + 1];
            EXPECT_NEAR (fields[0].getDoubleValue(), (double) sample / rate, 1.0e-6);
        }

        EXPECT_TRUE (run.lines[0].contains (juce::String (in.clicks.size()) + " clicks repaired")) << run.lines[0];
    }
}

TEST_F (Renderer, ListenWritesExactlyWhatTheRepairRemoves)
{
    const auto in = voiceWithClicks (2, 3.0);
    writeAudio (file ("in.wav"), in.samples, rate, 32, true);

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
    EXPECT_GT (removedPeak, 0.01f);
}

TEST_F (Renderer, ThoroughModeRepairsInPlaceListensReportsAndStreams)
{
    const auto in = voiceWithClicks (2, 4.0);
    writeAudio (file ("in.wav"), in.samples, rate, 32, true);
    const auto render = [&] (const juce::String& name, juce::StringArray options)
    {
        options.addArray ({ "--thorough", "--quiet", file ("in.wav").getFullPathName(), file (name).getFullPathName() });
        EXPECT_EQ (runRenderer (options).exitCode, 0) << name;
        return readAudio (file (name)).samples;
    };

    const auto out = render ("out.wav", { "--report", file ("clicks.csv").getFullPathName() });
    const auto removed = render ("removed.wav", { "--listen" });
    const auto smallBlocks = render ("small.wav", { "--block", "100" });
    ASSERT_EQ (out.getNumSamples(), in.samples.getNumSamples());
    ASSERT_EQ (out.getNumChannels(), 2);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < in.samples.getNumSamples(); ++i)
        {
            const float x = in.samples.getSample (c, i), y = out.getSample (c, i);
            if (! nearAClick (i, in.clicks))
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
    EXPECT_EQ (report[0], "seconds,sample");
    size_t found = 0;
    for (int k = 1; k < report.size(); ++k)
    {
        const auto sample = juce::StringArray::fromTokens (report[k], ",", "")[1].getLargeIntValue();
        const bool atAClick = std::any_of (in.clicks.begin(), in.clicks.end(), [&] (juce::int64 c) { return std::abs (sample - c) <= hop; });
        EXPECT_TRUE (atAClick) << report[k];
        found += atAClick ? 1 : 0;
    }
    EXPECT_GE (5 * found, 4 * in.clicks.size()) << report.joinIntoString ("\n");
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
    const Case cases[] = {
        { ".wav", 1, 48000.0, 16, false }, { ".wav", 2, 44100.0, 24, false }, { ".wav", 2, 96000.0, 32, true },
        { ".aiff", 2, 48000.0, 24, false }, { ".aif", 1, 44100.0, 16, false },
        { ".flac", 1, 48000.0, 24, false }, { ".flac", 2, 44100.0, 16, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.extension) + " " + juce::String (c.channels) + " ch " + juce::String (c.sampleRate)
                      + " Hz " + juce::String (c.bits) + " bit");
        const auto inFile = file (juce::String ("in") + c.extension), outFile = file (juce::String ("out") + c.extension);
        writeAudio (inFile, oademo::makeVoice (c.sampleRate, 3.0, c.channels, 3), c.sampleRate, c.bits, c.floatingPoint);

        const auto run = runRenderer ({ inFile.getFullPathName(), outFile.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.lines.joinIntoString ("\n");
        EXPECT_TRUE (run.lines[0].contains (" 0 clicks repaired")) << run.lines[0];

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
    const auto in = voiceWithClicks (1, 2.0);
    writeAudio (file ("in.wav"), in.samples, rate, 32, true);
    const auto render = [&] (const juce::String& name, juce::StringArray options)
    {
        options.addArray ({ "--quiet", file ("in.wav").getFullPathName(), file (name).getFullPathName() });
        EXPECT_EQ (runRenderer (options).exitCode, 0) << name;
        return readAudio (file (name)).samples;
    };

    const auto reference = render ("512.wav", {});
    for (const auto* block : { "1", "100", "8192" })
    {
        const auto other = render (juce::String (block) + ".wav", { "--block", block });
        for (int i = 0; i < reference.getNumSamples(); ++i)
            ASSERT_EQ (other.getSample (0, i), reference.getSample (0, i)) << "block " << block << ", sample " << i;
    }

    // -6 dB out scales every sample, the first included; +6 dB in and -6 dB out cancel.
    const auto quieter = render ("quieter.wav", { "--out-gain", "-6" });
    const auto cancelled = render ("cancelled.wav", { "--in-gain=6", "--out-gain=-6" });
    const float gain = juce::Decibels::decibelsToGain (-6.0f);
    for (int i = 0; i < reference.getNumSamples(); ++i)
    {
        ASSERT_NEAR (quieter.getSample (0, i), gain * reference.getSample (0, i), 1.0e-6f) << "sample " << i;
        ASSERT_NEAR (cancelled.getSample (0, i), reference.getSample (0, i), 2.0e-6f) << "sample " << i;
    }
}

TEST_F (Renderer, RefusesBadRequestsWithOneLineAndWritesNothing)
{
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
    };

    const auto before = folderContents();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto run = runRenderer (c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode);
        ASSERT_EQ (run.lines.size(), 1) << run.lines.joinIntoString ("\n");
        EXPECT_TRUE (run.lines[0].startsWith ("oa-declick: ")) << run.lines[0];
        EXPECT_TRUE (run.lines[0].contains (c.message)) << run.lines[0];
        EXPECT_EQ (folderContents(), before) << "a file was left behind";
        EXPECT_FALSE (file ("no-such-folder").exists());
    }
}

TEST_F (Renderer, ExistingOutputIsReplacedOnlyBySuccess)
{
    writeAudio (file ("in.wav"), oademo::makeVoice (rate, 0.5, 2, 1), rate, 24, false);
    writeAudio (file ("three.wav"), juce::AudioBuffer<float> (3, 4800), rate, 24, false);
    ASSERT_TRUE (file ("out.wav").replaceWithText ("an earlier take"));

    EXPECT_EQ (runRenderer ({ file ("three.wav").getFullPathName(), file ("out.wav").getFullPathName() }).exitCode, 1);
    EXPECT_EQ (file ("out.wav").loadFileAsString(), "an earlier take");

    EXPECT_EQ (runRenderer ({ "--quiet", file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName() }).exitCode, 0);
    EXPECT_EQ (readAudio (file ("out.wav")).samples.getNumSamples(), 24000);
    EXPECT_EQ (folderContents(), juce::StringArray ({ "in.wav", "out.wav", "three.wav" }));
}

TEST_F (Renderer, HelpVersionSummaryAndQuiet)
{
    const auto help = runRenderer ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.lines[0].startsWith ("Usage: oa-declick [options] INPUT OUTPUT"));
    EXPECT_TRUE (help.lines.joinIntoString ("\n").contains ("--sensitivity PCT"));

    const auto version = runRenderer ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_EQ (version.lines, juce::StringArray ("oa-declick 1.0.0"));

    const auto in = voiceWithClicks (1, 2.0);
    writeAudio (file ("in.wav"), in.samples, rate, 24, false);

    const auto quiet = runRenderer ({ "--quiet", file ("in.wav").getFullPathName(), file ("quiet.wav").getFullPathName() });
    EXPECT_EQ (quiet.exitCode, 0);
    EXPECT_TRUE (quiet.lines.joinIntoString ("").isEmpty()) << quiet.lines.joinIntoString ("\n");

    // Standard error is no terminal here, so only the summary is printed.
    const auto summary = runRenderer ({ file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName() });
    ASSERT_EQ (summary.lines.size(), 1);
    EXPECT_TRUE (summary.lines[0].startsWith (file ("out.wav").getFullPathName() + ": 0:02.0 of audio, "))
        << summary.lines[0];
    EXPECT_TRUE (summary.lines[0].contains (juce::String (in.clicks.size()) + " clicks repaired in "));
    EXPECT_TRUE (summary.lines[0].contains (juce::CharPointer_UTF8 ("\xc3\x97 real time)")));
}
