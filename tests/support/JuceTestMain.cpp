// GoogleTest main for every test binary that uses JUCE: runs the tests inside JUCE's
// GUI initialiser (message manager, fonts, timers) with HOME pointed at a temporary
// folder, so no test can read or write the user's real preferences file.
#include "support/TempHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    oatest::TempHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
