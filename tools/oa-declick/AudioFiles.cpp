/*
 * Checks and opens input files, and writes output so that a failed run leaves the target as it
 * was. AudioFormats chooses the codec in both directions; AudioOutput joins one of its formats to
 * a PendingFile, whose stream passes into the writer. Blocks go through write, and commit must
 * follow the last one, because it closes the writer before the temporary file is moved. Opening
 * and committing report problems by throwing RunError, whereas write returns false and leaves the
 * reaction to its caller.
 */
#include "AudioFiles.h"

#include "shared/AudioWriter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace oadeclick
{
namespace
{
std::string quoted (const juce::File& file)
{
    return "'" + file.getFullPathName().toStdString() + "'";
}

std::string sampleFormatName (int bits, bool isFloat)
{
    return std::to_string (bits) + (isFloat ? "-bit float" : "-bit");
}

// "44100", "1280000000", "1e+300": a rate as a header gives it.
std::string hertz (double rate)
{
    // Ten significant digits with sign, point and exponent stay well under 32 characters.
    char text[32];
    std::snprintf (text, sizeof (text), "%.10g", rate);
    return text;
}

// The most sample frames a file of this size can hold. A header can claim billions of
// samples in a few bytes, and JUCE's readers hand that claim on as the length: rendering it
// would run for hours and write silence. Uncompressed, every frame takes its bytes in the
// file. A FLAC frame takes at least 10 bytes (6 of header, a constant subframe of 2, a CRC
// of 2) and holds at most 65536 samples per channel.
juce::int64 mostFramesIn (juce::int64 fileBytes, const juce::AudioFormatReader& reader, bool compressed)
{
    constexpr juce::int64 smallestFlacFrame = 10;
    constexpr juce::int64 largestFlacBlock = 65536;

    // The extra frame covers the division's remainder: 25 bytes allow (2 + 1) * 65536 = 196608
    // samples. The bound may be generous, as it only has to catch impossible claims.
    if (compressed)
        return (fileBytes / smallestFlacFrame + 1) * largestFlacBlock;

    // Bits round up to whole bytes, so 24-bit stereo takes 6 bytes per frame and 12-bit mono takes
    // 2. The file's header is not subtracted, which errs towards accepting.
    const juce::int64 bytesPerFrame = (juce::int64) reader.numChannels * (((juce::int64) reader.bitsPerSample + 7) / 8);
    // The minimum of 1 prevents a division by zero if a header gives no bits per sample.
    return fileBytes / std::max<juce::int64> (1, bytesPerFrame);
}

} // namespace

// The manager owns the registered formats. The FLAC pointer is kept so that openInput can
// recognise a compressed reader by its format name.
AudioFormats::AudioFormats()
{
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
    manager.registerFormat (flac = new juce::FlacAudioFormat(), false);
}

std::unique_ptr<juce::AudioFormatReader> AudioFormats::openInput (const juce::File& file)
{
    // Tested first because existsAsFile() is also false for a folder, which would then be reported
    // as missing.
    if (file.isDirectory())
        throw RunError { "INPUT " + quoted (file) + " is a folder, not an audio file" };
    if (! file.existsAsFile())
        throw RunError { "INPUT " + quoted (file) + " does not exist" };

    // Opening the file once by itself separates a file that cannot be read from one in an unknown
    // format; createReaderFor returns null for both.
    if (juce::FileInputStream probe (file); probe.failedToOpen())
        throw RunError { "cannot read INPUT " + quoted (file) + ": " + probe.getStatus().getErrorMessage().toStdString() };

    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));

    if (reader == nullptr)
        throw RunError { "INPUT " + quoted (file) + " is not a WAV, AIFF or FLAC file that can be read" };

    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw RunError { "INPUT " + quoted (file) + " has " + std::to_string (reader->numChannels)
                         + " channels; only mono and stereo files can be processed" };

    // The negated comparison also refuses a NaN rate.
    if (! (reader->sampleRate > 0.0) || reader->lengthInSamples < 0)
        throw RunError { "INPUT " + quoted (file) + " has no valid sample rate or length" };

    if (! (reader->sampleRate >= lowestSampleRate && reader->sampleRate <= highestSampleRate))
        throw RunError { "INPUT " + quoted (file) + " has a sample rate of " + hertz (reader->sampleRate) + " Hz; only "
                         + hertz (lowestSampleRate) + " to " + hertz (highestSampleRate) + " Hz can be processed" };

    const bool compressed = reader->getFormatName() == flac->getFormatName();
    if (reader->lengthInSamples > mostFramesIn (file.getSize(), *reader, compressed))
        throw RunError { "INPUT " + quoted (file) + " claims " + std::to_string (reader->lengthInSamples)
                         + " samples, more than its " + std::to_string (file.getSize()) + " bytes can hold; the file is damaged" };

    return reader;
}

