// The engine and the processor on fuzzed audio and parameter moves.
#include "AudioScript.h"
#include "FuzzChecks.h"

#include "Source/PluginProcessor.h"
#include "engine/EngineRig.h"

#include <cstring>
#include <memory>
#include <string>

namespace oafuzz
{
namespace
{
// Compares bit patterns, so a NaN matches a NaN with the same payload, while 0.0 and -0.0 count as
// different. With == a NaN passed through unchanged would fail the check.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

std::string at (long long n, int channel)
{
    return " at output sample " + std::to_string (n) + ", channel " + std::to_string (channel);
}

// A bare engine fed frame by frame, checking each output against the input it keeps a
// record of: dry is that input delayed by the latency, and out is dry exactly wherever
// the engine had no repair scheduled for the sample it plays.
class CheckedEngine
{
public:
    CheckedEngine (double sampleRate, int numChannels) : engine (std::make_unique<tamsel::Declicker>()), channels (numChannels)
    {
        engine->prepare (sampleRate);
    }

    void setSensitivity (float s) { engine->sensitivity = s; }

    // One frame; returns whether the sample played had no repair scheduled.
    bool process (const float* in, float* out)
    {
        // The frame index comes from the record's size before this frame is added: 6 stored floats
        // in stereo make this frame 3. The cast to signed lets p go negative during the first
        // latency frames.
        const long long n = (long long) history.size() / channels;
        const long long p = n - latency;
        // The gains for p are read before the call below that plays p. One band with a non-zero
        // gain is enough to make the sample count as repaired.
        tamsel::DeclickerTestAccess access { *engine };
        // Stays true while p is negative, so until the first input sample arrives out must equal
        // dry, and dry must be exactly 0.0.
        bool untouched = true;
        if (p >= 0)
            for (int b = 0; b < 3; ++b)
                untouched = untouched && access.gain (b, p) == 0.0f;

        history.insert (history.end(), in, in + channels);
        float dry[2] {};
        engine->process (in, out, dry, channels);

        for (int c = 0; c < channels; ++c)
        {
            const float delayed = p >= 0 ? history[(size_t) (p * channels + c)] : 0.0f;
            require (sameBits (dry[c], delayed), "dry is not the input delayed by the latency" + at (p, c));
            if (untouched)
                require (sameBits (out[c], dry[c]), "out differs from dry where no repair was scheduled" + at (p, c));
        }
        return untouched;
    }

    static constexpr int latency = tamsel::Declicker::latencySamples;

private:
    std::unique_ptr<tamsel::Declicker> engine;
    int channels;
    // Never trimmed, because process() takes the current frame index from its size.
    std::vector<float> history;  // every input frame, interleaved
};

// Maps a byte linearly onto 0 to 1, both ends included: 51 gives 0.2 and 255 gives 1.0.
float sensitivityOf (std::uint8_t code)
{
    return static_cast<float> (code) / 255.0f;
}

// Takes a value from 0 to 1, which the parameter maps to its own range. The id must exist, as
// getParameter() returns null for an unknown one.
void setParameter (TamselAudioProcessor& p, const char* id, float normalised)
{
    p.state.getParameter (id)->setValueNotifyingHost (normalised);
}
} // namespace

// Decodes the whole script into frames first, then plays them one by one through a CheckedEngine,
// whose own checks also apply to non-finite input. Each pass of the decoding loop takes at least
// one byte, so it ends.
void engineAudio (const std::uint8_t* data, std::size_t size)
{
    ByteReader in (data, size);
    const int channels = 1 + in.byte() % 2;
    CheckedEngine engine (sampleRateOf (in.byte()), channels);
    engine.setSensitivity (sensitivityOf (in.byte()));

    std::vector<float> frames;
    while (! in.empty())
    {
        if (in.byte() % 4 == 0)
            engine.setSensitivity (sensitivityOf (in.byte()));
        appendStretch (in, channels, frames);
    }
    // Judged over the whole script: one NaN in the last stretch lifts the finite-output check from
    // every frame, while the bit comparisons stay.
    const bool finiteInput = allFinite (frames);
    frames.resize (frames.size() + (size_t) (CheckedEngine::latency * channels), 0.0f);  // plays every input sample

    for (size_t i = 0; i < frames.size(); i += (size_t) channels)
    {
        float out[2] {};
        engine.process (&frames[i], out);
        for (int c = 0; c < channels; ++c)
            require (! finiteInput || std::isfinite (out[c]), "non-finite output for finite input");
    }
}

// Runs a script of parameter moves and audio blocks through the processor. Three header bytes pick
// channels, rate and mode; after that each operation byte either changes a setting between blocks
// or appends a stretch and plays it as one block.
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
    // The longest stretch is 1 + 255 * 4 = 1021 frames, well within the 4096 announced here.
    processor.setRateAndBufferSizeDetails (rate, 4096);
    processor.prepareToPlay (rate, 4096);
    const int latency = processor.getLatencySamples();

