// The renderer's input path with fuzzed files.
#include "FuzzChecks.h"

#include "oa-declick/AudioFiles.h"
#include "oa-declick/ClickReport.h"
#include "oa-declick/Renderer.h"
#include "oa-declick/RepairPicture.h"

#include <memory>

namespace oafuzz
{
namespace
{
// Rendering more than this is correct but too slow for a fuzzer's pace: such an input is
// checked up to the opening of the file only. A header may claim far more in a few bytes.
constexpr juce::int64 renderBudget = 1 << 17;

// An empty temporary folder for one input, deleted afterwards.
struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("oa-fuzz-renderer", "", false);
};

// Every file and folder below a folder, hidden ones included.
juce::Array<juce::File> everything (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFilesAndDirectories, true);
}
} // namespace

void rendererInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return;

    static const char* const extensions[] = { ".wav", ".aiff", ".flac" };
    const ScratchFolder scratch;
    const auto& root = scratch.folder;
    const auto inputFolder = root.getChildFile ("in");
    const auto outputFolder = root.getChildFile ("out");
    inputFolder.createDirectory();
    outputFolder.createDirectory();
    const auto input = inputFolder.getChildFile (juce::String ("input") + extensions[data[0] % 3]);
    const auto output = outputFolder.getChildFile ("output.wav");
    // JUCE's replaceWithData deletes the file when given no bytes: an empty input is created.
    require (size > 1 ? input.replaceWithData (data + 1, size - 1) : input.create().wasOk(), "cannot write the fuzzed file");

    juce::int64 length = -1;
    unsigned int channels = 0;
    bool written = false;
    try
    {
        oadeclick::AudioFormats formats;
        const auto reader = formats.openInput (input);
        length = reader->lengthInSamples;
        channels = reader->numChannels;
        require (reader->sampleRate >= oadeclick::lowestSampleRate && reader->sampleRate <= oadeclick::highestSampleRate,
                 "a sample rate the processor is not built for was accepted: " + std::to_string (reader->sampleRate));
        // No format holds more than 65536 samples in 10 bytes (a FLAC frame of silence):
        // a longer claim would have the render run on, writing silence, for hours.
        require (length <= ((juce::int64) size / 10 + 1) * 65536, "INPUT's claimed length was trusted: " + std::to_string (length));
        if (length <= renderBudget)
        {
            oadeclick::AudioOutput out (formats, output, *reader, 512);
            const auto result = oadeclick::render (*reader, out, {}, {});
            out.commit();
            written = true;

            // The side files, to memory: the report, the labels and the picture, which reads
            // OUTPUT back.
            juce::MemoryOutputStream sideFiles;
            oadeclick::writeClickReport (sideFiles, result.clicks, reader->sampleRate);
            oadeclick::writeLabels (sideFiles, result.clicks, reader->sampleRate);
            const auto readBack = formats.openInput (output);
            const auto picture = oadeclick::drawRepairPicture (*reader, *readBack, result.clicks, { input.getFileName(), "fuzzed" });
            require (picture.getWidth() == 1600, "the picture is not 1600 pixels wide");
            for (const auto& click : result.clicks)
                require (click.first >= 0 && click.first <= click.last && click.last < length, "a stretch outside INPUT");
        }
    }
    catch (const oadeclick::RunError& error)
    {
        require (! error.message.empty(), "an error without a message");
    }

    juce::MemoryBlock inputAfter;
    input.loadFileAsData (inputAfter);
    require (inputAfter == juce::MemoryBlock (data + 1, size - 1), "INPUT was changed");

    const auto files = everything (root);
    // in/, in/input.*, out/ and, after a render, out/output.wav: nothing else.
    require (files.size() == (written ? 4 : 3), "files were left beside OUTPUT or outside it");

    if (written)
    {
        juce::AudioFormatManager manager;
        manager.registerBasicFormats();
        const std::unique_ptr<juce::AudioFormatReader> result (manager.createReaderFor (output));
        require (result != nullptr, "OUTPUT cannot be read back");
        require (result->lengthInSamples == length && result->numChannels == channels,
                 "OUTPUT's length or channels differ from INPUT's");
    }
}
} // namespace oafuzz
