// Speed of tamsel::Declicker::process on one second of stereo speech-like audio with
// clicks at 48, 96 and 192 kHz, as a multiple of real time, next to a literal scalar band
// split (three 129-tap filters over a modulo-indexed ring) at 48 kHz measured in the same
// run. Machines are noisy; the ratio of the two holds where the absolute figures do not.

#include "engine/Declicker.h"
#include "Signals.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double literalRate = 48000.0;

// One second of stereo material at the rate fs: a click every 1/12 s in each channel (at
// 48 kHz every 4000 samples from 2000 on, the right channel's 1700 samples later).
std::vector<enginetest::Signal> material (double fs)
{
    const int length = enginetest::samplesOf (1.0, fs);
    auto left = enginetest::speechLike (length, fs, 1);
    auto right = enginetest::speechLike (length, fs, 2);
    const int gap = enginetest::samplesOf (1.0 / 12.0, fs), offset = enginetest::samplesOf (1700.0 / 48000.0, fs);
    for (int at = gap / 2; at < length - offset - 200; at += gap)
    {
        enginetest::addDampedBurst (left, at, fs, 7000.0, 1.5, 0.3f);
        enginetest::addImpulse (right, at + offset, 0.4f);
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

// The band split as plainly written: per channel and filter, tap k times x[n - k] read
// from a 4096-sample ring by masking, accumulated in one float.
void LiteralBandSplit (benchmark::State& state)
{
    constexpr int taps = 129, ringSize = 4096, mask = ringSize - 1;
    const auto input = material (literalRate);
    const int length = static_cast<int> (input[0].size());
    float coefficients[3][taps];
    const double cutoffs[3] = { 4500.0, 6000.0, 2800.0 };
    for (int b = 0; b < 3; ++b)
        for (int k = 0; k < taps; ++k)
        {
            const int s = k - 64;
            const double r = cutoffs[b] / literalRate;
            const double h = s == 0 ? 2.0 * r : std::sin (2.0 * enginetest::pi * r * s) / (enginetest::pi * s);
            coefficients[b][k] = static_cast<float> (h * (0.42 - 0.5 * std::cos (enginetest::pi * k / 64.0) + 0.08 * std::cos (enginetest::pi * k / 32.0)));
        }
    auto ring = std::make_unique<float[]> (2 * ringSize);
    auto bands = std::make_unique<float[]> (2 * 3 * ringSize);
    long long n = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < length; ++i, ++n)
            for (int c = 0; c < 2; ++c)
            {
                float* x = &ring[static_cast<size_t> (c * ringSize)];
                x[n & mask] = input[static_cast<size_t> (c)][static_cast<size_t> (i)];
                for (int b = 0; b < 3; ++b)
                {
                    float lowpass = 0.0f;
                    for (int k = 0; k < taps; ++k)
                        lowpass += coefficients[b][k] * x[(n - k) & mask];
                    bands[static_cast<size_t> ((c * 3 + b) * ringSize + ((n - 64) & mask))] = x[(n - 64) & mask] - lowpass;
                }
            }
        benchmark::DoNotOptimize (bands.get());
    }
    setRealtimeCounter (state);
}

// Console output plus the CPU time of each benchmark, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                seconds.emplace_back (run.benchmark_name(), run.GetAdjustedCPUTime());
        ConsoleReporter::ReportRuns (runs);
    }

    std::vector<std::pair<std::string, double>> seconds;
};
} // namespace

BENCHMARK (DeclickerProcess)
    ->ArgNames ({ "rate", "sensitivity" })
    ->Args ({ 48000, 50 })
    ->Args ({ 48000, 100 })
    ->Args ({ 96000, 50 })
    ->Args ({ 192000, 50 })
    ->Unit (benchmark::kMillisecond)
    ->MinTime (2.0);
BENCHMARK (LiteralBandSplit)->Unit (benchmark::kMillisecond)->MinTime (2.0);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    const auto isLiteral = [] (const std::string& name) { return name.rfind ("LiteralBandSplit", 0) == 0; };
    const auto atLiteralRate = [] (const std::string& name) { return name.find ("rate:48000/") != std::string::npos; };
    const auto literal = std::find_if (reporter.seconds.begin(), reporter.seconds.end(),
                                       [&] (const auto& entry) { return isLiteral (entry.first); });
    if (literal != reporter.seconds.end())
        for (const auto& [name, seconds] : reporter.seconds)
            if (atLiteralRate (name))
                std::printf ("Literal band split alone takes %.1f times as long as %s.\n", literal->second / seconds, name.c_str());
    benchmark::Shutdown();
    return 0;
}
