// The shared preferences file with fuzzed contents.
#include "FuzzChecks.h"

#include "Source/PluginProcessor.h"
#include "family/Preferences.h"
#include "family/ScalingEditor.h"

#include <memory>

namespace oafuzz
{
namespace
{
// Yields the keys as family::readSettings parses them, so the before and after comparison works on
// what the reader made of the fuzzed bytes, not on their raw text.
juce::StringPairArray keysAsRead()
{
    return family::readSettings (family::helpSettingsOptions()).getAllProperties();
}

// Raw bytes of the file. A missing file gives an empty block, because the result of the load is
// not checked.
juce::MemoryBlock contents (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}
} // namespace

void preferencesFile (const std::uint8_t* data, std::size_t size)
{
    const auto file = family::helpSettingsOptions().getDefaultFile();
    require (file.getParentDirectory().createDirectory(), "cannot create the preferences folder");
    // With size 0 JUCE deletes the file instead of writing it, so an empty input exercises the
    // case of no preferences file; contents() then equals the empty original.
    require (file.replaceWithData (data, size), "cannot write the fuzzed file");
    const juce::MemoryBlock original (data, size);
    const auto before = keysAsRead();

    {
        // The processor is declared before the window, so the window is destroyed first, while the
        // processor it belongs to still exists.
        TamselAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512); // reads "truePeak"
        (void) family::truePeakPreferred();
        std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditor()); // reads "scale" and "help"
        (void) family::helpOn();

        // Compares bytes, not keys, so even a rewrite that keeps every value counts as a write.
        require (contents (file) == original, "opening the plug-in and its window wrote to the preferences file");
        // For example, content 828 wide in a window 1242 wide gives 1.5. Widths are whole pixels,
        // hence the tolerance of 0.01 below.
        const double scale = window->getWidth() / (double) window->getChildComponent (0)->getWidth(); // over the unscaled content
        require (scale >= family::ScalingEditor::minScale - 0.01 && scale <= family::ScalingEditor::maxScale + 0.01,
                 "the window opened outside its scale range");
    } // closing the window stores "scale"

    const auto after = keysAsRead();
    require (after.containsKey ("scale"), "closing the window did not leave a readable file holding \"scale\"");
    // Only keys readable beforehand are looked up, so added keys pass; "scale" is left out because
    // closing the window may change it.
    for (const auto& key : before.getAllKeys())
        if (key != "scale")
            require (after.containsKey (key) && after[key] == before[key],
                     "the key \"" + key.toStdString() + "\" did not survive the window's save");
}
} // namespace oafuzz
