#pragma once

#include <algorithm>

namespace tamsel::thorough
{

// Work allowed to one channel's click repairs, in multiply-adds: it refills at a fixed
// rate per input sample up to a ceiling, and is drawn on at the input position where a
// repair runs. Positions, not wall-clock time, decide, so the same input is repaired the
// same way however it is divided into blocks; the ceiling bounds the work of any block.
class WorkBudget
{
public:
    void prepare (double perSample, double ceiling) noexcept
    {
        rate = perSample;
        limit = ceiling;
        level = ceiling;
        refilledAt = 0;
    }

    // Takes `cost` at `position` (never before the last one) when that much is left.
    bool take (long long position, double cost) noexcept
    {
        level = std::min (limit, level + rate * static_cast<double> (position - refilledAt));
        refilledAt = position;
        if (cost > level)
            return false;
        level -= cost;
        return true;
    }

private:
    double rate = 0.0, limit = 0.0, level = 0.0;
    long long refilledAt = 0;
};

} // namespace tamsel::thorough
