#pragma once

#include "family/Preferences.h"

namespace oatest
{
// Runs the help cache on a clock that moves only when a test moves it, for the lifetime of
// the object, so no test races the cache's half second against a busy machine.
class ManualHelpClock
{
public:
    ManualHelpClock() { family::setHelpCacheClock (&read); }
    ~ManualHelpClock() { family::setHelpCacheClock (nullptr); }

    ManualHelpClock (const ManualHelpClock&) = delete;
    ManualHelpClock& operator= (const ManualHelpClock&) = delete;

    static void advance (juce::uint32 milliseconds) { now() += milliseconds; }

    // Just past the cache's lifetime: the next helpOn() reads the file.
    static void expireCache() { advance (family::helpCacheMilliseconds + 1); }

private:
    static juce::uint32& now()
    {
        static juce::uint32 counter = 1; // 0 would stand for "never read"
        return counter;
    }

    static juce::uint32 read() { return now(); }
};
} // namespace oatest
