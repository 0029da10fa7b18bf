#include "AllocationCounter.h"
#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <random>

TEST (RealtimeSafety, ProcessBlockNeverAllocates)
{
    for (const int numChannels : { 1, 2 })
    {
        GlutwerkProcessor processor;
        processor.prepareToPlay (48000.0, 256);
        const auto tone = testutils::pluckedTone (48000.0, 82.41f, 1.0);

        std::mt19937 random (7);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        juce::AudioBuffer<float> buffer (numChannels, 1024);
        juce::MidiBuffer midi;

        allocations::resetCount();
        for (int block = 0; block < 2000; ++block)
        {
            // Parameters move between blocks, as under host automation.
            auto* p = processor.getParameters()[static_cast<int> (random() % 15)];
            p->setValueNotifyingHost (unit (random));

            const auto length = 1 + static_cast<int> (random() % 1024); // also longer than announced
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (c, i, tone[static_cast<size_t> ((block * 97 + i) % static_cast<int> (tone.size()))]);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), numChannels, length);

            allocations::CountingScope scope;
            processor.processBlock (view, midi);
        }
        EXPECT_EQ (allocations::count(), 0) << numChannels << " channels";
    }
}

// Guards the guard: an allocation inside a counting scope must be seen.
TEST (RealtimeSafety, CounterSeesAllocations)
{
    allocations::resetCount();
    {
        allocations::CountingScope scope;
        auto* volatile p = new int (3);
        delete p;
    }
    EXPECT_EQ (allocations::count(), 1);
}
