// The processor on fuzzed audio, block sizes and parameter moves.
#include "AudioScript.h"
#include "CheckedEngine.h"

#include "Source/PluginProcessor.h"

namespace oafuzz
{
namespace
{
void setParameter (TamselAudioProcessor& p, const char* id, float normalised)
{
    p.state.getParameter (id)->setValueNotifyingHost (normalised);
}
} // namespace

void processorAudio (const std::uint8_t* data, std::size_t size)
{
    ByteReader in (data, size);
    const int channels = 1 + in.byte() % 2;
    const double rate = sampleRateOf (in.byte());
    // Exact mode moves only what leaves the signal path bit-exact (sensitivity, reset,
    // meter mode) and compares every sample with a bare engine; free mode moves everything.
    const bool exact = in.byte() % 2 == 0;

    TamselAudioProcessor processor;
    const auto set = channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    require (processor.setBusesLayout (layout), "layout refused");
    processor.setRateAndBufferSizeDetails (rate, 4096);
    processor.prepareToPlay (rate, 4096);
    const int latency = processor.getLatencySamples();

    CheckedEngine reference (rate, channels);
    std::vector<float> history; // every input frame, interleaved
    bool finiteInput = true;
    juce::MidiBuffer midi;

    const auto delayedInput = [&] (long long n, int c) {
        const long long p = n - latency;
        return p >= 0 ? history[(size_t) (p * channels + c)] : 0.0f;
    };

    while (! in.empty())
    {
        const int op = in.byte() % 8;
        if (op == 0)
            setParameter (processor, "sensitivity", unitOf (in.byte()));
        else if (op == 1)
            processor.resetRequested.store (true);
        else if (op == 2)
            processor.stage.truePeakMode.store (in.byte() % 2 == 1);
        else if (op == 3 && ! exact)
        {
            static constexpr const char* ids[] = { "sensitivity", "trim", "listen", "inGain", "bypass" };
            const char* id = ids[in.byte() % 5];
            setParameter (processor, id, unitOf (in.byte()));
        }
        else
        {
            std::vector<float> frames;
            appendStretch (in, channels, frames);
            finiteInput = finiteInput && allFinite (frames);
            const int length = (int) frames.size() / channels;
            const long long first = (long long) history.size() / channels;
            history.insert (history.end(), frames.begin(), frames.end());

            juce::AudioBuffer<float> buffer (channels, length);
            for (int j = 0; j < length; ++j)
                for (int c = 0; c < channels; ++c)
                    buffer.setSample (c, j, frames[(size_t) (j * channels + c)]);

            const bool fullyBypassed = processor.stage.fullyBypassed();
            reference.setSensitivity (juce::jlimit (0.0f, 1.0f, processor.state.getRawParameterValue ("sensitivity")->load() * 0.01f));
            processor.processBlock (buffer, midi);

            // The reference engine runs in the floating-point mode of the processor's drive.
            const juce::ScopedNoDenormals sameModeAsTheDrive;
            for (int j = 0; j < length; ++j)
            {
                float expected[2] {};
                const bool untouched = exact && reference.process (&frames[(size_t) (j * channels)], expected);
                for (int c = 0; c < channels; ++c)
                {
                    const float y = buffer.getSample (c, j);
                    const long long n = first + j;
                    require (! finiteInput || std::isfinite (y), "non-finite output for finite input" + at (n, c));
                    if (exact)
                        require (sameBits (y, expected[c]), "output differs from the bare engine's" + at (n, c));
                    if (untouched || fullyBypassed)
                        require (sameBits (y, delayedInput (n, c)), "output is not the delayed input" + at (n, c));
                }
            }
        }
    }
}
} // namespace oafuzz
