/*
 * Proves that processBlock leaves the heap alone, and that the counter used for this proof really
 * notices heap use. Both tests share one pattern: reset the count, open a CountingScope around the
 * code under test, and read the count once the scope has closed. Setup and cleanup stay outside
 * the scope, since they are free to allocate. The second test runs a table of C, C++ and JUCE heap
 * operations through that pattern and expects a count from each row.
 */
#include "AllocationCounter.h"
#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <malloc.h>
#include <new>
#include <random>

TEST (RealtimeSafety, ProcessBlockNeverAllocates)
{
    for (const int numChannels : { 1, 2 })
    {
        GlutwerkProcessor processor;
        // Announces blocks of 256 samples, although the loop sends up to 1024, so longer blocks
        // must also get by without new memory.
        processor.prepareToPlay (48000.0, 256);
        const auto tone = testutils::pluckedTone (48000.0, 82.41f, 1.0);

        // The fixed seed makes parameter moves and block lengths the same in each run, so a
        // failure can be repeated.
        std::mt19937 random (7);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        juce::AudioBuffer<float> buffer (numChannels, 1024);
        juce::MidiBuffer midi;

        // The count is not reset inside the loop, so the check at the end covers all 2000 blocks
        // together.
        allocations::resetCount();
        for (int block = 0; block < 2000; ++block)
        {
            // Parameters move between blocks, as under host automation.
            auto* p = processor.getParameters()[static_cast<int> (random() % 15)];
            p->setValueNotifyingHost (unit (random));

            const auto length = 1 + static_cast<int> (random() % 1024); // also longer than announced
            // Successive blocks start 97 samples further into the tone, and the modulo wraps the
            // position back to the start when the tone runs out.
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (c, i, tone[static_cast<size_t> ((block * 97 + i) % static_cast<int> (tone.size()))]);
            // The view refers to the samples of buffer without copying them and sets the length
            // for this block. It is built before the scope opens, so its own construction is not
            // counted.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), numChannels, length);

            // Lives until the end of the loop body and so covers processBlock alone. The parameter
            // change at the top of the next pass falls outside it.
            allocations::CountingScope scope;
            processor.processBlock (view, midi);
        }
        EXPECT_EQ (allocations::count(), 0) << numChannels << " channels";
    }
}

// Guards the guard: every way to the heap must be seen inside a counting scope, the
// allocations and the releases each on their own. Results go through a volatile
// pointer, or the compiler could drop a call whose result is never used.
namespace
{
// Carries the memory of one case between its steps. The raw block has no owner and needs an
// explicit release, while the JUCE members free their memory when the Heap is destroyed.
struct Heap
{
    void* volatile block = nullptr;
    juce::HeapBlock<float> heapBlock;
    juce::MemoryBlock memoryBlock;
    juce::Array<int> array;
    // Filled up front, so that makeCopyOf has something to copy and the memory it needs for copy
    // is requested inside the scope.
    juce::AudioBuffer<float> source { 2, 512 };
    juce::AudioBuffer<float> copy;
};

// The type std::align_val_t is what selects the aligned overloads of new and delete.
constexpr std::align_val_t alignment { 64 };
constexpr auto nothrow = std::nothrow;

// Used as a cleanup step in the malloc family and as the counted step in the "free" case. The
// plain functions below likewise serve as setup in some cases and as the counted step in others.
void releaseWithFree (Heap& h) { std::free (h.block); }
void allocateWithMalloc (Heap& h) { h.block = std::malloc (64); }
void allocateWithNew (Heap& h) { h.block = ::operator new (64); }
void allocateWithNewArray (Heap& h) { h.block = ::operator new[] (64); }
void allocateAligned (Heap& h) { h.block = ::operator new (64, alignment); }
void allocateAlignedArray (Heap& h) { h.block = ::operator new[] (64, alignment); }
} // namespace

