// Cost of the whole processBlock (I/O stage, engine drive, crossfade, meters) at 48 kHz
// stereo in 512-sample blocks, against the engine alone on the same audio, so the share
// of the pipeline around the engine can be read off as a ratio; the I/O stage alone; and
// each as a multiple of the literal band split measured in the same run.
#include "PreparedProcessor.h"
#include "common/LiteralBandSplit.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int seconds = 1;
constexpr int length = (int) rate * seconds / blockSize * blockSize;

// One second of a voice-like signal: a few harmonics under a syllable envelope, a little
// noise, and a mouth click every 90 ms.
juce::AudioBuffer<float> material()
{
    juce::AudioBuffer<float> audio (2, length);
    juce::Random random (3);
    const double twoPi = juce::MathConstants<double>::twoPi;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            const double envelope = 0.5 + 0.5 * std::sin (twoPi * 4.0 * t);
            double v = envelope * (0.1 * std::sin (twoPi * 150.0 * t) + 0.05 * std::sin (twoPi * 450.0 * t + c) + 0.02 * std::sin (twoPi * 2400.0 * t))
                       + 0.003 * (random.nextDouble() - 0.5);
            const int sinceClick = i % 4320;
            if (sinceClick < 72)
                v += 0.4 * std::exp (-sinceClick / 14.0) * std::sin (twoPi * 7000.0 * sinceClick / rate);
            audio.setSample (c, i, (float) v);
        }
    return audio;
}

void setRealtimeCounter (benchmark::State& state)
{
    state.counters["xRealtime"] = benchmark::Counter ((double) seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}

void processBlock (benchmark::State& state, bool truePeak)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TamselAudioProcessor p;
    oabench::prepareStereo (p, rate, blockSize);
    p.stage.truePeakMode.store (truePeak);

    const auto source = material();
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        for (int start = 0; start < length; start += blockSize)
        {
            block.copyFrom (0, 0, source, 0, start, blockSize);
            block.copyFrom (1, 0, source, 1, start, blockSize);
            p.processBlock (block, midi);
        }
        benchmark::DoNotOptimize (block.getReadPointer (0));
        // Empty the taps as the meters would, so they do not grow without bound.
        p.stage.inTap.read();
        p.stage.outTap.read();
    }
    setRealtimeCounter (state);
}

void BM_ProcessBlockSamplePeak (benchmark::State& state) { processBlock (state, false); }
void BM_ProcessBlockTruePeak (benchmark::State& state) { processBlock (state, true); }

// The I/O stage alone, in processBlock's order with nothing in place of the engine: the
// bypass ring, both gain steps with their loudness measurements, and both meter feeds.
void stageAlone (benchmark::State& state, bool truePeak)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TamselAudioProcessor p;
    p.prepareToPlay (rate, blockSize);
    auto& stage = p.stage;
    stage.truePeakMode.store (truePeak);

    const auto source = material();
    juce::AudioBuffer<float> block (2, blockSize);
    for (auto _ : state)
    {
        for (int start = 0; start < length; start += blockSize)
        {
            block.copyFrom (0, 0, source, 0, start, blockSize);
            block.copyFrom (1, 0, source, 1, start, blockSize);
            stage.recordDry (block, 2);
            stage.inputStep (block);
            stage.feedMeter (stage.inTap, block);
            stage.outputStep (block);
            stage.feedMeter (stage.outTap, block);
            stage.publishMatch();
        }
        benchmark::DoNotOptimize (block.getReadPointer (0));
        stage.inTap.read();
        stage.outTap.read();
    }
    setRealtimeCounter (state);
}

void BM_StageSamplePeak (benchmark::State& state) { stageAlone (state, false); }
void BM_StageTruePeak (benchmark::State& state) { stageAlone (state, true); }

// The engine as the drive runs it: whole blocks, written in place.
void BM_EngineAlone (benchmark::State& state)
{
    const auto engine = std::make_unique<tamsel::Declicker>(); // about 2 MB: not on the stack
    engine->prepare (rate);
    engine->sensitivity = 0.5f;
    const auto source = material();
    juce::AudioBuffer<float> block (2, blockSize), dry (2, blockSize);
    for (auto _ : state)
    {
        for (int start = 0; start < length; start += blockSize)
        {
            block.copyFrom (0, 0, source, 0, start, blockSize);
            block.copyFrom (1, 0, source, 1, start, blockSize);
            engine->processBlock (block.getArrayOfReadPointers(), block.getArrayOfWritePointers(),
                                  dry.getArrayOfWritePointers(), 2, blockSize);
        }
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    setRealtimeCounter (state);
}

void BM_LiteralBandSplit (benchmark::State& state)
{
    const auto source = material();
    literal::bandSplit (state, source.getArrayOfReadPointers(), length, rate);
    setRealtimeCounter (state);
}
} // namespace

BENCHMARK (BM_EngineAlone)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ProcessBlockSamplePeak)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ProcessBlockTruePeak)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StageSamplePeak)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StageTruePeak)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LiteralBandSplit)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    literal::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios ("BM_LiteralBandSplit", [] (const std::string&) { return true; });
    benchmark::Shutdown();
    return 0;
}
