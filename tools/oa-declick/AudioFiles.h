#pragma once

#include "engine/Declicker.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>
#include <vector>

namespace oadeclick
{
// The sample rates the processor is built for; a file at any other rate is refused.
constexpr double lowestSampleRate = 8000.0;
constexpr double highestSampleRate = tamsel::Declicker::baseRate * tamsel::Declicker::maxRateFactor;

// A failure that stops a run (a file that cannot be read or written, a format that cannot
// hold the audio); the message is one line for the user.
struct RunError
{
    std::string message;
};

// The formats the renderer reads and writes: WAV, AIFF and FLAC, through JUCE's codecs.
class AudioFormats
{
public:
    AudioFormats();

    // Opens a mono or stereo file; throws RunError for anything else.
    std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File&);

    // The format named by the file's extension; throws RunError when there is none.
    juce::AudioFormat& formatFor (const juce::File& output);

private:
    juce::AudioFormatManager manager;
    juce::AudioFormat* flac = nullptr; // owned by the manager
};

// A file written under a hidden temporary name beside its target and moved into place by
// commit(), so the target is either the complete new file or untouched. Uncommitted
// contents are deleted on destruction.
class PendingFile
{
public:
    explicit PendingFile (const juce::File& target);

    // The stream writing the temporary file; taken by an audio writer, or used directly.
    std::unique_ptr<juce::FileOutputStream> takeStream() { return std::move (stream); }
    juce::FileOutputStream& getStream() { return *stream; }

    // Closes the stream if still held, then renames the temporary file to the target.
    void commit();

private:
    juce::TemporaryFile temporary;
    std::unique_ptr<juce::FileOutputStream> stream;
};

// The output audio file: same sample rate, channels and sample format as the input.
// Integer samples are rounded to the file's own grid, so a sample read from an integer
// file and written back unchanged keeps its exact value.
class AudioOutput
{
public:
    AudioOutput (AudioFormats&, const juce::File& target, const juce::AudioFormatReader& like, int maxBlock);

    bool write (const juce::AudioBuffer<float>&, int startSample, int numSamples);
    void commit();

private:
    PendingFile file;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::vector<int> fixedPoint; // one block per channel, left-justified 32-bit samples
    int maxBlock;
};

// True when both names lead to the same file on disk (links and different spellings of
// one path included).
bool sameFile (const juce::File&, const juce::File&);

} // namespace oadeclick
