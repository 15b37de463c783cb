#pragma once

// The yardstick both benchmarks measure against in the same run: the engine's band split
// as plainly written, and a reporter that prints every benchmark's speed as a multiple of
// it. Machines are noisy; the ratio holds where the absolute figures do not.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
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

    // One line per benchmark that `compared` accepts: how many times as long the
    // benchmark whose name starts with `yardstick` takes.
    void printRatios (const std::string& yardstick, const std::function<bool (const std::string&)>& compared) const
    {
        const auto isYardstick = [&] (const std::string& name) { return name.rfind (yardstick, 0) == 0; };
        const auto literal = std::find_if (seconds.begin(), seconds.end(), [&] (const auto& entry) { return isYardstick (entry.first); });
        if (literal == seconds.end())
            return;
        for (const auto& [name, time] : seconds)
            if (! isYardstick (name) && compared (name))
                std::printf ("Literal band split alone takes %.1f times as long as %s.\n", literal->second / time, name.c_str());
    }

private:
    std::vector<std::pair<std::string, double>> seconds;
};
} // namespace literal