    CheckedEngine reference (rate, channels);
    std::vector<float> history;  // every input frame, interleaved
    bool finiteInput = true;
    juce::MidiBuffer midi;

    // Captures history by reference and must be called after the block's frames are appended, so
    // that n - latency lies inside it. Samples before the first input count as 0.0.
    const auto delayedInput = [&] (long long n, int c)
    {
        const long long p = n - latency;
        return p >= 0 ? history[(size_t) (p * channels + c)] : 0.0f;
    };

    while (! in.empty())
    {
        // Values 4 to 7 play audio, and so does 3 in exact mode, where its branch is skipped.
        const int op = in.byte() % 8;
        if (op == 0)
            setParameter (processor, "sensitivity", sensitivityOf (in.byte()));
        else if (op == 1)
            processor.resetRequested.store (true);
        else if (op == 2)
            processor.stage.truePeakMode.store (in.byte() % 2 == 1);
        else if (op == 3 && ! exact)
        {
            static constexpr const char* ids[] = { "sensitivity", "trim", "listen", "inGain", "bypass" };
            const char* id = ids[in.byte() % 5];
            setParameter (processor, id, sensitivityOf (in.byte()));
        }
        else
        {
            std::vector<float> frames;
            appendStretch (in, channels, frames);
            // Stays false once a non-finite sample has gone in, since the processor may carry it
            // into later blocks.
            finiteInput = finiteInput && allFinite (frames);
            const int length = (int) frames.size() / channels;
            // Taken before the insert below, so it is the index of this block's first frame: with
            // 960 stereo floats stored, first is 480 and j = 2 gives n = 482.
            const long long first = (long long) history.size() / channels;
            history.insert (history.end(), frames.begin(), frames.end());

            juce::AudioBuffer<float> buffer (channels, length);
            for (int j = 0; j < length; ++j)
                for (int c = 0; c < channels; ++c)
                    buffer.setSample (c, j, frames[(size_t) (j * channels + c)]);

            // Read before processBlock(), which could change it, so the check below rests on the
            // state the block started in.
            const bool fullyBypassed = processor.stage.fullyBypassed();
            // Repeated before each block so the reference follows the parameter at the same block
            // boundary as the processor. A raw value of 40 becomes 0.4.
            reference.setSensitivity (juce::jlimit (0.0f, 1.0f, processor.state.getRawParameterValue ("sensitivity")->load() * 0.01f));
            processor.processBlock (buffer, midi);

            // The reference engine runs in the floating-point mode of the processor's drive.
            const juce::ScopedNoDenormals sameModeAsTheDrive;
            for (int j = 0; j < length; ++j)
            {
                float expected[2] {};
                // The reference advances only in exact mode, where it sees every frame of every
                // block and so stays in step with the processor. In free mode untouched is false
                // and expected goes unused.
                const bool untouched = exact && reference.process (&frames[(size_t) (j * channels)], expected);
                for (int c = 0; c < channels; ++c)
                {
                    const float y = buffer.getSample (c, j);
                    const long long n = first + j;
                    require (! finiteInput || std::isfinite (y), "non-finite output for finite input" + at (n, c));
                    if (exact)
                        require (sameBits (y, expected[c]), "output differs from the bare engine's" + at (n, c));
                    // In free mode only a full bypass brings this check in, as gains and listen
                    // may alter the signal otherwise.
                    if (untouched || fullyBypassed)
                        require (sameBits (y, delayedInput (n, c)), "output is not the delayed input" + at (n, c));
                }
            }
        }
    }
}
} // namespace oafuzz
