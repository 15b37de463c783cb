#include "family/Preferences.h"

namespace
{
constexpr const char* sharedFolder = "Halvern";
constexpr const char* sharedApplication = "Plugins";
constexpr const char* fallbackFolder = "Zilp";
constexpr const char* fallbackApplication = "Zilp";

constexpr const char* darkModeKey = "darkMode";
constexpr const char* helpKey = "help";
constexpr const char* truePeakKey = "truePeak";

family::MillisecondCounter helpCacheClock = juce::Time::getMillisecondCounter;
} // namespace

juce::PropertiesFile::Options ThemeState::options (const juce::String& folderName, const juce::String& applicationName)
{
    juce::PropertiesFile::Options o;
    o.applicationName = applicationName;
    o.filenameSuffix = ".settings";
    o.folderName = folderName;
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    return o;
}

namespace family
{
juce::PropertiesFile::Options helpSettingsOptions()
{
    return ThemeState::options (sharedFolder, sharedApplication);
}

juce::PropertiesFile::Options meterSettingsOptions()
{
    return ThemeState::options (sharedFolder, sharedApplication);
}

bool helpOn()
{
    // Process-wide cache, so tooltip lookups and repaints do not parse the file each time.
    // lastRead 0 stands for "never read".
    static bool cached = true;
    static juce::uint32 lastRead = 0;

    const auto now = helpCacheClock();
    if (lastRead == 0 || now - lastRead > helpCacheMilliseconds)
    {
        juce::PropertiesFile file (helpSettingsOptions());
        cached = file.getBoolValue (helpKey, true);
        lastRead = now;
    }
    return cached;
}

void setHelpCacheClock (MillisecondCounter counter)
{
    helpCacheClock = counter != nullptr ? counter : juce::Time::getMillisecondCounter;
}

bool truePeakPreferred()
{
    juce::PropertiesFile file (meterSettingsOptions());
    return file.getBoolValue (truePeakKey, false);
}

void storeSharedSetting (const juce::String& key, const juce::var& value)
{
    juce::PropertiesFile file (helpSettingsOptions());
    file.setValue (key, value);
    file.saveIfNeeded();
}
} // namespace family

ThemeState::ThemeState (juce::ValueTree& stateTree)
    : tree (stateTree)
{
    juce::PropertiesFile shared (options (sharedFolder, sharedApplication));
    juce::PropertiesFile fallback (options (fallbackFolder, fallbackApplication));
    fallbackDark = shared.getBoolValue (darkModeKey, fallback.getBoolValue (darkModeKey, false));
}

bool ThemeState::isDark() const
{
    return static_cast<bool> (tree.getProperty (darkModeKey, fallbackDark));
}

void ThemeState::setDark (bool dark)
{
    tree.setProperty (darkModeKey, dark, nullptr);
    fallbackDark = dark;
    family::storeSharedSetting (darkModeKey, dark);
}
