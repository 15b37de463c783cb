// The worst single call, not the average: a host's audio thread has a deadline on every
// block. Times every engine process call (one sample frame) of OA De-Click and every
// 512-sample processBlock of both products (OA De-Click: processBlockCall; OA De-Click
// Thorough: thoroughProcessBlockCall) over the same adversarial inputs at 48 kHz stereo,
// sensitivity 100 % and true-peak meters, three passes each, and reports the longest call
// and the 99.9th percentile as multiples of the median call and, for processBlock, as
// percentages of the block's own duration (10.7 ms), the budget a host's audio thread has
// for it. Calls are timed in the thread's own CPU time, so a call during which the thread
// was descheduled does not count the time other processes ran; reading that clock costs a
// few hundred nanoseconds, which the median engine call includes.
#include "PreparedProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int length = 4 * 48000 / blockSize * blockSize; // four seconds

// Nanoseconds of CPU time this thread has used.
double threadNanoseconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1.0e9 + (double) t.tv_nsec;
}

// The adversarial inputs (noise differs between the channels).
enum class Input
{
    pulseTrain,
    crackle,
    noise,
    squareWave,
    fullScaleNoise,
    silenceAndBursts,
    denormals,
    nanBursts
};

juce::AudioBuffer<float> make (Input kind)
{
    juce::AudioBuffer<float> audio (2, length);
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            const float noise = random.nextFloat() * 2.0f - 1.0f;
            float v = 0.0f;
            switch (kind)
            {
                // A sharp click every 6 ms over quiet noise: each one re-triggers the detectors.
                case Input::pulseTrain:
                    v = 0.001f * noise + (i % 288 < 3 ? 0.8f * (i % 2 == 0 ? 1.0f : -1.0f) : 0.0f);
                    break;
                // Crackle: quiet noise with a sharp impulse of random size and sign about
                // every 2 ms, too many to repair each one.
                case Input::crackle:
                    v = 0.002f * noise + (random.nextInt (96) == 0 ? 0.9f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f);
                    break;
                // White noise at speech level: every frame is hot in the high bands.
                case Input::noise:
                    v = 0.1f * noise;
                    break;
                // A 100 Hz square wave at -6 dBFS: a step every 5 ms.
                case Input::squareWave:
                    v = (i / 240) % 2 == 0 ? 0.5f : -0.5f;
                    break;
                case Input::fullScaleNoise:
                    v = noise;
                    break;
                // 50 ms of silence, then 50 ms of loud noise.
                case Input::silenceAndBursts:
                    v = (i / 2400) % 2 == 0 ? 0.0f : 0.9f * noise;
                    break;
                case Input::denormals:
                    v = 1.0e-39f * noise;
                    break;
                // Speech-level noise with 16 NaN samples every 100 ms.
                case Input::nanBursts:
                    v = i % 4800 < 16 ? std::numeric_limits<float>::quiet_NaN() : 0.1f * noise;
                    break;
            }
            audio.setSample (c, i, v);
        }
    return audio;
}

// Times each call of `call` (given the call's index) on every pass over the input. A call
// costs the same on every pass, while a descheduling, another process's traffic through the
// caches or the hypervisor only ever add to it: the least of its times over the passes is
// the call's own cost, and the spread of those over all calls is reported. With a budget
// (the duration of the audio one call processes), also the 99.9th percentile and the
// longest call as percentages of it, and the longest single time on any pass
// (raw_worst_pct_block), which holds whatever the machine added.
void timeEveryCall (benchmark::State& state, int callsPerPass, const std::function<void (int)>& call, double budgetNs = 0.0)
{
    std::vector<double> nanoseconds (static_cast<size_t> (callsPerPass), std::numeric_limits<double>::max());
    double rawWorst = 0.0;
    for (auto _ : state)
        for (int k = 0; k < callsPerPass; ++k)
        {
            const double start = threadNanoseconds();
            call (k);
            const double took = threadNanoseconds() - start;
            nanoseconds[static_cast<size_t> (k)] = std::min (nanoseconds[static_cast<size_t> (k)], took);
            rawWorst = std::max (rawWorst, took);
        }

    std::sort (nanoseconds.begin(), nanoseconds.end());
    const double median = nanoseconds[nanoseconds.size() / 2];
    const double p999 = nanoseconds[nanoseconds.size() * 999 / 1000];
    state.counters["median_ns"] = median;
    state.counters["p99.9_x_median"] = p999 / median;
    state.counters["worst_ns"] = nanoseconds.back();
    state.counters["worst_x_median"] = nanoseconds.back() / median;
    if (budgetNs > 0.0)
    {
        state.counters["p99.9_pct_block"] = 100.0 * p999 / budgetNs;
        state.counters["worst_pct_block"] = 100.0 * nanoseconds.back() / budgetNs;
        state.counters["raw_worst_pct_block"] = 100.0 * rawWorst / budgetNs;
    }
}

