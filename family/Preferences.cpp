#include "family/Preferences.h"

namespace
{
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

juce::PropertiesFile::Options ThemeState::options (const family::SettingsFile& file)
{
    return options (file.folderName, file.applicationName);
}

namespace family
{
juce::PropertiesFile::Options helpSettingsOptions()
{
    return ThemeState::options (sharedSettingsFile);
}

juce::PropertiesFile::Options meterSettingsOptions()
{
    return ThemeState::options (sharedSettingsFile);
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
        cached = file.getBoolValue (settingsKeys::help, true);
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
    return file.getBoolValue (settingsKeys::truePeak, false);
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
    juce::PropertiesFile shared (options (family::sharedSettingsFile));
    juce::PropertiesFile fallback (options (family::fallbackSettingsFile));
    fallbackDark = shared.getBoolValue (family::settingsKeys::darkMode, fallback.getBoolValue (family::settingsKeys::darkMode, false));
}

bool ThemeState::isDark() const
{
    return static_cast<bool> (tree.getProperty (family::settingsKeys::darkMode, fallbackDark));
}

void ThemeState::setDark (bool dark)
{
    tree.setProperty (family::settingsKeys::darkMode, dark, nullptr);
    fallbackDark = dark;
    family::storeSharedSetting (family::settingsKeys::darkMode, dark);
}
