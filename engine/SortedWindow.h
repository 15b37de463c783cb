#pragma once

#include <algorithm>

namespace tamsel
{

// A fixed number of values held in ascending order, for the median of a window that moves
// by a few values at a time: each move takes one value out and puts one in by shifting the
// values between them, a few operations instead of selecting the median afresh. The values
// must be ordered by < (no NaN).
template <int size>
class SortedWindow
{
public:
    static_assert (size > 0);

    // Holds exactly these size values.
    void assign (const float* values) noexcept
    {
        std::copy (values, values + size, sorted);
        std::sort (sorted, sorted + size);
    }

    // Replaces one held value equal to leaving (which must be held) by entering.
    void replace (float leaving, float entering) noexcept
    {
        int i = static_cast<int> (std::find (sorted, sorted + size, leaving) - sorted);
        for (; i + 1 < size && sorted[i + 1] < entering; ++i)
            sorted[i] = sorted[i + 1];
        for (; i > 0 && entering < sorted[i - 1]; --i)
            sorted[i] = sorted[i - 1];
        sorted[i] = entering;
    }

    // The value at index size / 2 in ascending order.
    float median() const noexcept { return sorted[size / 2]; }

private:
    float sorted[size] {};
};

} // namespace tamsel
