#include "DifferenceKernels.h"

#include <cstdint>
#include <cstring>

namespace fb
{

// The difference function is most of a pitch analysis. Each lag's sum of squared differences
// is added up in 32 partial sums (partial sum k takes the samples j with j mod 32 = k, in
// their order), which are then halved to one as partial k + width joins partial k. The
// partial sums of a lag fill vector registers of any width, and a few lags run together
// so that the processor always has independent additions to do. Versions for AVX-512 and
// AVX2 registers run where the processor has them; every version does the same float
// operations in the same order for each lag (the build forbids contracting a multiply and
// an add into one), so all give identical sums.
namespace
{
using Sixteen = float __attribute__ ((vector_size (64)));
using Eight = float __attribute__ ((vector_size (32)));
using Four = float __attribute__ ((vector_size (16)));
using SixteenInts = std::int32_t __attribute__ ((vector_size (64)));
using EightInts = std::int32_t __attribute__ ((vector_size (32)));
using FourInts = std::int32_t __attribute__ ((vector_size (16)));

template <typename Vector> struct IntsOf;
template <> struct IntsOf<Sixteen> { using Type = SixteenInts; };
template <> struct IntsOf<Eight> { using Type = EightInts; };
template <> struct IntsOf<Four> { using Type = FourInts; };

constexpr int partialSums = 32;

// (The helpers take vectors by reference: they are always inlined, and a wide vector
// passed by value would have a calling convention of its own.)
template <typename Vector>
[[gnu::always_inline]] inline void load (Vector& v, const float* p)
{
    std::memcpy (&v, p, sizeof v);
}

// The last halvings, inside one vector.
[[gnu::always_inline]] inline float sumOf (const Four& v)
{
    const float low = v[0] + v[2], high = v[1] + v[3];
    return low + high;
}

[[gnu::always_inline]] inline float sumOf (const Eight& v)
{
    const Four half = __builtin_shufflevector (v, v, 0, 1, 2, 3) + __builtin_shufflevector (v, v, 4, 5, 6, 7);
    return sumOf (half);
}

[[gnu::always_inline]] inline float sumOf (const Sixteen& v)
{
    const Eight half = __builtin_shufflevector (v, v, 0, 1, 2, 3, 4, 5, 6, 7)
                       + __builtin_shufflevector (v, v, 8, 9, 10, 11, 12, 13, 14, 15);
    return sumOf (half);
}

// `together` neighbouring lags from `lag`; only the first `count` of them are stored.
template <typename Vector, int together>
[[gnu::always_inline]] inline void lagsTogether (const float* frame, int window, int lag, int count, float* diff)
{
    constexpr int lanes = sizeof (Vector) / sizeof (float), parts = partialSums / lanes;
    Vector sum[together][parts] {};
    int j = 0;
    Vector now, later;
    for (; j + partialSums <= window; j += partialSums)
        for (int p = 0; p < parts; ++p)
        {
            load (now, frame + j + p * lanes);
            for (int l = 0; l < together; ++l)
            {
                load (later, frame + j + p * lanes + lag + l);
                const Vector d = now - later;
                sum[l][p] += d * d;
            }
        }

    // The samples left over go to the first partial sums; the others add +0, which
    // changes no sum of squares.
    using Ints = typename IntsOf<Vector>::Type;
    Ints index {};
    for (int k = 0; k < lanes; ++k)
        index[k] = k;
    const Vector zero {};
    for (int p = 0; p < parts; ++p)
    {
        const Ints inside = index + p * lanes < window - j;
        load (now, frame + j + p * lanes);
        for (int l = 0; l < together; ++l)
        {
            load (later, frame + j + p * lanes + lag + l);
            const Vector d = inside ? now - later : zero;
            sum[l][p] += d * d;
        }
    }

    for (int l = 0; l < together && l < count; ++l)
    {
        for (int width = parts / 2; width > 0; width /= 2)
            for (int p = 0; p < width; ++p)
                sum[l][p] += sum[l][p + width];
        diff[lag + l] = sumOf (sum[l][0]);
    }
}

template <typename Vector, int together>
[[gnu::always_inline]] inline void differenceIn (const float* frame, int window, int firstLag, int lastLag, float* diff)
{
    for (int lag = firstLag; lag <= lastLag; lag += together)
        lagsTogether<Vector, together> (frame, window, lag, lastLag + 1 - lag, diff);
}

void differenceBaseline (const float* frame, int window, int firstLag, int lastLag, float* diff)
{
    differenceIn<Four, 1> (frame, window, firstLag, lastLag, diff);
}

#if defined(__GNUC__) && defined(__x86_64__)
__attribute__ ((target ("avx2"))) void differenceAvx2 (const float* frame, int window, int firstLag, int lastLag, float* diff)
{
    differenceIn<Eight, 3> (frame, window, firstLag, lastLag, diff);
}

__attribute__ ((target ("avx512f"))) void differenceAvx512 (const float* frame, int window, int firstLag, int lastLag, float* diff)
{
    differenceIn<Sixteen, 4> (frame, window, firstLag, lastLag, diff);
}
#endif

std::vector<DifferenceKernel> kernelsOfThisProcessor()
{
    std::vector<DifferenceKernel> kernels { differenceBaseline };
#if defined(__GNUC__) && defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx2"))
        kernels.push_back (differenceAvx2);
    if (__builtin_cpu_supports ("avx512f"))
        kernels.push_back (differenceAvx512);
#endif
    return kernels;
}

// Chosen when the program loads, not on the audio thread.
const DifferenceKernel widestKernel = kernelsOfThisProcessor().back();
} // namespace

std::vector<DifferenceKernel> differenceKernels()
{
    return kernelsOfThisProcessor();
}

void differenceFunction (const float* frame, int window, int firstLag, int lastLag, float* diff)
{
    widestKernel (frame, window, firstLag, lastLag, diff);
}

} // namespace fb