TEST (RealtimeSafety, CounterSeesEveryHeapPath)
{
    using Step = void (*) (Heap&);
    // Only counted runs inside the scope; before and after prepare and clean up, and nullptr skips
    // them. Cases that count a release allocate in before, so the release is measured alone.
    // Memory has to go back through the matching family: malloc with free, new[] with delete[],
    // aligned new with aligned delete. The realloc case grows 64 bytes to 65536, and aligned_alloc
    // asks for 128 bytes because the size should be a multiple of the alignment of 64. The JUCE
    // cases need no after step, as their members free themselves.
    const struct { const char* name; Step before, counted, after; } cases[] = {
        { "malloc", nullptr, allocateWithMalloc, releaseWithFree },
        { "calloc", nullptr, [] (Heap& h) { h.block = std::calloc (8, 8); }, releaseWithFree },
        { "realloc", allocateWithMalloc, [] (Heap& h) { h.block = std::realloc (h.block, 1 << 16); }, releaseWithFree },
        { "reallocarray", nullptr, [] (Heap& h) { h.block = reallocarray (nullptr, 16, 16); }, releaseWithFree },
        { "aligned_alloc", nullptr, [] (Heap& h) { h.block = std::aligned_alloc (64, 128); }, releaseWithFree },
        { "posix_memalign", nullptr, [] (Heap& h) { void* p = nullptr; EXPECT_EQ (posix_memalign (&p, 64, 64), 0); h.block = p; }, releaseWithFree },
        { "memalign", nullptr, [] (Heap& h) { h.block = memalign (64, 64); }, releaseWithFree },
        { "valloc", nullptr, [] (Heap& h) { h.block = valloc (64); }, releaseWithFree },
        { "pvalloc", nullptr, [] (Heap& h) { h.block = pvalloc (64); }, releaseWithFree },
        { "free", allocateWithMalloc, releaseWithFree, nullptr },

        { "new", nullptr, allocateWithNew, [] (Heap& h) { ::operator delete (h.block); } },
        { "new[]", nullptr, allocateWithNewArray, [] (Heap& h) { ::operator delete[] (h.block); } },
        { "new nothrow", nullptr, [] (Heap& h) { h.block = ::operator new (64, nothrow); }, [] (Heap& h) { ::operator delete (h.block); } },
        { "new[] nothrow", nullptr, [] (Heap& h) { h.block = ::operator new[] (64, nothrow); }, [] (Heap& h) { ::operator delete[] (h.block); } },
        { "new aligned", nullptr, allocateAligned, [] (Heap& h) { ::operator delete (h.block, alignment); } },
        { "new[] aligned", nullptr, allocateAlignedArray, [] (Heap& h) { ::operator delete[] (h.block, alignment); } },
        { "new aligned nothrow", nullptr, [] (Heap& h) { h.block = ::operator new (64, alignment, nothrow); },
          [] (Heap& h) { ::operator delete (h.block, alignment); } },
        { "new[] aligned nothrow", nullptr, [] (Heap& h) { h.block = ::operator new[] (64, alignment, nothrow); },
          [] (Heap& h) { ::operator delete[] (h.block, alignment); } },

        { "delete", allocateWithNew, [] (Heap& h) { ::operator delete (h.block); }, nullptr },
        { "delete[]", allocateWithNewArray, [] (Heap& h) { ::operator delete[] (h.block); }, nullptr },
        { "sized delete", allocateWithNew, [] (Heap& h) { ::operator delete (h.block, 64); }, nullptr },
        { "sized delete[]", allocateWithNewArray, [] (Heap& h) { ::operator delete[] (h.block, 64); }, nullptr },
        { "delete nothrow", allocateWithNew, [] (Heap& h) { ::operator delete (h.block, nothrow); }, nullptr },
        { "delete[] nothrow", allocateWithNewArray, [] (Heap& h) { ::operator delete[] (h.block, nothrow); }, nullptr },
        { "aligned delete", allocateAligned, [] (Heap& h) { ::operator delete (h.block, alignment); }, nullptr },
        { "aligned delete[]", allocateAlignedArray, [] (Heap& h) { ::operator delete[] (h.block, alignment); }, nullptr },
        { "sized aligned delete", allocateAligned, [] (Heap& h) { ::operator delete (h.block, 64, alignment); }, nullptr },
        { "sized aligned delete[]", allocateAlignedArray, [] (Heap& h) { ::operator delete[] (h.block, 64, alignment); }, nullptr },
        { "aligned delete nothrow", allocateAligned, [] (Heap& h) { ::operator delete (h.block, alignment, nothrow); }, nullptr },
        { "aligned delete[] nothrow", allocateAlignedArray, [] (Heap& h) { ::operator delete[] (h.block, alignment, nothrow); }, nullptr },

        { "juce::HeapBlock::allocate", nullptr, [] (Heap& h) { h.heapBlock.allocate (256, true); }, nullptr },
        { "juce::MemoryBlock::setSize", nullptr, [] (Heap& h) { h.memoryBlock.setSize (256); }, nullptr },
        { "juce::Array growth", nullptr, [] (Heap& h) { h.array.add (1); }, nullptr },
        { "juce::AudioBuffer::makeCopyOf", nullptr, [] (Heap& h) { h.copy.makeCopyOf (h.source); }, nullptr },
    };

    for (const auto& c : cases)
    {
        // Declared outside the inner scope: the buffer in source is allocated before the reset,
        // and the members are freed after the count has been read.
        Heap heap;
        if (c.before != nullptr)
            c.before (heap);
        // Comes after the before step, so that an allocation made there cannot satisfy the check
        // in place of the counted step.
        allocations::resetCount();
        {
            allocations::CountingScope scope;
            c.counted (heap);
        }
        // At least one, not exactly one, since a single operation may pass through several counted
        // functions, for example operator new calling malloc.
        EXPECT_GE (allocations::count(), 1) << c.name;
        if (c.after != nullptr)
            c.after (heap);
    }
}
