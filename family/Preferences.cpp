#include "family/Preferences.h"

#include "family/XmlText.h"

#include <algorithm>

namespace
{
family::MillisecondCounter helpCacheClock = juce::Time::getMillisecondCounter;

// True when the file is missing or is text that JUCE's XML parser can be given safely
// (xmlTextIsParsable) with no zero byte in it. The kit writes its settings as XML text; a
// file with zero bytes in it would be taken for JUCE's binary settings format, whose keys
// are not checked as UTF-8 and do not come back the same through the XML the next save
// writes. Such a file (damaged, or written by something else) is never handed to JUCE.
bool readableText (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return true;
    const auto* text = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();
    return std::find (text, text + size, '\0') == text + size && family::xmlTextIsParsable (text, size);
}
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

juce::PropertiesFile readSettings (const juce::PropertiesFile::Options& options)
{
    const auto file = options.getDefaultFile();
    return readableText (file) ? juce::PropertiesFile (options) : juce::PropertiesFile (juce::File(), options);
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
        const auto file = readSettings (helpSettingsOptions());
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
    return readSettings (meterSettingsOptions()).getBoolValue (settingsKeys::truePeak, false);
}

void storeSharedSetting (const juce::String& key, const juce::var& value)
{
    // A file that cannot be read is replaced by one holding this setting, as JUCE replaces
    // any file it cannot parse.
    const auto options = helpSettingsOptions();
    if (! readableText (options.getDefaultFile()))
        options.getDefaultFile().deleteFile();
    juce::PropertiesFile file (options);
    file.setValue (key, value);
    file.saveIfNeeded();
}
} // namespace family

ThemeState::ThemeState (juce::ValueTree& stateTree)
    : tree (stateTree)
{
    const auto shared = family::readSettings (options (family::sharedSettingsFile));
    const auto fallback = family::readSettings (options (family::fallbackSettingsFile));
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