// The returned format belongs to the manager, so it must not be used after this AudioFormats is
// gone.
juce::AudioFormat& AudioFormats::formatFor (const juce::File& output)
{
    if (auto* format = manager.findFormatForFileExtension (output.getFileExtension()))
        return *format;

    throw RunError { "cannot tell the format of OUTPUT " + quoted (output)
                     + ": its name must end in .wav, .aif, .aiff or .flac" };
}

// `temporary` only chooses a name; the file appears when the stream opens, after the folder
// checks. If the constructor throws, the member's destructor clears up.
PendingFile::PendingFile (const juce::File& target)
    : temporary (target, juce::TemporaryFile::useHiddenFile)
{
    const auto folder = target.getParentDirectory();

    if (target.isDirectory())
        throw RunError { quoted (target) + " is a folder" };
    if (! folder.isDirectory())
        throw RunError { "cannot write " + quoted (target) + ": the folder " + quoted (folder) + " does not exist" };

    stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());

    if (stream->failedToOpen())
        throw RunError { "cannot write to the folder " + quoted (folder) + ": "
                         + stream->getStatus().getErrorMessage().toStdString() };
}

// If takeStream() was used, the stream is null here, and whoever took it must have closed it
// already.
void PendingFile::commit()
{
    if (stream != nullptr)
    {
        // Buffered bytes may fail only when flushed, so the status is read after the flush, and
        // before reset() discards it with the stream.
        stream->flush();
        const bool failed = stream->getStatus().failed();
        stream.reset();

        if (failed)
            throw RunError { "cannot write " + quoted (temporary.getTargetFile()) };
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        throw RunError { "cannot move the finished file into place at " + quoted (temporary.getTargetFile()) };
}

// The member order matters: `file` is built before the format is checked, so a refusal destroys it
// and removes the temporary file. `writer` is declared after `file` and thus destroyed first,
// which closes the stream before that removal.
AudioOutput::AudioOutput (AudioFormats& formats, const juce::File& target, const juce::AudioFormatReader& like, int maxBlockSize)
    : file (target),
      fixedPoint ((size_t) like.numChannels * (size_t) maxBlockSize),
      maxBlock (maxBlockSize)
{
    auto& format = formats.formatFor (target);
    const int bits = (int) like.bitsPerSample;
    const auto refuse = [&] {
        return RunError { format.getFormatName().toStdString() + " cannot store INPUT's "
                          + sampleFormatName (bits, like.usesFloatingPointData)
                          + " samples; choose another OUTPUT format (.wav takes 8, 16, 24 and 32-bit float)" };
    };

    if (! format.getPossibleBitDepths().contains (bits))
        throw refuse();

    writer = oatools::createAudioWriter (format, file.takeStream(), like.sampleRate, (int) like.numChannels, bits,
                                         like.usesFloatingPointData);

    // A format may list the bit depth yet offer it only as integers; float input is then refused
    // rather than converted.
    if (writer == nullptr || (like.usesFloatingPointData && ! writer->isFloatingPoint()))
        throw refuse();
}

bool AudioOutput::write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    jassert (numSamples <= maxBlock);

    if (writer->isFloatingPoint())
        return writer->writeFromAudioSampleBuffer (buffer, startSample, numSamples);

    // JUCE reads an n-bit integer sample k as k / 2^(n-1). Rounding x * 2^(n-1) to the
    // nearest integer inverts that exactly (JUCE's own float-to-int path scales by
    // 2^31 - 1 and truncates, which moves loud positive samples down by one step).
    const int bits = writer->getBitsPerSample();
    // For 16 bits, scale is 32768 and justify 65536: 0.5 becomes step 16384 and is stored as
    // 1073741824.
    const double scale = std::ldexp (1.0, bits - 1);
    const auto justify = (juce::int64) 1 << (32 - bits);
    // Two channels at most, plus the null pointer that ends the list; with mono the second entry
    // stays null.
    const int* channels[3] = {};

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* source = buffer.getReadPointer (c, startSample);
        int* dest = fixedPoint.data() + (size_t) c * (size_t) maxBlock;

        for (int i = 0; i < numSamples; ++i)
        {
            // The integer range is lopsided: -1.0 maps to -scale, but +1.0 would be one step too
            // high and is limited to scale - 1.
            const double step = juce::jlimit (-scale, scale - 1.0, std::round ((double) source[i] * scale));
            // The product is formed in 64 bits; the limits above ensure that it fits an int again,
            // down to exactly -2^31.
            dest[i] = (int) ((juce::int64) step * justify);
        }

        channels[c] = dest;
    }

    return writer->write (channels, numSamples);
}

// Resetting the writer also closes the stream it took, so file.commit() goes straight to the move.
// write must not be called after this.
void AudioOutput::commit()
{
    writer.reset(); // completes the file's header
    file.commit();
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    struct stat first
    {
    }, second {};

    // Device and inode together identify a file whatever its path. When either name cannot be
    // looked up, such as an output not yet created, the paths are compared instead.
    if (::stat (a.getFullPathName().toRawUTF8(), &first) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;

    return a == b;
}

} // namespace oadeclick
