#include "StageRig.h"

#include "family/Preferences.h"
#include "support/HelpClock.h"

#include <gtest/gtest.h>

#include <cstring>

#include <map>
#include <string>

namespace
{
using Settings = std::map<juce::String, juce::String>;

// Where the files live on this system: JUCE's choice for the documented options (a folder
// in the home folder on Linux, under Library/Application Support on macOS).
juce::File settingsFile (const char* folderName, const char* applicationName)
{
    juce::PropertiesFile::Options o;
    o.applicationName = applicationName;
    o.filenameSuffix = ".settings";
    o.folderName = folderName;
    o.osxLibrarySubFolder = "Application Support";
    return o.getDefaultFile();
}

juce::File sharedFile() { return settingsFile ("Halvern", "Plugins"); }
juce::File fallbackFile() { return settingsFile ("Zilp", "Zilp"); }

void writeSettings (const juce::File& file, const Settings& values)
{
    juce::XmlElement root ("PROPERTIES");
    for (const auto& [key, value] : values)
    {
        auto* e = root.createNewChildElement ("VALUE");
        e->setAttribute ("name", key);
        e->setAttribute ("val", value);
    }
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (root.writeTo (file));
}

Settings readSettings (const juce::File& file)
{
    Settings values;
    if (auto xml = juce::parseXMLIfTagMatches (file, "PROPERTIES"))
        for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
            values[e->getStringAttribute ("name")] = e->getStringAttribute ("val");
    return values;
}

bool themeOfNewInstance()
{
    oatest::StageProcessor processor (false);
    return ThemeState (processor.state.state).isDark();
}

// helpOn() re-reads the file only when its last read is more than 500 ms old.
void letHelpCacheExpire() { oatest::ManualHelpClock::expireCache(); }
} // namespace

