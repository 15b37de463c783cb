// The audio thread and the message thread at the same time. One thread runs
// processBlock without pause while the test's thread (the message thread) does what a
// host and the window do meanwhile: moves every parameter, saves and restores the state,
// switches bypass, resets the count, reads the meters and the count as the panel does,
// flips the meter mode, and opens and closes the editor. Built with ThreadSanitizer by
// tools/run-sanitizers.sh, where any data race between the two ends the run. Runs for
// every product of the family.
#include "support/Products.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int rounds = 48;
constexpr int editorEvery = 12; // rounds between two openings of the editor

// The processor running on its own audio thread until stopped. Voice-like material with
// a click every 9000 samples keeps the detectors, the repair and the meters busy.
class AudioThread
{
public:
    explicit AudioThread (ClickRepairProcessor& p) : processor (p),
                                                     thread ([this] { run(); }) {}

    ~AudioThread()
    {
        stop.store (true);
        thread.join();
    }

    // Waits until the audio thread has finished at least one block more than now.
    void awaitNextBlock() const
    {
        const int seen = blocks.load();
        while (blocks.load() <= seen)
            std::this_thread::yield();
    }

    std::atomic<int> blocks { 0 };
    std::atomic<int> nonFinite { 0 };

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        long long t = 0;

        while (! stop.load())
        {
            for (int i = 0; i < blockSize; ++i, ++t)
            {
                float v = 0.2f * std::sin (0.013f * (float) (t % 100000)) * std::sin (0.0007f * (float) (t % 100000));
                if (t % 9000 < 40)
                    v += 0.7f * std::sin (2.4f * (float) t) * std::exp (-0.1f * (float) (t % 9000));
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, -v);
            }

            processor.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        nonFinite.fetch_add (1);

            blocks.fetch_add (1);
        }
    }

    ClickRepairProcessor& processor;
    std::atomic<bool> stop { false };
    std::thread thread;
};

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// The host moves every parameter, as automation or a control surface would.
void moveEveryParameter (ClickRepairProcessor& p, juce::Random& random)
{
    for (auto* parameter : p.getParameters())
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (random.nextFloat());
        parameter->endChangeGesture();
    }
}

// The panel's and the meters' reads of what the audio thread publishes.
void readAsTheWindowDoes (ClickRepairProcessor& p)
{
    auto& stage = p.ioStage();
    for (auto* tap : { &stage.inTap, &stage.outTap })
    {
        const auto reading = tap->read();
        EXPECT_TRUE (reading.channels >= 0 && reading.channels <= 2) << reading.channels;
        EXPECT_TRUE (std::isfinite (reading.peak[0]) && std::isfinite (reading.sumSquares[0]));
    }
    EXPECT_GE (p.clicksShown.load(), 0);
    EXPECT_GE (p.heartbeat.load(), 0);
    EXPECT_TRUE (std::isfinite (stage.matchShown.load()));
}

// The window as a host shows it: on the desktop when there is a display, its timers
// running for a while, then deleted while still showing.
void openAndCloseEditor (ClickRepairProcessor& p)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    if (std::getenv ("DISPLAY") != nullptr)
    {
        editor->setVisible (true);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    }
    pump (150); // the panel, strip and meter timers tick and the window paints
    // As a plug-in wrapper does before it deletes the editor (JUCE 8 leaves this to the
    // wrapper; without it the next window could not be opened).
    p.editorBeingDeleted (editor.get());
}

class Concurrency : public ::testing::TestWithParam<oatest::Product>
{
};

TEST_P (Concurrency, ProcessBlockWhileTheHostAndTheWindowWork)
{
    const auto owned = GetParam().create();
    auto& processor = *owned;
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor.setBusesLayout (stereo));
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::MemoryBlock initial;
    processor.getStateInformation (initial);
    juce::Random random (11);

    {
        AudioThread audio (processor);

        for (int round = 0; round < rounds; ++round)
        {
            moveEveryParameter (processor, random);

            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            processor.setStateInformation (round % 2 == 0 ? initial.getData() : saved.getData(),
                                           (int) (round % 2 == 0 ? initial.getSize() : saved.getSize()));

            if (auto* bypass = processor.getBypassParameter())
                bypass->setValueNotifyingHost (round % 3 == 0 ? 1.0f : 0.0f);
            processor.resetRequested.store (true);
            processor.ioStage().truePeakMode.store (round % 4 < 2);
            readAsTheWindowDoes (processor);

            if (round % editorEvery == editorEvery - 1)
                openAndCloseEditor (processor);
            else
                pump (5); // parameter listeners and attachments run on the message loop

            audio.awaitNextBlock();
        }

        EXPECT_GE (audio.blocks.load(), rounds);
        EXPECT_EQ (audio.nonFinite.load(), 0);
    }

    // After all of that the state still round-trips exactly.
    processor.setStateInformation (initial.getData(), (int) initial.getSize());
    juce::MemoryBlock again;
    processor.getStateInformation (again);
    EXPECT_EQ (again, initial);
}

INSTANTIATE_TEST_SUITE_P (Family, Concurrency, ::testing::ValuesIn (oatest::productTable), oatest::productTestName);
} // namespace
