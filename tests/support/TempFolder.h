#pragma once

#include <juce_core/juce_core.h>

#include <stdlib.h>

#include <stdexcept>
#include <string>

namespace oatest
{
// A new, empty folder under the system's temporary folder, created atomically with a name
// no other process can be given (mkdtemp), so tests started at the same time never share
// one. Deleted with everything in it when the object goes.
class TempFolder
{
public:
    explicit TempFolder (const char* prefix)
        : folder (create (prefix))
    {
    }

    ~TempFolder() { folder.deleteRecursively(); }

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    const juce::File& path() const noexcept { return folder; }

private:
    static juce::File create (const char* prefix)
    {
        const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
        std::string name = base.getChildFile (prefix).getFullPathName().toStdString() + "-XXXXXX";
        if (::mkdtemp (name.data()) == nullptr)
            throw std::runtime_error ("cannot create a temporary folder for " + name);
        return juce::File (name);
    }

    juce::File folder;
};
} // namespace oatest
