// Cost of the whole processBlock (I/O stage, engine drive, crossfade, meters) at 48 kHz
// stereo in 512-sample blocks, against the engine alone on the same audio, so the share
// of the pipeline around the engine can be read off as a ratio; and the I/O stage alone.
#include "PreparedProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cmath>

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
            double v = envelope * (0.1 * std::sin (twoPi * 150.0 * t) + 0.05 * std::sin (twoPi * 450.0 * t + c)
                                   + 0.02 * std::sin (twoPi * 2400.0 * t))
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

void BM_EngineAlone (benchmark::State& state)
{
    tamsel::Declicker engine;
    engine.prepare (rate);
    engine.sensitivity = 0.5f;
    const auto source = material();
    const float* left = source.getReadPointer (0);
    const float* right = source.getReadPointer (1);
    float sink = 0.0f;
    for (auto _ : state)
    {
        for (int i = 0; i < length; ++i)
        {
            const float in[2] = { left[i], right[i] };
            float out[2], dry[2];
            engine.process (in, out, dry, 2);
            sink += out[0];
        }
        benchmark::DoNotOptimize (sink);
    }
    setRealtimeCounter (state);
}
} // namespace

BENCHMARK (BM_EngineAlone)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ProcessBlockSamplePeak)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ProcessBlockTruePeak)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StageSamplePeak)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StageTruePeak)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
