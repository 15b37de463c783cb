#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace oatest
{
// Whether real windows can be opened: JUCE reached the X server that DISPLAY names.
inline bool displayAvailable()
{
    return std::getenv ("DISPLAY") != nullptr
           && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

// tools/with-xvfb.sh, through which the suite is run, sets OA_REQUIRE_DISPLAY: there a
// test that needs a display and finds none fails instead of skipping, so a broken display
// set-up cannot pass unnoticed.
inline bool displayRequired()
{
    return std::getenv ("OA_REQUIRE_DISPLAY") != nullptr;
}
} // namespace oatest

// At the top of a test that opens real windows: skips it without a display, or fails it
// when the run asked for one.
#define OA_NEEDS_DISPLAY()                                                      \
    do                                                                          \
    {                                                                           \
        if (! oatest::displayAvailable())                                       \
        {                                                                       \
            if (oatest::displayRequired())                                      \
                FAIL() << "no usable X display, but OA_REQUIRE_DISPLAY is set"; \
            GTEST_SKIP() << "no X display; run under tools/with-xvfb.sh";       \
        }                                                                       \
    } while (false)
