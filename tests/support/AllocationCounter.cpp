#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
std::atomic<long> counted { 0 };

void* allocateCounted (std::size_t size) noexcept
{
    if (counting)
        counted.fetch_add (1);
    return std::malloc (size == 0 ? 1 : size);
}

void* allocateOrThrow (std::size_t size)
{
    if (void* p = allocateCounted (size))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace allocations
{
CountingScope::CountingScope() { counting = true; }
CountingScope::~CountingScope() { counting = false; }
long count() { return counted.load(); }
void resetCount() { counted = 0; }
} // namespace allocations

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateCounted (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateCounted (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
