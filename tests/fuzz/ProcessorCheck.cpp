// The processor on fuzzed audio, block sizes and parameter moves, in every product: the
// same bytes drive OA De-Click's processor (checked against a bare Declicker frame by
// frame) and then OA De-Click Thorough's (checked against a bare ThoroughRepair).
#include "AudioScript.h"
#include "CheckedEngine.h"

#include "Source/Parameters.h"
#include "Source/PluginProcessor.h"
#include "Source/ThoroughProcessor.h"

#include <memory>
#include <tuple>
#include <type_traits>

namespace oafuzz
{
namespace
{
void setParameter (ClickRepairProcessor& p, const char* id, float normalised)
{
    p.state.getParameter (id)->setValueNotifyingHost (normalised);
}

// The IDs of the declared parameters, in host order.
std::vector<const char*> declaredIds()
{
    std::vector<const char*> ids;
    std::apply ([&ids] (const auto&... parameter) { (ids.push_back (parameter.id), ...); }, parameters::inHostOrder);
    return ids;
}

// A bare ThoroughRepair fed block by block as the processor's drive feeds its own, with a
// record of the input: dry is that input delayed by the latency, and, once the whole input
// has been played, out differs from dry only inside the stretches the engine logged as
// repaired.
class CheckedThorough
{
public:
    CheckedThorough (double sampleRate, int numChannels) : channels (numChannels)
    {
        engine->prepare (sampleRate);
        latency = engine->latency();
    }

    void setSensitivity (float s) { engine->sensitivity = s; }

    // One block of interleaved frames; out receives the engine's output, interleaved.
    void process (const float* frames, int length, std::vector<float>& out)
    {
        std::vector<float> in[2], o[2], d[2];
        const float* inPointers[2] {};
        float* outPointers[2] {};
        float* dryPointers[2] {};
        for (int c = 0; c < channels; ++c)
        {
            in[c].resize ((size_t) length);
            o[c].resize ((size_t) length);
            d[c].resize ((size_t) length);
            for (int j = 0; j < length; ++j)
                in[c][(size_t) j] = frames[j * channels + c];
            inPointers[c] = in[c].data();
            outPointers[c] = o[c].data();
            dryPointers[c] = d[c].data();
        }
        engine->processBlock (inPointers, outPointers, dryPointers, channels, length);

        out.assign ((size_t) (length * channels), 0.0f);
        for (int j = 0; j < length; ++j)
        {
            history.insert (history.end(), frames + j * channels, frames + (j + 1) * channels);
            const long long p = played - latency; // the input position this output frame belongs to
            for (int c = 0; c < channels; ++c)
            {
                const float delayed = p >= 0 ? history[(size_t) (p * channels + c)] : 0.0f;
                require (sameBits (d[c][(size_t) j], delayed), "Thorough: dry is not the input delayed by the latency" + at (p, c));
                if (! sameBits (o[c][(size_t) j], d[c][(size_t) j]))
                    changed.push_back (p);
                out[(size_t) (j * channels + c)] = o[c][(size_t) j];
            }
            ++played;
        }
    }

    // Plays out the input still inside the engine (silence after it), then requires every
    // changed sample to lie inside a logged repair, when the log still holds every repair.
    void finish()
    {
        const std::vector<float> silence ((size_t) (latency * channels), 0.0f);
        std::vector<float> out;
        for (int done = 0; done < latency;)
        {
            const int length = std::min (latency - done, 4096);
            process (silence.data(), length, out);
            done += length;
        }
        if (engine->clickTotal > tamsel::ThoroughRepair::repairLogLength)
            return;

        for (const long long p : changed)
        {
            bool logged = false;
            for (int k = 0; k < engine->clickTotal && ! logged; ++k)
            {
                const auto r = engine->repair (k);
                logged = r.first <= p && p <= r.last;
            }
            require (logged, "Thorough: out differs from dry outside every logged repair at input sample " + std::to_string (p));
        }
    }

