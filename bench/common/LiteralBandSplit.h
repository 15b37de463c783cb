#pragma once

// The yardstick both benchmarks measure against in the same run: the engine's band split
// as plainly written, and a reporter that prints every benchmark's speed as a multiple of
// it. Machines differ; the ratio holds between them where the absolute figures do not.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace literal
{
// Per channel and filter, tap k times x[n - k] read from a 4096-sample ring by masking,
// accumulated in one float: three 129-tap low-pass filters at 4500, 6000 and 2800 Hz over
// two channels of `length` samples at the rate fs, per iteration.
inline void bandSplit (benchmark::State& state, const float* const* input, int length, double fs)
{
    constexpr double pi = 3.14159265358979323846;
    constexpr int taps = 129, ringSize = 4096, mask = ringSize - 1;
    float coefficients[3][taps];
    const double cutoffs[3] = { 4500.0, 6000.0, 2800.0 };
    for (int b = 0; b < 3; ++b)
        for (int k = 0; k < taps; ++k)
        {
            const int s = k - 64;
            const double r = cutoffs[b] / fs;
            const double h = s == 0 ? 2.0 * r : std::sin (2.0 * pi * r * s) / (pi * s);
            coefficients[b][k] = static_cast<float> (h * (0.42 - 0.5 * std::cos (pi * k / 64.0) + 0.08 * std::cos (pi * k / 32.0)));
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
                x[n & mask] = input[c][i];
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
}

// Console output plus the CPU time of each benchmark, to print the ratios at the end. With
// --benchmark_repetitions=N every ratio is taken between the medians of the N runs: on a
// shared machine the yardstick itself moves by tens of percent from one run to the next
// (its filters are one long chain of dependent additions, whose overlap with the next
// filter's depends on the processor's state), and a median of several runs holds better.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                seconds[nameOf (run)].push_back (run.GetAdjustedCPUTime());
        ConsoleReporter::ReportRuns (runs);
    }

    // One line per benchmark that `compared` accepts: how many times as long the
    // benchmark whose name starts with `yardstick` takes.
    void printRatios (const std::string& yardstick, const std::function<bool (const std::string&)>& compared) const
    {
        const auto isYardstick = [&] (const std::string& name) { return name.rfind (yardstick, 0) == 0; };
        const auto literal = std::find_if (seconds.begin(), seconds.end(), [&] (const auto& entry) { return isYardstick (entry.first); });
        if (literal == seconds.end())
            return;
        const double literalTime = median (literal->second);
        std::printf ("Literal band split: %.2f ms (median of %zu run(s)).\n", literalTime, literal->second.size());
        for (const auto& [name, times] : seconds)
            if (! isYardstick (name) && compared (name))
                std::printf ("Literal band split alone takes %.1f times as long as %s.\n", literalTime / median (times), name.c_str());
    }

private:
    // The benchmark and its arguments, the same for every repetition.
    static std::string nameOf (const Run& run)
    {
        const auto& name = run.run_name;
        return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
    }

    static double median (std::vector<double> times)
    {
        std::sort (times.begin(), times.end());
        const size_t half = times.size() / 2;
        return times.size() % 2 == 1 ? times[half] : 0.5 * (times[half - 1] + times[half]);
    }

    std::map<std::string, std::vector<double>> seconds;
};
} // namespace literal
