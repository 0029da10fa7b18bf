#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

// Every heap allocation in this executable passes through here. Only the test thread's
// allocations inside a counting scope are counted, so the framework's own threads
// cannot disturb the count.
namespace
{
thread_local bool counting = false;
std::atomic<long> allocations { 0 };

void* allocate (std::size_t size)
{
    if (counting)
        allocations.fetch_add (1);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

struct CountingScope
{
    CountingScope() { counting = true; }
    ~CountingScope() { counting = false; }
};
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    if (counting)
        allocations.fetch_add (1);
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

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

        allocations = 0;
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

            CountingScope scope;
            processor.processBlock (view, midi);
        }
        EXPECT_EQ (allocations.load(), 0) << numChannels << " channels";
    }
}

// Guards the guard: an allocation inside a counting scope must be seen.
TEST (RealtimeSafety, CounterSeesAllocations)
{
    allocations = 0;
    {
        CountingScope scope;
        auto* p = new int (3);
        delete p;
    }
    EXPECT_EQ (allocations.load(), 1);
}