    int latency = 0;

private:
    std::unique_ptr<tamsel::ThoroughRepair> engine = std::make_unique<tamsel::ThoroughRepair>(); // megabytes: not on the stack
    int channels;
    long long played = 0;        // frames given to the engine
    std::vector<float> history;  // every input frame, interleaved
    std::vector<long long> changed; // input positions where out differed from dry
};

// The script of fuzzed moves and stretches of audio, the same for every product, checked
// against the product's bare engine (the reference makeReference builds): finite output for
// finite input, the engine's exact output while the gains stay at 0 dB and Listen and
// Bypass stay off (exact mode), the delayed input wherever the reference says nothing was
// repaired and in fully bypassed blocks.
template <typename Processor, typename Reference>
void runScript (const std::uint8_t* data, std::size_t size, Reference&& makeReference)
{
    ByteReader in (data, size);
    const int channels = 1 + in.byte() % 2;
    const double rate = sampleRateOf (in.byte());
    // Exact mode moves only what leaves the signal path bit-exact (sensitivity, reset,
    // meter mode) and compares every sample with a bare engine; free mode moves everything.
    const bool exact = in.byte() % 2 == 0;

    // A processor holds its engine's storage inside it (megabytes): made on the heap, as
    // hosts make it, not on the fuzzer's stack.
    const auto processorOwner = std::make_unique<Processor>();
    auto& processor = *processorOwner;
    const std::string product = processor.getName().toStdString() + ": ";
    const auto set = channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    require (processor.setBusesLayout (layout), product + "layout refused");
    processor.setRateAndBufferSizeDetails (rate, 4096);
    processor.prepareToPlay (rate, 4096);
    const int latency = processor.getLatencySamples();

    auto reference = makeReference (rate, channels);
    require (reference.latency == latency, product + "the reported latency is not the engine's");
    std::vector<float> history; // every input frame, interleaved
    bool finiteInput = true;
    juce::MidiBuffer midi;
    static const auto ids = declaredIds();

    const auto delayedInput = [&] (long long n, int c) {
        const long long p = n - latency;
        return p >= 0 ? history[(size_t) (p * channels + c)] : 0.0f;
    };

    while (! in.empty())
    {
        const int op = in.byte() % 8;
        if (op == 0)
            setParameter (processor, parameters::sensitivity.id, unitOf (in.byte()));
        else if (op == 1)
            processor.resetRequested.store (true);
        else if (op == 2)
            processor.stage.truePeakMode.store (in.byte() % 2 == 1);
        else if (op == 3 && ! exact)
        {
            const char* id = ids[in.byte() % ids.size()];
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
            reference.setSensitivity (juce::jlimit (0.0f, 1.0f, processor.state.getRawParameterValue (parameters::sensitivity.id)->load() * 0.01f));
            processor.processBlock (buffer, midi);

            // The reference engine runs in the floating-point mode of the processor's drive.
            const juce::ScopedNoDenormals sameModeAsTheDrive;
            reference.block (frames, length, exact, [&] (int j, const float* expected, bool untouched) {
                for (int c = 0; c < channels; ++c)
                {
                    const float y = buffer.getSample (c, j);
                    const long long n = first + j;
                    require (! finiteInput || std::isfinite (y), product + "non-finite output for finite input" + at (n, c));
                    if (exact)
                        require (sameBits (y, expected[c]), product + "output differs from the bare engine's" + at (n, c));
                    if (untouched || fullyBypassed)
                        require (sameBits (y, delayedInput (n, c)), product + "output is not the delayed input" + at (n, c));
                }
            });
        }
    }
    if (exact)
        reference.finish();
}

// OA De-Click's reference: the bare Declicker, frame by frame.
struct DeclickerReference
{
    DeclickerReference (double rate, int numChannels) : engine (rate, numChannels), channels (numChannels), latency (engine.latency) {}

    void setSensitivity (float s) { engine.setSensitivity (s); }

    template <typename Check>
    void block (const std::vector<float>& frames, int length, bool exact, Check&& check)
    {
        for (int j = 0; j < length; ++j)
        {
            float expected[2] {};
            const bool untouched = exact && engine.process (&frames[(size_t) (j * channels)], expected);
            check (j, expected, untouched);
        }
    }

    void finish() {}

    CheckedEngine engine;
    int channels;
    int latency;
};

// OA De-Click Thorough's reference: the bare ThoroughRepair, block by block.
struct ThoroughReference
{
    ThoroughReference (double rate, int numChannels) : engine (rate, numChannels), channels (numChannels), latency (engine.latency) {}

    void setSensitivity (float s) { engine.setSensitivity (s); }

    template <typename Check>
    void block (const std::vector<float>& frames, int length, bool exact, Check&& check)
    {
        // Free mode: the processor's own properties only, without the engine.
        out.assign ((size_t) (length * channels), 0.0f);
        if (exact)
            engine.process (frames.data(), length, out);
        for (int j = 0; j < length; ++j)
            check (j, &out[(size_t) (j * channels)], false);
    }

    void finish() { engine.finish(); }

    CheckedThorough engine;
    int channels;
    int latency;
    std::vector<float> out;
};
} // namespace

void processorAudio (const std::uint8_t* data, std::size_t size)
{
    runScript<TamselAudioProcessor> (data, size, [] (double rate, int channels) { return DeclickerReference (rate, channels); });
    runScript<ThoroughAudioProcessor> (data, size, [] (double rate, int channels) { return ThoroughReference (rate, channels); });
}
} // namespace oafuzz
