// Speed of tamsel::Declicker, frame by frame (process) and in blocks (processBlock), on
// one second of stereo speech-like audio with clicks at 48, 96 and 192 kHz, as a multiple
// of real time, next to a literal scalar band split (three 129-tap filters over a
// modulo-indexed ring) at 48 kHz measured in the same run.

#include "TestSignals.h"
#include "common/LiteralBandSplit.h"
#include "engine/Declicker.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double literalRate = 48000.0;

// One second of stereo material at the rate fs: a click every 1/12 s in each channel (at
// 48 kHz every 4000 samples from 2000 on, the right channel's 1700 samples later).
std::vector<testsignals::Signal> material (double fs)
{
    const int length = testsignals::samplesOf (1.0, fs);
    auto left = testsignals::speechLike (length, fs, 1);
    auto right = testsignals::speechLike (length, fs, 2);
    const int gap = testsignals::samplesOf (1.0 / 12.0, fs), offset = testsignals::samplesOf (1700.0 / 48000.0, fs);
    for (int at = gap / 2; at < length - offset - 200; at += gap)
    {
        testsignals::addDampedBurst (left, at, fs, 7000.0, 1.5, 0.3f);
        testsignals::addImpulse (right, at + offset, 0.4f);
    }
    return { left, right };
}

void setRealtimeCounter (benchmark::State& state)
{
    state.counters["xRealtime"] = benchmark::Counter (static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}

// Arguments: the sample rate in Hz and the sensitivity in percent (50 is the default;
// above 70 both detectors run).
void DeclickerProcess (benchmark::State& state)
{
    const auto fs = static_cast<double> (state.range (0));
    const auto input = material (fs);
    const int length = static_cast<int> (input[0].size());
    auto engine = std::make_unique<tamsel::Declicker>();
    engine->sensitivity = static_cast<float> (state.range (1)) * 0.01f;
    engine->prepare (fs);
    for (auto _ : state)
    {
        for (int n = 0; n < length; ++n)
        {
            const float in[2] = { input[0][static_cast<size_t> (n)], input[1][static_cast<size_t> (n)] };
            float out[2], dry[2];
            engine->process (in, out, dry, 2);
            benchmark::DoNotOptimize (out);
        }
    }
    benchmark::DoNotOptimize (engine->clickTotal);
    setRealtimeCounter (state);
}

// The block entry, as the processor drives it: 512 frames per call.
void DeclickerProcessBlock (benchmark::State& state)
{
    constexpr int blockSize = 512;
    const auto fs = static_cast<double> (state.range (0));
    auto input = material (fs);
    const int length = static_cast<int> (input[0].size());
    std::vector<float> out[2], dry[2];
    for (int c = 0; c < 2; ++c)
    {
        out[c].resize (static_cast<size_t> (length));
        dry[c].resize (static_cast<size_t> (length));
    }
    auto engine = std::make_unique<tamsel::Declicker>();
    engine->sensitivity = static_cast<float> (state.range (1)) * 0.01f;
    engine->prepare (fs);
    for (auto _ : state)
    {
        for (int start = 0; start < length; start += blockSize)
        {
            const auto at = static_cast<size_t> (start);
            const float* in[2] = { &input[0][at], &input[1][at] };
            float* outAt[2] = { &out[0][at], &out[1][at] };
            float* dryAt[2] = { &dry[0][at], &dry[1][at] };
            engine->processBlock (in, outAt, dryAt, 2, std::min (blockSize, length - start));
        }
        benchmark::DoNotOptimize (out[0].data());
    }
    benchmark::DoNotOptimize (engine->clickTotal);
    setRealtimeCounter (state);
}

void LiteralBandSplit (benchmark::State& state)
{
    const auto input = material (literalRate);
    const float* channels[2] = { input[0].data(), input[1].data() };
    literal::bandSplit (state, channels, static_cast<int> (input[0].size()), literalRate);
    setRealtimeCounter (state);
}
} // namespace

BENCHMARK (DeclickerProcess)
    ->ArgNames ({ "rate", "sensitivity" })
    ->Args ({ 48000, 50 })
    ->Args ({ 48000, 100 })
    ->Args ({ 96000, 50 })
    ->Args ({ 192000, 50 })
    ->Unit (benchmark::kMillisecond)
    ->MinTime (2.0);
BENCHMARK (DeclickerProcessBlock)
    ->ArgNames ({ "rate", "sensitivity" })
    ->Args ({ 48000, 50 })
    ->Args ({ 48000, 100 })
    ->Args ({ 96000, 50 })
    ->Unit (benchmark::kMillisecond)
    ->MinTime (2.0);
BENCHMARK (LiteralBandSplit)->Unit (benchmark::kMillisecond)->MinTime (2.0);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    literal::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios ("LiteralBandSplit", [] (const std::string& name) { return name.find ("rate:48000/") != std::string::npos; });
    benchmark::Shutdown();
    return 0;
}
