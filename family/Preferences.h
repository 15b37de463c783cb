#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The settings file shared by all of the maker's plug-ins. No PropertiesFile object lives
// longer than one read or one change: every read opens the file, reads one key and closes
// it; every change opens it, sets one key, saves at once and closes it.
namespace family
{
// The keys of the shared file; every reader and writer names them from here.
namespace settingsKeys
{
inline constexpr const char* darkMode = "darkMode"; // bool, the theme
inline constexpr const char* help = "help";         // bool, pop-up help
inline constexpr const char* truePeak = "truePeak"; // bool, the meters' mode
inline constexpr const char* scale = "scale";       // double, the window's scale
} // namespace settingsKeys

// A settings file of the maker's plug-ins: the folder and application name its path is
// made of. Everything else about the files is the same (ThemeState::options).
struct SettingsFile
{
    const char* folderName;
    const char* applicationName;
};

inline constexpr SettingsFile sharedSettingsFile { "Halvern", "Plugins" };
// Another of the maker's plug-ins' file, read only, for the default theme.
inline constexpr SettingsFile fallbackSettingsFile { "Zilp", "Zilp" };

// Options naming the shared file.
juce::PropertiesFile::Options helpSettingsOptions();
juce::PropertiesFile::Options meterSettingsOptions();

// The settings file the options name, for reading. A file that is not text JUCE's XML
// parser can be given safely (xmlTextIsParsable), or holds a zero byte (damaged, or not a
// settings file of the kit), reads as empty and is left as it is.
juce::PropertiesFile readSettings (const juce::PropertiesFile::Options&);

// "help", default true; re-read from the file at most once per helpCacheMilliseconds per
// process. Message thread only.
bool helpOn();

// How long helpOn() answers from its cache before it reads the file again.
constexpr juce::uint32 helpCacheMilliseconds = 500;

// The millisecond counter the help cache runs on: juce::Time::getMillisecondCounter, unless
// a test sets a counter of its own (nullptr restores the real one). Message thread only.
using MillisecondCounter = juce::uint32 (*)();
void setHelpCacheClock (MillisecondCounter counter);

// "truePeak", default false; read from the file on every call.
bool truePeakPreferred();

// Opens a fresh file object, sets the key, saves at once and closes. A failed save is
// ignored: the file keeps its old value. A file that readSettings cannot read is replaced
// by one holding only this key.
void storeSharedSetting (const juce::String& key, const juce::var& value);
} // namespace family

// The light/dark theme of one processor instance: the state tree's "darkMode" property if
// it has one, else the fallback read from the shared file at construction.
class ThemeState
{
public:
    // Keeps a reference to the tree: pass the AudioProcessorValueTreeState's `state`
    // member, which stays the same object across replaceState.
    explicit ThemeState (juce::ValueTree& stateTree);

    // The options of every settings file of the maker's plug-ins, for the given folder and
    // application name.
    static juce::PropertiesFile::Options options (const juce::String& folderName, const juce::String& applicationName);
    static juce::PropertiesFile::Options options (const family::SettingsFile&);

    bool isDark() const;

    // The theme switch's stored effect: tree property, fallback and shared file.
    void setDark (bool dark);

private:
    juce::ValueTree& tree;
    bool fallbackDark = false;

    JUCE_DECLARE_NON_COPYABLE (ThemeState)
};
