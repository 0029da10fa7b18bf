/*
 * Funnels heap calls into one process-wide total that tests reset, gather inside a CountingScope
 * and then read. The scope raises a per-thread flag, and countHeapCall adds to the total only
 * while that flag is set. Depending on the build, the calls are reported either by hooks in the
 * sanitizer's allocator or by replacements for the malloc family that count first and then forward
 * the request.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define GLUTWERK_SANITIZER_OWNS_MALLOC 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 // A second, identical definition of the macro is legal, so a compiler that matches both tests
 // still builds.
 #define GLUTWERK_SANITIZER_OWNS_MALLOC 1
#endif

namespace
{
// Constant-initialised, so reading it inside malloc needs no allocation of its own.
thread_local bool counting = false;
// Shared by all threads while the flag is per thread: scopes open on two threads add to the same
// total.
std::atomic<long> counted { 0 };

// Runs inside malloc and free, so it must neither allocate nor throw.
void countHeapCall() noexcept
{
    if (counting)
        counted.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

namespace allocations
{
// The flag has no depth, so scopes are not to be nested: the end of an inner one stops the
// counting for the outer one too.
CountingScope::CountingScope() { counting = true; }
CountingScope::~CountingScope() { counting = false; }
long count() { return counted.load(); }
void resetCount() { counted = 0; }
} // namespace allocations

#if GLUTWERK_SANITIZER_OWNS_MALLOC

// The sanitizer's allocator calls these for every allocation and release, whichever
// function or operator made it.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, std::size_t),
                                                          void (*freeHook) (const volatile void*));

namespace
{
// Initialised for its side effect: the hooks are installed during static initialisation, before
// main runs.
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (
    [] (const volatile void*, std::size_t) { countHeapCall(); },
    [] (const volatile void*) { countHeapCall(); });
} // namespace

#else

// The C library's own allocator, which these definitions interpose. Every operator
// new and delete of the C++ library allocates and releases through the functions
// below, so they are counted here once.
extern "C"
{
// Forwarding to these names instead of malloc and free keeps the definitions below from calling
// themselves.
void* __libc_malloc (std::size_t) noexcept;
void* __libc_calloc (std::size_t, std::size_t) noexcept;
void* __libc_realloc (void*, std::size_t) noexcept;
void* __libc_memalign (std::size_t, std::size_t) noexcept;
void* __libc_valloc (std::size_t) noexcept;
void* __libc_pvalloc (std::size_t) noexcept;
void __libc_free (void*) noexcept;

void* malloc (std::size_t size) noexcept
{
    countHeapCall();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    countHeapCall();
    return __libc_calloc (count, size);
}

void* realloc (void* block, std::size_t size) noexcept
{
    // Counts as one call, even where the block moves and the old one is released.
    countHeapCall();
    return __libc_realloc (block, size);
}

void* reallocarray (void* block, std::size_t count, std::size_t size) noexcept
{
    countHeapCall();
    // Dividing avoids the overflow it tests for: with a 64-bit size_t and size 16, a count of 2^60
    // or more is refused and the old block stays valid. A size of 0 skips the division.
    if (size != 0 && count > SIZE_MAX / size)
    {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc (block, count * size);
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    countHeapCall();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    countHeapCall();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    countHeapCall();
    // The alignment must be a power of two and a multiple of the pointer size. With 8-byte
    // pointers 4 fails the first test, and 24 passes it but fails the second (24 & 23 is 16). Zero
    // passes both, hence the third.
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
        return EINVAL;
    void* block = __libc_memalign (alignment, size);
    if (block == nullptr)
        return ENOMEM;
    *result = block;
    return 0;
}

void* valloc (std::size_t size) noexcept
{
    countHeapCall();
    return __libc_valloc (size);
}

void* pvalloc (std::size_t size) noexcept
{
    countHeapCall();
    return __libc_pvalloc (size);
}

void free (void* block) noexcept
{
    // Freeing null releases nothing and is not counted.
    if (block != nullptr)
        countHeapCall();
    __libc_free (block);
}
}

#endif
