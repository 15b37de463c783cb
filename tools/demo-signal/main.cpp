// oa-demo-signal: writes the demo recording, a voice-like 24-bit WAV at 48 kHz with
// mouth clicks at known times, made entirely by this project.
#include "VoiceSignal.h"
#include "shared/AudioWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <iostream>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int bitsPerSample = 24;
constexpr double defaultSeconds = 8.0;
// One hour is 172,800,000 samples per channel, which still fits the int length of an AudioBuffer.
constexpr double longestSeconds = 3600.0;
// Fixed, so runs with the same arguments give the same samples; separate, so that one can change
// without disturbing the other's draws.
constexpr juce::int64 voiceSeed = 20240611, clickSeed = 7;

int usage()
{
    std::cerr << "usage: oa-demo-signal [--seconds S] [--stereo] OUTPUT.wav\n"
                 "Writes a voice-like 24-bit, 48 kHz WAV with a mouth click about every 0.7 s\n"
                 "(default 8 seconds, mono).\n";
    return 2;
}
} // namespace

int main (int argc, char* argv[])
{
    double seconds = defaultSeconds;
    int numChannels = 1;
    juce::String outputPath;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        // As the last argument, "--seconds" has no value, fails this test and ends in usage().
        // Text that is no number reads as 0, which the range check below refuses.
        if (arg == "--seconds" && i + 1 < argc)
            seconds = juce::String (argv[++i]).getDoubleValue();
        else if (arg == "--stereo")
            numChannels = 2;
        else if (! arg.startsWith ("-") && outputPath.isEmpty())
            outputPath = arg;
        else
            return usage();
    }

    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (outputPath.isEmpty() || ! (seconds > 0.0 && seconds <= longestSeconds))
        return usage();

    auto signal = oademo::makeVoice (sampleRate, seconds, numChannels, voiceSeed);
    const auto clicks = oademo::addDemoClicks (signal, sampleRate, clickSeed);

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (outputPath);
    // A FileOutputStream on an existing file starts at its end, so an older, longer recording
    // would otherwise remain in front of the new one.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    // The stream must be tested before it is moved into the writer. Both failures leave a null
    // writer and share the message below.
    const auto writer = stream->failedToOpen() ? nullptr
                                               : oatools::createAudioWriter (wav, std::move (stream), sampleRate,
                                                                             numChannels, bitsPerSample, false);

    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples()))
    {
        std::cerr << "oa-demo-signal: cannot write " << file.getFullPathName() << "\n";
        return 1;
    }

    std::cout << file.getFullPathName() << ": " << seconds << " s of voice with " << clicks.size() << " clicks\n";
    return 0;
}