TEST (Preferences, AllOptionSetsNameTheSharedFile)
{
    oatest::TempHome home;
    EXPECT_TRUE (sharedFile().isAChildOf (home.path()));
    EXPECT_EQ (family::helpSettingsOptions().getDefaultFile(), sharedFile());
    EXPECT_EQ (family::meterSettingsOptions().getDefaultFile(), sharedFile());
    EXPECT_EQ (ThemeState::options ("Halvern", "Plugins").getDefaultFile(), sharedFile());
    EXPECT_EQ (ThemeState::options ("Zilp", "Zilp").getDefaultFile(), fallbackFile());

    const auto o = family::helpSettingsOptions();
    EXPECT_EQ (o.osxLibrarySubFolder, "Application Support");
    EXPECT_FALSE (o.commonToAllUsers);
    EXPECT_FALSE (o.ignoreCaseOfKeyNames);
    EXPECT_EQ (o.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (o.processLock, nullptr);
}

TEST (Preferences, DefaultsWithNoFileAndReadsCreateNothing)
{
    oatest::TempHome home;
    oatest::ManualHelpClock clock;
    letHelpCacheExpire();
    EXPECT_TRUE (family::helpOn());
    EXPECT_FALSE (family::truePeakPreferred());
    EXPECT_FALSE (themeOfNewInstance());
    EXPECT_FALSE (sharedFile().getParentDirectory().exists());
}

TEST (Preferences, FallbackFileDecidesThemeUntilTheSharedFileHasOne)
{
    oatest::TempHome home;
    writeSettings (fallbackFile(), { { "darkMode", "1" } });
    EXPECT_TRUE (themeOfNewInstance());

    writeSettings (sharedFile(), { { "darkMode", "0" } });
    EXPECT_FALSE (themeOfNewInstance());

    writeSettings (fallbackFile(), { { "darkMode", "0" } });
    writeSettings (sharedFile(), { { "darkMode", "1" } });
    EXPECT_TRUE (themeOfNewInstance());
}

TEST (Preferences, EverySaveKeepsOtherPluginsKeys)
{
    oatest::TempHome home;
    writeSettings (sharedFile(), { { "otherPlugin", "abc" }, { "scale", "1.25" } });
    writeSettings (fallbackFile(), { { "darkMode", "0" }, { "zilpOnly", "x" } });
    const auto fallbackBefore = fallbackFile().loadFileAsString();

    family::storeSharedSetting ("truePeak", true);
    family::storeSharedSetting ("help", false);
    family::storeSharedSetting ("scale", 1.5);
    oatest::StageProcessor processor (false);
    ThemeState (processor.state.state).setDark (true);

    const Settings expected { { "otherPlugin", "abc" }, { "truePeak", "1" }, { "help", "0" }, { "scale", "1.5" }, { "darkMode", "1" } };
    EXPECT_EQ (readSettings (sharedFile()), expected);
    EXPECT_TRUE (family::truePeakPreferred());
    EXPECT_EQ (fallbackFile().loadFileAsString(), fallbackBefore);
}

TEST (Preferences, UnreadableFileReadsAsDefaultsAndNextSaveReplacesIt)
{
    using namespace std::string_literals;
    const struct
    {
        const char* name;
        std::string content;
    } cases[] = {
        { "garbage text", "darkMode=1 truePeak=1 <<<" },
        { "truncated XML", "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"truePeak\" val=\"1\"" },
        { "wrong root", "<SETTINGS><VALUE name=\"truePeak\" val=\"1\"/></SETTINGS>" },
        { "empty", "" },
        // Well-formed apart from a byte that is not UTF-8 (JUCE's parser would read past the text).
        { "not UTF-8", "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"truePeak\" val=\"1\"/>"
                       "<VALUE name=\"x\" val=\"\xff"
                       "abcdefgh\"/></PROPERTIES>" },
        // A processing instruction inside an element, followed by text (JUCE's parser would
        // go round it for ever).
        { "instruction before text", "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"truePeak\" val=\"1\"/>"
                                     "<?x?>text</PROPERTIES>" },
        // JUCE's binary settings format (a tag, a count, then zero-terminated keys and
        // values), which the kit never writes.
        { "binary", "PROP\x01\x00\x00\x00truePeak\x00"
                    "1\x00"s },
    };
    for (const auto& c : cases)
    {
        oatest::TempHome home;
        ASSERT_TRUE (sharedFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (c.content.empty() ? sharedFile().replaceWithText ("") : sharedFile().replaceWithData (c.content.data(), c.content.size()));

        EXPECT_FALSE (family::truePeakPreferred()) << c.name;
        EXPECT_FALSE (themeOfNewInstance()) << c.name;

        family::storeSharedSetting ("darkMode", true);
        EXPECT_EQ (readSettings (sharedFile()), (Settings { { "darkMode", "1" } })) << c.name;
    }

    // A folder where the file should be can neither be read nor replaced.
    oatest::TempHome home;
    ASSERT_TRUE (sharedFile().createDirectory());
    EXPECT_FALSE (family::truePeakPreferred());
    family::storeSharedSetting ("truePeak", true);
    EXPECT_TRUE (sharedFile().isDirectory());
}

TEST (Preferences, UnwritableLocationLosesTheChangeSilently)
{
    oatest::TempHome home;
    // A regular file where the folder belongs: the folder cannot be created.
    ASSERT_TRUE (sharedFile().getParentDirectory().replaceWithText ("not a folder"));

    family::storeSharedSetting ("truePeak", true);
    EXPECT_FALSE (family::truePeakPreferred());

    oatest::StageProcessor processor (false);
    ThemeState theme (processor.state.state);
    theme.setDark (true);
    EXPECT_TRUE (theme.isDark()); // the instance still changes
    EXPECT_FALSE (themeOfNewInstance());
    EXPECT_EQ (sharedFile().getParentDirectory().loadFileAsString(), "not a folder");
}

TEST (Preferences, HelpIsCachedForHalfASecond)
{
    oatest::TempHome home;
    oatest::ManualHelpClock clock;
    letHelpCacheExpire();
    EXPECT_TRUE (family::helpOn());

    // Read at time t: the file is read again at the first call after t + 500 ms, and then
    // the half second counts from that read.
    family::storeSharedSetting ("help", false);
    oatest::ManualHelpClock::advance (family::helpCacheMilliseconds);
    EXPECT_TRUE (family::helpOn()); // exactly 500 ms: still the cached value
    oatest::ManualHelpClock::advance (1);
    EXPECT_FALSE (family::helpOn());

    family::storeSharedSetting ("help", true);
    oatest::ManualHelpClock::advance (family::helpCacheMilliseconds);
    EXPECT_FALSE (family::helpOn());
    oatest::ManualHelpClock::advance (1);
    EXPECT_TRUE (family::helpOn());

    // Nothing moves the cache but the clock: a write of this process waits for it too.
    family::storeSharedSetting ("help", false);
    EXPECT_TRUE (family::helpOn());
}

TEST (Preferences, KeyNamesAreCaseSensitive)
{
    oatest::TempHome home;
    oatest::ManualHelpClock clock;
    writeSettings (sharedFile(), { { "DarkMode", "1" }, { "TruePeak", "1" }, { "truepeak", "1" }, { "Help", "0" } });
    EXPECT_FALSE (themeOfNewInstance());
    EXPECT_FALSE (family::truePeakPreferred());
    letHelpCacheExpire();
    EXPECT_TRUE (family::helpOn());

    family::storeSharedSetting ("truePeak", true);
    const auto stored = readSettings (sharedFile());
    EXPECT_EQ (stored.at ("truePeak"), "1");
    EXPECT_EQ (stored.at ("TruePeak"), "1");
    EXPECT_EQ (stored.size(), 5u);
}

TEST (ThemeStateTest, FollowsTheTreeAndFallsBackWithoutTheProperty)
{
    oatest::TempHome home;
    oatest::StageProcessor processor (false);
    ThemeState theme (processor.state.state);
    EXPECT_FALSE (theme.isDark());

    processor.state.state.setProperty ("darkMode", true, nullptr);
    EXPECT_TRUE (theme.isDark());

    // A restored project without the property follows the fallback again ...
    processor.state.replaceState (juce::ValueTree ("STATE"));
    EXPECT_FALSE (theme.isDark());

    // ... one with it (as text, the way it comes back from the saved XML) follows it.
    juce::ValueTree restored ("STATE");
    restored.setProperty ("darkMode", "1", nullptr);
    processor.state.replaceState (restored);
    EXPECT_TRUE (theme.isDark());

    // The switch sets the tree, the fallback and the shared file.
    theme.setDark (false);
    EXPECT_EQ (processor.state.state.getProperty ("darkMode"), juce::var (false));
    EXPECT_EQ (readSettings (sharedFile()).at ("darkMode"), "0");
    theme.setDark (true);
    processor.state.replaceState (juce::ValueTree ("STATE"));
    EXPECT_TRUE (theme.isDark());
    EXPECT_TRUE (themeOfNewInstance());
}