void engineCall (benchmark::State& state, Input kind)
{
    const auto audio = make (kind);
    auto engine = std::make_unique<tamsel::Declicker>(); // all of its rings are inside the object
    engine->prepare (rate);
    engine->sensitivity = 1.0f;
    const juce::ScopedNoDenormals noDenormals; // as the processor's engine drive runs it

    const float* left = audio.getReadPointer (0);
    const float* right = audio.getReadPointer (1);
    timeEveryCall (state, length, [&] (int i) {
        const float in[2] = { left[i], right[i] };
        float out[2], dry[2];
        engine->process (in, out, dry, 2);
        benchmark::DoNotOptimize (out);
    });
}

template <typename Processor>
void timeProcessBlock (benchmark::State& state, Input kind)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto audio = make (kind);
    const auto owner = std::make_unique<Processor>(); // megabytes of engine: on the heap, as hosts make it
    Processor& p = *owner;
    oabench::prepareStereo (p, rate, blockSize);
    p.stage.truePeakMode.store (true);
    auto* sensitivity = p.state.getParameter ("sensitivity");
    sensitivity->setValueNotifyingHost (1.0f);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    timeEveryCall (
        state, length / blockSize, [&] (int b) {
            block.copyFrom (0, 0, audio, 0, b * blockSize, blockSize);
            block.copyFrom (1, 0, audio, 1, b * blockSize, blockSize);
            p.processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        },
        1.0e9 * blockSize / rate);
}

// OA De-Click's processBlock.
void processBlockCall (benchmark::State& state, Input kind)
{
    timeProcessBlock<TamselAudioProcessor> (state, kind);
}

// OA De-Click Thorough's processBlock.
void thoroughProcessBlockCall (benchmark::State& state, Input kind)
{
    timeProcessBlock<ThoroughAudioProcessor> (state, kind);
}

#define OA_EVERY_INPUT(bench)                                                                                 \
    BENCHMARK_CAPTURE (bench, pulseTrain, Input::pulseTrain)->Iterations (3)->Unit (benchmark::kMillisecond);             \
    BENCHMARK_CAPTURE (bench, crackle, Input::crackle)->Iterations (3)->Unit (benchmark::kMillisecond);                   \
    BENCHMARK_CAPTURE (bench, noise, Input::noise)->Iterations (3)->Unit (benchmark::kMillisecond);                       \
    BENCHMARK_CAPTURE (bench, squareWave, Input::squareWave)->Iterations (3)->Unit (benchmark::kMillisecond);             \
    BENCHMARK_CAPTURE (bench, fullScaleNoise, Input::fullScaleNoise)->Iterations (3)->Unit (benchmark::kMillisecond);     \
    BENCHMARK_CAPTURE (bench, silenceAndBursts, Input::silenceAndBursts)->Iterations (3)->Unit (benchmark::kMillisecond); \
    BENCHMARK_CAPTURE (bench, denormals, Input::denormals)->Iterations (3)->Unit (benchmark::kMillisecond);               \
    BENCHMARK_CAPTURE (bench, nanBursts, Input::nanBursts)->Iterations (3)->Unit (benchmark::kMillisecond)

OA_EVERY_INPUT (engineCall);
OA_EVERY_INPUT (processBlockCall);
OA_EVERY_INPUT (thoroughProcessBlockCall);
} // namespace

BENCHMARK_MAIN();
