#pragma once

// Counts heap allocations made by the current thread inside a CountingScope. Linking
// AllocationCounter.cpp into a test executable replaces the global allocation
// functions of that executable; the framework's own threads are never counted.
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
