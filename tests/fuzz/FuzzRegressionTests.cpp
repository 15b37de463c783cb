// Every stored input of every fuzz target (its seed corpus, and each input a fuzzer once
// failed on) replayed through the target's checks, in the normal suite.
#include "fuzz/FuzzChecks.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
struct Target
{
    const char* name; // also the folder of its inputs under corpus/
    oafuzz::Check check;
};

const Target targets[] = {
    { "state", oafuzz::stateBlob },
    { "preferences", oafuzz::preferencesFile },
    { "renderer", oafuzz::rendererInput },
    { "engine", oafuzz::engineAudio },
    { "processor", oafuzz::processorAudio },
};

class FuzzCorpus : public testing::TestWithParam<Target>
{
};

TEST_P (FuzzCorpus, EveryStoredInputKeepsTheProperties)
{
    const auto folder = juce::File (OA_FUZZ_CORPUS).getChildFile (GetParam().name);
    const auto inputs = folder.findChildFiles (juce::File::findFiles, false);
    ASSERT_FALSE (inputs.isEmpty()) << "no inputs in " << folder.getFullPathName();

    for (const auto& input : inputs)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (input.loadFileAsData (bytes));
        try
        {
            GetParam().check (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
        }
        catch (const oafuzz::Failure& failure)
        {
            ADD_FAILURE() << input.getFileName() << ": " << failure.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Targets, FuzzCorpus, testing::ValuesIn (targets),
                          [] (const testing::TestParamInfo<Target>& target) { return std::string (target.param.name); });
} // namespace
