// Speed of tamsel::ThoroughRepair on stereo speech-like audio with clicks, in 512-frame
// blocks as the processor drives it, as a multiple of real time: the average cost of one
// instance of the thorough plug-in (the longest single call is worst_call_bench's).

#include "TestSignals.h"
#include "engine/ThoroughRepair.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// Four seconds of stereo material at the rate fs with clicks every `gap` seconds in each
// channel (a damped burst on the left, an impulse on the right, 35 ms apart).
std::vector<testsignals::Signal> material (double fs, double gap)
{
    const int length = testsignals::samplesOf (4.0, fs);
    auto left = testsignals::speechLike (length, fs, 1);
    auto right = testsignals::speechLike (length, fs, 2);
    const int step = testsignals::samplesOf (gap, fs), offset = testsignals::samplesOf (0.035, fs);
    for (int at = step / 2; at < length - offset - 200; at += step)
    {
        testsignals::addDampedBurst (left, at, fs, 7000.0, 1.5, 0.3f);
        testsignals::addImpulse (right, at + offset, 0.4f);
    }
    return { left, right };
}

// Arguments: the sample rate in Hz, the sensitivity in percent and the clicks per second
// in each channel.
void ThoroughRepairBlocks (benchmark::State& state)
{
    constexpr int blockSize = 512;
    const auto fs = static_cast<double> (state.range (0));
    const auto input = material (fs, 1.0 / static_cast<double> (state.range (2)));
    const int length = static_cast<int> (input[0].size());
    std::vector<float> out[2] = { std::vector<float> (blockSize), std::vector<float> (blockSize) };
    std::vector<float> dry[2] = { std::vector<float> (blockSize), std::vector<float> (blockSize) };
    auto repair = std::make_unique<tamsel::ThoroughRepair>();
    repair->prepare (fs);
    repair->sensitivity = static_cast<float> (state.range (1)) * 0.01f;
    for (auto _ : state)
    {
        for (int start = 0; start < length; start += blockSize)
        {
            const auto at = static_cast<size_t> (start);
            const float* in[2] = { &input[0][at], &input[1][at] };
            float* outs[2] = { out[0].data(), out[1].data() };
            float* drys[2] = { dry[0].data(), dry[1].data() };
            repair->processBlock (in, outs, drys, 2, std::min (blockSize, length - start));
            benchmark::DoNotOptimize (out[0].data());
        }
    }
    benchmark::DoNotOptimize (repair->clickTotal);
    state.counters["xRealtime"] = benchmark::Counter (4.0 * static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (ThoroughRepairBlocks)
    ->ArgNames ({ "rate", "sensitivity", "clicksPerSecond" })
    ->Args ({ 48000, 50, 3 })
    ->Args ({ 48000, 50, 12 })
    ->Args ({ 48000, 100, 3 })
    ->Args ({ 96000, 50, 3 })
    ->Unit (benchmark::kMillisecond)
    ->MinTime (2.0);

BENCHMARK_MAIN();
