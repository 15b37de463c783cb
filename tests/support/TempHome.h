#pragma once

#include "support/TempFolder.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace oatest
{
// Points HOME at a fresh, empty temporary folder for the lifetime of the object, so
// that the shared preferences file of a test never touches the user's real one.
// Restores the previous HOME and deletes the folder afterwards.
class TempHome
{
public:
    TempHome()
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        ::setenv ("HOME", folder.path().getFullPathName().toRawUTF8(), 1);
    }

    ~TempHome()
    {
        if (previous.isNotEmpty())
            ::setenv ("HOME", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");
    }

    TempHome (const TempHome&) = delete;
    TempHome& operator= (const TempHome&) = delete;

    const juce::File& path() const noexcept { return folder.path(); }

private:
    TempFolder folder { "oa-test-home" };
    juce::String previous;
};
} // namespace oatest
