// tamsel::SortedWindow against a median selected afresh from the window at every step.

#include "engine/SortedWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
float medianOf (std::vector<float> values)
{
    const auto middle = values.begin() + static_cast<long> (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    return *middle;
}
} // namespace

// A window of 22 moving over a history of few distinct values (so that equal values leave
// and enter together), of widely spread values, and of values that only rise or only fall
// (each entering value then moves to one end).
TEST (SortedWindow, KeepsTheMedianOfAMovingWindow)
{
    constexpr int size = 22;
    std::mt19937 random (7);
    std::uniform_int_distribution<int> fewValues (-3, 3);
    std::normal_distribution<float> spread (-60.0f, 20.0f);
    const std::vector<std::function<float (int)>> histories {
        [&] (int) { return static_cast<float> (fewValues (random)); },
        [&] (int) { return spread (random); },
        [] (int k) { return static_cast<float> (k); },
        [] (int k) { return static_cast<float> (-k); },
    };
    for (size_t h = 0; h < histories.size(); ++h)
    {
        SCOPED_TRACE ("history " + std::to_string (h));
        std::vector<float> history;
        for (int k = 0; k < 600; ++k)
            history.push_back (histories[h](k));

        tamsel::SortedWindow<size> window;
        window.assign (history.data());
        for (int first = 1; first + size <= static_cast<int> (history.size()); ++first)
        {
            // Out goes the window's oldest value, in comes the next; a median does not
            // depend on where in the window a value sits.
            window.replace (history[static_cast<size_t> (first - 1)], history[static_cast<size_t> (first + size - 1)]);
            const std::vector<float> values (history.begin() + first, history.begin() + first + size);
            ASSERT_EQ (window.median(), medianOf (values)) << "window from " << first;
        }
    }
}
