#pragma once

// Counts the heap calls (allocations and releases) that the current thread makes inside
// a CountingScope. Linking AllocationCounter.cpp into a test executable puts the count
// in front of the C library's whole malloc family, through which every operator new
// and delete of the C++ library, the framework's heap blocks and the containers pass;
// the framework's own threads are never counted. In a sanitizer build the sanitizer
// owns malloc, and the count comes from its allocation hooks instead.
namespace allocations
{
struct CountingScope
{
    CountingScope();
    ~CountingScope();
};

long count();
void resetCount();
} // namespace allocations
