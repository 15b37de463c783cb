#pragma once

// Helpers shared by the panel, look-and-feel and tooltip tests: rendering components to
// images, comparing pixels, and setting the shared preferences file to a known state.

#include "family/Preferences.h"
#include "support/HelpClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace oatest
{
// The rendered image of a component and all its children at the given scale.
inline juce::Image render (juce::Component& c, float scale = 1.0f)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

// Stores an image under the build folder's artefacts, so a person can look at it.
inline void saveArtefact (const juce::Image& image, const juce::String& name)
{
    const juce::File folder (OA_UI_ARTEFACTS);
    folder.createDirectory();
    auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Whether two colours match channel by channel within a tolerance (antialiasing and
// gradient rounding move single pixels by a few steps).
inline ::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    const auto close = [tolerance] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= tolerance; };
    if (close (actual.getRed(), expected.getRed()) && close (actual.getGreen(), expected.getGreen())
        && close (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << actual.toDisplayString (false) << ", expected "
                                         << expected.toDisplayString (false);
}

// A vertical gradient from top to bottom over height h, as it is painted at row y.
inline juce::Colour gradientAt (juce::Colour top, juce::Colour bottom, int y, int h)
{
    return top.interpolatedWith (bottom, ((float) y + 0.5f) / (float) h);
}

inline juce::File sharedFile()
{
    return family::helpSettingsOptions().getDefaultFile();
}

// The text stored for a key in the shared file, or "absent".
inline juce::String storedValue (const juce::String& key)
{
    juce::PropertiesFile file (family::helpSettingsOptions());
    return file.containsKey (key) ? file.getValue (key) : juce::String ("absent");
}

// Removes the shared preferences file: every key reads as its default again.
inline void clearSharedFile()
{
    sharedFile().deleteFile();
}

// Sets "help" in the file and moves the help cache's clock past its half second, so
// helpOn() reports the stored value from here on. Needs a ManualHelpClock alive.
inline void setHelp (bool on)
{
    family::storeSharedSetting ("help", on);
    ManualHelpClock::expireCache();
    ASSERT_EQ (family::helpOn(), on);
}

// Runs the message loop (timers, async calls) for the given time.
inline void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}
} // namespace oatest
