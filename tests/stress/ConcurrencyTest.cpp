// The threads of a real host at once: an audio thread that never pauses, a thread
// automating parameters, a thread switching programs and saving and restoring the
// state, and the message thread keeping an editor open with its timers running. Built
// with ThreadSanitizer, any data race between them is reported.
#include "GlutwerkProcessor.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace
{
// One block lasts 256 / 48000 s, about 5.3 ms of sound, but the audio thread runs without waiting
// for that time to pass.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

void playAudio (GlutwerkProcessor& processor, const std::atomic<bool>& running, std::atomic<long>& blocks)
{
    processor.prepareToPlay (sampleRate, blockSize);
    test::PluckedString string (sampleRate, 3);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (long b = 0; running; ++b)
    {
        // A new note every 400 blocks, about 2.1 s of sound, so voices keep starting and ending.
        // Block 0 plays 82.41 Hz, block 400 twice that, then three and four times, and block 1600
        // starts over.
        if (b % 400 == 0)
            string.pluck (82.41 * (1 + b / 400 % 4), 0.4);
        for (int i = 0; i < blockSize; ++i)
        {
            const auto x = string.next();
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        processor.processBlock (buffer, midi);
        ++blocks;
    }
}

void automate (GlutwerkProcessor& processor, const std::atomic<bool>& running)
{
    // The fixed seed repeats the sequence of values; how the threads interleave still differs from
    // run to run.
    std::mt19937 random (1);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    while (running)
    {
        // Picks index 0 to 14, so the processor needs at least fifteen parameters.
        auto* parameter = processor.getParameters()[static_cast<int> (random() % 15)];
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (unit (random));
        parameter->endChangeGesture();
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
}

// Gives a state straight back after taking it, so restoring overlaps with audio and automation. A
// value automated in between can be overwritten, which is why the test compares values after the
// threads have ended.
void switchProgramsAndStates (GlutwerkProcessor& processor, const std::atomic<bool>& running)
{
    std::mt19937 random (2);
    while (running)
    {
        processor.setCurrentProgram (static_cast<int> (random() % 10));
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}
} // namespace

TEST (Concurrency, HostThreadsAndAnOpenEditorShareTheProcessor)
{
    GlutwerkProcessor processor;
    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };
    // std::thread copies its arguments, so the wrappers are needed to share the one processor,
    // flag and counter.
    std::thread audio (playAudio, std::ref (processor), std::cref (running), std::ref (blocks));
    std::thread automation (automate, std::ref (processor), std::cref (running));
    std::thread programs (switchProgramsAndStates, std::ref (processor), std::cref (running));

    const auto seconds = juce::SystemStats::getEnvironmentVariable ("GLUTWERK_CONCURRENCY_SECONDS", "10").getIntValue();
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (seconds * 1000);
    int editorsOpened = 0;
    while (juce::Time::getMillisecondCounter() < end)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        ++editorsOpened;
        // With the 50 ms below, a round takes at least 750 ms, so ten seconds open the editor up
        // to 14 times.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (700); // the editor's timers run here
        editor.reset();
        // Lets messages left behind by the closed editor arrive while the other threads are still
        // at work.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    running = false;
    // From the joins on, no other thread of this test touches the processor, so the values
    // compared below hold still.
    audio.join();
    automation.join();
    programs.join();
    // Delivers what the threads had posted to the message thread before they ended.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    // Guards against an audio thread that hardly ran, which would make the test pass without any
    // overlap.
    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (editorsOpened, 1);
    EXPECT_EQ (processor.getActiveEditor(), nullptr);

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // A state saved after all this has to carry every listed parameter exactly into a new
    // processor.
    GlutwerkProcessor fresh;
    fresh.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    for (auto* id : GlutwerkProcessor::parameterIds)
        EXPECT_EQ (fresh.apvts.getRawParameterValue (id)->load(), processor.apvts.getRawParameterValue (id)->load()) << id;
}
