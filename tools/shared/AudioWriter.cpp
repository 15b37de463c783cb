/*
 * Builds audio writers through whichever JUCE writer API the headers offer, chosen at compile
 * time, and answers questions about sample storage by building a throwaway writer and inspecting
 * it.
 */
#include "AudioWriter.h"

namespace oatools
{
std::unique_ptr<juce::AudioFormatWriter> createAudioWriter (juce::AudioFormat& format,
                                                            std::unique_ptr<juce::OutputStream> stream,
                                                            double sampleRate, int numChannels,
                                                            int bitsPerSample, bool floatingPoint)
{
#if __has_include(<juce_audio_formats/format/juce_AudioFormatWriterOptions.h>)
    using SampleFormat = juce::AudioFormatWriterOptions::SampleFormat;
    const auto options = juce::AudioFormatWriterOptions {}
                             .withSampleRate (sampleRate)
                             .withNumChannels (numChannels)
                             .withBitsPerSample (bitsPerSample)
                             .withSampleFormat (floatingPoint ? SampleFormat::floatingPoint : SampleFormat::integral);
    return format.createWriterFor (stream, options);
#else
    // The older call has no sample-format parameter, so the format decides from the bit depth
    // alone.
    juce::ignoreUnused (floatingPoint);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitsPerSample, {}, 0));
    // Release only on success: earlier would leak the stream on failure, and never would delete it
    // twice.
    if (writer != nullptr)
        stream.release(); // the writer owns and closes it now
    return writer;
#endif
}

bool keepsIntegerSamples (juce::AudioFormat& format, int bitsPerSample)
{
    // Probes in memory, so no file is touched; a format that refuses 48 kHz mono at this depth
    // also gives false.
    const auto writer = createAudioWriter (format, std::make_unique<juce::MemoryOutputStream>(), 48000.0, 1, bitsPerSample, false);
    return writer != nullptr && ! writer->isFloatingPoint();
}

} // namespace oatools
