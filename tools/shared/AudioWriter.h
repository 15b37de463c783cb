#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace oatools
{
// Creates a writer for `format` on `stream` with the given sample format; null when the
// format cannot store it. The writer owns the stream; on failure the stream is closed.
// (JUCE 8 takes the sample format as writer options; JUCE 7 writes 32-bit WAV as float
// and every other depth as integers.)
std::unique_ptr<juce::AudioFormatWriter> createAudioWriter (juce::AudioFormat& format,
                                                            std::unique_ptr<juce::OutputStream> stream,
                                                            double sampleRate, int numChannels,
                                                            int bitsPerSample, bool floatingPoint);

// True when createAudioWriter keeps integer samples of this depth in `format` as integers;
// false when it can write them only as floating point (JUCE 7 and early JUCE 8 write 32-bit
// WAV as float only).
bool keepsIntegerSamples (juce::AudioFormat& format, int bitsPerSample);

} // namespace oatools
